/*
 * Follows the mouse cursor across a Wayland desktop by opening one pointer cursor session per
 * output and mapping each session's buffer-pixel positions into layout coordinates. OpenCursor
 * builds a SessionCursor whose open() connects, binds the registry's globals and runs round trips
 * on the calling thread, then hands the connection to a reader thread. Output, xdg-output, seat
 * and session events fill each Output's OutputPlace and feed a CursorTracker, which decides
 * whether a report moves the cursor. publish() stores the position with the layout's bounding box
 * under a mutex, and read() copies it and converts it to banner units through UnitsNow.
 * CompositorOffers makes its own short-lived connection only to look for one global.
 */
#include "platform/qt/cursor_session.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <QPointF>
#include <QRectF>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/qt/cursor_units.h"
#include "platform/qt/wayland_client.h"

namespace qt::cursorsession {

bool OutputPlace::toRoot(std::int32_t px, std::int32_t py, std::int32_t& rx, std::int32_t& ry) const
{
    if (!known()) return false;
    // Each axis is scaled by logical size over buffer size, so fractional scales work: with
    // x=1920, width 1280 and bufferWidth 2560, px 1000 gives 1920 + lround(500.0) = 2420. known()
    // rules out a zero divisor.
    rx = x + std::int32_t(std::lround(double(px) * width / bufferWidth()));
    ry = y + std::int32_t(std::lround(double(py) * height / bufferHeight()));
    return true;
}

void CursorTracker::remove(Id output)
{
    entered_.erase(output);
    // With no current output, the next report from any output counts, even one beyond its own
    // buffer.
    if (current_ == output) current_.reset();
}

std::optional<CursorTracker::Point> CursorTracker::position(Id output, const OutputPlace& place,
                                                            std::int32_t px, std::int32_t py)
{
    Point at;
    if (!place.toRoot(px, py, at.x, at.y)) return std::nullopt;
    entered_[output] = true;  // a position is news of the cursor there, its enter or not
    if (place.holds(px, py)) {
        current_ = output;
        return at;
    }
    // Beyond this output's buffer: the cursor is on another output, or on its way there.
    const bool otherHolds = current_ && *current_ != output && entered_[*current_];
    if (otherHolds) return std::nullopt;
    return at;
}

namespace {

// The connection, its objects and the thread that reads its events. Until
// the thread starts, events are read on the caller's thread (the first round
// trips); from then on only on the thread.
class SessionCursor : public CursorSource {
public:
    explicit SessionCursor(const Wayland* wl) : wl_(wl) {}
    ~SessionCursor() override
    {
        // The eventfd write wakes run()'s poll so the thread returns and can be joined; it must be
        // gone before the eventfd closes and the connection is freed, since it uses both.
        if (thread_.joinable()) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = ::write(stopFd_, &one, sizeof one);
            thread_.join();
        }
        if (stopFd_ >= 0) ::close(stopFd_);
        // Disconnecting frees every object of the connection on both sides.
        if (display_) wl_->disconnect(display_);
    }
    SessionCursor(const SessionCursor&) = delete;
    SessionCursor& operator=(const SessionCursor&) = delete;

    // Connects, binds the globals and opens a session on every output; false
    // when the compositor lacks a protocol.
    bool open()
    {
        // A null name makes libwayland connect to the display named by the environment.
        display_ = wl_->connect(nullptr);
        if (!display_) return false;
        auto* display = reinterpret_cast<wl_proxy*>(display_);
        registry_ =
            wl_->marshal(display, kDisplayGetRegistry, wl_->registry, wl_->getVersion(display), 0, nullptr);
        if (!registry_) return false;
        static const RegistryListener listener = {&SessionCursor::OnGlobal, &SessionCursor::OnGlobalRemove};
        wl_->addListener(registry_, Callbacks(&listener), this);
        // This first round trip delivers every global to OnGlobal, which binds the ones needed and
        // starts the outputs' objects.
        if (wl_->roundtrip(display_) < 0) return false;
        // All four are needed for a cursor session; when any is missing the destructor still frees
        // what was made.
        if (!copyManager_ || !sourceManager_ || !xdgManager_ || !seat_) return false;
        // The seat's capabilities, the outputs' places and the sessions' first reports.
        for (int i = 0; i < 2; ++i)
            if (wl_->roundtrip(display_) < 0) return false;
        // The eventfd must exist before the thread starts, because run() polls it from its first
        // pass.
        stopFd_ = ::eventfd(0, EFD_CLOEXEC);
        if (stopFd_ < 0) return false;
        // From here on only the thread reads and dispatches events.
        thread_ = std::thread([this] { run(); });
        return true;
    }

