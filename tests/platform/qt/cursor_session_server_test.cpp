// The cursor-session source against a compositor of the test's own: a
// libwayland-server display on a thread, offering what sway offers (a seat
// with a pointer, outputs with xdg-output, output capture sources and cursor
// sessions), built from the protocols' own XML. It checks what the machine's
// compositors cannot show on every Debian release: the requests as the
// compositor reads them, each output's events mapped, outputs that come and
// go, a compositor that lacks the protocol or goes away.
#include <gtest/gtest.h>

#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <wayland-server.h>

#include "ext-image-capture-source-v1-server-protocol.h"
#include "ext-image-copy-capture-v1-server-protocol.h"
#include "platform/qt/cursor_session.h"
#include "xdg-output-unstable-v1-server-protocol.h"

// Named by ext-image-capture-source-v1 for the capture of a toplevel, which
// this compositor does not offer.
extern "C" const wl_interface ext_foreign_toplevel_handle_v1_interface = {
    "ext_foreign_toplevel_handle_v1", 1, 0, nullptr, 0, nullptr};

namespace {

using namespace std::chrono_literals;

// A Wayland compositor for tests: a libwayland-server display that runs on a thread of its own.
// The test thread never touches the display directly. Instead it queues closures with post or
// onThread, and RunQueued runs them on the compositor thread when the eventfd wakes the loop. The
// constructor points WAYLAND_DISPLAY at the socket so that the cursor code under test connects
// here, and stop takes the variable away again.
class FakeCompositor {
public:
    // One wl_output global. It holds the logical place sent through xdg-output, the mode and
    // transform sent through wl_output, and the cursor-session resources that clients have opened
    // on it.
    struct Output {
        FakeCompositor* owner = nullptr;
        int x, y, width, height;  // logical
        // The mode is given in the output's own pixels before the transform, so a 90-degree output
        // with mode 1600 x 1200 has a 1200 x 1600 buffer.
        int modeWidth, modeHeight, transform;
        wl_global* global = nullptr;
        // Filled when a client creates a pointer cursor session and emptied by each session's
        // destroy callback. It is only touched on the compositor thread.
        std::vector<wl_resource*> sessions;
    };

    // When withCapture is false, neither capture manager is advertised, which leaves a seat,
    // xdg-output and outputs.
    explicit FakeCompositor(bool withCapture = true)
    {
        char dir[] = "/tmp/belmora-wl-test.XXXXXX";
        // mkdtemp fills in the XXXXXX of dir in place and returns dir, so the unique name is
        // copied into runtime_ before dir goes out of scope.
        runtime_ = mkdtemp(dir);
        display_ = wl_display_create();
        socket_ = runtime_ + "/wayland-test";
        // Listen binds at socket_, so socket_ has to be set before it is called.
        wl_display_add_socket_fd(display_, Listen());
        wl_global_create(display_, &wl_seat_interface, 1, this, &BindSeat);
        wl_global_create(display_, &zxdg_output_manager_v1_interface, 2, this, &BindXdgManager);
        if (withCapture) {
            wl_global_create(display_, &ext_output_image_capture_source_manager_v1_interface, 1, this,
                             &BindSourceManager);
            wl_global_create(display_, &ext_image_copy_capture_manager_v1_interface, 1, this,
                             &BindCopyManager);
        }
        // Each post adds 1 to the counter. RunQueued reads and clears it once per wake, however
        // many closures are waiting.
        wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        wl_event_loop_add_fd(wl_display_get_event_loop(display_), wakeFd_, WL_EVENT_READABLE, &RunQueued,
                             this);
        setenv("WAYLAND_DISPLAY", socket_.c_str(), 1);
        // wl_display_run dispatches until wl_display_terminate. From here on, every wl_* call on
        // display_ has to go through post or onThread.
        thread_ = std::thread([this] { wl_display_run(display_); });
    }
    ~FakeCompositor() { stop(); }

