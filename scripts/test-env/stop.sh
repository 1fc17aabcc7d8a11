#!/usr/bin/env bash
# Ends the processes that start.sh DIR started, and only those: the PIDs in DIR/pids,
# each checked against the start time recorded with it. Waits until they have exited
# (Icecast holds its port until then). Safe to call twice and on a half-started DIR.
set -uo pipefail

if [ $# -ne 1 ]; then
    echo "usage: $0 DIR" >&2
    exit 2
fi
D=$1
[ -f "$D/pids" ] || exit 0

ours() { # PID STARTTIME: true while that very process lives (not a zombie, not a reused PID)
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    stat=${stat##*) } # fields after the command name, which may hold spaces
    # shellcheck disable=SC2086 # split into the fields on purpose
    set -- "$1" "$2" $stat
    [ "$3" != Z ] && [ "${22}" = "$2" ]
}

# Feeders first (so that Icecast sees its sources leave), then the servers, PulseAudio last.
mapfile -t entries < <(tac "$D/pids")
for entry in "${entries[@]}"; do
    read -r pid start _ <<<"$entry"
    ours "$pid" "$start" && kill -TERM "$pid" 2>/dev/null
done

deadline=$((SECONDS + 10))
for entry in "${entries[@]}"; do
    read -r pid start name <<<"$entry"
    while ours "$pid" "$start"; do
        if [ $SECONDS -ge $deadline ]; then
            echo "stop.sh: $name ($pid) did not end on SIGTERM; killing it" >&2
            kill -KILL "$pid" 2>/dev/null
            sleep 0.2
            break
        fi
        sleep 0.05
    done
done
: >"$D/pids"
exit 0
