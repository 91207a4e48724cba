#!/usr/bin/env bash
# The chase on a scaled Wayland desktop: the banner comes to rest with the
# pointer 16 of its own pixels inside its top-left corner, as the compositor
# itself places the banner (wayland_window_frame: KWin's frameGeometry, GNOME
# Shell's get_frame_rect; KWin 5 tells its scripts nothing of override-redirect
# windows: X11's place over XWayland's scale there; sway: X11's, its layout at
# scale 1), in the compositor's logical pixels.
#   wayland_scaled_test.sh COMPOSITOR PATH/TO/belmora DRIVER_DIR [--scale S]
#       [--x11-scaling self|compositor] [--layout logical|physical] [--xft-dpi N]
#   COMPOSITOR: kwin, gnome-shell, sway (the options as wayland_start takes them)
#
# The banner's pixels are X11's over Qt's device pixel ratio (Xft.dpi / 96),
# and X11's are the desktop's times XWayland's scale (the X root's size over
# the desktop's logical size): 16 of them are 16 x ratio / XWayland's scale
# logical pixels, 16 wherever X11 programs are drawn at the desktop's scale.
# Checked, each within 3 logical pixels:
#   afar     the pointer parked at 700,500 before the program starts: the
#            banner comes there from the top-left corner (the desktop's cursor alone)
#   crossed  the pointer then moved across the banner in small steps (XWayland
#            sees it: both sources in play) and on to 300,250: the banner follows
set -uo pipefail
usage="usage: $0 COMPOSITOR PATH/TO/belmora DRIVER_DIR [--scale S] [--x11-scaling M] [--layout L] [--xft-dpi N]"
compositor=${1:?$usage}
belmora=${2:?$usage}
drivers=${3:?$usage}
shift 3
xft_dpi=
scaling=("$@")
while (($#)); do
    [[ $1 == --xft-dpi ]] && xft_dpi=$2
    shift
done
export WAYLAND_KWIN_FAKE_INPUT=$drivers/kwin_fake_input WAYLAND_WLR_VIRTUAL_POINTER=$drivers/wlr_virtual_pointer
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../../scripts/lib/wayland.sh"
source "$here/../../../scripts/lib/xwait.sh"

W=1024 H=768
what="$compositor ${scaling[*]}"
failed=0
fatal() {
    echo "FAIL: $what: $*" >&2
    tail -n 8 "$WAYLAND_TMP/$compositor.log" >&2
    exit 1
}
wayland_start "$compositor" --size "${W}x$H" "${scaling[@]}"
rc=$?
if ((rc == 77)); then
    echo "SKIP: $what: $WAYLAND_SKIP_REASON"
    exit 77
fi
((rc == 0)) || fatal "could not start the compositor: $WAYLAND_ERROR"

# How many logical pixels 16 of the banner's are: X root against the logical
# size (GNOME's physical layout: the mode's), Qt's ratio.
W=${WAYLAND_LOGICAL_WIDTH:-$W}
read -r root_w _ < <(xdotool getdisplaygeometry)
offset=$(awk -v r="$root_w" -v w="$W" -v d="${xft_dpi:-96}" 'BEGIN { printf "%.2f", 16 * (d / 96) / (r / w) }')
echo "$what: X root ${root_w} px wide for ${W} logical, Xft.dpi ${xft_dpi:-none}: 16 banner px = $offset logical px"

tmp=$WAYLAND_TMP/belmora
mkdir -p "$tmp/home"
case $compositor in
    kwin) desktop=KDE ;;
    gnome-shell) desktop=GNOME ;;
    *) desktop= ;;
esac
# GNOME Shell 50 takes the first absolute motion of a remote-desktop session
# at x 0: a first one, elsewhere, before the one that counts.
wayland_pointer_move 600 400 && sleep 0.2 && wayland_pointer_move 700 500 || fatal "could not move the pointer"
env HOME="$tmp/home" XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP="$desktop" PULSE_SERVER="unix:$tmp/none" \
    "$belmora" >"$tmp/out" 2>"$tmp/err" &
pid=$!
cleanup_add "stop_pid $pid"
wait_window 15 Form1 >/dev/null || { cat "$tmp/err" >&2; fatal "the banner did not appear"; }

frame() { wayland_window_frame Form1; }
# At rest (the same place twice, 0.4 s apart) within 3 logical pixels of the
# pointer less the offset, within 8 s.
rests_at() {
    local px=$1 py=$2 i now prev=
    for ((i = 0; i < 20; i++)); do
        now=$(frame) || { sleep 0.4; continue; }
        read -r fx fy fw fh how <<<"$now"
        [[ $now == "$prev" ]] &&
            awk -v x="$fx" -v y="$fy" -v px="$px" -v py="$py" -v o="$offset" \
                'BEGIN { dx = x - (px - o); dy = y - (py - o); exit !(dx >= -3 && dx <= 3 && dy >= -3 && dy <= 3) }' &&
            return 0
        prev=$now
        sleep 0.4
    done
    return 1
}
check() {
    local name=$1 px=$2 py=$3
    if rests_at "$px" "$py"; then
        echo "PASS  $name on $what: pointer at $px,$py, the banner at $fx,$fy (${fw}x$fh) as the desktop has it${how:+ (X11 over the XWayland scale: this compositor does not tell)}"
    else
        echo "FAIL  $name on $what: pointer at $px,$py, the banner at ${fx:-?},${fy:-?} (${fw:-?}x${fh:-?}), wanted $px,$py less $offset (X11: $(xwininfo -id "$(xdotool search --name '^Form1$' | head -1)" | awk '/Absolute upper-left [XY]/ {printf "%s ", $4}'))" >&2
        failed=1
    fi
}
check afar 700 500

# Across the banner in small steps, so that XWayland sees the pointer over it
# and answers too; then on to a new place.
read -r fx fy fw fh _ < <(frame)
x=$((${fx%.*} + 2)) y=$((${fy%.*} + 2))
for ((i = 0; i < 12; i++)); do
    wayland_pointer_move $((x + i * 3)) $((y + i)) || fatal "could not move the pointer"
    sleep 0.05
done
for ((i = 1; i <= 10; i++)); do
    wayland_pointer_move $((x + 36 - (x + 36 - 300) * i / 10)) $((y + 12 - (y + 12 - 250) * i / 10))
    sleep 0.05
done
check crossed 300 250

stop_pid "$pid"
wayland_stop || { echo "FAIL  stop on $what: processes it started outlived it" >&2; failed=1; }
((failed)) && { echo "--- stderr of the program:" >&2; cat "$tmp/err" >&2; }
exit $failed
