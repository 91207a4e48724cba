#!/usr/bin/env bash
# Builds Belmora in Release with its benchmarks (in build-bench/, or
# $BELMORA_BENCH_BUILD) and prints the table of its figures, measured on a
# private X server (Xvfb + openbox) and a private PulseAudio with a null sink:
#
#   - the wall time of Beep(f, d) for d = 10, 100, 300 ms (bench/beep_bench.cpp)
#   - the same through the tone engine alone: the first tone, growls back to
#     back and spaced by a timer tick, chime tones (bench/tone_bench.cpp)
#   - call to sound: from Beep's call to its tone in a recording of the sink's
#     monitor, on PulseAudio and on PipeWire (its own stream, and its pulse
#     server), also with two busy loops beside it, each beside its floor: a
#     bare stream of the same server playing clicks (bench/latency_bench.cpp)
#   - the chase tick period, cursor caught and not (bench/chase_bench.cpp)
#   - start-up: process start to the banner mapped, less the 200 ms start-up
#     tone, taking turns with a bare Qt window's (bench/launch_bench.cpp)
#   - the CPU time of build-bench/belmora over 10 s of caught chase (three
#     windows), beside a bare Qt window running the same 10 ms timer over the
#     same windows, and its peak resident memory over a whole run beside a bare
#     window's, read from /proc
#
# Every figure that has a floor is printed with it and with the ratio to it;
# the goals of start-up and CPU are ratios, that of memory a difference.
#   - on headless KWin and GNOME Shell, each Wayland cursor source's latency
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
# row FIGURE MEDIAN P95 FLOOR RATIO GOAL OK N (FLOOR and RATIO "-" where there is none)
row() { echo "ROW|$1|$2|$3|$4|$5|$6|$7|$8" >>"$rows"; }
# ok_if VALUE GOAL: "ok" when VALUE <= GOAL
ok_if() { awk -v v="$1" -v g="$2" 'BEGIN { print (v <= g) ? "ok" : "SHORT" }'; }
# ratio VALUE FLOOR: "1.23x"
ratio() { awk -v v="$1" -v f="$2" 'BEGIN { if (f > 0) printf "%.2fx", v / f; else print "-" }'; }

# ---- tones ----
note "Beep wall times (3 x 100 calls)"
"$bin/bench/belmora_beep_bench" 2>"$work/beep.err" | grep '^ROW|' >>"$rows" ||
    { cat "$work/beep.err" >&2; note "the beep bench failed"; }
note "tone engine wall times"
"$bin/bench/belmora_tone_bench" 2>"$work/tone.err" | grep '^ROW|' >>"$rows" ||
    { cat "$work/tone.err" >&2; note "the tone bench failed"; }

