#!/usr/bin/env bash
# The sound servers' client libraries (libpulse, libpipewire-0.3) are opened
# when the first tone needs them, never linked: a program that lists one among
# its needed libraries pays for loading it (and what it pulls in) at every
# start, and does not start where it is missing.
#
#   not_linked_test.sh PROGRAM...
set -u
status=0
for program in "$@"; do
    needed=$(objdump -p "$program" | awk '$1 == "NEEDED" { print $2 }') || { status=1; continue; }
    if grep -q -E '^lib(pulse|pipewire)' <<<"$needed"; then
        echo "FAIL: $program links $(grep -E '^lib(pulse|pipewire)' <<<"$needed" | tr '\n' ' ')" >&2
        status=1
    else
        echo "ok: $program links neither libpulse nor libpipewire"
    fi
done
exit $status
