#!/usr/bin/env bash
# Builds Belmora in Release with its benchmarks (in build-bench/, or
# $BELMORA_BENCH_BUILD) and prints the table of its figures, measured on a
# private X server (Xvfb + openbox) and a private PulseAudio with a null sink:
#
#   - the wall time of Beep(f, d) for d = 10, 100, 300 ms (bench/beep_bench.cpp)
#   - the same through the tone engine alone: the first tone, growls back to
#     back and spaced by a timer tick, chime tones (bench/tone_bench.cpp)
#   - call to sound: from Beep's call to its tone in a recording of the sink's
#     monitor, on PulseAudio and on PipeWire's pulse server, also with two busy
#     loops beside it (bench/latency_bench.cpp)
#   - the chase tick period, cursor caught and not (bench/chase_bench.cpp)
#   - start-up: process start to the banner mapped, less the 200 ms start-up
#     tone (bench/launch_bench.cpp)
#   - the CPU time of build-bench/belmora over 10 s of caught chase (three
#     windows), and its peak resident memory over a whole run, read from /proc
#   - on headless KWin, GNOME Shell, sway and labwc (where they offer cursor
#     sessions), each Wayland cursor source's latency
#     and reports a second (bench/cursor_source_bench.cpp)
#
# The table also goes to build-bench/bench-table.txt. Figures short of their
# goal are marked SHORT; the script exits 0 either way once every figure was
# measured.
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}" "${DESKTOP_PACKAGES[@]}" "${WAYLAND_PACKAGES[@]}" || exit 1

# The preset "bench" (Release with the benchmarks, no tests), in build-bench/ or $BELMORA_BENCH_BUILD.
build=${BELMORA_BENCH_BUILD:-build-bench}
cmake --preset bench -B "$build" >/dev/null || exit 1
# Without the tests, everything it builds is the program and the benchmarks.
if ! cmake --build "$build" -j"$(nproc)" >"$build/bench-build.log" 2>&1; then
    cat "$build/bench-build.log" >&2
    exit 1
fi
[[ -x $build/bench/belmora_beep_bench ]] ||
    { echo "bench.sh: the benchmarks are not in the build: CMakeLists.txt needs add_subdirectory(bench) under BELMORA_BENCH" >&2; exit 1; }
bin=$(cd "$build" && pwd)
belmora=$bin/belmora

source scripts/lib/xsession.sh
source scripts/lib/pulse.sh
source scripts/lib/xwait.sh

xsession_start --wm || exit 1
pulse_start || exit 1
work=$(mktemp -d /tmp/belmora-bench.XXXXXX)
cleanup_add "rm -rf '$work'"
rows=$work/rows
: >"$rows"

note() { echo "bench: $*" >&2; }
row() { echo "ROW|$1|$2|$3|$4|$5|$6" >>"$rows"; }
# ok_if VALUE GOAL: "ok" when VALUE <= GOAL
ok_if() { awk -v v="$1" -v g="$2" 'BEGIN { print (v <= g) ? "ok" : "SHORT" }'; }

# ---- tones ----
note "Beep wall times (3 x 100 calls)"
"$bin/bench/belmora_beep_bench" 2>"$work/beep.err" | grep '^ROW|' >>"$rows" ||
    { cat "$work/beep.err" >&2; note "the beep bench failed"; }
note "tone engine wall times"
"$bin/bench/belmora_tone_bench" 2>"$work/tone.err" | grep '^ROW|' >>"$rows" ||
    { cat "$work/tone.err" >&2; note "the tone bench failed"; }