    // A test calls this to make the compositor go away, and the destructor calls it again. The
    // check on joinable makes the second call do nothing.
    void stop()
    {
        if (!thread_.joinable()) return;
        // Terminate is queued rather than called, so it runs on the loop's own thread.
        // wl_display_run then returns and the join completes.
        post([this] { wl_display_terminate(display_); });
        thread_.join();
        wl_display_destroy(display_);
        close(wakeFd_);
        unlink(socket_.c_str());
        rmdir(runtime_.c_str());
        unsetenv("WAYLAND_DISPLAY");
    }

    // Runs `f` on the compositor's thread and waits for it.
    void onThread(std::function<void()> f)
    {
        // The closure captures f and done by reference. That holds only because this call waits
        // for set_value. Calling onThread from the compositor thread would block the loop that has
        // to run the closure.
        std::promise<void> done;
        post([&] {
            f();
            done.set_value();
        });
        done.get_future().wait();
    }

    Output* addOutput(int x, int y, int width, int height, int modeWidth, int modeHeight, int transform = 0)
    {
        // Each Output is held by a unique_ptr, so its address stays fixed while outputs_ grows.
        // That address is the global's user data and is stored in client resources.
        auto o = std::make_unique<Output>(
            Output{this, x, y, width, height, modeWidth, modeHeight, transform, nullptr, {}});
        Output* raw = o.get();
        outputs_.push_back(std::move(o));
        // Creating the global announces a new output to the connected client, which is how a
        // hot-plugged output reaches the source. Version 2 lets BindOutput send done.
        onThread(
            [&] { raw->global = wl_global_create(display_, &wl_output_interface, 2, raw, &BindOutput); });
        return raw;
    }
    void removeOutput(Output* o)
    {
        onThread([&] {
            // Destroying the global announces the removal. The Output itself stays in outputs_, so
            // resources that still point at it stay valid.
            wl_global_destroy(o->global);
            o->global = nullptr;
        });
    }
    // The cursor over `o`, at (x, y) of its transformed buffer, as a compositor reports it.
    void enter(Output* o)
    {
        onThread([&] {
            for (wl_resource* s : o->sessions) ext_image_copy_capture_cursor_session_v1_send_enter(s);
            // The flush puts the events on the client's socket before onThread returns, so
            // whatever the test reads next comes after them.
            flush();
        });
    }
    void leave(Output* o)
    {
        onThread([&] {
            for (wl_resource* s : o->sessions) ext_image_copy_capture_cursor_session_v1_send_leave(s);
            flush();
        });
    }
    // (x, y) are transformed-buffer pixels. For example, on an 800 x 600 logical output with mode
    // 1200 x 900 placed at 1024,0, position 600,450 maps to 1024 + 600 / 1.5 = 1424 and 450 / 1.5
    // = 300.
    void position(Output* o, int x, int y)
    {
        onThread([&] {
            for (wl_resource* s : o->sessions)
                ext_image_copy_capture_cursor_session_v1_send_position(s, x, y);
            flush();
        });
    }
    std::size_t sessions(Output* o)
    {
        std::size_t n = 0;
        // The count is read on the compositor thread, because that is the thread where the session
        // list changes.
        onThread([&] { n = o->sessions.size(); });
        return n;
    }

private:
    int Listen();
    void post(std::function<void()> f)
    {
        {
            // The lock keeps the push from racing RunQueued's swap. The write comes after the lock
            // is released and wakes the loop.
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(std::move(f));
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = write(wakeFd_, &one, sizeof one);
    }
    void flush() { wl_display_flush_clients(display_); }

    static int RunQueued(int fd, std::uint32_t, void* data)
    {
        auto* self = static_cast<FakeCompositor*>(data);
        std::uint64_t n;
        [[maybe_unused]] const ssize_t r = read(fd, &n, sizeof n);
        std::vector<std::function<void()>> run;
        {
            std::lock_guard<std::mutex> lock(self->mutex_);
            // Swapping the queue out under the lock lets the closures run unlocked. A closure may
            // then post again without blocking on mutex_.
            run.swap(self->queue_);
        }
        for (auto& f : run) f();
        return 0;
    }

    // The shared handler for every destroy request.
    static void Destroy(wl_client*, wl_resource* r) { wl_resource_destroy(r); }

    static void BindSeat(wl_client* client, void*, std::uint32_t version, std::uint32_t id)
    {
        // Only get_pointer is implemented, and it makes a bare wl_pointer. The seat's capabilities
        // advertise nothing but a pointer, and a cursor session is created with that pointer.
        static const struct wl_seat_interface seat = {
            [](wl_client* c, wl_resource* r, std::uint32_t pointerId) {
                wl_resource_create(c, &wl_pointer_interface, wl_resource_get_version(r), pointerId);
            },
            nullptr, nullptr, nullptr};
        wl_resource* r = wl_resource_create(client, &wl_seat_interface, int(version), id);
        wl_resource_set_implementation(r, &seat, nullptr, nullptr);
        wl_seat_send_capabilities(r, WL_SEAT_CAPABILITY_POINTER);
    }

    static void BindOutput(wl_client* client, void* data, std::uint32_t version, std::uint32_t id)
    {
        auto* o = static_cast<Output*>(data);
        wl_resource* r = wl_resource_create(client, &wl_output_interface, int(version), id);
        // The output resource carries the Output, so the xdg-output and capture-source handlers
        // can find which output a request names.
        wl_resource_set_implementation(r, nullptr, o, nullptr);
        // The physical size and subpixel are zero. Only the position and transform matter here.
        wl_output_send_geometry(r, o->x, o->y, 0, 0, 0, "Belmora", "test", o->transform);
        wl_output_send_mode(r, WL_OUTPUT_MODE_CURRENT, o->modeWidth, o->modeHeight, 60000);
        // wl_output.done exists only from version 2 on.
        if (version >= 2) wl_output_send_done(r);
    }

    static void BindXdgManager(wl_client* client, void*, std::uint32_t version, std::uint32_t id)
    {
        static const struct zxdg_output_manager_v1_interface manager = {
            &Destroy, [](wl_client* c, wl_resource* r, std::uint32_t xdgId, wl_resource* output) {
                auto* o = static_cast<Output*>(wl_resource_get_user_data(output));
                static const struct zxdg_output_v1_interface xdg = {&Destroy};
                wl_resource* x =
                    wl_resource_create(c, &zxdg_output_v1_interface, wl_resource_get_version(r), xdgId);
                wl_resource_set_implementation(x, &xdg, nullptr, nullptr);
                // The logical position and size together with the mode are what let the client
                // work out the output's scale.
                zxdg_output_v1_send_logical_position(x, o->x, o->y);
                zxdg_output_v1_send_logical_size(x, o->width, o->height);
                zxdg_output_v1_send_done(x);
            }};
        wl_resource* r = wl_resource_create(client, &zxdg_output_manager_v1_interface, int(version), id);
        wl_resource_set_implementation(r, &manager, nullptr, nullptr);
    }

    static void BindSourceManager(wl_client* client, void*, std::uint32_t version, std::uint32_t id)
    {
        static const struct ext_output_image_capture_source_manager_v1_interface manager = {
            [](wl_client* c, wl_resource*, std::uint32_t sourceId, wl_resource* output) {
                static const struct ext_image_capture_source_v1_interface source = {&Destroy};
                wl_resource* s = wl_resource_create(c, &ext_image_capture_source_v1_interface, 1, sourceId);
                // The source keeps the output's Output as its user data, and the cursor session is
                // later tied to that output through it.
                wl_resource_set_implementation(s, &source, wl_resource_get_user_data(output), nullptr);
            },
            &Destroy};
        wl_resource* r = wl_resource_create(client, &ext_output_image_capture_source_manager_v1_interface,
                                            int(version), id);
        wl_resource_set_implementation(r, &manager, nullptr, nullptr);
    }

    static void BindCopyManager(wl_client* client, void*, std::uint32_t version, std::uint32_t id)
    {
        static const struct ext_image_copy_capture_manager_v1_interface manager = {
            [](wl_client* c, wl_resource*, std::uint32_t, wl_resource*, std::uint32_t) {
                // Frame capture sessions are not offered. A request for one ends the client with a
                // protocol error.
                wl_client_post_implementation_error(c, "no capture session expected");
            },
            [](wl_client* c, wl_resource*, std::uint32_t sessionId, wl_resource* source,
               wl_resource* pointer) {
                auto* o = static_cast<Output*>(wl_resource_get_user_data(source));
                static const struct ext_image_copy_capture_cursor_session_v1_interface session = {
                    &Destroy, [](wl_client* cc, wl_resource*, std::uint32_t) {
                        wl_client_post_implementation_error(cc, "no frame expected");
                    }};
                wl_resource* s =
                    wl_resource_create(c, &ext_image_copy_capture_cursor_session_v1_interface, 1, sessionId);
                // Whether the client destroys the session or disconnects, this callback removes
                // the session from its output, which keeps sessions() exact.
                wl_resource_set_implementation(s, &session, o, [](wl_resource* gone) {
                    auto* out = static_cast<Output*>(wl_resource_get_user_data(gone));
                    std::erase(out->sessions, gone);
                });
                // Checks that the client passed the seat's wl_pointer.
                EXPECT_TRUE(wl_resource_instance_of(pointer, &wl_pointer_interface, nullptr));
                o->sessions.push_back(s);
            },
            &Destroy};
        wl_resource* r =
            wl_resource_create(client, &ext_image_copy_capture_manager_v1_interface, int(version), id);
        wl_resource_set_implementation(r, &manager, nullptr, nullptr);
    }

    // runtime_ is the temporary directory and socket_ is the path inside it.
    std::string runtime_, socket_;
    wl_display* display_ = nullptr;
    int wakeFd_ = -1;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::function<void()>> queue_;
    // Owns every Output for the compositor's lifetime, including outputs that have been removed.
    std::vector<std::unique_ptr<Output>> outputs_;
};

// A listening socket at socket_ (libwayland-server's own naming wants $XDG_RUNTIME_DIR).
int FakeCompositor::Listen()
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // At most sun_path minus one bytes are copied, so the zeroed addr keeps a terminating zero.
    socket_.copy(addr.sun_path, sizeof addr.sun_path - 1);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(fd, 4);
    return fd;
}

using Point = std::pair<std::int32_t, std::int32_t>;

// What the source reads once it has settled on `want` (2 s at most).
Point ReadUntil(qt::CursorSource& source, Point want)
{
    // If want never arrives, the last value read is returned ({-1, -1} if no read succeeded), so a
    // failing check shows what was seen instead.
    Point got{-1, -1};
    const auto end = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < end) {
        std::int32_t x, y;
        if (source.read(x, y)) got = {x, y};
        if (got == want) break;
        std::this_thread::sleep_for(1ms);
    }
    return got;
}