    // The cursor in the desktop's logical pixels, in the banner's units as
    // the outputs' layout and Qt's screens stand now (XWayland's root is the
    // layout at scale 1 on wlroots; Xft.dpi still scales the banner).
    bool read(std::int32_t& x, std::int32_t& y) override
    {
        // The report is copied under the lock so the conversion runs without holding it while the
        // thread may publish.
        Report report;
        {
            std::lock_guard lock(reportMutex_);
            // No position has been published yet.
            if (!report_) return false;
            report = *report_;
        }
        const QRectF layout(report.layoutX, report.layoutY, report.layoutWidth, report.layoutHeight);
        const QPoint at = UnitsNow(layout).bannerFromDesktop(QPointF(report.at.x, report.at.y));
        x = at.x();
        y = at.y();
        return true;
    }

private:
    // One wl_output and the objects made for it. The static callbacks get only this struct as
    // data, so owner leads them back to the SessionCursor, and name is both the tracker's Id and
    // the key for the global's removal.
    struct Output {
        SessionCursor* owner = nullptr;
        std::uint32_t name = 0;
        wl_proxy* output = nullptr;
        wl_proxy* xdg = nullptr;
        wl_proxy* source = nullptr;
        wl_proxy* session = nullptr;
        OutputPlace place;
    };

    template <typename Listener>
    static void (**Callbacks(const Listener* listener))(void)
    {
        // A listener struct is a table of function pointers, and addListener takes it in this
        // untyped form.
        return reinterpret_cast<void (**)(void)>(const_cast<Listener*>(listener));
    }

    wl_proxy* bind(std::uint32_t name, const wl_interface* interface, std::uint32_t version)
    {
        // wl_registry.bind carries the global's name, the interface's name and version, and
        // creates a new proxy of that interface.
        return wl_->marshal(registry_, kRegistryBind, interface, version, 0, name, interface->name, version,
                            nullptr);
    }

    // Whatever this output can have by now: its place, and its cursor session.
    void complete(Output& o)
    {
        // Each object is guarded by its own proxy, so repeated calls, made whenever a manager, an
        // output or the pointer appears, only add what is still missing.
        if (!o.xdg && xdgManager_) {
            o.xdg = wl_->marshal(xdgManager_, kXdgGetOutput, &kXdgOutput, 1, 0, nullptr, o.output);
            static const XdgOutputListener listener = {&OnLogicalPosition, &OnLogicalSize, &OnXdgDone};
            if (o.xdg) wl_->addListener(o.xdg, Callbacks(&listener), &o);
        }
        // A session needs the pointer and both managers. A source that was made is kept if the
        // session fails, and a later call reuses it.
        if (!o.session && pointer_ && sourceManager_ && copyManager_) {
            if (!o.source)
                o.source =
                    wl_->marshal(sourceManager_, kCreateSource, &kCaptureSource, 1, 0, nullptr, o.output);
            if (!o.source) return;
            o.session = wl_->marshal(copyManager_, kCreatePointerCursorSession, &kCursorSession, 1, 0,
                                     nullptr, o.source, pointer_);
            static const CursorSessionListener listener = {&OnEnter, &OnLeave, &OnPosition, &OnHotspot};
            if (o.session) wl_->addListener(o.session, Callbacks(&listener), &o);
        }
    }

    void destroy(wl_proxy*& proxy, std::uint32_t opcode)
    {
        // The destructor request with the destroy flag also frees the proxy; nulling it makes a
        // second call do nothing.
        if (proxy) wl_->marshal(proxy, opcode, nullptr, wl_->getVersion(proxy), WL_MARSHAL_FLAG_DESTROY);
        proxy = nullptr;
    }

    static void OnGlobal(void* data, wl_proxy*, std::uint32_t name, const char* interface,
                         std::uint32_t version)
    {
        auto* self = static_cast<SessionCursor*>(data);
        const Wayland* wl = self->wl_;
        const std::string_view is(interface);
        // Outputs may come before the managers, so each manager's arrival below completes the
        // outputs already listed.
        if (is == "wl_output") {
            auto o = std::make_unique<Output>();
            o->owner = self;
            o->name = name;
            // Version 2 at most: geometry, mode, done and scale.
            o->output = self->bind(name, wl->output, std::min<std::uint32_t>(version, 2));
            if (!o->output) return;
            static const OutputListener listener = {&OnGeometry, &OnMode, &OnOutputDone, &OnOutputScale};
            wl->addListener(o->output, Callbacks(&listener), o.get());
            self->complete(*o);
            self->outputs_.push_back(std::move(o));
        } else if (is == "wl_seat" && !self->seat_) {
            self->seat_ = self->bind(name, wl->seat, 1);
            static const SeatListener listener = {&OnCapabilities};
            if (self->seat_) wl->addListener(self->seat_, Callbacks(&listener), self);
        } else if (is == kXdgOutputManager.name && !self->xdgManager_) {
            self->xdgManager_ = self->bind(name, &kXdgOutputManager, 1);
            for (auto& o : self->outputs_) self->complete(*o);
        } else if (is == kOutputSourceManager.name && !self->sourceManager_) {
            self->sourceManager_ = self->bind(name, &kOutputSourceManager, 1);
            for (auto& o : self->outputs_) self->complete(*o);
        } else if (is == kCopyManager.name && !self->copyManager_) {
            self->copyManager_ = self->bind(name, &kCopyManager, 1);
            for (auto& o : self->outputs_) self->complete(*o);
        }
    }

