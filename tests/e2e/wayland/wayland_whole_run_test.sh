#!/usr/bin/env bash
# A whole run of the real program on a headless Wayland compositor, through
# its XWayland, with the pointer driven from the Wayland side (see
# scripts/lib/wayland.sh for how each compositor is started and driven).
#   wayland_whole_run_test.sh COMPOSITOR PATH/TO/belmora DRIVER_DIR
#     DRIVER_DIR holds the pointer drivers built from this folder
#     (wlr_virtual_pointer, kwin_fake_input); a missing one fails its compositor
#     --qt-wayland  the session asks Qt programs for Wayland (QT_QPA_PLATFORM=wayland):
#                   the program still runs through XWayland
#     --late-wm     the compositor is stopped (SIGSTOP) from the greeting's Return
#                   until the page is made and mapped: its X window manager hears
#                   of the page's window, and of the states it asked for, only
#                   then, as on a busy machine; the page must cover the output all the same
#     COMPOSITOR: weston, sway, labwc, kwin, mutter or gnome-shell; weston-x11 is weston
#     on its X11 backend in a private Xvfb, whose pointer is weston's (the
#     headless one has no input device at all)
#
# Checks, each printed as PASS, FAIL, or, for what does not work yet on that
# compositor (the KNOWN_FAILING list below, of every release or of one), XFAIL
# (XPASS once it works: then take it off the list):
#   banner      the banner shows 81 x 28 at the place the program gives it, with no title bar
#   chase       the pointer parked over empty desktop 400 px away: within 3 s the
#               banner rests with the pointer 16 px inside its top-left corner
#               (KWin, mutter, GNOME Shell, and sway and labwc with cursor sessions)
#   notice      one line on stderr says the chase works only over the banner here
#               (weston, and sway and labwc without cursor sessions); none elsewhere
#   reach       there, the banner at rest lies wholly on the output (on weston, below its panel)
#   click       XWayland sees the pointer over the banner, where it is clicked
#               (a known failure there ends the run: nothing after it can be seen)
#   page        the crash page covers the whole output
#   script      on KWin, the program's cursor script is loaded while it runs, and unloaded at its end
#   run         click, greeting, page, seven keys, closing greeting, exit status 0
# A compositor that is not installed here is skipped (exit 77) with the reason;
# one that is installed and does not come up is a failure.
set -uo pipefail
usage="usage: $0 COMPOSITOR PATH/TO/belmora DRIVER_DIR [--qt-wayland] [--late-wm]"
compositor=${1:?$usage}
belmora=${2:?$usage}
drivers=${3:?$usage}
shift 3
qt_wayland=0 late_wm=0
for opt in "$@"; do
    case $opt in
        --qt-wayland) qt_wayland=1 ;;
        --late-wm) late_wm=1 ;;
        *) echo "$usage" >&2; exit 2 ;;
    esac
done
export WAYLAND_KWIN_FAKE_INPUT=$drivers/kwin_fake_input WAYLAND_WLR_VIRTUAL_POINTER=$drivers/wlr_virtual_pointer
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../../scripts/lib/wayland.sh"
source "$here/../../../scripts/lib/xwait.sh"
release=${BELMORA_RELEASE:-$(release_current)}

# What each compositor does not do yet, on every release (COMPOSITOR) and on
# one (RELEASE:COMPOSITOR). Weston 10 places the banner itself (a click on an
# override-redirect window crashes it), where it can be reached.
declare -A KNOWN_FAILING=(
    [weston]=""
    [weston-x11]=""
    [bookworm:weston]="banner"
    [bookworm:weston-x11]="banner"
    [sway]=""
    [labwc]=""
    [kwin]=""
    [mutter]=""
    [gnome-shell]=""
    # Weston 14 on frames the banner and keeps it under its panel: no click reaches it.
    [trixie:weston-x11]="click"
    [forky:weston-x11]="click"
)

