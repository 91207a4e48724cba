#!/usr/bin/env python3
"""Scales mutter's (or GNOME Shell's) primary monitor for the end-to-end tests,
through org.gnome.Mutter.DisplayConfig:
    mutter_display_config.py SCALE logical|physical
takes the monitor's current mode at the supported scale nearest SCALE, in the
given layout mode, for this session (no confirmation asked), unless it is so
already, and prints the desktop's logical size, "WIDTH HEIGHT", once mutter
has taken it."""
import sys

from gi.repository import Gio, GLib

NAME = "org.gnome.Mutter.DisplayConfig"
PATH = "/org/gnome/Mutter/DisplayConfig"
LAYOUT = {"logical": 1, "physical": 2}
TEMPORARY = 1


def state(bus):
    return bus.call_sync(NAME, PATH, NAME, "GetCurrentState", None, None, Gio.DBusCallFlags.NONE, 5000,
                         None).unpack()


def report(width, height, scale, layout):
    if layout == LAYOUT["logical"]:
        print(round(width / scale), round(height / scale))
    else:
        print(width, height)
    return 0


def main():
    scale, layout = float(sys.argv[1]), LAYOUT[sys.argv[2]]
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    serial, monitors, _, properties = state(bus)
    (connector, _, _, _), modes, _ = monitors[0]
    mode = next(m for m in modes if m[6].get("is-current"))
    mode_id, width, height, _, _, scales, _ = mode
    nearest = min(scales, key=lambda s: abs(s - scale))
    if abs(nearest - scale) > 0.01:
        print("error: mode %s offers no scale near %s (%s)" % (mode_id, scale, scales), file=sys.stderr)
        return 1
    if properties.get("supports-changing-layout-mode") is False and properties.get("layout-mode") != layout:
        print("error: this mutter cannot change its layout mode", file=sys.stderr)
        return 1
    _, _, logical_monitors, properties = state(bus)
    if abs(logical_monitors[0][2] - nearest) < 0.001 and properties.get("layout-mode", layout) == layout:
        return report(width, height, nearest, layout)
    config = GLib.Variant("(uua(iiduba(ssa{sv}))a{sv})",
                          (serial, TEMPORARY, [(0, 0, nearest, 0, True, [(connector, mode_id, {})])],
                           {"layout-mode": GLib.Variant("u", layout)}))
    bus.call_sync(NAME, PATH, NAME, "ApplyMonitorsConfig", config, None, Gio.DBusCallFlags.NONE, 5000, None)
    # The logical size: the mode's, over the scale in the logical layout.
    deadline = GLib.get_monotonic_time() + 10 * 1000000
    while GLib.get_monotonic_time() < deadline:
        _, _, logical_monitors, properties = state(bus)
        x, y, s = logical_monitors[0][0], logical_monitors[0][1], logical_monitors[0][2]
        if abs(s - nearest) < 0.001 and properties.get("layout-mode", layout) == layout:
            return report(width, height, s, layout)
        GLib.usleep(100000)
    print("error: mutter did not take scale %s" % nearest, file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