    static void OnGlobalRemove(void* data, wl_proxy*, std::uint32_t name)
    {
        auto* self = static_cast<SessionCursor*>(data);
        for (auto it = self->outputs_.begin(); it != self->outputs_.end(); ++it) {
            Output& o = **it;
            if (o.name != name) continue;
            // Children go first: the session, then its source and the xdg output, and the output
            // itself last.
            self->destroy(o.session, kDestroy);
            self->destroy(o.source, kDestroy);
            self->destroy(o.xdg, kDestroy);
            // wl_output has no destructor request before version 3: the proxy only.
            if (o.output) self->wl_->proxyDestroy(o.output);
            // The tracker forgets the output, so a removed output can no longer count as the
            // cursor's holder.
            self->tracker_.remove(name);
            // Erasing frees the Output; its proxies are already gone, so no listener still points
            // at it.
            self->outputs_.erase(it);
            return;
        }
    }

    static void OnCapabilities(void* data, wl_proxy* seat, std::uint32_t capabilities)
    {
        auto* self = static_cast<SessionCursor*>(data);
        // The pointer is made once; a later loss of the capability leaves it as it is.
        if (!(capabilities & kSeatPointer) || self->pointer_) return;
        self->pointer_ = self->wl_->marshal(seat, kSeatGetPointer, self->wl_->pointer, 1, 0, nullptr);
        for (auto& o : self->outputs_) self->complete(*o);
    }

    static void OnGeometry(void* data, wl_proxy*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                           std::int32_t, const char*, const char*, std::int32_t transform)
    {
        // Only the transform is kept, because it decides whether the mode's width and height swap
        // in bufferWidth and bufferHeight.
        static_cast<Output*>(data)->place.transform = transform;
    }
    static void OnMode(void* data, wl_proxy*, std::uint32_t flags, std::int32_t width, std::int32_t height,
                       std::int32_t)
    {
        // Only the current mode gives the buffer size a session's positions are counted in.
        if (!(flags & kModeCurrent)) return;
        auto* o = static_cast<Output*>(data);
        o->place.modeWidth = width;
        o->place.modeHeight = height;
    }
    // Done and scale are ignored: each position is mapped with the place as it stands when it
    // comes.
    static void OnOutputDone(void*, wl_proxy*) {}
    static void OnOutputScale(void*, wl_proxy*, std::int32_t) {}
    static void OnLogicalPosition(void* data, wl_proxy*, std::int32_t x, std::int32_t y)
    {
        auto* o = static_cast<Output*>(data);
        o->place.x = x;
        o->place.y = y;
    }
    static void OnLogicalSize(void* data, wl_proxy*, std::int32_t width, std::int32_t height)
    {
        auto* o = static_cast<Output*>(data);
        o->place.width = width;
        o->place.height = height;
    }
    static void OnXdgDone(void*, wl_proxy*) {}

    static void OnEnter(void* data, wl_proxy*)
    {
        auto* o = static_cast<Output*>(data);
        o->owner->tracker_.enter(o->name);
    }
    static void OnLeave(void* data, wl_proxy*)
    {
        auto* o = static_cast<Output*>(data);
        o->owner->tracker_.leave(o->name);
    }
    static void OnPosition(void* data, wl_proxy*, std::int32_t x, std::int32_t y)
    {
        auto* o = static_cast<Output*>(data);
        // Only reports the tracker accepts are published; the others leave the last position
        // standing.
        if (const auto at = o->owner->tracker_.position(o->name, o->place, x, y)) o->owner->publish(*at);
    }
    static void OnHotspot(void*, wl_proxy*, std::int32_t, std::int32_t) {}

