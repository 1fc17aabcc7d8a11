#!/usr/bin/env bash
# Benchmarks Lorvane's audio library against mpv and ffplay on the same loopback streams,
# played into the same PulseAudio capture sink.
#
#   bench/run.sh [SECONDS] [--window FROM TO]
#                                          plays MP3, AAC and Opus for SECONDS (default 20) with
#                                          each player; prints CPU seconds per second of audio,
#                                          peak RSS and the time to the first audible sample,
#                                          with Lorvane's figures as ratios to mpv's; then the
#                                          player window beside Goodvibes between seconds FROM
#                                          and TO of playback (default 5 15; bench/window.sh)
#   bench/run.sh --soak MINUTES [FORMAT]   plays one stream (mp3, aac or opus; default mp3) for
#                                          MINUTES and prints RSS and open descriptors every minute
#   bench/run.sh --cycles N [FORMAT]       starts and stops a player on one stream N times, as
#                                          the window's Start and Stop do, and prints open
#                                          descriptors, threads and RSS every hundred cycles
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

if [ -z "${LORVANE_BENCH_NETNS:-}" ]; then
    # Set-up and builds before the namespace, which has no way to the package archive.
    bash scripts/setup.sh
    # A tree of its own: build/ is the tests' Debug tree, which a Release configure would undo.
    cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    ninja -C build-bench lorvane_bench_driver >/dev/null
    bash scripts/run.sh --build-only >/dev/null
    # shellcheck source=bench/loopback_netns.sh
    . bench/loopback_netns.sh
    run_in_loopback_netns "$0" "$@"
fi
driver=$root/build-bench/lorvane_bench_driver

work=$(mktemp -d /tmp/lorvane-bench.XXXXXX)
cleanup() { bash scripts/test-env/stop.sh "$work" || true; }
trap cleanup EXIT
bash scripts/test-env/start.sh "$work" >/dev/null
# shellcheck disable=SC1091
. "$work/env.sh"

declare -A mounts=([mp3]=/tone.mp3 [aac]=/tone.aac [opus]=/tone.opus)
url_of() { echo "http://127.0.0.1:${LORVANE_ICECAST_PORT}${mounts[$1]}"; }

if [ "${1:-}" = "--soak" ]; then
    minutes=${2:?minutes}
    format=${3:-mp3}
    echo "soak: $format for $minutes min"
    "$driver" "$(url_of "$format")" $((minutes * 60)) --soak 60
    exit 0
fi
if [ "${1:-}" = "--cycles" ]; then
    cycles=${2:?cycles}
    format=${3:-mp3}
    echo "cycles: $format, $cycles starts and stops"
    "$driver" "$(url_of "$format")" "$cycles" --cycles
    exit 0
fi

seconds=20 window=(5 15)
while [ $# -gt 0 ]; do
    case $1 in
    --window) window=("$2" "$3"); shift 3 ;;
    *) seconds=$1; shift ;;
    esac
done

# run_player NAME FORMAT: plays one stream into a sink of its own; prints
# "cpu_per_audio_second peak_rss_kib first_audio_seconds".
run_player() {
    local name=$1 format=$2 url sink fifo module
    url=$(url_of "$format")
    # Named by run: this function runs in a subshell, so a counter would not count.
    sink=bench_${name}_$format
    fifo=$work/$sink.fifo
    module=$(pactl load-module module-pipe-sink "sink_name=$sink" "file=$fifo" format=s16le \
        rate=44100 channels=2 use_system_clock_for_timing=yes)
    python3 bench/capture.py "$fifo" $((seconds + 8)) "$work/$sink.json" &
    local capture=$!
    sleep 0.3
    local launched
    launched=$(date +%s.%N)
    case $name in
    lorvane)
        PULSE_SINK=$sink /usr/bin/time -f "%U %S %M" -o "$work/$sink.time" \
            "$driver" "$url" "$seconds" >/dev/null 2>&1 || true ;;
    mpv)
        PULSE_SINK=$sink /usr/bin/time -f "%U %S %M" -o "$work/$sink.time" \
            timeout -s INT "$seconds" mpv --no-config --no-video --ao=pulse --really-quiet \
            "$url" >/dev/null 2>&1 || true ;;
    ffplay)
        PULSE_SINK=$sink SDL_AUDIODRIVER=pulseaudio /usr/bin/time -f "%U %S %M" \
            -o "$work/$sink.time" timeout -s INT "$seconds" ffplay -nodisp -loglevel quiet \
            "$url" >/dev/null 2>&1 || true ;;
    esac
    wait "$capture" || true
    pactl unload-module "$module" >/dev/null
    python3 - "$work/$sink.time" "$work/$sink.json" "$launched" <<'PY'
import json, sys
user, system, rss = open(sys.argv[1]).read().split()[-3:]
capture = json.load(open(sys.argv[2]))
audio = capture["audio_seconds"]
cpu = (float(user) + float(system)) / audio if audio > 0 else float("nan")
first = capture["first_audio_wall"]
start = (first - float(sys.argv[3])) if first else float("nan")
print("%.5f %s %.3f" % (cpu, rss, start))
PY
}

printf '%-6s %-8s %14s %12s %12s   %s\n' format player "cpu s/audio s" "peak RSS KiB" \
    "first audio s" "lorvane / mpv"
for format in mp3 aac opus; do
    declare -A cpu=() rss=() first=()
    for player in mpv ffplay lorvane; do
        read -r c r f < <(run_player "$player" "$format")
        cpu[$player]=$c rss[$player]=$r first[$player]=$f
        ratio=""
        if [ "$player" = lorvane ]; then
            ratio=$(python3 -c "import sys; a=[float(x) for x in sys.argv[1:]]; \
print('cpu x%.2f, rss x%.2f, first audio x%.2f' % (a[0]/a[1], a[2]/a[3], a[4]/a[5]))" \
                "$c" "${cpu[mpv]}" "$r" "${rss[mpv]}" "$f" "${first[mpv]}")
        fi
        printf '%-6s %-8s %14s %12s %12s   %s\n' "$format" "$player" "$c" "$r" "$f" "$ratio"
    done
done

echo
# The window's benchmark starts a test environment of its own: this one ends first.
cleanup
trap - EXIT
bash bench/window.sh "${window[@]}" --program "$root/build-release/lorvane"
