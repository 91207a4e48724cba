# shellcheck shell=bash
# What differs between the Debian releases Belmora is proven on, in one place.
#
#   source scripts/lib/releases.sh
#   release_current            the release of this machine (bookworm, trixie, forky), from /etc/os-release
#   release_field RELEASE F    one field of the table below
#
# The table: one row a release. "-" is an empty field.
#
#   release   version   packages beyond the common list   wine   wine's cursor   wine runs   weston   kwin
#             gnome   xwayland   sessions   compositors of its desktop suite
#   packages: what only this release has, or names differently.
#   wine:     the wine it has (none in testing: wine has not reached it).
#   cursor:   where wine's GetCursorPos knows the pointer: "afar", anywhere; "over", only
#             over wine's own windows while one of them moves (wine 10's server answers
#             with the last place it saw the pointer for 100 ms after any window of
#             the desktop moved, and the chasing banner moves on every step).
#   runs:     the wine runs of belmora.exe: on a desktop with a window manager, with
#             wine's windows unmanaged, with a monitor left of the primary (wine 10
#             takes the X screen's origin for the primary's in that setup, Xvfb's
#             monitors through Xinerama: no negative Windows coordinates to show).
#   weston:   how its weston is told its backend (10: the module's file; 14 on: the backend's name)
#             and renderer (14 on: pixman, there being no GPU).
#   kwin:     xwayland-on-demand: KWin 6 starts XWayland at the first X client, not at start-up;
#             no-permission-checks: KWin 6's grant of the fake-input protocol through a desktop
#             file (X-KDE-Wayland-Interfaces) does not reach the test's pointer driver: the test
#             compositor lets every client have it (KWIN_WAYLAND_NO_PERMISSION_CHECKS);
#             xtest-keys-lost: XWayland hands XTEST's keys to KWin's EI server, and none comes
#             back to an X window (KWin 6.7): keys are typed through fake-input instead.
#   gnome:    pointer-in-hot-corner: GNOME Shell starts with the pointer at 0,0, between its hot
#             corner's barriers, and the first motion away from there stops at the top edge
#             (every time on 50; seen on 48 too); xwayland-native-scaling: mutter can let X11
#             programs scale themselves (GNOME 47 on), where that mode's scaled suites run.
#   sessions: the compositors that offer cursor sessions (ext-image-copy-capture-v1,
#             wlroots 0.19 on), where the chase across two outputs is run.
#   xwayland: xtest-first-event-lost: XWayland hands XTEST's events to the compositor through
#             libei; a compositor with no EI server (sway, labwc, weston) loses the first
#             event of the first client that sends one, and KWin's holds the first client's
#             events back until the next one connects.
#
# A release not in the table (a newer Ubuntu, say) takes trixie's row: the
# names of the 64-bit time transition are the same there.
_RELEASE_TABLE=(
    # release  version  packages         wine  cursor  runs                            weston                          kwin                                                     gnome                                          xwayland                sessions    compositors
    "bookworm  12       -                8     afar    managed,unmanaged,left-monitor  --backend=%s-backend.so         -                                                        -                                              -                       -           weston weston-x11 sway kwin mutter gnome-shell"
    "trixie    13       labwc,wlr-randr  10    over    managed,unmanaged               --backend=%s,--renderer=pixman  xwayland-on-demand,no-permission-checks                  pointer-in-hot-corner,xwayland-native-scaling  -                       -           weston weston-x11 sway labwc kwin mutter gnome-shell"
    "forky     testing  labwc,wlr-randr  -     -       -                               --backend=%s,--renderer=pixman  xwayland-on-demand,no-permission-checks,xtest-keys-lost  pointer-in-hot-corner,xwayland-native-scaling  xtest-first-event-lost  sway,labwc  weston weston-x11 sway labwc kwin mutter gnome-shell"
)
RELEASES=(bookworm trixie forky)

release_current() {
    local codename=
    # shellcheck disable=SC1091
    [[ -r /etc/os-release ]] && codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    case $codename in
        bookworm | trixie | forky) echo "$codename" ;;
        *) echo trixie ;;
    esac
}

# release_field RELEASE version|packages|wine|cursor|runs|weston|kwin|gnome|xwayland|sessions|compositors
release_field() {
    local release=$1 field=$2 row
    for row in "${_RELEASE_TABLE[@]}"; do
        # shellcheck disable=SC2086
        set -- $row
        [[ $1 == "$release" ]] || continue
        local value
        case $field in
            version) value=$2 ;;
            packages) value=${3//,/ } ;;
            wine) value=$4 ;;
            cursor) value=$5 ;;
            runs) value=${6//,/ } ;;
            weston) value=${7//,/ } ;;
            kwin) value=$8 ;;
            gnome) value=$9 ;;
            xwayland) value=${10} ;;
            sessions) value=${11//,/ } ;;
            compositors) shift 11; value=$* ;;
            *) echo "release_field: no field $field" >&2; return 2 ;;
        esac
        [[ $value == - ]] && value=
        echo "$value"
        return 0
    done
    echo "release_field: no release $release" >&2
    return 2
}
