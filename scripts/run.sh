#!/usr/bin/env bash
# Sets up the machine, builds the player optimised in build-release/ and starts it there. The
# player is a desktop window: it needs an X11 display (or a Wayland one, through Qt's wayland or
# xcb platform). Extra arguments go to the toolkit (for example -platform xcb).
#
#   scripts/run.sh --build-only   builds the player and prints its path, starts nothing (the
#                                 window's benchmark measures this very build)
#
# build/ stays the tests' Debug tree: configuring it for a release would undo theirs.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

build_only=false
if [ "${1:-}" = "--build-only" ]; then
    build_only=true
    shift
fi
if ! $build_only && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "run.sh: no display: the player needs an X11 (or Wayland) desktop session;" \
        "set DISPLAY (or WAYLAND_DISPLAY) and run it again" >&2
    exit 1
fi
bash scripts/setup.sh
log=$(mktemp "${TMPDIR:-/tmp}/lorvane-configure-release.XXXXXX")
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$log" 2>&1 || {
    cat "$log" >&2
    rm -f "$log"
    echo "run.sh: configuring build-release failed" >&2
    exit 1
}
rm -f "$log"
cmake --build build-release -- lorvane >&2
# The state file lorvane.ini, lib/, records/ and m3u/ lie next to the program in build-release/.
if $build_only; then
    echo "$PWD/build-release/lorvane"
    exit 0
fi
exec build-release/lorvane "$@"
