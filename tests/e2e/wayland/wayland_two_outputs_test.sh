#!/usr/bin/env bash
# The chase from afar across two outputs of a headless sway, the pointer moved
# from the Wayland side: the cursor comes from the compositor's cursor
# sessions, one on each output, mapped to XWayland's root coordinates.
#   wayland_two_outputs_test.sh PATH/TO/belmora DRIVER_DIR [--added-later]
#     --added-later  the second output is made while the program runs (a
#                    monitor plugged in), not before it starts, and turned by 90
#                    degrees: 600 x 800 logical pixels
# HEADLESS-1 is 1024 x 768 at 0,0 (scale 1); HEADLESS-2 (swaymsg create_output)
# is a 1200 x 900 mode at scale 1.5, 800 x 600 at 1024,0. Checks, each printed
# as PASS or FAIL:
#   layout      XWayland's root spans both outputs (1824 x 768)
#   notice      no notice on stderr: the desktop tells where the cursor is
#   chase       the pointer parked on the second output, back on the first, then
#               walked across the edge between them: each time the banner comes
#               to rest with the pointer 16 px inside its top-left corner (the
#               time it took printed)
# Skipped (77) when sway is not installed, or offers no cursor sessions
# (they came with wlroots 0.19).
set -uo pipefail
usage="usage: $0 PATH/TO/belmora DRIVER_DIR [--added-later]"
belmora=${1:?$usage}
drivers=${2:?$usage}
later=0
[[ ${3:-} == --added-later ]] && later=1
export WAYLAND_WLR_VIRTUAL_POINTER=$drivers/wlr_virtual_pointer
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../../scripts/lib/wayland.sh"
source "$here/../../../scripts/lib/xwait.sh"

failed=0
check() {
    local name=$1 detail=$2
    shift 2
    if "$@"; then
        echo "PASS  $name: $detail"
    else
        echo "FAIL  $name: $detail" >&2
        failed=1
    fi
}
fatal() {
    echo "FAIL: $*" >&2
    tail -n 8 "$WAYLAND_TMP/sway.log" >&2
    exit 1
}

wayland_start sway --size 1024x768
rc=$?
((rc == 77)) && { echo "SKIP: $WAYLAND_SKIP_REASON"; exit 77; }
((rc == 0)) || fatal "could not start sway: $WAYLAND_ERROR"
"$WAYLAND_WLR_VIRTUAL_POINTER" --has ext_image_copy_capture_manager_v1 ||
    { echo "SKIP: sway $(sway --version | awk '{print $3}') offers no cursor sessions (they came with wlroots 0.19)"; wayland_stop; exit 77; }

# The second output, right of the first, at a fractional scale.
W=1824 H=768
transform=normal
((later)) && W=1624 H=800 transform=90
root_geometry() { timeout 2 xwininfo -root 2>/dev/null | awk '/  Width:/ {w = $2} /  Height:/ {h = $2} END {print w, h}'; }
root_size() { [[ $(root_geometry) == "$W $H" ]]; }
add_output() {
    swaymsg -q create_output || fatal "swaymsg create_output failed"
    swaymsg -q output HEADLESS-2 mode 1200x900 scale 1.5 transform "$transform" position 1024 0 ||
        fatal "HEADLESS-2 could not be set up"
    for ((i = 0; i < 50; i++)); do root_size && break; sleep 0.1; done
    check layout "XWayland's root: $(root_geometry), outputs: $(swaymsg -t get_outputs -r |
        /usr/bin/python3 -c 'import json,sys; print(" ".join("%s %dx%d+%d+%d@%s" % (o["name"], o["rect"]["width"], o["rect"]["height"], o["rect"]["x"], o["rect"]["y"], o["scale"]) for o in json.load(sys.stdin)))')" root_size
    ((failed)) && fatal "no layout of two outputs"
}
((later)) || add_output

tmp=$WAYLAND_TMP/belmora
mkdir -p "$tmp/home" "$tmp/run"
chmod 700 "$tmp/run"
# sway's runtime folder is its user's: the program gets its own, and the socket by its full path.
env HOME="$tmp/home" XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=sway PULSE_SERVER="unix:$tmp/no-such-socket" \
    XDG_RUNTIME_DIR="$tmp/run" WAYLAND_DISPLAY="$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" "$belmora" >"$tmp/out" 2>"$tmp/err" &
pid=$!
cleanup_add "stop_pid $pid"
wait_window 15 Form1 >/dev/null || { cat "$tmp/err" >&2; fatal "the banner did not appear"; }
((later)) && add_output

# A pointer driver of our own whose absolute positions are the layout's pixels
# (the one wayland_start made spans only the first output's size).
coproc POINTER { exec "$WAYLAND_WLR_VIRTUAL_POINTER" "$W" "$H" 2>&1; }
cleanup_add "stop_pid $POINTER_PID"
read -r -t 10 -u "${POINTER[0]}" reply && [[ $reply == ready ]] || fatal "the layout's pointer driver said \"${reply:-nothing}\""
move() {
    echo "move $1 $2" >&"${POINTER[1]}" && read -r -t 5 -u "${POINTER[0]}" reply && [[ $reply == ok ]]
}

banner_at() {
    local id
    id=$(xdotool search --onlyvisible --name '^Form1$' 2>/dev/null | head -1)
    [[ -n $id ]] && xwininfo -id "$id" | awk '/Absolute upper-left X/ {x = $4} /Absolute upper-left Y/ {y = $4} END {print x, y}'
}
# chase_to X Y WHAT: the pointer parked at X,Y; the banner must come to rest at
# X-16,Y-16. The time it took is printed (5 px a tick of 10 ms: 1 s for 500
# px on an idle machine); the test waits 15 s at most, a bound for a hung
# chase, not a measure of speed (bench/cursor_source_bench.cpp measures).
now_ms() { date +%s%3N; }
chase_to() {
    local x=$1 y=$2 what=$3 at=
    move "$x" "$y" || fatal "could not move the pointer to $x,$y"
    local t0
    t0=$(now_ms)
    while (($(now_ms) - t0 < 15000)); do
        at=$(banner_at)
        [[ $at == "$((x - 16)) $((y - 16))" ]] && break
        sleep 0.05
    done
    local ms=$(($(now_ms) - t0))
    check chase "$what: pointer at $x,$y, the banner at ${at/ /,} after $((ms / 1000)).$((ms % 1000 / 100)) s" \
        test "$at" == "$((x - 16)) $((y - 16))"
}
# On the second output (scale 1.5), then back on the first.
chase_to 1424 500 "on HEADLESS-2"
chase_to 300 500 "back on HEADLESS-1"
# Across the edge in 8 px steps, the banner following all the way.
for ((x = 980; x <= 1100; x += 8)); do
    move "$x" 200 || fatal "could not move the pointer to $x,200"
    sleep 0.02
done
chase_to 1100 200 "walked across the edge onto HEADLESS-2"

notice_given() { grep -i 'x11' "$tmp/err" | grep -i 'plasma' | grep -qi 'gnome'; }
check notice "no notice where the desktop tells the cursor; stderr: $(tr '\n' '|' <"$tmp/err")" eval '! notice_given'

stop_pid "$pid"
stop_pid "$POINTER_PID"
wayland_stop || { echo "FAIL  stop: processes sway started outlived it" >&2; failed=1; }
exit $failed
