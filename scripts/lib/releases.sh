# shellcheck shell=bash
# What differs between the Debian releases Belmora is proven on, in one place.
#
#   source scripts/lib/releases.sh
#   release_current            the release of this machine (bookworm, trixie, forky), from /etc/os-release
#   release_field RELEASE F    one field of the table below
#
# The table: one row a release. "-" is an empty field.
#
#   release   version   packages beyond the common list   wine   weston   kwin   gnome   xwayland
#   compositors of its desktop suite
#   packages: what only this release has, or names differently.
#   wine:     the wine it has (none in testing: wine has not reached it).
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
#             (every time on 50; seen on 48 too).
#   xwayland: xtest-first-event-lost: XWayland hands XTEST's events to the compositor through
#             libei; a compositor with no EI server (sway, labwc, weston) loses the first
#             event of the first client that sends one, and KWin's holds the first client's
#             events back until the next one connects.
#
# A release not in the table (a newer Ubuntu, say) takes trixie's row: the
# names of the 64-bit time transition are the same there.
_RELEASE_TABLE=(
    # release  version  packages         wine  weston                          kwin                                                     gnome                  xwayland                compositors
    "bookworm  12       -                8     --backend=%s-backend.so         -                                                        -                      -                       weston weston-x11 sway kwin mutter gnome-shell"
    "trixie    13       labwc,wlr-randr  10    --backend=%s,--renderer=pixman  xwayland-on-demand,no-permission-checks                  pointer-in-hot-corner  -                       weston weston-x11 sway labwc kwin mutter gnome-shell"
    "forky     testing  labwc,wlr-randr  -     --backend=%s,--renderer=pixman  xwayland-on-demand,no-permission-checks,xtest-keys-lost  pointer-in-hot-corner  xtest-first-event-lost  weston weston-x11 sway labwc kwin mutter gnome-shell"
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

# release_field RELEASE version|packages|wine|weston|kwin|gnome|xwayland|compositors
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
            weston) value=${5//,/ } ;;
            kwin) value=$6 ;;
            gnome) value=$7 ;;
            xwayland) value=$8 ;;
            compositors) shift 8; value=$* ;;
            *) echo "release_field: no field $field" >&2; return 2 ;;
        esac
        [[ $value == - ]] && value=
        echo "$value"
        return 0
    done
    echo "release_field: no release $release" >&2
    return 2
}
