#!/usr/bin/env python3
"""Synthesises the two event sounds next to this script: online.wav (a soft rising two-tone
chime, a user came online) and message.wav (a short single ding, something arrived).
16-bit PCM, mono, 22050 Hz. Standard library only; the output is reproducible.

    python3 resources/Sounds/make-sounds.py
"""

import math
import os
import struct
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
RATE = 22050


def bell(freq, duration, start, total, volume, decay):
    """A bell-like tone placed at `start` seconds in a buffer of `total` seconds: a sine with two
    soft overtones, a 5 ms attack and an exponential decay."""
    samples = [0.0] * int(total * RATE)
    first = int(start * RATE)
    attack = 0.005
    for i in range(int(duration * RATE)):
        t = i / RATE
        if first + i >= len(samples):
            break
        envelope = min(1.0, t / attack) * math.exp(-t * decay)
        # fade the last 10 ms to zero so the tone never ends with a click
        envelope *= min(1.0, (duration - t) / 0.010)
        value = (
            math.sin(2 * math.pi * freq * t)
            + 0.30 * math.sin(2 * math.pi * 2 * freq * t)
            + 0.08 * math.sin(2 * math.pi * 3 * freq * t)
        ) / 1.38
        samples[first + i] = volume * envelope * value
    return samples


def mix(*tracks):
    return [sum(values) for values in zip(*tracks)]


def write_wav(name, samples):
    peak = max(1e-9, max(abs(s) for s in samples))
    scale = min(1.0, 0.9 / peak)  # never clip
    frames = b"".join(
        struct.pack("<h", int(round(max(-1.0, min(1.0, s * scale)) * 32767))) for s in samples
    )
    with wave.open(os.path.join(HERE, name), "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(frames)


def main():
    # Rising fifth, E5 then B5, gentle and short (0.45 s in all).
    total = 0.45
    write_wav(
        "online.wav",
        mix(
            bell(659.25, 0.30, 0.00, total, 0.45, 9.0),
            bell(987.77, 0.30, 0.15, total, 0.45, 9.0),
        ),
    )
    # A single ding, A5 (0.35 s).
    write_wav("message.wav", bell(880.0, 0.35, 0.0, 0.35, 0.6, 11.0))


if __name__ == "__main__":
    main()
