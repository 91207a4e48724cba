# shellcheck shell=bash
# A private headless Wayland compositor with XWayland, for tests.
#
#   source scripts/lib/wayland.sh
#   wayland_start NAME [--size WxH]   NAME: weston, weston-x11, sway, labwc, kwin, mutter or gnome-shell
#   wayland_pointer_move X Y          moves the pointer from the Wayland side (absolute pixels)
#   wayland_pointer_click             left click from the Wayland side
#   wayland_key CODE press|release    a key from the Wayland side (kwin, mutter, gnome-shell)
#   wayland_type KEY                  types KEY (Return or a) into the focused X window: through
#                                     XTEST, or from the Wayland side where XTEST's keys are lost
#   wayland_stop                      stops what wayland_start started (also run at exit);
#                                     false, saying what, when something the compositor
#                                     started outlived it (it is killed then)
#
# Scaled desktops (kwin, mutter, gnome-shell): wayland_start NAME --size WxH
# takes these too, WxH staying the logical size:
#       --scale S                     the output's scale (1, 1.25, 1.5, 2, ...)
#       --x11-scaling self|compositor who scales X11 programs: themselves, XWayland's root
#                                     being the logical size times S (KWin's
#                                     XwaylandClientsScale, mutter's native XWayland
#                                     scaling), or the compositor (an X root of the
#                                     logical size); default: the compositor's own default
#       --layout logical|physical     mutter's layout mode (default logical)
#       --xft-dpi N                   Xft.dpi in XWayland's resources (X11 programs' own scale)
#   WAYLAND_LOGICAL_WIDTH, _HEIGHT is then the desktop's logical size (GNOME's
#   physical layout: the mode's), in which wayland_pointer_move takes its X Y.
#   wayland_window_frame NAME         "x y width height" of the X11 window whose title is NAME
#                                     as the compositor places it, in its logical pixels
#                                     (kwin: a KWin script's frameGeometry; gnome-shell: an
#                                     extension's get_frame_rect; sway, labwc: X11's, the
#                                     layout's at scale 1); 2 where it cannot be asked
#
# wayland_start returns 77 when the compositor cannot be had here (it, or a
# program it needs, is not installed): WAYLAND_SKIP_REASON says why. It returns
# 1 when it is installed but did not come up (it, its XWayland or the pointer
# driver failed or was too slow): WAYLAND_ERROR says why, with the last lines
# of the log of what failed. On success it
# exports XDG_RUNTIME_DIR (always a private one), WAYLAND_DISPLAY, DISPLAY
# (its XWayland) and XAUTHORITY when XWayland asks for one, and, for kwin,
# mutter and gnome-shell, DBUS_SESSION_BUS_ADDRESS (a private bus). It sets
# WAYLAND_POINTER to how the pointer is driven: wlroots (sway, labwc: the
# virtual-pointer protocol), kwin (fake-input), mutter (RemoteDesktop over D-Bus), xvfb
# (weston-x11: the pointer of the Xvfb weston runs in, WAYLAND_HOST_DISPLAY)
# or none (weston's headless backend has no input device).
# WAYLAND_COMPOSITOR_PID is the compositor; only the PIDs started here are
# ever stopped. Start one compositor per shell.
#
# Needs, besides the compositor: Xwayland, xdotool; for sway, a user to run it
# as (root is refused: WAYLAND_SWAY_USER, default belmora-wayland, created when
# missing); for sway and labwc the virtual-pointer client
# (WAYLAND_WLR_VIRTUAL_POINTER), for labwc wlr-randr to size its output; for
# kwin, the fake-input client (WAYLAND_KWIN_FAKE_INPUT); both clients built from
# tests/e2e/wayland/. For mutter and gnome-shell: dbus-daemon, pipewire,
# wireplumber and python3-gi.
#
# How each compositor is started differs between Debian releases: the
# release's row of releases.sh (BELMORA_RELEASE, default this machine's) says how.

_wayland_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=cleanup.sh
source "$_wayland_dir/cleanup.sh"
# shellcheck source=releases.sh
source "$_wayland_dir/releases.sh"
_wayland_release=${BELMORA_RELEASE:-$(release_current)}

WAYLAND_SKIP_REASON=
WAYLAND_ERROR=
WAYLAND_POINTER=none
WAYLAND_COMPOSITOR_PID=
WAYLAND_NAME=
WAYLAND_TMP=
WAYLAND_HOST_DISPLAY=
_wayland_pids=()
_wayland_width=1024
_wayland_height=768
_wayland_rd_in=
_wayland_rd_out=
_wayland_sway_user=
_wayland_started=0
_wayland_scale=
_wayland_x11_scaling=
_wayland_layout=logical
_wayland_xft_dpi=
_wayland_pointer_factor=1
WAYLAND_LOGICAL_WIDTH=
WAYLAND_LOGICAL_HEIGHT=

_wayland_skip() {
    WAYLAND_SKIP_REASON=$*
    return 77
}

# _wayland_fail LOG WHAT...: LOG is the name of the program whose log tells why.
_wayland_fail() {
    local log=$1
    shift
    WAYLAND_ERROR="$* (the last lines of its log: $(tail -n 5 "$WAYLAND_TMP/$log.log" 2>/dev/null | tr '\n' '|'))"
    return 1
}

# Runs a program in the background with its output in $WAYLAND_TMP/NAME.log;
# its PID is remembered for wayland_stop and left in _wayland_last_pid.
_wayland_spawn() {
    local name=$1
    shift
    "$@" >"$WAYLAND_TMP/$name.log" 2>&1 &
    _wayland_last_pid=$!
    _wayland_pids+=("$_wayland_last_pid")
}

# _wayland_until SECS COMMAND...: 0 once COMMAND succeeds, tried every tenth
# of a second for SECS; 1 when the time is up; 2 at once when the process
# $_wayland_last_pid (the one started last) has exited.
_wayland_until() {
    local secs=$1 i
    shift
    for ((i = 0; i < secs * 10; i++)); do
        "$@" && return 0
        kill -0 "$_wayland_last_pid" 2>/dev/null || return 2
        sleep 0.1
    done
    return 1
}

