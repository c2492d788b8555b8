#!/usr/bin/env python3
"""Writes the game's bell: a tenth of a second of a 880 Hz tone, fading out, 16-bit mono at
44.1 kHz. Usage: bell.py <out.wav>"""
import math
import struct
import sys
import wave

RATE = 44100
samples = [int(9000 * (1 - i / (RATE / 10)) * math.sin(2 * math.pi * 880 * i / RATE)) for i in range(RATE // 10)]
with wave.open(sys.argv[1], "wb") as out:
    out.setnchannels(1)
    out.setsampwidth(2)
    out.setframerate(RATE)
    out.writeframes(struct.pack("<%dh" % len(samples), *samples))
