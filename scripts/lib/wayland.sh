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
    _wayland_x11_unix_dir || return 1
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
        --no-kactivities --width "$_wayland_width" --height "$_wayland_height" --socket wayland-belmora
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
    _wayland_x11_unix_dir || return 1
    _wayland_start_bus || return
    mkdir -p "$WAYLAND_TMP/config" "$WAYLAND_TMP/cache" "$WAYLAND_TMP/data"
    local -a envs=(HOME="$WAYLAND_TMP" XDG_CONFIG_HOME="$WAYLAND_TMP/config" XDG_CACHE_HOME="$WAYLAND_TMP/cache"
                   XDG_DATA_HOME="$WAYLAND_TMP/data" DISPLAY= WAYLAND_DISPLAY=)
    # Screen casts (which the remote-desktop pointer needs) go through PipeWire.
    _wayland_spawn pipewire env "${envs[@]}" pipewire
    _wayland_until 5 test -S "$XDG_RUNTIME_DIR/pipewire-0" ||
        { _wayland_fail_wait $? pipewire "$_wayland_last_pid" "pipewire to start" 5; return; }
    _wayland_spawn wireplumber env "${envs[@]}" wireplumber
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
    _wayland_prime_xtest
}

wayland_pointer_move() {
    case $WAYLAND_POINTER in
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
