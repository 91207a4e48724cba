#!/usr/bin/env bash
# Runs a command with a private PipeWire, WirePlumber and pipewire-pulse (a null
# sink; PULSE_SERVER and PIPEWIRE_RUNTIME_DIR are set, BELMORA_TEST_SINK names
# the sink), then stops what it started. Exits 77 (skipped) when one of them
# is not installed.
#
#   run_with_pipewire.sh command [args...]
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../../../scripts/lib/pipewire_pulse.sh"

echo "run_with_pipewire: starting a private PipeWire (null sink)" >&2
pipewire_pulse_start
case $? in
    0) ;;
    2) echo "SKIP: $PIPEWIRE_PULSE_SKIP" >&2; exit 77 ;;
    *) exit 1 ;;
esac
export BELMORA_TEST_SINK=$PULSE_SINK

# In the background, so that a TERM (ctest's timeout) runs the clean-up at once.
"$@" &
child=$!
cleanup_add "stop_pid $child"
wait "$child"