failed=0
known_failing() { [[ " ${KNOWN_FAILING[$compositor]:-} ${KNOWN_FAILING[$release:$compositor]:-} " == *" $1 "* ]]; }
# check NAME DETAIL COMMAND...: runs the command, prints the outcome.
check() {
    local name=$1 detail=$2
    shift 2
    if "$@"; then
        if known_failing "$name"; then
            echo "XPASS $name on $compositor: $detail (works now: take it off KNOWN_FAILING)"
        else
            echo "PASS  $name on $compositor: $detail"
        fi
    elif known_failing "$name"; then
        echo "XFAIL $name on $compositor: $detail"
    else
        echo "FAIL  $name on $compositor: $detail" >&2
        failed=1
    fi
}
fatal() {
    echo "FAIL: $compositor: $*" >&2
    echo "--- the compositor's last words:" >&2
    tail -n 8 "$WAYLAND_TMP/${compositor%-x11}.log" >&2
    exit 1
}

size=1024x768
W=1024 H=768
wayland_start "$compositor" --size "$size"
rc=$?
if ((rc == 77)); then
    echo "SKIP: $compositor: $WAYLAND_SKIP_REASON"
    exit 77
fi
((rc == 0)) || fatal "could not start the compositor: $WAYLAND_ERROR"
echo "$compositor: WAYLAND_DISPLAY=$WAYLAND_DISPLAY, XWayland on DISPLAY=$DISPLAY, pointer driven by: $WAYLAND_POINTER"

tmp=$WAYLAND_TMP/belmora
mkdir -p "$tmp/home"
case $compositor in
    weston | weston-x11) desktop=Weston ;;
    sway) desktop=sway ;;
    labwc) desktop=labwc:wlroots ;;
    kwin) desktop=KDE ;;
    gnome-shell) desktop=GNOME ;;
    *) desktop= ;;
esac
# As in a desktop session of that kind; no sound server (tones are tested elsewhere).
run=(env HOME="$tmp/home" XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP="$desktop"
     PULSE_SERVER="unix:$tmp/no-such-socket")
((qt_wayland)) && run+=(QT_QPA_PLATFORM=wayland)
if [[ $compositor == sway ]]; then
    # sway's runtime folder belongs to sway's user: the program gets its own,
    # and the compositor's socket by its full path.
    mkdir -m 700 "$tmp/run"
    run+=(XDG_RUNTIME_DIR="$tmp/run" WAYLAND_DISPLAY="$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY")
fi
"${run[@]}" "$belmora" >"$tmp/out" 2>"$tmp/err" &
pid=$!
cleanup_add "stop_pid $pid"

