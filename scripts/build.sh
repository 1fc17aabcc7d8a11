#!/usr/bin/env bash
# Configures and builds one of the project's build trees with Ninja:
#   scripts/build.sh normal   build/       the player and everything, warnings are errors
#   scripts/build.sh asan     build-asan/  everything again, ASan + UBSan
#   scripts/build.sh tsan     build-tsan/  the audio library and its tests, ThreadSanitizer
# Extra arguments go to the build tool (for example a target name).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

kind=${1:-normal}
shift || true
case $kind in
normal)
    dir=build
    flags=(-DCMAKE_BUILD_TYPE=Debug -DLORVANE_WERROR=ON)
    ;;
asan)
    dir=build-asan
    flags=(-DLORVANE_SANITIZE=address
        "-DCMAKE_C_FLAGS=-O1 -g" "-DCMAKE_CXX_FLAGS=-O1 -g")
    ;;
tsan)
    dir=build-tsan
    flags=(-DLORVANE_SANITIZE=thread -DLORVANE_AUDIO_ONLY=ON
        "-DCMAKE_C_FLAGS=-O1 -g" "-DCMAKE_CXX_FLAGS=-O1 -g")
    ;;
*)
    echo "usage: $0 normal|asan|tsan [build tool arguments]" >&2
    exit 2
    ;;
esac

cmake -S . -B "$dir" -G Ninja "${flags[@]}" >"${TMPDIR:-/tmp}/lorvane-configure-$kind.$$.log" 2>&1 || {
    cat "${TMPDIR:-/tmp}/lorvane-configure-$kind.$$.log" >&2
    rm -f "${TMPDIR:-/tmp}/lorvane-configure-$kind.$$.log"
    echo "build.sh: configuring $dir failed" >&2
    exit 1
}
rm -f "${TMPDIR:-/tmp}/lorvane-configure-$kind.$$.log"
cmake --build "$dir" -- "$@"