# ---- call to sound, from a recording of the sink (bench/latency_bench.cpp) ----
# On the private PulseAudio, then on a private PipeWire (its own stream, and its
# pulse server); each also with two busy loops on the two cores. Before each,
# its floor: a bare stream of that server playing the same tones as clicks,
# recorded the same way, on the machine as it is then.
busy=()
busy_start() { yes >/dev/null & busy+=($!); yes >/dev/null & busy+=($!); cleanup_add "stop_pid ${busy[0]}; stop_pid ${busy[1]}"; }
busy_stop() { stop_pid "${busy[0]}"; stop_pid "${busy[1]}"; busy=(); }
# latency_rows LABEL FLOOR-KIND GOAL GOAL-UNDER-LOAD [ENGINE-OPTION]
latency_rows() {
    local label=$1 kind=$2 goal=$3 loaded=$4 option=${5:-} p floor
    for p in "" --load; do
        note "call to sound on $label${p:+, under load}"
        [[ -n $p ]] && busy_start
        floor=$("$bin/bench/belmora_latency_bench" "$label" "$PULSE_SINK.monitor" $p --floor "$kind" --tones 20 \
                2>>"$work/latency.err" | tee -a "$work/floors" | sed -n 's/^FLOOR \([0-9.]*\) \([0-9.]*\)$/\1,\2/p')
        grep '^ROW|' "$work/floors" >>"$rows"; : >"$work/floors"
        [[ -n $floor ]] || note "no floor on $label"
        "$bin/bench/belmora_latency_bench" "$label" "$PULSE_SINK.monitor" $p $option --floor-ms "${floor:--1,-1}" \
            --goal "$([[ -n $p ]] && echo "$loaded" || echo "$goal")" 2>>"$work/latency.err" |
            grep '^ROW|' >>"$rows" || { cat "$work/latency.err" >&2; note "the latency bench failed on $label"; }
        [[ -n $p ]] && busy_stop
    done
}
latency_rows "PulseAudio" pulse 40,60 60,-1
source scripts/lib/pipewire_pulse.sh
pulseaudio_server=$PULSE_SERVER
pipewire_pulse_start
case $? in
    0)
        version=$(pipewire --version | sed -n 's/.*libpipewire \([0-9.]*\).*/\1/p' | head -1)
        latency_rows "PipeWire $version, its own stream" pipewire 15,25 25,-1
        latency_rows "PipeWire $version, pulse server (the fallback)" pulse 40,60 60,-1 --pulse-protocol
        ;;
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
# Taking turns with its floor: a Qt program that only maps such a window, on the same desktop.
note "start-up (10 runs, each beside a bare Qt window's)"
"$bin/bench/belmora_launch_bench" --runs 10 "$belmora" --floor "$bin/bench/belmora_bare_window" 2>"$work/launch.err" |
    grep '^ROW|' >>"$rows" || { cat "$work/launch.err" >&2; note "the start-up bench failed"; }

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
    # The floor, over the same windows: the chase's own 10 ms timer doing nothing
    # in a bare Qt window on the same X server.
    "$bin/bench/belmora_bare_window" --tick >/dev/null 2>&1 &
    local bare=$!
    cleanup_add "stop_pid $bare"
    wait_window 10 bare-tick >/dev/null || note "no bare 10 ms timer window"
    xdotool mousemove 30 30; sleep 0.3
    xdotool mousemove 20 20; sleep 2
    local at; at=$(xdotool search --onlyvisible --name '^Form1$' getwindowgeometry 2>/dev/null | sed -n 's/ *Position: \([0-9]*,[0-9]*\).*/\1/p' | head -1)
    [[ $at == 4,4 ]] || note "the banner is at '$at', not at rest at 4,4"
    # Three windows of 10 s: the CPU time a VM accounts for the same work varies.
    # utime+stime are counted in clock ticks, charged to whoever runs when the
    # tick comes: a program that wakes briefly 100 times a second can be
    # charged more than it ran. schedstat has the run time in nanoseconds.
    ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { print s }'; }
    ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
    pct() { awk -v a="$1" -v b="$2" -v t0="$3" -v t1="$4" -v per="$5" 'BEGIN { printf "%.2f", (b - a) / per / (t1 - t0) * 100 }'; }
    local t0 t1 c0 c1 n0 n1 f0 f1 g0 g1 w pcts=() precise=() floor=() floorPrecise=()
    for ((w = 0; w < 3; w++)); do
        t0=$(date +%s.%N); c0=$(ticks "$pid"); n0=$(ns "$pid"); f0=$(ticks "$bare"); g0=$(ns "$bare")
        sleep 10
        t1=$(date +%s.%N); c1=$(ticks "$pid"); n1=$(ns "$pid"); f1=$(ticks "$bare"); g1=$(ns "$bare")
        pcts+=("$(pct "$c0" "$c1" "$t0" "$t1" "$hz")")
        precise+=("$(pct "$n0" "$n1" "$t0" "$t1" 1e9)")
        floor+=("$(pct "$f0" "$f1" "$t0" "$t1" "$hz")")
        floorPrecise+=("$(pct "$g0" "$g1" "$t0" "$t1" 1e9)")
    done
    stop_pid "$bare"
    note "CPU over three 10 s windows: ${pcts[*]} % of a core (schedstat: ${precise[*]}); the bare timer ${floor[*]} (${floorPrecise[*]})"
    med() { printf '%s\n' "$@" | sort -n | sed -n 2p; }
    most() { printf '%s\n' "$@" | sort -n | sed -n 3p; }
    local median f r
    median=$(med "${precise[@]}"); f=$(med "${floorPrecise[@]}"); r=$(ratio "$median" "$f")
    row "CPU over 10 s of caught chase (schedstat)" "$median % of a core" "max $(most "${precise[@]}") %" \
        "$f %" "$r" "ratio <= 1.30x" "$(ok_if "${r%x}" 1.3)" 3
    median=$(med "${pcts[@]}"); f=$(med "${floor[@]}")
    row "  the same in clock ticks (utime+stime)" "$median % of a core" "max $(most "${pcts[@]}") %" \
        "$f %" "$(ratio "$median" "$f")" "(information: 100 ticks a second)" "-" 3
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
else
    note "the whole run did not complete"
