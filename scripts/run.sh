#!/usr/bin/env bash
# Sets up the machine, builds the player in build/ and starts it there. The player is a
# desktop window: it needs an X11 display (or a Wayland one, through Qt's wayland or xcb
# platform). Extra arguments go to the toolkit (for example -platform xcb).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "run.sh: no display: the player needs an X11 (or Wayland) desktop session;" \
        "set DISPLAY (or WAYLAND_DISPLAY) and run it again" >&2
    exit 1
fi
bash scripts/setup.sh
bash scripts/build.sh normal lorvane
# The state file lorvane.ini, lib/, records/ and m3u/ lie next to the program in build/.
exec build/lorvane "$@"