// Output B has a 1200 x 900 mode shown as 800 x 600, which is scale 1.5. Its report 1199,899 maps
// to 1024 + 799.3 and 599.3, which rounds down to 1823,599.
TEST(CursorSessionCompositorTest, EachOutputsReportsMappedAsTheCursorMoves)
{
    FakeCompositor compositor;
    auto* a = compositor.addOutput(0, 0, 1024, 768, 1024, 768);
    auto* b = compositor.addOutput(1024, 0, 800, 600, 1200, 900);  // scale 1.5
    std::unique_ptr<qt::CursorSource> source = qt::cursorsession::OpenCursor();
    ASSERT_NE(source, nullptr);
    // Both sessions are checked without waiting, so by the time OpenCursor returns it must already
    // have a session on every output that exists.
    EXPECT_EQ(compositor.sessions(a), 1u);
    EXPECT_EQ(compositor.sessions(b), 1u);
    std::int32_t x, y;
    EXPECT_FALSE(source->read(x, y)) << "no report yet";

    compositor.position(a, 300, 200);  // sway: the position before the enter
    compositor.enter(a);
    EXPECT_EQ(ReadUntil(*source, {300, 200}), Point(300, 200));
    // The cursor is now reported by both outputs. A still holds it, so B's report beyond its left
    // edge must not move it.
    compositor.enter(b);
    compositor.position(b, -30, 300);  // the cursor's image touches B; A holds it
    compositor.position(a, 1020, 200);
    EXPECT_EQ(ReadUntil(*source, {1020, 200}), Point(1020, 200));
    compositor.position(b, 600, 450);
    EXPECT_EQ(ReadUntil(*source, {1424, 300}), Point(1424, 300));
    // After A leaves, only B's reports count.
    compositor.leave(a);
    compositor.position(b, 1199, 899);
    EXPECT_EQ(ReadUntil(*source, {1823, 599}), Point(1823, 599));
}