# How a process started here ended: "with status N" or "killed by SIGNAME".
_wayland_how_ended() {
    local status
    wait "$1" 2>/dev/null
    status=$?
    if ((status > 128 && status < 160)); then
        echo "killed by SIG$(kill -l "$status" 2>/dev/null || echo "$((status - 128))")"
    else
        echo "with status $status"
    fi
}

# _wayland_fail_wait RESULT LOG PID WHAT SECS: the failure of a wait for WHAT
# (_wayland_until, _wayland_find_xwayland): RESULT 2 when the process PID,
# whose log is LOG, exited meanwhile, else WHAT did not happen within SECS.
_wayland_fail_wait() {
    local result=$1 log=$2 pid=$3 what=$4 secs=$5
    if ((result == 2)); then
        _wayland_fail "$log" "$log exited ($(_wayland_how_ended "$pid")), $((SECONDS - _wayland_started)) s" \
            "into the start, while waiting for $what"
    else
        _wayland_fail "$log" "$what: not within $secs s"
    fi
}

# A private session bus: DBUS_SESSION_BUS_ADDRESS.
_wayland_start_bus() {
    command -v dbus-daemon >/dev/null || { _wayland_skip "dbus-daemon is not installed"; return; }
    _wayland_spawn dbus dbus-daemon --session --nofork --nopidfile --address="unix:path=$XDG_RUNTIME_DIR/bus"
    _wayland_until 5 test -S "$XDG_RUNTIME_DIR/bus" ||
        { _wayland_fail_wait $? dbus "$_wayland_last_pid" "the private session bus to start" 5; return; }
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus"
}

# Whether NAME is owned on the session bus.
_wayland_bus_name_owned() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q 'boolean true'
}

