/*
 * Defines the protocol tables that libwayland-client reads to marshal requests and decode events
 * for the cursor-session objects, and loads the library's entry points once. Each wl_message's
 * signature letters give its arguments (i int, u uint, o object, n new object), and its types
 * pointer is where the interfaces of those arguments start in gTypes. A message's index in its
 * array is its opcode, which the constants in the header must match. Load() fills the gTypes slots
 * that name library interfaces only after every symbol is found, so those slots stay null when the
 * library is absent.
 */
#include "platform/qt/wayland_client.h"

#include "platform/posix/run_time_library.h"

namespace qt::cursorsession {

// The object types of the messages' arguments, shared as wayland-scanner
// shares them (the messages, being const, are this file's own).
static const wl_interface* gTypes[12] = {};
// gTypes: [0] nothing, [1] zxdg_output_v1, [2] wl_output, [3] ext_image_capture_source_v1,
// [4] wl_output, [5] ext_image_copy_capture_session_v1, [6] ext_image_capture_source_v1,
// [7] nothing, [8] ext_image_copy_capture_cursor_session_v1, [9] ext_image_capture_source_v1,
// [10] wl_pointer, [11] ext_image_copy_capture_session_v1

const wl_message kDestroyOnly[] = {{"destroy", "", gTypes}};

// Version 1 events only, in opcode order; a listener passed for this object needs the same three
// entries in the same order, as XdgOutputListener has.
const wl_message kXdgOutputEvents[] = {
    {"logical_position", "ii", gTypes},
    {"logical_size", "ii", gTypes},
    {"done", "", gTypes},
};

// Fields in order: name, version, request count and table, event count and table.
const wl_interface kXdgOutput = {"zxdg_output_v1", 1, 1, kDestroyOnly, 3, kXdgOutputEvents};

// get_xdg_output reads its types from gTypes + 1: slot 1 types the new zxdg_output_v1, slot 2 the
// wl_output it describes.
const wl_message kXdgOutputManagerRequests[] = {
    {"destroy", "", gTypes},
    {"get_xdg_output", "no", gTypes + 1},
};

const wl_interface kXdgOutputManager = {"zxdg_output_manager_v1",  1, 2,
                                        kXdgOutputManagerRequests, 0, nullptr};

const wl_interface kCaptureSource = {"ext_image_capture_source_v1", 1, 1, kDestroyOnly, 0, nullptr};

// Here create_source is opcode 0 and destroy is 1, so kDestroy does not apply to this manager.
const wl_message kOutputSourceManagerRequests[] = {
    {"create_source", "no", gTypes + 3},
    {"destroy", "", gTypes},
};

const wl_interface kOutputSourceManager = {
    "ext_output_image_capture_source_manager_v1", 1, 2, kOutputSourceManagerRequests, 0, nullptr};

// Never made here: named only as the type of a request's new object.
const wl_interface kCopySession = {"ext_image_copy_capture_session_v1", 1, 0, nullptr, 0, nullptr};

// create_session takes "nou" from gTypes + 5: slot 5 types the new session, slot 6 the source, and
// slot 7 stays empty because a uint needs no interface; create_pointer_cursor_session reads slots
// 8 to 10 the same way.
const wl_message kCopyManagerRequests[] = {
    {"create_session", "nou", gTypes + 5},
    {"create_pointer_cursor_session", "noo", gTypes + 8},
    {"destroy", "", gTypes},
};

const wl_interface kCopyManager = {
    "ext_image_copy_capture_manager_v1", 1, 3, kCopyManagerRequests, 0, nullptr};

const wl_message kCursorSessionRequests[] = {
    {"destroy", "", gTypes},
    {"get_capture_session", "n", gTypes + 11},
};
// Four events, matched one to one by CursorSessionListener; position and hotspot carry two ints
// each.
const wl_message kCursorSessionEvents[] = {
    {"enter", "", gTypes},
    {"leave", "", gTypes},
    {"position", "ii", gTypes},
    {"hotspot", "ii", gTypes},
};

const wl_interface kCursorSession = {
    "ext_image_copy_capture_cursor_session_v1", 1, 2, kCursorSessionRequests, 4, kCursorSessionEvents};

const Wayland* Wayland::Load()
{
    // Both statics last for the whole program, so the interface pointers copied into gTypes stay
    // valid; Get() runs this once.
    static Wayland wl;
    static platform::RunTimeLibrary library("libwayland-client.so.0");
    library.find(wl.connect, "wl_display_connect");
    library.find(wl.disconnect, "wl_display_disconnect");
    library.find(wl.getFd, "wl_display_get_fd");
    library.find(wl.roundtrip, "wl_display_roundtrip");
    library.find(wl.prepareRead, "wl_display_prepare_read");
    library.find(wl.readEvents, "wl_display_read_events");
    library.find(wl.cancelRead, "wl_display_cancel_read");
    library.find(wl.dispatchPending, "wl_display_dispatch_pending");
    library.find(wl.flush, "wl_display_flush");
    library.find(wl.marshal, "wl_proxy_marshal_flags");
    library.find(wl.addListener, "wl_proxy_add_listener");
    library.find(wl.getVersion, "wl_proxy_get_version");
    library.find(wl.proxyDestroy, "wl_proxy_destroy");
    library.find(wl.registry, "wl_registry_interface");
    library.find(wl.seat, "wl_seat_interface");
    library.find(wl.pointer, "wl_pointer_interface");
    library.find(wl.output, "wl_output_interface");
    // A single missing symbol fails the whole load and leaves every library-dependent gTypes slot
    // null.
    if (!library.ok()) return nullptr;
    // Ours name the library's own interfaces (it is never unloaded).
    gTypes[1] = &kXdgOutput;
    // Slots 2 and 4 are the wl_output arguments of get_xdg_output and create_source, slot 10 the
    // wl_pointer of create_pointer_cursor_session; slots 0 and 7 are never filled.
    gTypes[2] = wl.output;
    gTypes[3] = &kCaptureSource;
    gTypes[4] = wl.output;
    gTypes[5] = &kCopySession;
    gTypes[6] = &kCaptureSource;
    gTypes[8] = &kCursorSession;
    gTypes[9] = &kCaptureSource;
    gTypes[10] = wl.pointer;
    gTypes[11] = &kCopySession;
    return &wl;
}

}  // namespace qt::cursorsession
