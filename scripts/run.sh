#!/usr/bin/env bash
# Builds build/ and starts the player from it.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/setup.sh
bash scripts/build.sh normal
if [ -x build/lorvane ]; then
    exec build/lorvane "$@"
fi
echo "The player window is not built yet."
