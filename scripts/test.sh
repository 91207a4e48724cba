#!/usr/bin/env bash
# Installs what is missing, builds every target and runs every test: on this
# machine's release, then the desktop suites of the other releases in roots of
# their own (scripts/release_suites.sh; BELMORA_RELEASE_ROOTS=none leaves them
# out, a list of releases chooses them). Prints the time each stage took.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

jobs=$(nproc)
# Every ctest run writes a report; the run ends, passed or not, with one line
# for each test that skipped, and with CI=true fails when one did.
source scripts/lib/skips.sh
skips_init build/test-reports
stage_times=()
stage_name=
stage_start=$SECONDS
# stage NAME: the previous stage ends, NAME begins.
stage() {
    [[ -n $stage_name ]] && stage_times+=("$(printf '%-58s %5d s' "$stage_name" $((SECONDS - stage_start)))")
    stage_name=$1
    stage_start=$SECONDS
    echo "== $1"
}
finish() {
    local status=$?
    stage ""
    echo "== Time taken (release: $BELMORA_RELEASE)"
    printf '   %s\n' "${stage_times[@]}"
    skips_summary || status=1
    exit "$status"
}
trap finish EXIT

# The roots of the other releases are made (or found kept) while this release's
# suites run: mostly downloads and unpacking, at the lowest CPU and I/O
# priority, so that they take what the suites leave and do not hold up a sound
# server or a program's thread that a timing test is listening to.
roots=${BELMORA_RELEASE_ROOTS:-}
roots_prepare=
if [[ $roots != none ]]; then
    mkdir -p build
    nice -n 19 ionice -c 3 -t ./scripts/release_suites.sh --prepare $roots >build/roots-prepare.log 2>&1 &
    roots_prepare=$!
fi

stage "Format (clang-format, pinned: scripts/format.sh)"
./scripts/format.sh --check

stage "Linux build"
cmake --preset linux >/dev/null
cmake --build --preset linux -j"$jobs"

stage "Linux tests"
skips_ctest_args linux
ctest --preset linux -j"$jobs" "${SKIPS_CTEST_ARGS[@]}"

stage "AddressSanitizer and UndefinedBehaviorSanitizer build and tests"
source scripts/lib/sanitize.sh
sanitize_build_and_test

stage "Fuzzing the whole program on the simulated desktop"
source scripts/lib/fuzz.sh
fuzz_run 60

if [[ -n $(release_field "$BELMORA_RELEASE" wine) ]]; then
    stage "Windows build and tests (under wine)"
    source scripts/lib/windows.sh
    windows_build_and_test
else
    echo "== $BELMORA_RELEASE has no wine: the Windows build and its tests are left out"
fi

stage "The files to hand out (./scripts/package.sh) and their checks"
./scripts/package.sh
skips_ctest_args package
ctest --preset package "${SKIPS_CTEST_ARGS[@]}"

if [[ $roots != none ]]; then
    stage "The desktop suites of the other releases, in their roots"
    wait "$roots_prepare" || { cat build/roots-prepare.log; exit 1; }
    cat build/roots-prepare.log
    # shellcheck disable=SC2086
    ./scripts/release_suites.sh $roots
fi
