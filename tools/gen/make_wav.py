#!/usr/bin/env python3
"""Writes the short chime played when a connection starts or ends (mono, 22050 Hz, 16 bit)."""
import math
import struct
import sys
import wave

RATE = 22050


def main():
    frames = bytearray()
    for freq, dur in ((880.0, 0.08), (1320.0, 0.12)):
        n = int(RATE * dur)
        for i in range(n):
            fade = min(1.0, (n - i) / (RATE * 0.03))
            frames += struct.pack("<h", int(9000 * fade * math.sin(2 * math.pi * freq * i / RATE)))
    with wave.open(sys.argv[1], "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(bytes(frames))


if __name__ == "__main__":
    main()
