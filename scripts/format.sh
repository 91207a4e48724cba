#!/usr/bin/env bash
# Formats the C++ sources with clang-format and the .clang-format at the top.
#
#   ./scripts/format.sh           rewrite every file that is not formatted
#   ./scripts/format.sh --check   only list them; exit 1 if there are any
#
# One clang-format for every machine: each release's own formats a little
# differently (Debian 12 has 14, Debian 13 has 19, testing 21), and none is in
# all three. npm's clang-format package carries a statically linked clang-format
# 15, which runs on any of them; it is fetched once, by its exact version, into
# build-tools/.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/packages.sh

CLANG_FORMAT_NPM=clang-format@1.8.0
CLANG_FORMAT_VERSION=15.0.0
tools=build-tools/$CLANG_FORMAT_NPM
clang_format=$tools/node_modules/clang-format/bin/linux_x64/clang-format
if [[ ! -x $clang_format ]]; then
    command -v npm >/dev/null || ensure_packages "${FORMAT_PACKAGES[@]}"
    rm -rf "$tools"
    mkdir -p "$tools"
    echo "format: fetching $CLANG_FORMAT_NPM with npm" >&2
    npm install --loglevel=error --no-save --no-audit --no-fund --ignore-scripts --prefix "$tools" "$CLANG_FORMAT_NPM" >&2 ||
        { echo "format: npm could not fetch $CLANG_FORMAT_NPM" >&2; exit 1; }
fi
"$clang_format" --version | grep -q "clang-format version $CLANG_FORMAT_VERSION " ||
    { echo "format: $clang_format is not clang-format $CLANG_FORMAT_VERSION" >&2; exit 1; }

mapfile -t files < <(git ls-files -- '*.cpp' '*.h' '*.c')
if [[ ${1:-} == --check ]]; then
    bad=()
    for f in "${files[@]}"; do
        "$clang_format" --dry-run --Werror "$f" 2>/dev/null || bad+=("$f")
    done
    ((${#bad[@]} == 0)) && { echo "format: ${#files[@]} files, all formatted (clang-format $CLANG_FORMAT_VERSION)"; exit 0; }
    printf 'format: not formatted: %s\n' "${bad[@]}" >&2
    echo "format: run ./scripts/format.sh to fix them" >&2
    exit 1
fi
"$clang_format" -i "${files[@]}"