    // With the layout the position was made in: every output's logical place.
    void publish(CursorTracker::Point at)
    {
        // The layout is the bounding box of every known output: outputs at 0,0 1920x1080 and
        // 1920,0 1280x1024 give 0,0 3200x1080. With none known, it stays 0,0 0x0.
        Report report{at};
        std::int32_t right = 0, bottom = 0;
        bool any = false;
        for (const auto& o : outputs_) {
            const OutputPlace& p = o->place;
            if (!p.known()) continue;
            report.layoutX = any ? std::min(report.layoutX, p.x) : p.x;
            report.layoutY = any ? std::min(report.layoutY, p.y) : p.y;
            right = any ? std::max(right, p.x + p.width) : p.x + p.width;
            bottom = any ? std::max(bottom, p.y + p.height) : p.y + p.height;
            any = true;
        }
        report.layoutWidth = right - report.layoutX;
        report.layoutHeight = bottom - report.layoutY;
        std::lock_guard lock(reportMutex_);
        report_ = report;
    }

    // Reads and handles the compositor's events until told to stop, or until
    // the connection fails (the last position then stands).
    void run()
    {
        const int fd = wl_->getFd(display_);
        for (;;) {
            // prepareRead fails while events are already queued, so they are dispatched first, as
            // libwayland requires before waiting on the socket.
            while (wl_->prepareRead(display_) != 0)
                if (wl_->dispatchPending(display_) < 0) return;
            // Sends the requests the handlers made, such as new sessions, before the thread
            // blocks.
            wl_->flush(display_);
            pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd_, POLLIN, 0}};
            // No timeout: only compositor events or the stop eventfd wake the thread.
            if (::poll(fds, 2, -1) < 0) {
                // Every exit before readEvents cancels the prepared read, which the earlier
                // prepareRead left pending.
                wl_->cancelRead(display_);
                if (errno == EINTR) continue;
                return;
            }
            // The destructor's write to the eventfd means stop.
            if (fds[1].revents) {
                wl_->cancelRead(display_);
                return;
            }
            if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
                wl_->cancelRead(display_);
                return;
            }
            // readEvents consumes the prepared read, and dispatchPending then runs the callbacks
            // on this thread.
            if (wl_->readEvents(display_) < 0) return;
            if (wl_->dispatchPending(display_) < 0) return;
        }
    }

    const Wayland* wl_;
    wl_display* display_ = nullptr;
    wl_proxy* registry_ = nullptr;
    wl_proxy* seat_ = nullptr;
    wl_proxy* pointer_ = nullptr;
    wl_proxy* xdgManager_ = nullptr;
    wl_proxy* sourceManager_ = nullptr;
    wl_proxy* copyManager_ = nullptr;
    std::vector<std::unique_ptr<Output>> outputs_;  // each stays at its address: listeners hold it
    CursorTracker tracker_;
    // Written by the destructor to wake run(); -1 until open() makes it.
    int stopFd_ = -1;
    std::thread thread_;
    // The last position, written by the thread, read by the program's.
    struct Report {
        CursorTracker::Point at;
        std::int32_t layoutX = 0, layoutY = 0, layoutWidth = 0, layoutHeight = 0;
    };
    std::mutex reportMutex_;
    std::optional<Report> report_;
};

}  // namespace

// Opens a separate connection, lists the globals with one round trip and disconnects, without
// binding anything.
bool CompositorOffers(const char* interface)
{
    const Wayland* wl = Wayland::Get();
    if (!wl) return false;
    wl_display* display = wl->connect(nullptr);
    if (!display) return false;
    struct Query {
        const char* wanted;
        bool found;
    } query{interface, false};
    auto* proxy = reinterpret_cast<wl_proxy*>(display);
    wl_proxy* registry =
        wl->marshal(proxy, kDisplayGetRegistry, wl->registry, wl->getVersion(proxy), 0, nullptr);
    static const RegistryListener listener = {
        [](void* data, wl_proxy*, std::uint32_t, const char* name, std::uint32_t) {
            auto* q = static_cast<Query*>(data);
            // Once found, it stays true whatever globals come after.
            q->found = q->found || std::string_view(name) == q->wanted;
        },
        [](void*, wl_proxy*, std::uint32_t) {}};
    if (registry) {
        wl->addListener(registry, reinterpret_cast<void (**)(void)>(const_cast<RegistryListener*>(&listener)),
                        &query);
        // A failed round trip counts as not offered, even if the name was already seen.
        if (wl->roundtrip(display) < 0) query.found = false;
        wl->proxyDestroy(registry);
    }
    wl->disconnect(display);
    return query.found;
}

// Null when Wayland::Get() gives nothing or open() fails; destroying the unopened cursor frees
// whatever open() had made.
std::unique_ptr<CursorSource> OpenCursor()
{
    const Wayland* wl = Wayland::Get();
    if (!wl) return nullptr;
    auto cursor = std::make_unique<SessionCursor>(wl);
    if (!cursor->open()) return nullptr;
    return cursor;
}

}  // namespace qt::cursorsession