# Where the compositor really shows a window of the program: "x y width height
# decoration-height" (sway's own tree for the windows it manages; elsewhere, and
# for override-redirect windows, which every compositor shows where X has them,
# XWayland's root coordinates, which the compositor's X window manager keeps
# equal to where it shows a window).
geometry() {
    local name=$1 id
    if [[ $compositor == sway ]] && ! override_redirect "$name"; then
        swaymsg -t get_tree | /usr/bin/python3 -c '
import json, sys
def walk(n):
    if n.get("name") == sys.argv[1]:
        r, d = n["rect"], n.get("deco_rect", {})
        print(r["x"], r["y"], r["width"], r["height"], d.get("height", 0))
        sys.exit(0)
    for c in n.get("nodes", []) + n.get("floating_nodes", []):
        walk(c)
walk(json.load(sys.stdin))' "$name"
        return
    fi
    id=$(xdotool search --onlyvisible --name "^${name}\$" 2>/dev/null | head -1)
    [[ -n $id ]] || return 1
    local x y w h top
    # One query, so that a moving window gives one place.
    read -r x y w h < <(xwininfo -id "$id" | awk '/Absolute upper-left X/ {x = $4} /Absolute upper-left Y/ {y = $4}
        /  Width:/ {w = $2} /  Height:/ {h = $2} END {print x, y, w, h}')
    # A frame drawn by the window manager shows in _NET_FRAME_EXTENTS (left, right, top, bottom).
    top=$(xprop -id "$id" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *[0-9]*, *[0-9]*, *\([0-9]*\),.*/\1/p')
    echo "$x $y $w $h ${top:-0}"
}

override_redirect() {
    local id
    id=$(xdotool search --onlyvisible --name "^${1}\$" 2>/dev/null | head -1)
    [[ -n $id ]] && xwininfo -id "$id" | grep -q 'Override Redirect State: yes'
}

banner=$(wait_window 15 Form1) || { cat "$tmp/err" >&2; fatal "the banner did not appear"; }

# On KWin the cursor comes from a KWin script of the program's, loaded for the
# run and unloaded at its end.
kwin_script_loaded() {
    dbus-send --session --print-reply --dest=org.kde.KWin /Scripting org.kde.kwin.Scripting.isScriptLoaded \
        "string:belmora-cursor-$pid" 2>/dev/null | grep -q 'boolean true'
}
[[ $compositor == kwin ]] && check script "KWin script belmora-cursor-$pid loaded during the run" kwin_script_loaded

# The banner starts at the screen's top-left corner and steps the same 5 px on
# both axes towards the pointer: until one axis arrives, its x equals its y.
read -r bx by bw bh bdeco < <(geometry Form1)
banner_placed() { [[ $bw == 81 && $bh == 28 && $bdeco == 0 && $bx == "$by" ]]; }
check banner "first seen ${bw}x${bh}+${bx}+${by}, title bar ${bdeco} px" banner_placed

# Comes to rest: the same place twice, 0.5 s apart.
settle() {
    local i prev= now
    for ((i = 0; i < 20; i++)); do
        now=$(geometry Form1)
        [[ -n $now && $now == "$prev" ]] && break
        prev=$now
        sleep 0.5
    done
    read -r bx by bw bh bdeco <<<"$now"
}

# Where the desktop tells the program where the cursor is: KWin, mutter and
# GNOME Shell, and wlroots compositors that offer cursor sessions (they came
# with wlroots 0.19: Debian testing's sway and labwc).
from_afar=0
case $compositor in
    kwin | mutter | gnome-shell) from_afar=1 ;;
    sway | labwc) "$WAYLAND_WLR_VIRTUAL_POINTER" --has ext_image_copy_capture_manager_v1 && from_afar=1 ;;
esac
notice_given() {
    # The sound warning is one line; the notice names the desktops where the chase works.
    grep -i 'x11' "$tmp/err" | grep -i 'plasma' | grep -qi 'gnome'
}
notice_lines() { grep -i 'x11' "$tmp/err" | grep -i 'plasma' | grep -ci 'gnome'; }
if ((!from_afar)); then
    check notice "stderr: $(tr '\n' '|' <"$tmp/err")" test "$(notice_lines)" == 1
    # Nothing tells where the cursor is until it comes over the banner: the
    # banner comes to rest wholly on the output, where it can be seen and
    # reached (on weston, below its 32 px panel, which keeps the pointer).
    settle
    top=0
    [[ $compositor == weston* ]] && top=32
    within_reach() { ((bx >= 0 && by >= top && bx + bw <= W && by + bh <= H)); }
    check reach "the banner at rest at ${bx},${by} (${bw}x${bh}) on a ${W}x${H} output" within_reach