# The XWayland started by the compositor: exports DISPLAY, and XAUTHORITY when
# XWayland was given one; waits until it answers. It is told by the private
# runtime folder it inherited, not by its parent: a compositor may start it
# through a short-lived process of its own (wlroots does), and once XWayland
# is ready its parent is PID 1. Returns 2 at once when the compositor exits,
# 1 when the time is up.
_wayland_find_xwayland() {
    local secs=$1 i pid args display= auth=
    for ((i = 0; i < secs * 10; i++)); do
        for pid in $(pgrep -x Xwayland); do
            { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -qxF "XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR" || continue
            mapfile -d '' -t args <"/proc/$pid/cmdline"
            local j
            for ((j = 1; j < ${#args[@]}; j++)); do
                [[ ${args[j]} == :[0-9]* ]] && display=${args[j]}
                [[ ${args[j]} == -auth ]] && auth=${args[j + 1]}
            done
            [[ -n $display ]] && _wayland_pids+=("$pid") && break
        done
        if [[ -n $display ]]; then
            export DISPLAY=$display
            if [[ -n $auth ]]; then export XAUTHORITY=$auth; else unset XAUTHORITY; fi
            _wayland_wait_x 10
            return
        fi
        kill -0 "$WAYLAND_COMPOSITOR_PID" 2>/dev/null || return 2
        sleep 0.1
    done
    return 1
}

# The X display a compositor listens on for its XWayland: the one of the X11
# socket (/tmp/.X11-unix/XN, or its abstract twin) that the process PID holds
# open. A compositor that starts XWayland only when the first X client
# connects (KWin 6, labwc) has no XWayland process to find before that.
_wayland_listening_display() {
    local pid=$1 fd target
    local -A inodes=()
    for fd in /proc/"$pid"/fd/*; do
        target=$(readlink "$fd" 2>/dev/null) || continue
        [[ $target =~ ^socket:\[([0-9]+)\]$ ]] && inodes[${BASH_REMATCH[1]}]=1
    done
    local _num _ref _proto _flags _type _state inode path
    while read -r _num _ref _proto _flags _type _state inode path; do
        [[ -n ${inodes[$inode]:-} && $path =~ ^@?/tmp/\.X11-unix/X([0-9]+)$ ]] || continue
        echo ":${BASH_REMATCH[1]}"
        return 0
    done </proc/net/unix
    return 1
}

# Starts the XWayland of a compositor that starts it at the first X client:
# waits up to SECS for the display it listens on and connects to it once;
# _wayland_find_xwayland finds XWayland then.
_wayland_kick_xwayland() {
    local secs=$1 display
    display=$(_wayland_until "$secs" _wayland_listening_display "$WAYLAND_COMPOSITOR_PID") || return 1
    DISPLAY=$display timeout 2 xdotool getdisplaygeometry >/dev/null 2>&1
    return 0
}

_wayland_wait_x() {
    local deadline=$((SECONDS + $1))
    while ((SECONDS < deadline)); do
        # sway's XWayland belongs to its user, and lets in no one else until told.
        if [[ -n $_wayland_sway_user ]]; then
            timeout 2 runuser -u "$_wayland_sway_user" -- env DISPLAY="$DISPLAY" xhost "+si:localuser:$(id -un)" \
                >/dev/null 2>&1 || { sleep 0.1; continue; }
        fi
        # An XWayland still starting may accept the connection and answer late.
        timeout 2 xdotool getdisplaygeometry >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}

# A long-lived pointer driver that reads commands on stdin and answers each
# on stdout ("ready" first, then "ok" or "error: ..."), through two pipes.
_wayland_start_driver() {
    mkfifo "$WAYLAND_TMP/driver.in" "$WAYLAND_TMP/driver.out"
    _wayland_spawn driver sh -c 'in=$1 out=$2; shift 2; exec "$@" <"$in" >"$out"' sh \
        "$WAYLAND_TMP/driver.in" "$WAYLAND_TMP/driver.out" "$@"
    exec {_wayland_rd_in}>"$WAYLAND_TMP/driver.in"
    exec {_wayland_rd_out}<"$WAYLAND_TMP/driver.out"
    local reply=
    read -r -t 20 -u "$_wayland_rd_out" reply
    [[ $reply == ready ]] || { _wayland_fail driver "the pointer driver said \"${reply:-nothing}\" within 20 s"; return 1; }
}

# One command to the driver; true when it answers "ok".
_wayland_drive() {
    local reply
    echo "$*" >&"$_wayland_rd_in" || return 1
    read -r -t 5 -u "$_wayland_rd_out" reply && [[ $reply == ok ]]
}

# weston: its headless backend; weston-x11: its X11 backend in a private Xvfb
# of the output's size, whose pointer, moved with xdotool, is weston's.
_wayland_start_weston() {
    local backend=$1
    command -v weston >/dev/null || { _wayland_skip "weston is not installed"; return; }
    # How this release's weston is told its backend and renderer: "%s" is the backend.
    local flags
    flags=$(release_field "$_wayland_release" weston)
    local -a backend_args
    # shellcheck disable=SC2059
    read -r -a backend_args <<<"$(printf -- "$flags" headless)"
    if [[ $backend == x11 ]]; then
        source "$_wayland_dir/xsession.sh"
        # Room beside weston's window for the pointer to start from: weston
        # follows the pointer once it has entered its window.
        xsession_start --size "$((_wayland_width + 64))x$((_wayland_height + 64))x24" ||
            { WAYLAND_ERROR="no Xvfb for weston"; return 1; }
        WAYLAND_HOST_DISPLAY=$DISPLAY
        xdotool mousemove $((_wayland_width + 32)) $((_wayland_height + 32))
        # shellcheck disable=SC2059
        read -r -a backend_args <<<"$(printf -- "$flags" x11)"
    fi
    _wayland_spawn weston weston "${backend_args[@]}" --xwayland --idle-time=0 \
        --width="$_wayland_width" --height="$_wayland_height" --socket=wayland-belmora
    WAYLAND_COMPOSITOR_PID=$_wayland_last_pid
    export WAYLAND_DISPLAY=wayland-belmora
    # weston starts XWayland at the first X connection; it names the display in its log.
    _wayland_until 10 grep -q 'xserver listening on display :' "$WAYLAND_TMP/weston.log" ||
        { _wayland_fail_wait $? weston "$WAYLAND_COMPOSITOR_PID" "weston to start XWayland" 10; return; }
    export DISPLAY
    DISPLAY=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$WAYLAND_TMP/weston.log" | head -1)
    unset XAUTHORITY
    _wayland_wait_x 10 || { _wayland_fail weston "weston's XWayland did not answer within 10 s"; return; }
    # The headless backend has no input device at all: its seat has no pointer
    # (XWayland even crashes on an XTEST pointer motion then), only XTEST keys.
    WAYLAND_POINTER=none
    [[ $backend == x11 ]] && WAYLAND_POINTER=xvfb
    return 0
}

_wayland_start_sway() {
    command -v sway >/dev/null || { _wayland_skip "sway is not installed"; return; }
    local driver=${WAYLAND_WLR_VIRTUAL_POINTER:-}
    [[ -x $driver ]] || { WAYLAND_ERROR="no virtual-pointer client (WAYLAND_WLR_VIRTUAL_POINTER: the build makes it)"; return 1; }
    local user=${WAYLAND_SWAY_USER:-belmora-wayland}
    local -a as_user=()
    if ((EUID == 0)); then
        # sway refuses to run as root: it runs as a dedicated user.
        if ! id "$user" >/dev/null 2>&1; then
            useradd --system --no-create-home --shell /usr/sbin/nologin "$user" 2>/dev/null ||
                { WAYLAND_ERROR="cannot create the user $user to run sway"; return 1; }
        fi
        chown "$user" "$XDG_RUNTIME_DIR" "$WAYLAND_TMP"
        as_user=(runuser -u "$user" --)
        _wayland_sway_user=$user
    fi
    cat >"$WAYLAND_TMP/sway.config" <<EOF
output HEADLESS-1 resolution ${_wayland_width}x${_wayland_height} position 0 0
xwayland force
EOF
    chmod 644 "$WAYLAND_TMP/sway.config"
    _wayland_spawn sway "${as_user[@]}" env XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" HOME="$WAYLAND_TMP" \
        WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WAYLAND_DISPLAY= DISPLAY= \
        sway --config "$WAYLAND_TMP/sway.config"
    WAYLAND_COMPOSITOR_PID=$_wayland_last_pid
    _wayland_until 10 compgen -G "$XDG_RUNTIME_DIR/sway-ipc.*.sock" >/dev/null ||
        { _wayland_fail_wait $? sway "$WAYLAND_COMPOSITOR_PID" "sway to start" 10; return; }
    export SWAYSOCK
    SWAYSOCK=$(compgen -G "$XDG_RUNTIME_DIR/sway-ipc.*.sock" | head -1)
    export WAYLAND_DISPLAY
    WAYLAND_DISPLAY=$(cd "$XDG_RUNTIME_DIR" && ls wayland-* 2>/dev/null | grep -v lock | head -1)
    _wayland_find_xwayland 20 ||
        { _wayland_fail_wait $? sway "$WAYLAND_COMPOSITOR_PID" "sway's XWayland to come up" 20; return; }
    _wayland_start_driver "$driver" "$_wayland_width" "$_wayland_height" ||
        { WAYLAND_ERROR="no virtual pointer on sway: $WAYLAND_ERROR"; return 1; }
    WAYLAND_POINTER=wlroots
}

# labwc: headless, its output sized with wlr-randr (the headless backend makes
# it 1280x720); XWayland starts at the first X client.
_wayland_start_labwc() {
    command -v labwc >/dev/null || { _wayland_skip "labwc is not installed"; return; }
    command -v wlr-randr >/dev/null || { _wayland_skip "wlr-randr is not installed"; return; }
    local driver=${WAYLAND_WLR_VIRTUAL_POINTER:-}
    [[ -x $driver ]] || { WAYLAND_ERROR="no virtual-pointer client (WAYLAND_WLR_VIRTUAL_POINTER: the build makes it)"; return 1; }
    # An empty configuration folder: labwc's own defaults, whatever the machine has.
    mkdir -p "$WAYLAND_TMP/labwc"
    _wayland_spawn labwc env HOME="$WAYLAND_TMP" XDG_CONFIG_HOME="$WAYLAND_TMP/config" \
        WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WAYLAND_DISPLAY= DISPLAY= \
        labwc --config-dir "$WAYLAND_TMP/labwc"
    WAYLAND_COMPOSITOR_PID=$_wayland_last_pid
    _wayland_until 10 compgen -G "$XDG_RUNTIME_DIR/wayland-[0-9]" >/dev/null ||
        { _wayland_fail labwc "labwc did not start within 10 s"; return; }
    export WAYLAND_DISPLAY
    WAYLAND_DISPLAY=$(cd "$XDG_RUNTIME_DIR" && compgen -G "wayland-[0-9]" | head -1)
    local mode="${_wayland_width}x${_wayland_height}"
    _wayland_until 10 wlr-randr --output HEADLESS-1 --custom-mode "$mode" >>"$WAYLAND_TMP/labwc.log" 2>&1 &&
        _wayland_until 5 eval 'wlr-randr --output HEADLESS-1 2>/dev/null | grep -q "$mode px.*current"' ||
        { _wayland_fail labwc "labwc's output did not take the size $mode"; return; }
    _wayland_kick_xwayland 20 || { _wayland_fail labwc "labwc listened on no X display within 20 s"; return; }
    _wayland_find_xwayland 20 || { _wayland_fail labwc "labwc's XWayland did not come up within 20 s"; return; }
    _wayland_start_driver "$driver" "$_wayland_width" "$_wayland_height" ||
        { WAYLAND_ERROR="no virtual pointer on labwc: $WAYLAND_ERROR"; return 1; }
    WAYLAND_POINTER=wlroots
}

_wayland_start_kwin() {
    command -v kwin_wayland >/dev/null || { _wayland_skip "kwin_wayland is not installed"; return; }
    local fake=${WAYLAND_KWIN_FAKE_INPUT:-}
    [[ -x $fake ]] || { WAYLAND_ERROR="no fake-input client (WAYLAND_KWIN_FAKE_INPUT: the build makes it)"; return 1; }
    _wayland_start_bus || return
    # A scaled output (_wayland_kwin_scaling). Its scripts' messages go to its
    # log (wayland_window_frame).
    local -x QT_LOGGING_RULES=kwin_scripting=true
    [[ -n $_wayland_scale ]] && { _wayland_kwin_scaling || return; }
    # KWin offers fake-input only to a program whose desktop file asks for it.
    mkdir -p "$WAYLAND_TMP/data/applications" "$WAYLAND_TMP/config" "$WAYLAND_TMP/cache"
    cat >"$WAYLAND_TMP/data/applications/belmora-fake-input.desktop" <<EOF
[Desktop Entry]
Type=Application
Name=Belmora test pointer
Exec=$(readlink -f "$fake")
NoDisplay=true
X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input
EOF
    # KWin 6 does not grant it through that file here (the driver is refused
    # the interface): where the release says so, the test compositor lets every
    # client have it.
    local quirks envs=()
    quirks=$(release_field "$_wayland_release" kwin)
    [[ ,$quirks, == *,no-permission-checks,* ]] && envs+=(KWIN_WAYLAND_NO_PERMISSION_CHECKS=1)
    # The packaged binary carries a file capability (cap_sys_resource) that some
    # sandboxes refuse to exec: a copy carries none.
    cp /usr/bin/kwin_wayland "$WAYLAND_TMP/kwin_wayland"
    _wayland_spawn kwin env XDG_DATA_HOME="$WAYLAND_TMP/data" XDG_CONFIG_HOME="$WAYLAND_TMP/config" \
        XDG_CACHE_HOME="$WAYLAND_TMP/cache" HOME="$WAYLAND_TMP" QT_QPA_PLATFORM= DISPLAY= WAYLAND_DISPLAY= \
        "${envs[@]}" KWIN_COMPOSE=Q "$WAYLAND_TMP/kwin_wayland" --virtual --xwayland --no-lockscreen --no-global-shortcuts \
        --no-kactivities --width "$_wayland_width" --height "$_wayland_height" --scale "${_wayland_scale:-1}" \
        --socket wayland-belmora
    WAYLAND_COMPOSITOR_PID=$_wayland_last_pid
    export WAYLAND_DISPLAY=wayland-belmora
    if [[ ,$quirks, == *,xwayland-on-demand,* ]]; then
        _wayland_kick_xwayland 30 || { _wayland_fail kwin "kwin_wayland listened on no X display within 30 s"; return; }
    fi
    _wayland_until 30 _wayland_bus_name_owned org.kde.KWin ||
        { _wayland_fail_wait $? kwin "$WAYLAND_COMPOSITOR_PID" "kwin_wayland to come on the session bus" 30; return; }
    _wayland_find_xwayland 20 ||
        { _wayland_fail_wait $? kwin "$WAYLAND_COMPOSITOR_PID" "kwin_wayland's XWayland to come up" 20; return; }
    _wayland_start_driver "$fake" || { WAYLAND_ERROR="no fake input on kwin_wayland: $WAYLAND_ERROR"; return 1; }
    WAYLAND_POINTER=kwin
}

# XWayland's sockets go in /tmp/.X11-unix, which must be world-writable with
# the sticky bit, and root's or our own. Made by a compositor itself, were it
# missing, it would be wrong: mutter makes it 1755 under the usual umask, then
# refuses it and aborts ("Directory "/tmp/.X11-unix" is not writable", at
# every start from then on); made by sway's user, it would be that user's
# alone, and no other user's X server could start on this machine afterwards.
_wayland_x11_unix_dir() {
    local dir=/tmp/.X11-unix
    if ((EUID == 0)); then
        if [[ ! -d $dir || $(stat -c %u:%a "$dir") != 0:1777 ]]; then
            mkdir -p "$dir" && chown root:root "$dir" && chmod 1777 "$dir"
        fi
    elif [[ ! -d $dir ]]; then
        mkdir -p -m 1777 "$dir" 2>/dev/null
    fi
    [[ $(stat -c %a "$dir" 2>/dev/null) == 1777 ]] && [[ $(stat -c %u "$dir") == 0 || $(stat -c %u "$dir") == "$EUID" ]] ||
        { WAYLAND_ERROR="$dir is not world-writable with the sticky bit, or not root's: XWayland cannot start ($(stat -c '%U %a' "$dir" 2>&1))"; return 1; }
}

# mutter and gnome-shell: NAME is the program.
_wayland_start_mutter() {
    local prog=$1
    command -v "$prog" >/dev/null || { _wayland_skip "$prog is not installed"; return; }
    local p
    for p in pipewire wireplumber; do
        command -v $p >/dev/null || { _wayland_skip "$p is not installed"; return; }
    done
    # Debian's own python3, whatever else is first on PATH, with python3-gi.
    /usr/bin/python3 -c 'from gi.repository import Gio' 2>/dev/null || { _wayland_skip "python3-gi is not installed"; return; }
    _wayland_start_bus || return
    mkdir -p "$WAYLAND_TMP/config" "$WAYLAND_TMP/cache" "$WAYLAND_TMP/data"
    local -a envs=(HOME="$WAYLAND_TMP" XDG_CONFIG_HOME="$WAYLAND_TMP/config" XDG_CACHE_HOME="$WAYLAND_TMP/cache"
                   XDG_DATA_HOME="$WAYLAND_TMP/data" DISPLAY= WAYLAND_DISPLAY=)
    # Screen casts (which the remote-desktop pointer needs) go through PipeWire.
    _wayland_spawn pipewire env "${envs[@]}" pipewire
    _wayland_until 5 test -S "$XDG_RUNTIME_DIR/pipewire-0" ||
        { _wayland_fail_wait $? pipewire "$_wayland_last_pid" "pipewire to start" 5; return; }
    _wayland_spawn wireplumber env "${envs[@]}" wireplumber
    # A scaled monitor: mutter starts at the mode's pixels and is scaled once up.
    local _wayland_width=$_wayland_width _wayland_height=$_wayland_height
    [[ -n $_wayland_scale ]] && { _wayland_mutter_scaling "$prog" || return; }
    # GNOME Shell also asks logind on the system bus, and cannot start when
    # there is no system bus at all: it gets the private bus, where nobody
    # answers for logind.
    [[ $prog == gnome-shell ]] && envs+=(DBUS_SYSTEM_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS")
    _wayland_spawn "$prog" env "${envs[@]}" GSETTINGS_BACKEND=memory \
        "$prog" --headless --wayland --virtual-monitor "${_wayland_width}x${_wayland_height}" \
        --wayland-display wayland-belmora
    WAYLAND_COMPOSITOR_PID=$_wayland_last_pid
    export WAYLAND_DISPLAY=wayland-belmora
    _wayland_until 60 _wayland_bus_name_owned org.gnome.Mutter.RemoteDesktop ||
        { _wayland_fail_wait $? "$prog" "$WAYLAND_COMPOSITOR_PID" "$prog to come on the session bus" 60; return; }
    [[ -n $_wayland_scale ]] && { _wayland_mutter_scale "$prog" || return; }
    _wayland_find_xwayland 30 ||
        { _wayland_fail_wait $? "$prog" "$WAYLAND_COMPOSITOR_PID" "$prog's XWayland to come up" 30; return; }
    # The pointer: a remote-desktop session held open by a small D-Bus client.
    _wayland_start_driver /usr/bin/python3 "$_wayland_dir/../../tests/e2e/wayland/mutter_remote_desktop.py" ||
        { WAYLAND_ERROR="no remote-desktop session on $prog: $WAYLAND_ERROR"; return 1; }
    WAYLAND_POINTER=mutter
    [[ $prog == gnome-shell ]] || return 0
    _wayland_leave_hot_corner || { _wayland_fail driver "the pointer could not be moved"; return; }
    # GNOME Shell opens its overview once it has started: Escape leaves it.
    local i
    for ((i = 0; i < 300; i++)); do
        grep -q 'GNOME Shell started' "$WAYLAND_TMP/$prog.log" && break
        sleep 0.1
    done
    for ((i = 0; i < 50; i++)); do
        _wayland_overview_active || return 0
        ((i % 10 == 0)) && { wayland_key 1 press && wayland_key 1 release; } >/dev/null
        sleep 0.1
    done
    _wayland_fail gnome-shell "GNOME Shell's overview stays open"
}

# Where GNOME Shell starts with the pointer held by its hot corner (releases.sh),
# the pointer goes to the output's centre: the first motion stops at the top
# edge, the second, away from the corner, gets there.
_wayland_leave_hot_corner() {
    [[ ,$(release_field "$_wayland_release" gnome), == *,pointer-in-hot-corner,* ]] || return 0
    local i
    for i in 1 2; do
        _wayland_drive move $((_wayland_width / 2)) $((_wayland_height / 2)) || return 1
        sleep 0.2
    done
}

# Where XWayland loses or holds back the first XTEST event (releases.sh): one
# of its own, a Shift pressed and released by two clients in turn, before any
# test sends one.
_wayland_prime_xtest() {
    [[ ,$(release_field "$_wayland_release" xwayland), == *,xtest-first-event-lost,* ]] || return 0
    local i
    for i in 1 2; do
        timeout 5 xdotool key shift >/dev/null 2>&1
        sleep 0.2
    done
}

_wayland_overview_active() {
    dbus-send --session --print-reply --dest=org.gnome.Shell /org/gnome/Shell org.freedesktop.DBus.Properties.Get \
        string:org.gnome.Shell string:OverviewActive 2>/dev/null | grep -q 'boolean true'
}

wayland_start() {
    local name=$1
    shift
    while (($#)); do
        case $1 in
            --size) _wayland_width=${2%x*} _wayland_height=${2#*x}; shift ;;
            --scale) _wayland_scale=$2; shift ;;
            --x11-scaling) _wayland_x11_scaling=$2; shift ;;
            --layout) _wayland_layout=$2; shift ;;
            --xft-dpi) _wayland_xft_dpi=$2; shift ;;
            *) echo "wayland_start: unknown option $1" >&2; return 2 ;;
        esac
        shift
    done
    command -v Xwayland >/dev/null || { _wayland_skip "Xwayland is not installed"; return; }
    WAYLAND_NAME=$name
    _wayland_started=$SECONDS
    WAYLAND_TMP=$(mktemp -d /tmp/belmora-wl.XXXXXX)
    chmod 755 "$WAYLAND_TMP"
    cleanup_add wayland_stop
    mkdir -m 700 "$WAYLAND_TMP/run"
    export XDG_RUNTIME_DIR=$WAYLAND_TMP/run
    unset DBUS_SESSION_BUS_ADDRESS
    _wayland_x11_unix_dir || return 1
    case $name in
        weston) _wayland_start_weston headless ;;
        weston-x11) _wayland_start_weston x11 ;;
        sway) _wayland_start_sway ;;
        labwc) _wayland_start_labwc ;;
        kwin) _wayland_start_kwin ;;
        mutter | gnome-shell) _wayland_start_mutter "$name" ;;
        *) echo "wayland_start: unknown compositor $name" >&2; return 2 ;;
    esac || return
    # The scale asked for must have been taken: the desktop's logical width is WxH's.
    if [[ -n $_wayland_scale && $name == kwin ]]; then
        WAYLAND_LOGICAL_WIDTH=$_wayland_width WAYLAND_LOGICAL_HEIGHT=$_wayland_height
        local logical
        logical=$(_wayland_kwin_run 'report(workspace.virtualScreenGeometry.width)')
        [[ $logical == "$_wayland_width" ]] ||
            { WAYLAND_ERROR="KWin did not scale its output by $_wayland_scale: its desktop is ${logical:-?} px wide"; return 1; }
    fi
    if [[ -n $_wayland_xft_dpi ]]; then
        command -v xrdb >/dev/null || { _wayland_skip "xrdb (x11-xserver-utils) is not installed"; return; }
        echo "Xft.dpi: $_wayland_xft_dpi" | xrdb -merge - ||
            { WAYLAND_ERROR="xrdb could not set Xft.dpi on XWayland"; return 1; }
    fi
    _wayland_prime_xtest
}

# KWin at --scale: KWin 5 takes the scale from its command line (--scale, the
# output's logical size in --width and --height); KWin 6 makes the virtual
# output's mode that size times the scale, then applies its stored output
# configuration, so the scale goes in kwinoutputconfig.json too. Whether X11
# programs scale themselves: kwinrc's [Xwayland] Scale for KWin 5, kdeglobals'
# XwaylandClientsScale for KWin 6.
_wayland_kwin_scaling() {
    mkdir -p "$WAYLAND_TMP/config"
    cat >"$WAYLAND_TMP/config/kwinoutputconfig.json" <<EOF
[
    {"name": "outputs", "data": [{"connectorName": "Virtual-0",
        "mode": {"width": $(_wayland_scaled "$_wayland_width"), "height": $(_wayland_scaled "$_wayland_height"),
                 "refreshRate": 60000},
        "scale": $_wayland_scale, "transform": "Normal"}]},
    {"name": "setups", "data": [{"lidClosed": false, "outputs": [{"enabled": true, "outputIndex": 0,
        "position": {"x": 0, "y": 0}, "priority": 0}]}]}
]
EOF
    case ${_wayland_x11_scaling:-} in
        self)
            printf '[KScreen]\nXwaylandClientsScale=true\n' >"$WAYLAND_TMP/config/kdeglobals"
            printf '[Xwayland]\nScale=%s\n' "$_wayland_scale" >"$WAYLAND_TMP/config/kwinrc"
            ;;
        compositor) printf '[KScreen]\nXwaylandClientsScale=false\n' >"$WAYLAND_TMP/config/kdeglobals" ;;
        '') ;;
        *) WAYLAND_ERROR="unknown --x11-scaling $_wayland_x11_scaling"; return 1 ;;
    esac
}

# mutter and GNOME Shell at --scale, before they start: the mode's pixels
# (the caller's _wayland_width and _wayland_height), and settings as defaults
# of a schema override (they run with GSETTINGS_BACKEND=memory): the layout
# and XWayland's scaling (org.gnome.mutter's experimental features before
# GNOME 49, org.gnome.mutter.wayland's xwayland-scaling-factor after), and for
# GNOME Shell the extension that tells where it places windows
# (wayland_window_frame), enabled.
_wayland_mutter_scaling() {
    local prog=$1 schemas=/usr/share/glib-2.0/schemas dir=$WAYLAND_TMP/schemas
    command -v glib-compile-schemas >/dev/null || { _wayland_skip "glib-compile-schemas is not installed"; return; }
    _wayland_width=$(_wayland_scaled "$_wayland_width")
    _wayland_height=$(_wayland_scaled "$_wayland_height")
    mkdir -p "$dir"
    cp "$schemas"/*.xml "$schemas"/*.override "$dir"/ 2>/dev/null
    local mutter_xml=$schemas/org.gnome.mutter.gschema.xml wayland_xml=$schemas/org.gnome.mutter.wayland.gschema.xml
    local -a features=()
    [[ $_wayland_layout == logical ]] && grep -q '“scale-monitor-framebuffer”' "$mutter_xml" &&
        features+=("'scale-monitor-framebuffer'")
    local factor=
    case ${_wayland_x11_scaling:-} in
        self)
            if grep -q 'xwayland-scaling-factor' "$wayland_xml" 2>/dev/null; then
                factor=0.0
            elif grep -q '“xwayland-native-scaling”' "$mutter_xml"; then
                features+=("'xwayland-native-scaling'")
            else
                _wayland_skip "this $prog has no native XWayland scaling"
                return
            fi
            ;;
        compositor) grep -q 'xwayland-scaling-factor' "$wayland_xml" 2>/dev/null && factor=1.0 ;;
    esac
    {
        local IFS=,
        echo "[org.gnome.mutter]"
        echo "experimental-features=[${features[*]}]"
        [[ -n $factor ]] && printf '[org.gnome.mutter.wayland]\nxwayland-scaling-factor=%s\n' "$factor"
        if [[ $prog == gnome-shell ]]; then
            echo "[org.gnome.shell]"
            echo "enabled-extensions=['belmora-frames@quadrilume.test']"
            echo "disable-extension-version-validation=true"
        fi
    } >"$dir/99_belmora-test.gschema.override"
    glib-compile-schemas "$dir" 2>"$WAYLAND_TMP/schemas.log" ||
        { _wayland_fail schemas "glib-compile-schemas failed"; return; }
    # The monitor starts scaled, as in a session with a saved configuration:
    # XWayland's root then has its size from the start (changed later, it
    # keeps the size it started with).
    mkdir -p "$WAYLAND_TMP/config"
    cat >"$WAYLAND_TMP/config/monitors.xml" <<EOF
<monitors version="2">
  <configuration>
    <layoutmode>$_wayland_layout</layoutmode>
    <logicalmonitor>
      <x>0</x><y>0</y><scale>$_wayland_scale</scale><primary>yes</primary>
      <monitor>
        <monitorspec><connector>Meta-0</connector><vendor>MetaVendor</vendor><product>MetaVirtualMonitor</product><serial>0x00</serial></monitorspec>
        <mode><width>$_wayland_width</width><height>$_wayland_height</height><rate>60.000</rate></mode>
      </monitor>
    </logicalmonitor>
  </configuration>
</monitors>
EOF
    mkdir -p "$WAYLAND_TMP/data/gnome-shell/extensions"
    local ext=$WAYLAND_TMP/data/gnome-shell/extensions/belmora-frames@quadrilume.test
    cp -r "$_wayland_dir/../../tests/e2e/wayland/belmora-frames@quadrilume.test" "$ext"
    # GNOME Shell 44 and older load extensions as scripts, not modules.
    local major
    major=$("$prog" --version 2>/dev/null | sed -n 's/.* \([0-9][0-9]*\)\..*/\1/p')
    [[ $prog == gnome-shell && -n $major && $major -lt 45 ]] && mv "$ext/extension-legacy.js" "$ext/extension.js"
    envs+=(GSETTINGS_SCHEMA_DIR="$dir" BELMORA_FRAMES_FILE="$WAYLAND_TMP/frames")
}

# mutter and GNOME Shell once up: the monitor at the scale, in the layout
# (DisplayConfig: made so if monitors.xml was not taken); WAYLAND_LOGICAL_WIDTH and _HEIGHT the desktop's logical
# size, and the pointer driven in the monitor's pixels.
_wayland_mutter_scale() {
    local size
    size=$(/usr/bin/python3 "$_wayland_dir/../../tests/e2e/wayland/mutter_display_config.py" \
        "$_wayland_scale" "$_wayland_layout" 2>>"$WAYLAND_TMP/$1.log") ||
        { _wayland_fail "$1" "$1 did not take scale $_wayland_scale in its $_wayland_layout layout"; return; }
    read -r WAYLAND_LOGICAL_WIDTH WAYLAND_LOGICAL_HEIGHT <<<"$size"
    _wayland_pointer_factor=1
    [[ $_wayland_layout == logical ]] && _wayland_pointer_factor=$_wayland_scale
    return 0
}

# $1 times $2, rounded.
_wayland_times() {
    awk -v v="$1" -v s="$2" 'BEGIN { printf "%d", v * s + (v < 0 ? -0.5 : 0.5) }'
}

# $1 times the output's scale, rounded.
_wayland_scaled() {
    awk -v v="$1" -v s="${_wayland_scale:-1}" 'BEGIN { printf "%d", v * s + 0.5 }'
}

wayland_pointer_move() {
    case $WAYLAND_POINTER in
        # mutter's pointer goes in the recorded monitor's pixels.
        mutter) _wayland_drive move "$(_wayland_times "$1" "$_wayland_pointer_factor")" \
            "$(_wayland_times "$2" "$_wayland_pointer_factor")" ;;
        wlroots | kwin | mutter) _wayland_drive move "$1" "$2" ;;
        xvfb) DISPLAY=$WAYLAND_HOST_DISPLAY xdotool mousemove "$1" "$2" ;;
        *) return 2 ;;
    esac
}

