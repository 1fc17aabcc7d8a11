# Sourced by the benchmarks: runs the calling script again inside a network namespace of its
# own that has only the loopback interface, so that the peers it starts (and anything that
# might look a name up) cannot send a packet beyond 127.0.0.0/8. The servers of the test
# environment start inside it as well; PulseAudio and X reach their clients through unix
# sockets in files, which the namespace does not separate.
#
#   . bench/loopback_netns.sh; run_in_loopback_netns "$0" "$@"   (returns inside the namespace)

run_in_loopback_netns() {
    if [ -n "${LORVANE_BENCH_NETNS:-}" ]; then
        return 0
    fi
    command -v ip >/dev/null || {
        echo "bench: ip (iproute2) is missing: run scripts/setup.sh" >&2
        exit 1
    }
    local ns=lorvane-bench-$$ status=0
    ip netns add "$ns" || {
        echo "bench: cannot make a network namespace (it needs root)" >&2
        exit 1
    }
    ip netns exec "$ns" ip link set lo up
    ip netns exec "$ns" env LORVANE_BENCH_NETNS="$ns" bash "$@" || status=$?
    ip netns del "$ns"
    exit "$status"
}
