#!/usr/bin/env bash
# Benchmarks the player window itself against Goodvibes (Debian's lightest radio player with a
# window) on the same loopback MP3 stream: each plays under Xvfb into a PulseAudio pipe sink of
# its own, Lorvane with its level meters and wave strip shown. Between FROM and TO seconds of
# playback it prints the CPU per second of audio of the whole process and of each thread (with
# their wake-ups per second) and the memory.
#
#   bench/window.sh [FROM TO] [--program PATH] [--players "lorvane goodvibes"]
#
# FROM and TO default to 5 and 15 (for trying; 20 80 for figures to compare). The program
# defaults to the optimised build of the run command (scripts/run.sh --build-only). Everything
# runs in a network namespace with only loopback.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

from=5 to=15 program="" players="lorvane goodvibes"
positional=()
while [ $# -gt 0 ]; do
    case $1 in
    --program) program=$(realpath "$2"); shift 2 ;;
    --players) players=$2; shift 2 ;;
    *) positional+=("$1"); shift ;;
    esac
done
[ ${#positional[@]} -ge 1 ] && from=${positional[0]}
[ ${#positional[@]} -ge 2 ] && to=${positional[1]}

if [ -z "${LORVANE_BENCH_NETNS:-}" ]; then
    # Set-up and build before the namespace, which has no way to the package archive.
    bash scripts/setup.sh
    [ -n "$program" ] || program=$(bash scripts/run.sh --build-only)
    # shellcheck source=bench/loopback_netns.sh
    . bench/loopback_netns.sh
    run_in_loopback_netns "$0" "$from" "$to" --program "$program" --players "$players"
fi
[ -n "$program" ] || { echo "window.sh: no program" >&2; exit 2; }

work=$(mktemp -d /tmp/lorvane-window-bench.XXXXXX)
xvfb_pid=""
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    bash scripts/test-env/stop.sh "$work" || true
    rm -rf "$work"
}
trap cleanup EXIT
bash scripts/test-env/start.sh "$work" >/dev/null
# shellcheck disable=SC1091
. "$work/env.sh"
url="http://127.0.0.1:${LORVANE_ICECAST_PORT}/tone.mp3"

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" \
    >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(cat "$work/display")"
export QT_QPA_PLATFORM=xcb XDG_SESSION_TYPE=x11 JACK_NO_START_SERVER=1

# wait_for_pid_of NAME PARENT: the PID of the process called NAME at or under PARENT.
pid_of() {
    local name=$1 parent=$2 child
    [ "$(cat "/proc/$parent/comm" 2>/dev/null)" = "$name" ] && { echo "$parent"; return 0; }
    for child in $(cat /proc/"$parent"/task/*/children 2>/dev/null); do
        pid_of "$name" "$child" && return 0
    done
    return 1
}

# start_lorvane SINK: the window in a folder of its own (its state file says the stream's
# URL and shows the wave strip), Start pressed as a user does.
start_lorvane() {
    local app=$work/lorvane-app
    mkdir -p "$app/records" "$app/m3u"
    cp "$program" "$app/lorvane"
    cp -a "$(dirname "$program")/lib" "$app/lib"
    printf '[historyfn]\nvalue=%s\n[showwave]\nvalue=true\n' "$url" >"$app/lorvane.ini"
    (cd "$app" && PULSE_SINK=$1 LORVANE_PROBE_ADDRESSES="127.0.0.1:$LORVANE_ICECAST_PORT" \
        exec ./lorvane >"$work/lorvane.log" 2>&1) &
    launched=$!
    local window="" geometry
    for _ in $(seq 200); do
        window=$(xdotool search --name '^Lorvane' 2>/dev/null | head -n1) || true
        [ -n "$window" ] && break
        sleep 0.05
    done
    [ -n "$window" ] || { echo "window.sh: Lorvane's window did not come" >&2; return 1; }
    # Scaled to the screen, 274 high with the wave strip; Start sits at this point of it.
    for _ in $(seq 100); do
        geometry=$(xdotool getwindowgeometry --shell "$window" | grep HEIGHT) || true
        [ "$geometry" = HEIGHT=274 ] && break
        sleep 0.1
    done
    sleep 0.3
    xdotool mousemove --window "$window" "$start_x" "$start_y" click 1
    measured=$launched
}

start_goodvibes() {
    local home=$work/goodvibes-home
    mkdir -p "$home"
    HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data \
        XDG_CACHE_HOME=$home/cache GSETTINGS_BACKEND=memory PULSE_SINK=$1 \
        dbus-run-session -- goodvibes --log-level=info "$url" >"$work/goodvibes.log" 2>&1 &
    launched=$!
    measured=""
    for _ in $(seq 100); do
        measured=$(pid_of goodvibes "$launched") && break
        sleep 0.05
    done
    [ -n "$measured" ] || { echo "window.sh: goodvibes did not start" >&2; return 1; }
}

# run_player NAME: plays, measures, ends the player; leaves its figures in $work/NAME.json.
run_player() {
    local name=$1 sink=bench_window_$1 module fifo
    fifo=$work/$sink.fifo
    module=$(pactl load-module module-pipe-sink "sink_name=$sink" "file=$fifo" format=s16le \
        rate=44100 channels=2 use_system_clock_for_timing=yes)
    launched="" measured=""
    "start_$name" "$sink"
    /usr/bin/python3 bench/window_measure.py "$fifo" "$measured" "$from" "$to" \
        "$work/$name.json" || {
        echo "window.sh: $name was not measured; the end of its log:" >&2
        tail -n 20 "$work/$name.log" >&2
    }
    kill -TERM "$launched" 2>/dev/null || true
    for _ in $(seq 100); do kill -0 "$launched" 2>/dev/null || break; sleep 0.05; done
    kill -KILL "$launched" 2>/dev/null || true
    wait "$launched" 2>/dev/null || true
    pactl unload-module "$module" >/dev/null
}

# Start's centre in the window at this screen's scale (Xvfb at 1280 x 800).
start_x=40 start_y=155

for player in $players; do
    run_player "$player"
done

echo "window: $url from second $from to second $to of playback ($(basename "$program"))"
/usr/bin/python3 - "$work" $players <<'PY'
import json, os, sys
work, players = sys.argv[1], sys.argv[2:]
print("%-10s %12s %9s %9s %8s" % ("player", "cpu ms/aud s", "RSS MiB", "peak MiB", "first s"))
figures = {}
for name in players:
    path = os.path.join(work, name + ".json")
    if not os.path.exists(path):
        print("%-10s not measured" % name)
        continue
    f = figures[name] = json.load(open(path))
    print("%-10s %12.1f %9.1f %9.1f %8.2f" % (name, f["cpu_ms_per_audio_s"], f["rss_kib"] / 1024,
                                              f["peak_rss_kib"] / 1024, f["first_audio_s"]))
for name, f in figures.items():
    print("\n%s per thread (ms per audio s, wake-ups per s):" % name)
    rows = sorted(f["threads"].items(), key=lambda kv: -kv[1]["cpu_ms_per_audio_s"])
    for thread, t in rows:
        print("  %-20s x%-2d %7.2f %8.1f" % (thread, t["threads"], t["cpu_ms_per_audio_s"],
                                             t["wakeups_per_s"]))
PY