# ---- call to sound, from a recording of the sink (bench/latency_bench.cpp) ----
# On the private PulseAudio, then on a private PipeWire with its pulse server;
# each also with two busy loops on the two cores.
busy=()
busy_start() { yes >/dev/null & busy+=($!); yes >/dev/null & busy+=($!); cleanup_add "stop_pid ${busy[0]}; stop_pid ${busy[1]}"; }
busy_stop() { stop_pid "${busy[0]}"; stop_pid "${busy[1]}"; busy=(); }
latency_rows() {
    local label=$1 p
    for p in "" --load; do
        note "call to sound on $label${p:+, under load}"
        [[ -n $p ]] && busy_start
        "$bin/bench/belmora_latency_bench" "$label" "$PULSE_SINK.monitor" $p 2>>"$work/latency.err" |
            grep '^ROW|' >>"$rows" || { cat "$work/latency.err" >&2; note "the latency bench failed on $label"; }
        [[ -n $p ]] && busy_stop
    done
}
latency_rows "PulseAudio"
source scripts/lib/pipewire_pulse.sh
pulseaudio_server=$PULSE_SERVER
pipewire_pulse_start
case $? in
    0) latency_rows "PipeWire $(pipewire --version | sed -n 's/.*libpipewire \([0-9.]*\).*/\1/p' | head -1)" ;;
    2) note "no PipeWire here: $PIPEWIRE_PULSE_SKIP" ;;
    *) note "PipeWire's pulse server did not start" ;;
esac
pipewire_pulse_stop
export PULSE_SERVER=$pulseaudio_server

# ---- the chase ----
note "chase tick periods"
"$bin/bench/belmora_chase_bench" >"$work/chase.out" 2>"$work/chase.err" &
chase=$!
cleanup_add "stop_pid $chase"
if wait_window 10 Form1 >/dev/null; then
    # Out of reach: the cursor jumps between two far corners faster than the
    # banner (5 px a tick) can cross the screen.
    for ((i = 0; i < 8; i++)); do
        xdotool mousemove 1000 740; sleep 0.25
        xdotool mousemove 20 740; sleep 0.25
    done
    # At rest: the banner comes to 4,4 with the cursor in its catch box.
    xdotool mousemove 20 20
    sleep 3
    sleep 5
else
    note "the chase bench showed no banner"
fi
kill -TERM "$chase" 2>/dev/null
wait "$chase"
grep '^ROW|' "$work/chase.out" >>"$rows" || { cat "$work/chase.err" >&2; note "the chase bench failed"; }

# ---- start-up ----
note "start-up (10 runs)"
"$bin/bench/belmora_launch_bench" --runs 10 "$belmora" 2>"$work/launch.err" | grep '^ROW|' >>"$rows" ||
    { cat "$work/launch.err" >&2; note "the start-up bench failed"; }
# The floor: a Qt program that only maps such a window, on the same desktop.
"$bin/bench/belmora_launch_bench" --runs 10 "$bin/bench/belmora_bare_window" 0 \
    "  start-up of a bare Qt 6 window, for reference" 2>>"$work/launch.err" | grep '^ROW|' >>"$rows"

# ---- a whole run: CPU while caught, peak memory ----
note "a whole run of build-bench/belmora: CPU over 10 s of caught chase, peak memory"
"$bin/bench/belmora_launch_bench" --once "$belmora" >"$work/once.out" 2>&1 &
launcher=$!
cleanup_add "stop_pid $launcher"
pid=
for ((i = 0; i < 50; i++)); do
    pid=$(sed -n 's/^pid //p' "$work/once.out")
    [[ -n $pid ]] && break
    sleep 0.1
done
cleanup_add "stop_pid $pid"
( while kill -0 "$pid" 2>/dev/null; do
      awk '/^VmHWM:/ { hwm = $2 } /^RssAnon:|^RssShmem:/ { own += $2 } END { if (hwm) print hwm, own }' \
          "/proc/$pid/status" 2>/dev/null
      sleep 0.1
  done ) >"$work/hwm" &
sampler=$!
cleanup_add "stop_pid $sampler"

