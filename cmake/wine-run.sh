#!/usr/bin/env bash
# The emulator through which ctest runs the Windows test programs: wine with no
# display, quiet, in the given prefix. The program's output and exit status
# are passed on.
#
#   wine-run.sh PREFIX program.exe [args...]
#
# The prefix's wineserver must outlive each program: Debian's wineserver
# wrapper starts it with -p0, so a server started by a program quits the
# moment that program ends, and the next program, started in that moment,
# loses its connection ("recvmsg: Connection reset by peer") and exits at once
# with nothing written. scripts/lib/windows.sh runs one persistent server for
# the whole run (and stops it); when ctest is run by hand, the first program
# starts one here that stays until a minute after the last program ended
# (wineserver -k stops it sooner). With a server already there this does
# nothing.
set -u
prefix=$1
shift
unset DISPLAY WAYLAND_DISPLAY
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineserver -p60 >/dev/null 2>&1
# The program's output goes through a file: wine's own services (winedevice,
# winemenubuilder), started by the first program, inherit its output and live
# as long as the server, and ctest waits for whatever holds its pipe.
out=$(mktemp /tmp/belmora-wine-run.XXXXXX) || exit 1
trap 'rm -f "$out"' EXIT
"${BELMORA_WINE:-wine}" "$@" </dev/null >"$out" 2>&1
status=$?
cat "$out"
exit "$status"
