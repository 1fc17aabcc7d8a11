#!/usr/bin/env python3
"""Measures one running player while it plays into a PulseAudio pipe sink: reads the sink's
FIFO (s16le stereo 44100 Hz), takes the first audible block as the start of playback, and
between FROM and TO seconds of playback takes the CPU time of the whole process and of each
of its threads (with their wake-ups), and its memory. Writes the figures as JSON.

    window_measure.py FIFO PID FROM TO OUT.json

CPU is per second of audio heard in the interval (audible blocks of the capture), so a player
that stutters is not flattered by the silence it leaves.
"""
import json
import os
import struct
import sys
import time

RATE = 44100
FRAME_BYTES = 4
BLOCK_FRAMES = 1024
BLOCK_BYTES = BLOCK_FRAMES * FRAME_BYTES
THRESHOLD = 500
TICKS = os.sysconf("SC_CLK_TCK")
# How long the player may take to sound at all before the run counts as failed.
FIRST_AUDIO_TIMEOUT = 60.0


def process_cpu_seconds(pid):
    """User + system time of the whole process, its ended threads included."""
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def threads(pid):
    """{tid: (name, cpu_seconds, wakeups)} of the live threads; cpu from schedstat (ns)."""
    found = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        base = "/proc/%d/task/%s/" % (pid, tid)
        try:
            with open(base + "comm") as comm:
                name = comm.read().strip()
            with open(base + "schedstat") as schedstat:
                cpu = int(schedstat.read().split()[0]) / 1e9
            wakeups = 0
            with open(base + "status") as status:
                for line in status:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        wakeups += int(line.split()[1])
        except (OSError, ValueError, IndexError):
            continue  # the thread ended meanwhile
        if int(tid) == pid:
            name += " (main)"  # the GUI thread, told apart from threads of the same name
        found[int(tid)] = (name, cpu, wakeups)
    return found


def memory_kib(pid):
    values = {}
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            key, _, rest = line.partition(":")
            if key in ("VmRSS", "VmHWM"):
                values[key] = int(rest.split()[0])
    return values


class Capture:
    """The sink's FIFO, read in blocks; counts audible blocks."""

    def __init__(self, fifo):
        self.stream = open(fifo, "rb", buffering=0)
        self.pending = b""
        self.audible = 0

    def read(self):
        """Reads one chunk; True when it held an audible block."""
        chunk = self.stream.read(BLOCK_BYTES)
        if not chunk:
            raise EOFError("the sink's FIFO closed")
        self.pending += chunk
        heard = False
        while len(self.pending) >= BLOCK_BYTES:
            block, self.pending = self.pending[:BLOCK_BYTES], self.pending[BLOCK_BYTES:]
            samples = struct.unpack("<%dh" % (BLOCK_FRAMES * 2), block)
            if max(abs(s) for s in samples) > THRESHOLD:
                self.audible += 1
                heard = True
        return heard

    def audio_seconds(self):
        return self.audible * BLOCK_FRAMES / RATE


def main():
    fifo, pid = sys.argv[1], int(sys.argv[2])
    start_at, end_at, out = float(sys.argv[3]), float(sys.argv[4]), sys.argv[5]
    capture = Capture(fifo)
    launched = time.monotonic()
    while not capture.read():
        if time.monotonic() - launched > FIRST_AUDIO_TIMEOUT:
            raise SystemExit("window_measure: no audio within %.0f s" % FIRST_AUDIO_TIMEOUT)
    playing = time.monotonic()
    first_audio = playing - launched

    while time.monotonic() - playing < start_at:
        capture.read()
    cpu0, threads0, audio0, wall0 = (process_cpu_seconds(pid), threads(pid),
                                     capture.audio_seconds(), time.monotonic())
    while time.monotonic() - playing < end_at:
        capture.read()
    cpu1, threads1, audio1, wall1 = (process_cpu_seconds(pid), threads(pid),
                                     capture.audio_seconds(), time.monotonic())
    memory = memory_kib(pid)

    audio = audio1 - audio0
    wall = wall1 - wall0
    per_name = {}
    for tid, (name, cpu, wakeups) in threads1.items():
        before = threads0.get(tid, (name, 0.0, 0))
        entry = per_name.setdefault(name, {"threads": 0, "cpu_ms_per_audio_s": 0.0,
                                           "wakeups_per_s": 0.0})
        entry["threads"] += 1
        entry["cpu_ms_per_audio_s"] += (cpu - before[1]) * 1000 / audio if audio else 0.0
        entry["wakeups_per_s"] += (wakeups - before[2]) / wall if wall else 0.0
    with open(out, "w") as result:
        json.dump({"first_audio_s": first_audio,
                   "audio_s": audio,
                   "wall_s": wall,
                   "cpu_ms_per_audio_s": (cpu1 - cpu0) * 1000 / audio if audio else None,
                   "rss_kib": memory.get("VmRSS"),
                   "peak_rss_kib": memory.get("VmHWM"),
                   "threads": per_name}, result, indent=1)


if __name__ == "__main__":
    main()