fi
# The floor: what a Qt program that only maps such a window holds.
"$bin/bench/belmora_bare_window" >/dev/null 2>&1 &
bare=$!
cleanup_add "stop_pid $bare"
floor_mb=
if wait_window 10 Form1 >/dev/null; then
    sleep 0.5
    floor_mb=$(awk '/^VmHWM:/ { printf "%.1f", $2 / 1024 }' "/proc/$bare/status")
fi
stop_pid "$bare"
if [[ -n ${mb:-} && -n $floor_mb ]]; then
    more=$(awk -v a="$mb" -v b="$floor_mb" 'BEGIN { printf "%.1f", a - b }')
    row "peak resident memory (VmHWM), whole run" "$mb MB" "-" "$floor_mb MB" "+$more MB" "<= floor + 6 MB" \
        "$(ok_if "$more" 6)" 1
    # What no other process shares: the rest is mapped libraries (Qt above all).
    row "  of which its own (RssAnon+RssShmem, peak)" "$own MB" "-" "-" "-" "(information)" "-" 1
fi

# ---- the desktop's cursor on Wayland ----
# Each cursor source on its headless compositor (scripts/lib/wayland.sh), in a
# subshell: the compositor's session stays out of the X session above.
drivers=$bin/wayland-drivers
for desktop in kwin gnome-shell; do
    note "the cursor source on $desktop"
    (
        source scripts/lib/wayland.sh
        export WAYLAND_KWIN_FAKE_INPUT=$drivers/kwin_fake_input WAYLAND_WLR_VIRTUAL_POINTER=$drivers/wlr_virtual_pointer
        wayland_start "$desktop"
        rc=$?
        if ((rc == 0)); then
            if [[ $desktop == kwin ]]; then
                driver=("$WAYLAND_KWIN_FAKE_INPUT")
                kind=kwin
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
        { fig[NR] = $2; med[NR] = $3; p95[NR] = $4; fl[NR] = $5; ra[NR] = $6; goal[NR] = $7; ok[NR] = $8; n[NR] = $9
          if (length($2) > w1) w1 = length($2); if (length($3) > w2) w2 = length($3)
          if (length($4) > w3) w3 = length($4); if (length($5) > w5) w5 = length($5)
          if (length($6) > w6) w6 = length($6); if (length($7) > w4) w4 = length($7) }
        END {
          if (w1 < 6) w1 = 6; if (w2 < 6) w2 = 6; if (w3 < 3) w3 = 3; if (w4 < 4) w4 = 4; if (w5 < 5) w5 = 5; if (w6 < 5) w6 = 5
          fmt = "| %-" w1 "s | %" w2 "s | %" w3 "s | %" w5 "s | %" w6 "s | %-" w4 "s | %-5s | %4s |\n"
          printf fmt, "figure", "median", "p95", "floor", "ratio", "goal", "ok?", "n"
          line = sprintf(fmt, "", "", "", "", "", "", "", ""); gsub(/ /, "-", line); printf "%s", line
          for (i = 1; i <= NR; i++) printf fmt, fig[i], med[i], p95[i], fl[i], ra[i], goal[i], ok[i], n[i]
        }' "$rows"
} | tee "$table"
