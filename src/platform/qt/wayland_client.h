#pragma once
// The client side of libwayland, loaded at run time, and the protocol objects
// a cursor session needs (xdg-output, ext-image-capture-source-v1,
// ext-image-copy-capture-v1), written out as wayland-scanner would write
// them: only the requests and events of the versions bound.
//
// Implements
//   - libwayland-client's display and proxy calls, and its core interfaces
//     (wl_registry, wl_seat, wl_pointer, wl_output), found in the library
//   - the interfaces, listeners and opcodes of the protocols named above
// Does not implement
//   - anything of those protocols beyond what a cursor session uses: frames
//     are never captured, so their requests and events are left out
#include <cstdint>

// Only the types: the library is loaded at run time.
#include <wayland-client-core.h>

namespace qt::cursorsession {

struct Wayland {
    decltype(&::wl_display_connect) connect = nullptr;
    decltype(&::wl_display_disconnect) disconnect = nullptr;
    decltype(&::wl_display_get_fd) getFd = nullptr;
    decltype(&::wl_display_roundtrip) roundtrip = nullptr;
    decltype(&::wl_display_prepare_read) prepareRead = nullptr;
    decltype(&::wl_display_read_events) readEvents = nullptr;
    decltype(&::wl_display_cancel_read) cancelRead = nullptr;
    decltype(&::wl_display_dispatch_pending) dispatchPending = nullptr;
    decltype(&::wl_display_flush) flush = nullptr;
    decltype(&::wl_proxy_marshal_flags) marshal = nullptr;
    decltype(&::wl_proxy_add_listener) addListener = nullptr;
    decltype(&::wl_proxy_get_version) getVersion = nullptr;
    decltype(&::wl_proxy_destroy) proxyDestroy = nullptr;
    // The core interfaces the library defines.
    const wl_interface* registry = nullptr;
    const wl_interface* seat = nullptr;
    const wl_interface* pointer = nullptr;
    const wl_interface* output = nullptr;

    // nullptr when the library or one of its symbols is missing
    // (wl_proxy_marshal_flags came with libwayland 1.20).
    static const Wayland* Get()
    {
        static const Wayland* loaded = Load();
        return loaded;
    }

private:
    static const Wayland* Load();
};

// The protocols' interfaces; the types of their object arguments that name
// core interfaces are filled in once the library is loaded.
extern const wl_interface kXdgOutput;
extern const wl_interface kXdgOutputManager;
extern const wl_interface kCaptureSource;
extern const wl_interface kOutputSourceManager;
extern const wl_interface kCopySession;
extern const wl_interface kCopyManager;
extern const wl_interface kCursorSession;

// Listeners, as libwayland calls them: the data, the object, the event's arguments.
struct RegistryListener {
    void (*global)(void*, wl_proxy*, std::uint32_t, const char*, std::uint32_t);
    void (*globalRemove)(void*, wl_proxy*, std::uint32_t);
};
struct SeatListener {
    void (*capabilities)(void*, wl_proxy*, std::uint32_t);
};
struct OutputListener {
    void (*geometry)(void*, wl_proxy*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                     const char*, const char*, std::int32_t);
    void (*mode)(void*, wl_proxy*, std::uint32_t, std::int32_t, std::int32_t, std::int32_t);
    void (*done)(void*, wl_proxy*);
    void (*scale)(void*, wl_proxy*, std::int32_t);
};
struct XdgOutputListener {
    void (*logicalPosition)(void*, wl_proxy*, std::int32_t, std::int32_t);
    void (*logicalSize)(void*, wl_proxy*, std::int32_t, std::int32_t);
    void (*done)(void*, wl_proxy*);
};
struct CursorSessionListener {
    void (*enter)(void*, wl_proxy*);
    void (*leave)(void*, wl_proxy*);
    void (*position)(void*, wl_proxy*, std::int32_t, std::int32_t);
    void (*hotspot)(void*, wl_proxy*, std::int32_t, std::int32_t);
};

constexpr std::uint32_t kSeatPointer = 1;  // wl_seat.capability.pointer
constexpr std::uint32_t kModeCurrent = 1;  // wl_output.mode.current
constexpr std::uint32_t kDisplayGetRegistry = 1;
constexpr std::uint32_t kRegistryBind = 0;
constexpr std::uint32_t kSeatGetPointer = 0;
constexpr std::uint32_t kXdgGetOutput = 1;
constexpr std::uint32_t kCreateSource = 0;
constexpr std::uint32_t kCreatePointerCursorSession = 1;
constexpr std::uint32_t kDestroy = 0;  // ext_image_capture_source_v1, cursor session, zxdg_output_v1

}  // namespace qt::cursorsession
