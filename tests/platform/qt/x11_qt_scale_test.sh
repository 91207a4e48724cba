#!/usr/bin/env bash
# The chase on an X11 desktop where Qt scales itself (Xft.dpi): Xvfb and
# openbox, Xft.dpi DPI in the server's resources. The banner is placed in Qt's
# pixels, X11's over the ratio DPI / 96, so it is drawn 81 x 28 times the ratio
# and comes to rest with the pointer 16 x the ratio X11 pixels inside its
# corner (+-2 X11 pixels: Qt rounds its pixels to X11's).
#
#   x11_qt_scale_test.sh path/to/belmora DPI
set -u
belmora=${1:?usage: x11_qt_scale_test.sh path/to/belmora DPI}
dpi=${2:?usage: x11_qt_scale_test.sh path/to/belmora DPI}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../../../scripts/lib/xsession.sh"

xsession_start --wm || exit 1
echo "Xft.dpi: $dpi" | xrdb -merge - || { echo "FAIL: xrdb could not set Xft.dpi"; exit 1; }
work=$(mktemp -d /tmp/belmora-qt-scale.XXXXXX)
cleanup_add "rm -rf '$work'"
xdotool mousemove 700 500
PULSE_SERVER="unix:$work/none" "$belmora" >"$work/out.log" 2>&1 &
pid=$!
cleanup_add "stop_pid $pid"

want_w=$(awk -v d="$dpi" 'BEGIN { printf "%d", 81 * d / 96 + 0.5 }')
offset=$(awk -v d="$dpi" 'BEGIN { printf "%d", 16 * d / 96 + 0.5 }')
geometry() {
    xwininfo -id "$1" 2>/dev/null | awk '/Absolute upper-left X/ {x = $4} /Absolute upper-left Y/ {y = $4}
        /  Width:/ {w = $2} /  Height:/ {h = $2} END {print x, y, w, h}'
}
win=
for ((i = 0; i < 100; i++)); do
    for w in $(xdotool search --pid "$pid" 2>/dev/null); do
        xwininfo -id "$w" 2>/dev/null | grep -q 'Map State: IsViewable' && win=$w && break 2
    done
    sleep 0.1
done
[[ -n $win ]] || { echo "FAIL: no window of belmora mapped"; cat "$work/out.log"; exit 1; }

failed=0
# At rest: the same place twice, 0.4 s apart, within 2 X11 pixels of the pointer less the offset.
rests_at() {
    local px=$1 py=$2 i now prev=
    for ((i = 0; i < 25; i++)); do
        now=$(geometry "$win")
        read -r x y w h <<<"$now"
        [[ $now == "$prev" ]] && ((x - (px - offset) >= -2 && x - (px - offset) <= 2 &&
            y - (py - offset) >= -2 && y - (py - offset) <= 2)) && return 0
        prev=$now
        sleep 0.4
    done
    return 1
}
for spot in "700 500" "300 250"; do
    read -r px py <<<"$spot"
    xdotool mousemove "$px" "$py"
    if rests_at "$px" "$py" && ((w >= want_w - 1 && w <= want_w + 1)); then
        echo "PASS  Xft.dpi $dpi: pointer at $px,$py, the banner at $x,$y (${w}x$h)"
    else
        echo "FAIL  Xft.dpi $dpi: pointer at $px,$py, the banner at $x,$y (${w}x$h), wanted $((px - offset)),$((py - offset)) (${want_w} wide)"
        failed=1
    fi
done
exit $failed
