#pragma once
// The cursor on Wayland compositors that offer cursor sessions
// (ext-image-copy-capture-v1 with ext-image-capture-source-v1: sway and labwc
// on wlroots 0.19 and later, and any other compositor offering both): one
// pointer cursor session on each output reports the cursor's enter, leave and
// position over that output, and no frame is ever captured (no permission is
// asked, no indicator shown). Each output's place on the desktop comes from
// xdg-output (zxdg_output_manager_v1), its buffer size from wl_output.
// libwayland-client is loaded at run time: without it there is no source,
// and the program runs as on any other Wayland desktop.
//
// Positions are mapped into the compositor's logical (layout) coordinates,
// and read in the banner's units through cursor_units.h, against the layout's
// whole area: XWayland's root on wlroots is the layout as it is, and Xft.dpi
// scales the banner's units as it scales the banner.
//
// Implements
//   - the cursor anywhere on the desktop, over several outputs, as it moves
//     from one to another, with integer and fractional scales and rotated
//     outputs (their transformed buffer pixels)
//   - outputs and the seat's pointer that come or go while the program runs
//   - a thread of its own that reads the compositor's events as they come,
//     so that neither a busy UI thread nor its tick delays a report
// Does not implement
//   - a position while the cursor is hidden (a client hid it): the compositor
//     reports none then, and the last one stands
//   - layouts with outputs at negative coordinates (XWayland's root starts at 0,0)
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "platform/qt/cursor_source.h"

namespace qt::cursorsession {

// nullptr when libwayland-client, the compositor or one of the protocols is
// missing. read() fails until the first position has come.
std::unique_ptr<CursorSource> OpenCursor();

// Whether the compositor ($WAYLAND_DISPLAY) offers the global `interface`;
// false when it cannot be asked.
bool CompositorOffers(const char* interface);

// One output, as its events told it.
struct OutputPlace {
    // Its logical place and size on the desktop (xdg_output); size 0: not known yet.
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    // Its current mode in buffer pixels, and its transform (wl_output's enum:
    // odd values turn it by 90 or 270 degrees, swapping width and height).
    std::int32_t modeWidth = 0, modeHeight = 0;
    std::int32_t transform = 0;

    // The output's size in transformed buffer pixels, the unit of a cursor
    // session's position.
    std::int32_t bufferWidth() const { return transform % 2 ? modeHeight : modeWidth; }
    std::int32_t bufferHeight() const { return transform % 2 ? modeWidth : modeHeight; }
    bool known() const { return width > 0 && height > 0 && modeWidth > 0 && modeHeight > 0; }
    // A position in the output's transformed buffer pixels, in root
    // coordinates: the output's logical place plus the position divided by its
    // scale on each axis (buffer pixels over logical pixels), rounded. False
    // while the place is not known.
    bool toRoot(std::int32_t px, std::int32_t py, std::int32_t& x, std::int32_t& y) const;
    bool holds(std::int32_t px, std::int32_t py) const
    {
        return px >= 0 && py >= 0 && px < bufferWidth() && py < bufferHeight();
    }
};

// The events of every output's cursor session, in the order they came, and
// where they put the cursor. A session reports the cursor while its image
// touches the output, so near an edge two outputs report it, one of them
// beyond its own buffer: an output whose buffer holds the position is
// believed, and becomes the cursor's output; a position beyond an output's
// buffer counts only while no other output holds the cursor. A position may
// come before its enter (sway does so).
class CursorTracker {
public:
    using Id = std::uint32_t;  // the output's name in the registry
    struct Point {
        std::int32_t x = 0, y = 0;
        bool operator==(const Point&) const = default;
    };

    void enter(Id output) { entered_[output] = true; }
    void leave(Id output) { entered_[output] = false; }
    void remove(Id output);
    // The cursor's new place in layout coordinates, or nothing when this report
    // does not move it.
    std::optional<Point> position(Id output, const OutputPlace& place, std::int32_t px, std::int32_t py);

private:
    std::map<Id, bool> entered_;
    std::optional<Id> current_;  // the output that holds the cursor
};

}  // namespace qt::cursorsession
