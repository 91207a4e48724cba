#!/usr/bin/env bash
# The desktop suites of the other Debian releases, each in a root of its own
# made with mmdebstrap (scripts/lib/roots.sh, kept between runs):
# ./scripts/desktop_suite.sh inside it, on this checkout, handed the machine's
# belmora.exe (dist/) and key probe (build-win/) for its wine runs.
#
#   ./scripts/release_suites.sh [RELEASE...]             default: every release of
#                                                        scripts/lib/releases.sh but this machine's
#   ./scripts/release_suites.sh --prepare [RELEASE...]   only make the roots (or find them kept)
#
# Needs root (mmdebstrap, chroot, mounts). Run after ./scripts/package.sh and
# the Windows build. Reports go where BELMORA_TEST_REPORTS says, named after
# the release. Prints the time each step took.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/roots.sh

if ((EUID != 0)); then
    # mmdebstrap, chroot and the mounts need root.
    command -v sudo >/dev/null || { echo "release_suites: the roots need root or sudo" >&2; exit 1; }
    exec sudo --preserve-env=CI,BELMORA_TEST_REPORTS "$0" "$@"
fi
prepare=0
[[ ${1:-} == --prepare ]] && { prepare=1; shift; }
releases=("$@")
if ((${#releases[@]} == 0)); then
    for r in "${RELEASES[@]}"; do
        [[ $r == "$BELMORA_RELEASE" ]] || releases+=("$r")
    done
fi

if ((prepare)); then
    for release in "${releases[@]}"; do
        t0=$SECONDS
        root_ensure "$release" >/dev/null || exit 1
        echo "roots: $release ready after $((SECONDS - t0)) s"
    done
    exit 0
fi

probe=$(find build-win -name belmora_key_probe_win32.exe -print -quit 2>/dev/null || true)
[[ -f dist/belmora.exe && -n $probe ]] ||
    { echo "release_suites: dist/belmora.exe or build-win's key probe is missing (./scripts/package.sh, the Windows build)" >&2; exit 1; }

status=0
timings=()
step() {
    local name=$1 t0=$SECONDS
    shift
    "$@" || { status=1; timings+=("$name: $((SECONDS - t0)) s (failed)"); return 1; }
    timings+=("$name: $((SECONDS - t0)) s")
}
for release in "${releases[@]}"; do
    echo "== $release ($(release_field "$release" version)): the root"
    step "$release: root" root_ensure "$release" >/dev/null || continue
    root_sync "$release"
    dir=$(root_path "$release")/src/belmora
    mkdir -p "$dir/build-host-exe" "$dir/build-reports"
    cp dist/belmora.exe dist/belmora.exe.sha256 "$probe" "$dir/build-host-exe/"
    rm -f "$dir"/build-reports/*
    step "$release: build and suites" root_run "$release" BELMORA_TEST_REPORTS=/src/belmora/build-reports \
        /src/belmora/scripts/desktop_suite.sh --exe /src/belmora/build-host-exe || true
    if [[ -n ${BELMORA_TEST_REPORTS:-} ]]; then
        for f in "$dir"/build-reports/*.xml; do
            [[ -e $f ]] && cp "$f" "$BELMORA_TEST_REPORTS/$(basename "$f")"
        done
    fi
done
echo "== Release suites, time taken"
printf '   %s\n' "${timings[@]}"
exit "$status"