elif [[ $WAYLAND_POINTER != none ]]; then
    check notice "no notice where the desktop tells the cursor; stderr: $(tr '\n' '|' <"$tmp/err")" eval '! notice_given'
    settle
    # 400 px to the side of where the banner rests, over empty desktop; the
    # pointer jumps there without passing over the banner. Not along the top
    # edge: GNOME Shell shows its notifications at the top centre.
    cx=$((bx + 16 + 400)) cy=$((by + 16))
    ((cx > W - 20)) && cx=$((bx + 16 - 400))
    ((cy < 200)) && cy=200
    ((cy > H - 20)) && cy=$((H - 20))
    wayland_pointer_move "$cx" "$cy" || fatal "could not move the pointer"
    reached() {
        local i
        for ((i = 0; i < 30; i++)); do
            read -r bx by _ < <(geometry Form1)
            [[ $bx == $((cx - 16)) && $by == $((cy - 16)) ]] && return 0
            sleep 0.1
        done
        return 1
    }
    reached
    got=$?
    check chase "pointer parked at $cx,$cy; the banner at $bx,$by after 3 s" test $got == 0
fi

# The compositor and all it started stop with the test: none outlives it.
stop_all() {
    stop_pid "$pid"
    wayland_stop || { echo "FAIL  stop on $compositor: processes it started outlived it" >&2; failed=1; }
}

# The whole run. Weston's headless backend has no pointer device at all.
if [[ $WAYLAND_POINTER == none ]]; then
    echo "SKIP (part): the whole run on $compositor: its headless backend has no input device to click with (wayland_weston-x11 makes the run)"
    stop_all
    exit $failed
fi
settle
# Onto the banner, 16 px inside its top-left corner: XWayland sees the pointer
# over its own window and the banner stays put, caught.
# XWayland does not always hear of the motion that enters its window, and a
# compositor may show the window a moment after XWayland maps it (weston):
# small steps onto the place, for up to 5 s, until XWayland tells it. The
# banner creeps under the pointer after each step, and XWayland hears of no
# motion when a window moves under a still pointer: its place may lag a pixel
# or two behind, which is still over the banner.
near() {
    local at
    at=$(xdotool getmouselocation 2>/dev/null) || return 1
    [[ $at =~ ^x:(-?[0-9]+)\ y:(-?[0-9]+) ]] || return 1
    local dx=$((BASH_REMATCH[1] - $1)) dy=$((BASH_REMATCH[2] - $2))
    ((dx >= -2 && dx <= 2 && dy >= -2 && dy <= 2))
}
point_at() {
    local x=$1 y=$2 i
    for ((i = 0; i < 10; i++)); do
        wayland_pointer_move $((x - 2)) $((y - 2)) || return 1
        sleep 0.2
        wayland_pointer_move $((x - 1)) $((y - 1)) || return 1
        sleep 0.1
        wayland_pointer_move "$x" "$y" || return 1
        sleep 0.2
        near "$x" "$y" && return 0
    done
    return 1
}
pointed() {
    point_at $((bx + 20)) $((by + 20)) || return 1
    sleep 0.3
    settle
    point_at $((bx + 20)) $((by + 20))
}
pointed
got=$?
check click "the banner at $bx,$by; XWayland sees the pointer at $(xdotool getmouselocation 2>&1)" test $got == 0
if ((got != 0)); then
    known_failing click || fatal "XWayland does not see the pointer over the banner"
    echo "SKIP (part): the rest of the run on $compositor: the banner cannot be clicked"
    stop_all
    exit $failed
fi
wayland_pointer_click || fatal "could not click"
# Gives the window named NAME the keyboard focus, asking the window manager
# as a click would, and presses KEY; says where the focus is when it did not come.
# With --stalled, the compositor is stopped before the key and left stopped.
press_in() {
    local stalled=0
    [[ $1 == --stalled ]] && { stalled=1; shift; }
    local name=$1 key=$2 win i focus=
    win=$(xdotool search --onlyvisible --name "^${name}\$" 2>/dev/null | head -1)
    for ((i = 0; i < 3; i++)); do
        [[ -n $win ]] && timeout 3 xdotool windowactivate --sync "$win" >/dev/null 2>&1
        focus=$(timeout 2 xdotool getwindowfocus getwindowname 2>/dev/null)
        [[ $focus == "$name" ]] && break
        sleep 0.3
    done
    [[ $focus == "$name" ]] || echo "note: no focus for \"$name\" (it is on \"$focus\")"
    ((stalled)) && compositor_signal STOP
    wayland_type "$key"
}
# Stops or continues the compositor. What started it is continued too: runuser
# (sway's) stops itself when it sees its child stopped.
compositor_signal() {
    local p
    # At exit the compositor may be stopped already.
    [[ -n $WAYLAND_COMPOSITOR_PID ]] || return 0
    for p in $(pgrep -P "$WAYLAND_COMPOSITOR_PID") "$WAYLAND_COMPOSITOR_PID"; do
        [[ $1 == CONT || $(cat "/proc/$p/comm" 2>/dev/null) == "${compositor%-x11}"* ]] && kill -"$1" "$p"
    done
}

