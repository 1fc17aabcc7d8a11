#!/usr/bin/env python3
"""Reads a PulseAudio pipe sink's FIFO (s16le stereo 44100 Hz) for a while and reports, as
JSON: the wall-clock time of the first non-silent sample and the seconds of audio captured.

    capture.py FIFO SECONDS OUT.json
"""
import json
import struct
import sys
import time

RATE = 44100
FRAME_BYTES = 4
BLOCK_FRAMES = 1024
THRESHOLD = 500


def main():
    fifo, seconds, out = sys.argv[1], float(sys.argv[2]), sys.argv[3]
    first_audio_wall = None
    audio_blocks = 0
    started = time.time()
    pending = b""
    with open(fifo, "rb", buffering=0) as stream:
        while time.time() - started < seconds:
            chunk = stream.read(BLOCK_FRAMES * FRAME_BYTES)
            if not chunk:
                break
            pending += chunk
            while len(pending) >= BLOCK_FRAMES * FRAME_BYTES:
                block, pending = (pending[: BLOCK_FRAMES * FRAME_BYTES],
                                  pending[BLOCK_FRAMES * FRAME_BYTES:])
                samples = struct.unpack("<%dh" % (BLOCK_FRAMES * 2), block)
                peak = max(abs(s) for s in samples)
                if peak > THRESHOLD:
                    audio_blocks += 1
                    if first_audio_wall is None:
                        # The block arrived now; its first loud sample is a little earlier.
                        index = next(i for i, s in enumerate(samples) if abs(s) > THRESHOLD)
                        first_audio_wall = time.time() - (BLOCK_FRAMES - index // 2) / RATE
    with open(out, "w") as result:
        json.dump({"first_audio_wall": first_audio_wall,
                   "audio_seconds": audio_blocks * BLOCK_FRAMES / RATE}, result)


if __name__ == "__main__":
    main()
