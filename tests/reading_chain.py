#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The calibrated reading through a sound card, end to end: timer-chip
thermistor circuits worked out here from their formulas, sent through the
front ends of real inputs (a codec's linear-phase anti-aliasing filter,
gentle or sharp, a microphone input's RC low-pass, AC coupling, noise, mains
hum, a 48 kHz codec resampled), calibrated by points from kivo --analyse as the guide says,
and read back at other temperatures.

Usage: reading_chain.py KIVO WORKDIR
"""
import math
import os
import subprocess
import sys
import wave
from concurrent.futures import ProcessPoolExecutor

import numpy as np
from scipy import signal

RATE = 44100
OVERSAMPLE = 16  # the analog side, before the codec's filter
SETTLED_ROWS = 43  # the last two seconds of a wave


def ntc_ohms(circuit, celsius):
    t = celsius + 273.15
    if "sh" in circuit:  # Steinhart-Hart: 1/T = a + b ln R + c ln^3 R
        a, b, c = circuit["sh"]
        x = (a - 1 / t) / c
        y = math.sqrt((b / (3 * c)) ** 3 + x * x / 4)
        return math.exp(np.cbrt(y - x / 2) - np.cbrt(y + x / 2))
    return circuit["r25"] * math.exp(circuit["b"] * (1 / t - 1 / 298.15))


def timer(circuit, celsius):
    """The share of the phase the input sees high, and the frequency."""
    rt = ntc_ohms(circuit, celsius)
    r1, r2 = (rt, circuit["fixed"]) if circuit["as"] == "r1" else (circuit["fixed"], rt)
    delay = 100e-9  # the chip's own, at each switch
    high = math.log(2) * (r1 + r2) * circuit["c"] + delay
    low = math.log(2) * r2 * circuit["c"] + delay
    # With the thermistor as R1 the input sees the timer's low phase high (it inverts).
    return (low if circuit["as"] == "r1" else high) / (high + low), 1 / (high + low)


def make_wave(share, freq, seconds, front, seed, to_freq=None):
    """The wave at `freq`, or sweeping from `freq` to `to_freq` (a slow ramp)."""
    rng = np.random.default_rng(seed)
    rate = front.get("rate", RATE)
    fine = rate * OVERSAMPLE
    n = int(seconds * fine)
    # Each fine step holds the share of it that the rectangle is high: its
    # edges fall anywhere, not on the sample grid.
    if to_freq is None:
        phase = np.arange(n + 1) * (freq / fine) + rng.random()
    else:
        phase = np.concatenate(([0.0], np.cumsum(np.linspace(freq, to_freq, n) / fine))) + rng.random()
    whole = np.floor(phase)
    high = whole * share + np.minimum(phase - whole, share)
    v = (np.diff(high) / (freq / fine)) - 0.5
    if "rc" in front:
        a = math.exp(-2 * math.pi * front["rc"] / fine)
        v = signal.lfilter([1 - a], [1, -a], v)
    if "hum" in front:
        v = v + front["hum"] * 0.5 * np.sin(2 * math.pi * 50 * np.arange(n) / fine + rng.random() * 6)
    a = math.exp(-2 * math.pi * front.get("ac", 10) / fine)
    v = signal.lfilter([a, -a], [1, -a], v)
    v = signal.resample_poly(v, 1, OVERSAMPLE, window=SHARP if front.get("sharp") else ("kaiser", 8.0))
    if rate != RATE:
        g = math.gcd(RATE, rate)
        v = signal.resample_poly(v, RATE // g, rate // g, window=("kaiser", 8.0))
    v = v + rng.normal(0, 0.5 / 10 ** (front.get("snr", 40) / 20), v.size)
    return np.clip(np.round(v * 0.45 * 255 + 128), 0, 255).astype(np.uint8)[RATE // 10:]


# A codec's decimator as datasheets give it: flat to 0.4535 fs, 100 dB down
# from 0.5465 fs, so its edges ring for a dozen samples (the Kaiser window
# above is gentler: flat to 0.38 fs only).
_taps, _beta = signal.kaiserord(100, (0.5465 - 0.4535) * RATE / (RATE * OVERSAMPLE / 2))
SHARP = signal.firwin(_taps | 1, RATE / 2, window=("kaiser", _beta), fs=RATE * OVERSAMPLE)


def write(path, samples):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(1)
        w.setframerate(RATE)
        w.writeframes(samples.tobytes())


def analyse(kivo, path, settings):
    out = subprocess.run([kivo, "--analyse", path, "--settings", settings], check=True, capture_output=True,
                         text=True).stdout.splitlines()
    head = out[0].split(",")
    return [dict(zip(head, line.split(","))) for line in out[1:]]


CIRCUITS = {
    "NTC as R1, 10 k, 47 nF": {"as": "r1", "r25": 10e3, "b": 3435, "fixed": 10e3, "c": 47e-9},
    "NTC as R2, 10 k, 100 nF": {"as": "r2", "r25": 10e3, "b": 3435, "fixed": 10e3, "c": 100e-9},
    "NTC as R2, 100 k + 47 k, 15 nF": {"as": "r2", "fixed": 47e3, "c": 15e-9,
                                        "sh": (0.8272069e-3, 2.087897e-4, 0.8062131e-7)},
    "NTC as R1, 10 k, 10 nF": {"as": "r1", "fixed": 10e3, "c": 10e-9,
                               "sh": (1.129148e-3, 2.34125e-4, 8.76741e-8)},
}
FRONTS = {
    "line input": {"ac": 10},
    "sharp codec": {"ac": 10, "sharp": True},
    "mic, 10 kHz RC": {"ac": 20, "rc": 10000},
    "mic, 5 kHz RC": {"ac": 20, "rc": 5000, "snr": 35},
    "line + 10 % hum": {"ac": 10, "hum": 0.10},
    "48 kHz resampled": {"ac": 10, "rate": 48000},
}
# How close three points must bring the reading, by circuit and front end:
# the goal, and what Kivo holds today where it falls short of it (a change
# that reads worse than that fails; one that reaches the goal says so).
def goal(circuit, front):
    fast = timer(CIRCUITS[circuit], 0)[1] > 2000
    if fast or "5 kHz" in front:
        return 0.5
    return 0.3 if "hum" in front else 0.2


def held(circuit, front):
    if CIRCUITS[circuit]["as"] == "r2" and front == "sharp codec":
        # A low phase of 5 samples: a sharp filter's ringing from one of its
        # edges still reaches the other where it crosses, by its width (the
        # gentler filter's ringing has died out by then).
        return 0.35
    return goal(circuit, front)


def run_one(job):
    kivo, work, key, celsius, seed, share, freq, front, seconds = job[:9]
    to_freq = job[9] if len(job) > 9 else None
    path = os.path.join(work, "%s-%s.wav" % (key, seed))
    if share is None:
        share, freq = timer(CIRCUITS[key.split("|")[0]], celsius)
    write(path, make_wave(share, freq, seconds, FRONTS[front] if front else {"ac": 10}, seed, to_freq))
    return path


def points_file(path, model, rows_at):
    lines = ["model," + model, "temperature_C,Tlow,Frequency,Share,WaveFrequency"]
    for celsius, rows in rows_at:
        settled = rows[-SETTLED_ROWS:]
        mean = lambda k: sum(float(r[k]) for r in settled) / len(settled)
        lines.append("%g,%.10f,%.3f,%.10f,%.4f" % (celsius, mean("Tlow"), mean("Frequency"), mean("Share"),
                                                    mean("WaveFrequency")))
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def readings(rows):
    settled = rows[-SETTLED_ROWS:]
    got = [float(r["Reading"]) for r in settled if r["Reading"]]
    return got, len(settled)


def main():
    kivo, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    point_temps, read_temps = (0, 40, 80), (4, 13, 22, 31, 47, 56, 65, 74)
    five = (0, 20, 40, 60, 80)
    jobs = []
    for c in CIRCUITS:
        for fr in FRONTS:
            key = c + "|" + fr
            for i, t in enumerate(sorted(set(point_temps + read_temps + five))):
                jobs.append((kivo, work, key, t, i, None, None, fr, 8))
    # Periods of whole samples and beside them, on the first circuit: no lock-in.
    lock = {}
    c0 = CIRCUITS["NTC as R1, 10 k, 47 nF"]
    for i, period in enumerate((36.8, 36.9, 37.0, 37.1, 37.2, 36.0, 38.0)):
        # The temperature whose period that is, by bisection on the circuit.
        lo, hi = 0.0, 80.0
        for _ in range(60):
            mid = (lo + hi) / 2
            lo, hi = (mid, hi) if RATE / timer(c0, mid)[1] > period else (lo, mid)
        lock[period] = lo
        share, freq = timer(c0, lo)
        jobs.append((kivo, work, "lock", lo, 100 + i, share, RATE / period, "line input", 8))
    # A slow ramp through a period of 36 samples: 0.008 samples in 12 s, as a
    # thermistor drifting by a few hundredths of a kelvin a minute passes it
    # (the temperature moves by about a hundredth of a kelvin on the way).
    ramp = lock[36.0]
    jobs.append((kivo, work, "ramp", ramp, 120, timer(c0, ramp)[0], RATE / 35.996, "line input", 12, RATE / 36.004))
    with ProcessPoolExecutor(max_workers=min(8, os.cpu_count() or 2)) as pool:
        paths = list(pool.map(run_one, jobs))
    by = {}
    for job, path in zip(jobs, paths):
        by.setdefault(job[2], {})[job[3]] = path

    def rows_of(settings, path):
        return analyse(kivo, path, settings)

    failures, short = [], []
    print("%-32s %s" % ("three points, worst error in K", " ".join("%-17s" % f for f in FRONTS)))
    results, known_b = {}, {}
    for c in CIRCUITS:
        line = []
        for fr in FRONTS:
            key = c + "|" + fr
            settings = os.path.join(work, "cal.txt")
            points = os.path.join(work, "cal.points.csv")
            if os.path.exists(points):
                os.remove(points)
            measured = {t: rows_of(settings, by[key][t]) for t in sorted(by[key])}
            points_file(points, "ntc-" + CIRCUITS[c]["as"], [(t, measured[t]) for t in point_temps])
            worst, share_read = 0.0, 1.0
            for t in read_temps:
                got, settled = readings(rows_of(settings, by[key][t]))
                share_read = min(share_read, len(got) / settled)
                worst = max([worst] + [abs(g - t) for g in got])
            if worst > goal(c, fr):
                short.append("%s, %s: %.2f K (goal %.1f K)" % (c, fr, worst, goal(c, fr)))
            ok = worst <= held(c, fr) and share_read >= 0.8
            if not ok:
                failures.append("%s, %s: %.2f K, readings in %d %% of settled blocks" % (c, fr, worst,
                                                                                         100 * share_read))
            line.append("%-17s" % ("%.2f%s" % (worst, "" if share_read >= 0.999 else " (%d %%)" % (100 * share_read))))
            # Five points on the curve, on the line input.
            if fr == "line input":
                points_file(points, "curve", [(t, measured[t]) for t in five])
                worst_curve = 0.0
                for t in read_temps:
                    got, _ = readings(rows_of(settings, by[key][t]))
                    worst_curve = max([worst_curve] + [abs(g - t) for g in got])
                results[c] = worst_curve
                if worst_curve > 0.3:
                    short.append("%s, curve from five points: %.2f K (goal 0.3 K)" % (c, worst_curve))
                if worst_curve > held(c, fr) + 0.1:
                    failures.append("%s, curve from five points: %.2f K" % (c, worst_curve))
            # A thermistor of known B: one point, on every front end.
            if "b" in CIRCUITS[c]:
                model = "ntc-b,circuit=%s,B=%g" % (CIRCUITS[c]["as"], CIRCUITS[c]["b"])
                points_file(points, model, [(40, measured[40])])
                worst_b = 0.0
                for t in read_temps:
                    got, _ = readings(rows_of(settings, by[key][t]))
                    worst_b = max([worst_b] + [abs(g - t) for g in got])
                known_b.setdefault(c, []).append(worst_b)
                # As R2 the thermistor's hot end has a low phase of 5 to 8 samples,
                # which never reaches its level: timed against what it does reach
                # it read 0.4-0.5 K off, by the swing its area gives 0.05-0.22 K.
                held_b = 0.3
                if worst_b > 0.3:
                    short.append("%s, %s, ntc-b from one point: %.2f K (goal 0.3 K)" % (c, fr, worst_b))
                if worst_b > held_b:
                    failures.append("%s, %s, ntc-b from one point: %.2f K" % (c, fr, worst_b))
        print("%-32s %s" % (c, " ".join(line)), flush=True)
    print("curve from five points, line input: " + ", ".join("%s %.2f K" % (c, e) for c, e in results.items()))
    for c, errors in known_b.items():
        print("ntc-b from one point at 40 C, %s: %s" % (c, " ".join("%.2f" % e for e in errors)))

    # The lock-in: the first circuit calibrated on its line input, read at periods of whole samples.
    settings = os.path.join(work, "cal.txt")
    points = os.path.join(work, "cal.points.csv")
    key = "NTC as R1, 10 k, 47 nF|line input"
    points_file(points, "ntc-r1", [(t, rows_of(settings, by[key][t])) for t in point_temps])
    said = []
    for period, celsius in lock.items():
        got, _ = readings(rows_of(settings, by["lock"][celsius]))
        error = max(abs(g - celsius) for g in got)
        said.append("%.1f samples %.3f K" % (period, error))
        if error > 0.15:
            short.append("a period of %.1f samples: %.3f K (goal 0.15 K)" % (period, error))
        if error > 0.45:
            failures.append("a period of %.1f samples: %.3f K" % (period, error))
    # The ramp, read from its fourth second on (the running average settled).
    rows = rows_of(settings, by["ramp"][ramp])
    got = [float(r["Reading"]) for r in rows[3 * RATE // 2048:] if r["Reading"]]
    error = max(abs(g - ramp) for g in got)
    said.append("a ramp through 36 samples %.3f K" % error)
    # Passing, its edges stay at one place between samples for seconds, not
    # for good: the cubic read 0.14 K off here, the sinc 0.06 K.
    if error > 0.1:
        failures.append("a ramp through a period of 36 samples: %.3f K (within 0.1 K)" % error)
    print("periods: " + ", ".join(said))
    for f in short:
        print("short of the goal: " + f)
    for f in failures:
        print("FAILED: " + f)
    print("%d passed, %d failed" % (1 if not failures else 0, 1 if failures else 0))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