TEST(CursorSessionCompositorTest, OutputsThatComeAndGo)
{
    FakeCompositor compositor;
    auto* a = compositor.addOutput(0, 0, 1024, 768, 1024, 768);
    std::unique_ptr<qt::CursorSource> source = qt::cursorsession::OpenCursor();
    ASSERT_NE(source, nullptr);
    // Plugged in while the program runs, turned by 90 degrees at scale 2:
    // a 1600 x 1200 mode stands as 1200 x 1600 buffer pixels, 600 x 800 logical.
    auto* c = compositor.addOutput(1024, 0, 600, 800, 1600, 1200, WL_OUTPUT_TRANSFORM_90);
    // Waits up to 200 x 5 ms = 1 s for the client to see the new global and open a session on it.
    for (int i = 0; i < 200 && compositor.sessions(c) == 0; ++i) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(compositor.sessions(c), 1u) << "no cursor session on the new output";
    compositor.enter(c);
    compositor.position(c, 1000, 1500);
    // The 90-degree, scale-2 output at 1024,0 maps buffer 1000,1500 to 1024 + 500 and 750.
    EXPECT_EQ(ReadUntil(*source, {1524, 750}), Point(1524, 750));
    // Unplugged: the other output goes on.
    compositor.removeOutput(c);
    // Output C has gone, so A has to be entered again before its report counts.
    compositor.enter(a);
    compositor.position(a, 10, 20);
    EXPECT_EQ(ReadUntil(*source, {10, 20}), Point(10, 20));
    // The compositor goes away: the last position stands, and the source ends without waiting.
    compositor.stop();
    std::int32_t x = 0, y = 0;
    ASSERT_TRUE(source->read(x, y));
    EXPECT_EQ(Point(x, y), Point(10, 20));
    // Destroying the source must not wait on the dead connection. It has to finish within 1 s.
    const auto t0 = std::chrono::steady_clock::now();
    source.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
}

TEST(CursorSessionCompositorTest, NoSourceWhereTheProtocolIsMissing)
{
    FakeCompositor compositor(false);  // outputs and a seat, no capture
    compositor.addOutput(0, 0, 1024, 768, 1024, 768);
    // Without the capture managers no source is opened, although the compositor still answers for
    // the globals it does offer.
    EXPECT_EQ(qt::cursorsession::OpenCursor(), nullptr);
    EXPECT_FALSE(qt::cursorsession::CompositorOffers("ext_image_copy_capture_manager_v1"));
    EXPECT_TRUE(qt::cursorsession::CompositorOffers("zxdg_output_manager_v1"));
}

}  // namespace