wayland_pointer_click() {
    case $WAYLAND_POINTER in
        wlroots | kwin | mutter) _wayland_drive click ;;
        xvfb) DISPLAY=$WAYLAND_HOST_DISPLAY xdotool click 1 ;;
        *) return 2 ;;
    esac
}

# A key pressed or released from the Wayland side (evdev code, 1 = Escape);
# kwin, mutter and gnome-shell offer it here.
wayland_key() {
    case $WAYLAND_POINTER in
        kwin | mutter) _wayland_drive key "$1" "$2" ;;
        *) return 2 ;;
    esac
}

wayland_type() {
    if [[ $WAYLAND_NAME == kwin && ,$(release_field "$_wayland_release" kwin), == *,xtest-keys-lost,* ]]; then
        local code
        case $1 in
            Return) code=28 ;;
            a) code=30 ;;
            *) echo "wayland_type: no evdev code for $1" >&2; return 2 ;;
        esac
        wayland_key "$code" press && wayland_key "$code" release
    elif [[ $WAYLAND_POINTER == xvfb ]]; then
        # On weston's X11 backend, through the Xvfb weston runs in: an XWayland
        # built with libei (Debian testing's) sends XTEST's keys to a portal,
        # and without one they are lost.
        DISPLAY=$WAYLAND_HOST_DISPLAY xdotool key "$1"
    else
        xdotool key "$1"
    fi
}

