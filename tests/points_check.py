#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""An independent check of the calibration points: thermistor waves made here
from the circuit, a points file written by hand in the documented form, and
kivo --analyse reading other temperatures through it.

Usage: points_check.py KIVO WORKDIR
"""
import math
import os
import random
import subprocess
import sys
import wave

RATE = 44100
B, R25, FIXED, FARADS = 3950.0, 10e3, 10e3, 47e-9


def circuit(kind, celsius):
    """The share the input measures and the frequency of a 555 astable."""
    rt = R25 * math.exp(B * (1 / (celsius + 273.15) - 1 / 298.15))
    r1, r2 = (rt, FIXED) if kind == "ntc-r1" else (FIXED, rt)
    period = math.log(2) * (r1 + 2 * r2) * FARADS
    high, low = r1 + r2, r2
    share = low / (r1 + 2 * r2) if kind == "ntc-r1" else high / (r1 + 2 * r2)
    return share, 1 / period


def write_wave(path, kind, celsius, seconds=30, seed=7):
    share, freq = circuit(kind, celsius)
    rng = random.Random(seed)
    ac = 1 - math.exp(-2 * math.pi * 15 / RATE)  # an input capacitor, 15 Hz
    held = 0.0
    phase = rng.random()
    out = bytearray()
    for _ in range(int(seconds * RATE)):
        v = 0.4 if phase < share else -0.4
        held += ac * (v - held)
        v = v - held + rng.uniform(-0.01, 0.01)
        out.append(max(0, min(255, int(128 + v * 127 + 0.5))))
        phase += freq / RATE
        if phase >= 1:
            phase -= 1
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(1)
        w.setframerate(RATE)
        w.writeframes(bytes(out))


def analyse(kivo, wav, settings):
    rows = subprocess.run([kivo, "--analyse", wav, "--settings", settings], check=True,
                          capture_output=True, text=True).stdout.splitlines()
    head = rows[0].split(",")
    cols = [dict(zip(head, r.split(","))) for r in rows[1:]]
    return cols


def main():
    kivo, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    worst = {}
    for kind in ("ntc-r1", "ntc-r2"):
        settings = os.path.join(work, kind + ".txt")
        points_file = os.path.join(work, kind + ".points.csv")
        if os.path.exists(points_file):
            os.remove(points_file)
        waves = {}
        for t in (0, 20, 40, 60, 80):
            waves[t] = os.path.join(work, "%s-%d.wav" % (kind, t))
            write_wave(waves[t], kind, t, seed=t + 1)
        # The points: the last ten seconds of each reference wave, averaged
        # (the running Tlow and the blocks' frequency).
        lines = ["model," + kind, "temperature_C,Tlow,Frequency"]
        for t in (0, 40, 80):
            rows = analyse(kivo, waves[t], settings)[-215:]
            tlow = sum(float(r["Tlow"]) for r in rows) / len(rows)
            freq = sum(float(r["Frequency"]) for r in rows) / len(rows)
            lines.append("%g,%.8f,%.2f" % (t, tlow, freq))
        with open(points_file, "w") as f:
            f.write("\n".join(lines) + "\n")
        for t in (20, 60):
            rows = [r for r in analyse(kivo, waves[t], settings)[-100:] if r["Reading"]]
            if not rows:
                print("FAIL: %s at %d degrees: no live reading" % (kind, t))
                return 1
            reading = sum(float(r["Reading"]) for r in rows) / len(rows)
            worst[kind] = max(worst.get(kind, 0), abs(reading - t))
            print("%s at %d degrees reads %.3f" % (kind, t, reading))
    bad = {k: v for k, v in worst.items() if v > 0.1}
    if bad:
        print("FAIL: off by more than 0.1 K:", bad)
        return 1
    print("ok: the points file converts within 0.1 K:", {k: round(v, 3) for k, v in worst.items()})
    return 0


if __name__ == "__main__":
    sys.exit(main())