cpu_row() {
    local hz; hz=$(getconf CLK_TCK)
    xdotool mousemove 30 30; sleep 0.3
    xdotool mousemove 20 20; sleep 2
    local at; at=$(xdotool search --onlyvisible --name '^Form1$' getwindowgeometry 2>/dev/null | sed -n 's/ *Position: \([0-9]*,[0-9]*\).*/\1/p' | head -1)
    [[ $at == 4,4 ]] || note "the banner is at '$at', not at rest at 4,4"
    # Three windows of 10 s: the CPU time a VM accounts for the same work varies.
    # utime+stime are counted in clock ticks, charged to whoever runs when the
    # tick comes: a program that wakes briefly 100 times a second can be
    # charged more than it ran. schedstat has the run time in nanoseconds.
    ns() { cat /proc/"$pid"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { print s }'; }
    local t0 t1 c0 c1 n0 n1 w pcts=() precise=()
    for ((w = 0; w < 3; w++)); do
        t0=$(date +%s.%N); c0=$(awk '{ print $14 + $15 }' "/proc/$pid/stat"); n0=$(ns)
        sleep 10
        t1=$(date +%s.%N); c1=$(awk '{ print $14 + $15 }' "/proc/$pid/stat"); n1=$(ns)
        pcts+=("$(awk -v a="$c0" -v b="$c1" -v t0="$t0" -v t1="$t1" -v hz="$hz" \
            'BEGIN { printf "%.2f", (b - a) / hz / (t1 - t0) * 100 }')")
        precise+=("$(awk -v a="$n0" -v b="$n1" -v t0="$t0" -v t1="$t1" \
            'BEGIN { printf "%.2f", (b - a) / 1e9 / (t1 - t0) * 100 }')")
    done
    note "CPU over three 10 s windows: ${pcts[*]} % of a core (schedstat: ${precise[*]})"
    local sorted median most
    sorted=$(printf '%s\n' "${pcts[@]}" | sort -n)
    median=$(sed -n 2p <<<"$sorted"); most=$(sed -n 3p <<<"$sorted")
    row "CPU over 10 s of caught chase (utime+stime)" "$median % of a core" "max $most %" \
        "median <= 1 % of a core" "$(ok_if "$median" 1)" 3
    sorted=$(printf '%s\n' "${precise[@]}" | sort -n)
    median=$(sed -n 2p <<<"$sorted"); most=$(sed -n 3p <<<"$sorted")
    row "  the same by the scheduler's count (schedstat)" "$median % of a core" "max $most %" \
        "median <= 1 % of a core" "$(ok_if "$median" 1)" 3
}

whole_run() {
    wait_window 10 Form1 >/dev/null || { note "no banner"; return 1; }
    cpu_row
    xdotool click 1
    local box; box=$(wait_window 10 Belmora) || { note "no greeting box"; return 1; }
    xdotool windowactivate --sync "$box" >/dev/null 2>&1
    xdotool key Return
    wait_window 10 'Windows BSOD' >/dev/null || { note "no crash page"; return 1; }
    sleep 0.5
    for ((k = 0; k < 6; k++)); do xdotool key a; sleep 0.8; done
    xdotool key a
    box=$(wait_window 10 'BRUNDELMAR entry') || { note "no closing box"; return 1; }
    xdotool windowactivate --sync "$box" >/dev/null 2>&1
    xdotool key Return
    for ((k = 0; k < 100; k++)); do
        grep -q '^exit' "$work/once.out" && return 0
        sleep 0.1
    done
    note "the program did not end"
    return 1
}
if [[ -n $pid ]] && whole_run; then
    status=$(sed -n 's/^exit //p' "$work/once.out")
    [[ $status == 0 ]] || note "build-bench/belmora ended with status $status"
    wait "$sampler" 2>/dev/null
    mb=$(awk '$1 > m { m = $1 } END { printf "%.1f", m / 1024 }' "$work/hwm")
    own=$(awk '$2 > m { m = $2 } END { printf "%.1f", m / 1024 }' "$work/hwm")
    row "peak resident memory (VmHWM), whole run" "$mb MB" "-" "<= 30 MB" "$(ok_if "$mb" 30)" 1
    # What no other process shares: the rest is mapped libraries (Qt above all).
    row "  of which its own (RssAnon+RssShmem, peak)" "$own MB" "-" "(information)" "-" 1
else
    note "the whole run did not complete"
fi
# The floor again: what a Qt program that only maps such a window holds.
"$bin/bench/belmora_bare_window" >/dev/null 2>&1 &
bare=$!
cleanup_add "stop_pid $bare"
if wait_window 10 Form1 >/dev/null; then
    sleep 0.5
    mb=$(awk '/^VmHWM:/ { printf "%.1f", $2 / 1024 }' "/proc/$bare/status")
    row "  VmHWM of a bare Qt 6 window, for reference" "$mb MB" "-" "(reference)" "-" 1
fi
stop_pid "$bare"

# ---- the desktop's cursor on Wayland ----
# Each cursor source on its headless compositor (scripts/lib/wayland.sh), in a
# subshell: the compositor's session stays out of the X session above.
drivers=$bin/wayland-drivers
for desktop in kwin gnome-shell sway labwc; do
    note "the cursor source on $desktop"
    (
        source scripts/lib/wayland.sh
        export WAYLAND_KWIN_FAKE_INPUT=$drivers/kwin_fake_input WAYLAND_WLR_VIRTUAL_POINTER=$drivers/wlr_virtual_pointer
        wayland_start "$desktop"
        rc=$?
        if ((rc == 0)) && [[ $desktop == sway || $desktop == labwc ]] &&
            ! "$WAYLAND_WLR_VIRTUAL_POINTER" --has ext_image_copy_capture_manager_v1; then
            note "no cursor sessions on this $desktop (wlroots 0.19 on)"
        elif ((rc == 0)); then
            if [[ $desktop == kwin ]]; then
                driver=("$WAYLAND_KWIN_FAKE_INPUT")
                kind=kwin
            elif [[ $desktop == sway || $desktop == labwc ]]; then
                # The layout's pixels are the output's: one output of the size wayland_start gave.
                driver=("$WAYLAND_WLR_VIRTUAL_POINTER" 1024 768)
                kind=session:$desktop
            else
                driver=(/usr/bin/python3 "$PWD/tests/e2e/wayland/mutter_remote_desktop.py")
                kind=mutter
            fi
            "$bin/bench/belmora_cursor_source_bench" "$kind" "${driver[@]}" 2>"$work/cursor-$desktop.err" |
                grep '^ROW|' >>"$rows" || { cat "$work/cursor-$desktop.err" >&2; note "the cursor bench failed on $desktop"; }
        else
            note "no $desktop here: ${WAYLAND_SKIP_REASON:-$WAYLAND_ERROR}"
        fi
        wayland_stop
    )
done

# ---- the table ----
table=$bin/bench-table.txt
{
    echo "Belmora $(git describe --always --dirty 2>/dev/null || echo '?'), $(date -u +%Y-%m-%d), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
    echo
    awk -F'|' '
        { fig[NR] = $2; med[NR] = $3; p95[NR] = $4; goal[NR] = $5; ok[NR] = $6; n[NR] = $7
          if (length($2) > w1) w1 = length($2); if (length($3) > w2) w2 = length($3)
          if (length($4) > w3) w3 = length($4); if (length($5) > w4) w4 = length($5) }
        END {
          if (w1 < 6) w1 = 6; if (w2 < 6) w2 = 6; if (w3 < 3) w3 = 3; if (w4 < 4) w4 = 4
          fmt = "| %-" w1 "s | %" w2 "s | %" w3 "s | %-" w4 "s | %-5s | %4s |\n"
          printf fmt, "figure", "median", "p95", "goal", "ok?", "n"
          line = sprintf(fmt, "", "", "", "", "", ""); gsub(/ /, "-", line); printf "%s", line
          for (i = 1; i <= NR; i++) printf fmt, fig[i], med[i], p95[i], goal[i], ok[i], n[i]
        }' "$rows"
} | tee "$table"