wayland_stop() {
    if [[ -n $_wayland_rd_in ]]; then
        exec {_wayland_rd_in}>&-
        exec {_wayland_rd_out}<&-
        _wayland_rd_in= _wayland_rd_out=
    fi
    local i
    for ((i = ${#_wayland_pids[@]} - 1; i >= 0; i--)); do
        stop_pid "${_wayland_pids[i]}"
    done
    _wayland_pids=()
    _wayland_sway_user=
    WAYLAND_COMPOSITOR_PID=
    local left=0
    if [[ -n $WAYLAND_TMP ]]; then
        # What the compositor started itself, and outlived it, is still ours.
        local -a strays
        mapfile -t strays < <(_wayland_strays)
        if ((${#strays[@]})); then
            left=1
            for i in "${strays[@]}"; do
                echo "wayland_stop: left running: $i (parent $(awk '{print $4}' "/proc/$i/stat" 2>/dev/null)," \
                    "waiting in $(cat "/proc/$i/wchan" 2>/dev/null)): $(tr '\0' ' ' <"/proc/$i/cmdline" 2>/dev/null)" >&2
                kill -KILL "$i" 2>/dev/null
            done
        fi
        rm -rf "$WAYLAND_TMP"
        WAYLAND_TMP=
    fi
    return "$left"
}

# Live processes that run with the private runtime folder, but this shell's own.
_wayland_strays() {
    local file pid state ppid
    for file in $(grep -lszxF "XDG_RUNTIME_DIR=$WAYLAND_TMP/run" /proc/[0-9]*/environ); do
        pid=${file#/proc/}
        pid=${pid%/environ}
        read -r state ppid < <(awk '{print $3, $4}' "/proc/$pid/stat" 2>/dev/null) || continue
        [[ $state == Z ]] && continue
        # This shell, its subshells and what they run.
        while [[ -n $ppid && $ppid != 0 && $ppid != 1 && $ppid != "$$" ]]; do
            ppid=$(awk '{print $4}' "/proc/$ppid/stat" 2>/dev/null)
        done
        [[ $pid == "$$" || $ppid == "$$" ]] && continue
        echo "$pid"
    done
}

# Where the compositor places the X11 window titled NAME, in its logical pixels.
wayland_window_frame() {
    case $WAYLAND_NAME in
        kwin) _wayland_kwin_frame "$1" ;;
        gnome-shell) _wayland_frame_of "$1" <"$WAYLAND_TMP/frames" 2>/dev/null ;;
        # wlroots lays X11 windows out at XWayland's own pixels: its root is
        # the layout, at scale 1.
        sway | labwc) _wayland_x11_frame "$1" ;;
        *) return 2 ;;
    esac
}

# "x y width height" of the X11 window titled NAME, as the X server has it.
_wayland_x11_frame() {
    local id
    id=$(xdotool search --name "^$1\$" 2>/dev/null | head -1)
    [[ -n $id ]] || return 1
    xwininfo -id "$id" 2>/dev/null | awk '/Absolute upper-left X/ {x = $4} /Absolute upper-left Y/ {y = $4}
        /^ *Width:/ {w = $2} /^ *Height:/ {h = $2} END { if (w == "") exit 1; print x, y, w, h }'
}

# Runs the KWin script text $1 once, in which report(TEXT) writes a line;
# prints those lines. They go through KWin's log (kwin_scripting's messages,
# which KWin is started with), under a mark of their own.
_wayland_kwin_run() {
    local mark script id i
    mark=belmora-script-$RANDOM$RANDOM
    script=$WAYLAND_TMP/$mark.js
    printf 'function report(text) { print("%s " + text); }\n%s\nprint("%s end");\n' "$mark" "$1" "$mark" >"$script"
    id=$(dbus-send --session --print-reply --dest=org.kde.KWin /Scripting org.kde.kwin.Scripting.loadScript \
        "string:$script" "string:$mark" 2>/dev/null | awk '/int32/ {print $2}')
    [[ -n $id && $id -ge 0 ]] || return 1
    dbus-send --session --print-reply --dest=org.kde.KWin /Scripting org.kde.kwin.Scripting.start >/dev/null 2>&1
    for ((i = 0; i < 40; i++)); do
        grep -aq "$mark end" "$WAYLAND_TMP/kwin.log" && break
        sleep 0.05
    done
    dbus-send --session --print-reply --dest=org.kde.KWin /Scripting org.kde.kwin.Scripting.unloadScript \
        "string:$mark" >/dev/null 2>&1
    rm -f "$script"
    grep -a "$mark " "$WAYLAND_TMP/kwin.log" | grep -av "$mark end" | sed "s/^.*$mark //"
}

# From lines "x y width height X-id pid" (GNOME Shell's extension writes
# them), the window titled NAME: told by its X id, else by its process and shape.
_wayland_frame_of() {
    local name=$1 xid wpid xw xh
    xid=$(xdotool search --name "^${name}\$" 2>/dev/null | head -1)
    [[ -n $xid ]] || return 1
    wpid=$(xdotool getwindowpid "$xid" 2>/dev/null)
    read -r xw xh < <(xwininfo -id "$xid" | awk '/  Width:/ {w = $2} /  Height:/ {h = $2} END {print w, h}')
    awk -v xid="$(printf '0x%x' "$xid")" -v pid="${wpid:--}" -v xw="$xw" -v xh="$xh" '{
        d = $3 * xh - $4 * xw
        if ($5 == xid || ($6 == pid && d * d <= (xw + xh) * (xw + xh))) { print $1, $2, $3, $4; found = 1; exit }
    } END { exit !found }'
}

# KWin 6: every window's frameGeometry and process. KWin reads neither the
# title nor the X id of an override-redirect window for its scripts: the window
# is told by its process (_NET_WM_PID) and its shape (X11's width against its
# height). KWin 5 shows its scripts no override-redirect window at all (nor a
# stacking order): there the place is X11's over XWayland's scale (the X
# root's width over the desktop's), which is how KWin maps X11's pixels to
# its own, and a fifth word, "x11", says so.
_wayland_kwin_frame() {
    local name=$1 xid wpid xw xh xx xy
    xid=$(xdotool search --name "^${name}\$" 2>/dev/null | head -1)
    [[ -n $xid ]] || return 1
    wpid=$(xdotool getwindowpid "$xid" 2>/dev/null) || return 1
    read -r xx xy xw xh < <(xwininfo -id "$xid" | awk '/Absolute upper-left X/ {x = $4} /Absolute upper-left Y/ {y = $4}
        /  Width:/ {w = $2} /  Height:/ {h = $2} END {print x, y, w, h}')
    _wayland_kwin_run 'var ws = workspace.stackingOrder;
if (ws === undefined) report("none " + workspace.virtualScreenGeometry.width);
for (var i = 0; ws !== undefined && i < ws.length; i++) {
    var g = ws[i].frameGeometry;
    report(g.x + " " + g.y + " " + g.width + " " + g.height + " " + ws[i].pid);
}' | awk -v pid="$wpid" -v xx="$xx" -v xy="$xy" -v xw="$xw" -v xh="$xh" -v root="$(xdotool getdisplaygeometry)" '{
        if ($1 == "none") {
            split(root, r, " "); s = r[1] / $2
            print xx / s, xy / s, xw / s, xh / s, "x11"; found = 1; exit
        }
        d = $3 * xh - $4 * xw
        if ($5 == pid && d * d <= (xw + xh) * (xw + xh)) { print $1, $2, $3, $4; found = 1; exit }
    } END { exit !found }'
}