greeting=$(wait_window 10 Belmora) || { xdotool getmouselocation; xwininfo -root -tree | grep -v "has no name"; fatal "no greeting box after the click"; }
if ((late_wm)); then
    cleanup_add "compositor_signal CONT"
    press_in --stalled Belmora Return
    # XWayland goes on without the compositor: the page is made and mapped
    # (its map request waits for the window manager, in the compositor).
    for ((i = 0; i < 50; i++)); do
        xwininfo -root -tree 2>/dev/null | grep -q '"Windows BSOD"' && break
        sleep 0.1
    done
    sleep 0.5
    compositor_signal CONT
else
    press_in Belmora Return
fi
page=$(wait_window 10 'Windows BSOD') || fatal "the crash page did not open"
sleep 1
read -r px py pw ph pdeco < <(geometry 'Windows BSOD')
page_covers() { [[ $px == 0 && $py == 0 && $pw == "$W" && $ph == "$H" ]]; }
check page "${pw}x${ph}+${px}+${py} on a ${W}x${H} output" page_covers
# Weston on X11 shows its output in a window of the Xvfb it runs in: there the
# page can be seen to cover weston's panel (the top 32 px) and the corners.
if [[ -n $WAYLAND_HOST_DISPLAY ]]; then
    seen=
    for spot in "0 0" "$((W / 2)) 10" "$((W - 1)) 0" "0 $((H - 1))" "$((W - 1)) $((H - 1))"; do
        seen+="$spot:$(DISPLAY=$WAYLAND_HOST_DISPLAY pixel $spot) "
    done
    page_seen() { [[ $(grep -o ':0,0,128 ' <<<"$seen" | wc -l) == 5 ]]; }
    check page "navy on weston's output over its panel and at the corners: $seen" page_seen
fi

for i in 1 2 3 4 5 6 7; do
    press_in 'Windows BSOD' a
    sleep 0.8
done
closing=$(wait_window 10 'BRUNDELMAR entry') || fatal "no closing greeting at the seventh key"
press_in 'BRUNDELMAR entry' Return
status=
for ((i = 0; i < 100; i++)); do
    if ! kill -0 "$pid" 2>/dev/null; then
        wait "$pid"
        status=$?
        break
    fi
    sleep 0.1
done
if [[ -z $status ]]; then
    echo "still open: $(xdotool search --onlyvisible --name '^(Form1|Windows BSOD|Belmora|BRUNDELMAR entry)$' getwindowname %@ 2>/dev/null | tr '\n' '|')"
    [[ -n ${BELMORA_WAYLAND_STACK:-} ]] && gdb -p "$pid" -batch -ex 'thread apply all bt' 2>/dev/null | grep -E '^#|^Thread'
fi
ended() { [[ $status == 0 ]]; }
[[ $compositor == kwin ]] && check script "KWin script unloaded at the end" eval '! kwin_script_loaded'

check run "click, greeting, page, seven keys, closing greeting: exit status ${status:-none (still running)}" ended
((failed)) && { echo "--- stderr of the program:" >&2; cat "$tmp/err" >&2; }
stop_all
exit $failed
