#!/usr/bin/env bash
# The desktop suites of this machine's Debian release, as the roots of the other
# releases run them (scripts/lib/roots.sh): Belmora built with the release's
# compiler and Qt, where a warning fails the build; the Qt backend, the X11 and
# Wayland end-to-end runs (the compositors of the release's row in
# scripts/lib/releases.sh); the wine runs of a belmora.exe built elsewhere,
# where the release has wine; the Debian package made here, and its checks
# beside that exe.
#
#   ./scripts/desktop_suite.sh [--exe DIR]
#
# DIR holds belmora.exe and belmora.exe.sha256 (as dist/ has them) and
# belmora_key_probe_win32.exe; without it the wine runs are left out. The
# build is build-RELEASE/. Reports go where BELMORA_TEST_REPORTS says
# (scripts/lib/skips.sh), named after the release.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/packages.sh
source scripts/lib/skips.sh

exe_dir=
while (($#)); do
    case $1 in
        --exe) exe_dir=$(cd "$2" && pwd); shift ;;
        *) echo "usage: $0 [--exe DIR]" >&2; exit 2 ;;
    esac
    shift
done
ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

release=$BELMORA_RELEASE
build=build-$release
jobs=$(nproc)
wine=$(release_field "$release" wine)
[[ -n $wine && -n $exe_dir ]] || exe_dir=

echo "== $release: build with $(g++ --version | head -1), Qt $(qtpaths6 --qt-version 2>/dev/null || echo '?'); a warning fails it"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
    ${exe_dir:+-DBELMORA_WINE_EXE_DIR="$exe_dir"} >/dev/null
cmake --build "$build" -j"$jobs"

status=0
# The end-to-end runs of this release's desktops. The tone engine's timing
# tests against a sound server under load (audio_*) are the machine's own
# release's: they prove the engine, not the desktop.
echo "== $release: the Qt backend, X11 and Wayland runs${exe_dir:+, wine $wine}"
skips_ctest_args "$release-desktop"
ctest --test-dir "$build" -L 'x11|wayland|pulse' -E '^audio_' -j"$jobs" --output-on-failure "${SKIPS_CTEST_ARGS[@]}" ||
    status=1

echo "== $release: the Debian package and its checks"
./scripts/package.sh --deb
exclude='package_reproducible'
if [[ -n $exe_dir ]]; then
    cp "$exe_dir/belmora.exe" "$exe_dir/belmora.exe.sha256" dist/
else
    exclude+='|package_exe'
fi
skips_ctest_args "$release-package"
ctest --test-dir "$build" -L package -E "$exclude" --output-on-failure "${SKIPS_CTEST_ARGS[@]}" || status=1
exit "$status"
