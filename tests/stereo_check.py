#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""An independent check of two sensors on one stereo input: stereo files made
here (two waves, one silent channel, one clipped channel), analysed as two
sensors and as each channel alone, checked against the waves as they were
made; then recorded as two sensors, each with its own calibration, and the
log turned into a spreadsheet.

Usage: stereo_check.py KIVO WORKDIR
"""
import csv
import io
import math
import os
import random
import shutil
import struct
import subprocess
import sys
import wave

import openpyxl

RATE = 44100
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def square(frequency, share, amplitude, seed):
    """A rectangular wave of the given share high, band-limited a little as a
    line input has it, with noise: a sample at a time, as 16-bit."""
    rng = random.Random(seed)
    phase, level = 0.0, 0.0

    def sample(_):
        nonlocal phase, level
        phase = (phase + frequency / RATE) % 1.0
        target = amplitude if phase < share else -amplitude
        level += (target - level) * 0.6  # a first-order edge of about a sample
        return max(-32768, min(32767, int(round(level + rng.gauss(0, 60)))))
    return sample


def write(path, left, right, seconds):
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(RATE)
        frames = bytearray()
        for i in range(int(seconds * RATE)):
            frames += struct.pack("<hh", left(i), right(i))
        w.writeframes(bytes(frames))


def kivo(*args, cwd):
    return subprocess.run([KIVO, *args], cwd=cwd, capture_output=True, text=True, timeout=300)


def rows(text):
    return list(csv.DictReader(io.StringIO(text)))


def settled(table):
    """The last second's rows: the averages have long settled there."""
    return table[-22:]


CASES = {
    # name: (left, right, what the right channel is)
    "two waves": (square(997, 1 / 3, 12000, 1), square(1361, 0.55, 9000, 2), "wave"),
    "a silent channel": (square(997, 1 / 3, 12000, 3), lambda i: 0, "silent"),
    "a clipped channel": (square(997, 1 / 3, 12000, 4), square(1203, 0.42, 60000, 5), "wave"),
}
TRUTH = {"two waves": (1361, 0.55), "a clipped channel": (1203, 0.42)}


def main():
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    for name, (left, right, kind) in CASES.items():
        path = os.path.join(WORK, name.replace(" ", "_") + ".wav")
        write(path, left, right, 8)
        both = kivo("--analyse", path, "--sensors", "2", cwd=WORK)
        alone = [kivo("--analyse", path, "--channel", side, cwd=WORK) for side in ("left", "right")]
        check(both.returncode == 0 and all(a.returncode == 0 for a in alone), name + ": analysed")
        table = rows(both.stdout)
        per = [[r for r in table if r["sensor"] == s] for s in ("1", "2")]
        for s in (0, 1):
            mine = [{k: v for k, v in r.items() if k != "sensor"} for r in per[s]]
            check(mine == rows(alone[s].stdout), "%s: sensor %d's rows are its channel's alone (%d)" %
                  (name, s + 1, len(mine)))
        blocks = [r["block"] for r in per[0]]
        check(blocks == [r["block"] for r in per[1]] and blocks == [str(i) for i in range(len(blocks))],
              name + ": both sensors' rows of each block, in order")
        # The left wave as it was made: 997 Hz, a third high.
        last = settled(per[0])
        f = sum(float(r["WaveFrequency"]) for r in last) / len(last)
        share = sum(float(r["Share"]) for r in last) / len(last)
        check(abs(f - 997) < 1 and abs(share - 1 / 3) < 0.01,
              "%s: sensor 1 reads its wave: %.2f Hz, share %.4f" % (name, f, share))
        if kind == "silent":
            check(all(r["Valid"] == "0" and r["Reading"] == "" for r in per[1]),
                  name + ": the silent sensor is never valid, never read")
        else:
            want_f, want_share = TRUTH[name]
            last = settled(per[1])
            f = sum(float(r["WaveFrequency"]) for r in last) / len(last)
            share = sum(float(r["Share"]) for r in last) / len(last)
            check(abs(f - want_f) < 1.5 and abs(share - want_share) < 0.01,
                  "%s: sensor 2 reads its wave: %.2f Hz (%d), share %.4f (%.2f)" % (name, f, want_f, share, want_share))

    # Recorded as two sensors, each with its own calibration: the second's
    # file alone moves the second's reading.
    fast = "26\r\n3332\r\n0\r\n2360\r\n4\r\n0\r\nEOF\r\n"
    shifted = "36\r\n3332\r\n10\r\n2360\r\n4\r\n0\r\nEOF\r\n"  # ten degrees more than the first's
    with open(os.path.join(WORK, "Kivo.txt"), "w") as f:
        f.write(fast)
    with open(os.path.join(WORK, "Kivo.sensor2.txt"), "w") as f:
        f.write(shifted)
    same = os.path.join(WORK, "same.wav")
    write(same, square(997, 1 / 3, 12000, 9), square(997, 1 / 3, 12000, 9), 6)
    r = kivo("--record", same, "--sensors", "2", "--every", "0:0:1", "--for", "0:0:4", "--out", "pair.csv", cwd=WORK)
    with open(os.path.join(WORK, "pair.csv")) as f:
        lines = f.read().splitlines()
    check(r.returncode == 0 and lines[0] == "time,sample,temperature_C,valid,temperature_2_C,valid_2",
          "recorded as two sensors: " + (lines[0] if lines else r.stderr.strip()))
    samples = [line.split(",") for line in lines[1:]]
    check(len(samples) >= 4 and all(s[3] == "1" and s[5] == "1" for s in samples), "every sample valid for both")
    check(all(abs(float(s[4]) - float(s[2]) - 10) < 0.05 for s in samples),
          "the same wave on both reads ten degrees apart, by the second's own calibration: %s" %
          [(s[2], s[4]) for s in samples])
    sheet = kivo("--spreadsheet", "pair.csv", "pair.xlsx", cwd=WORK)
    book = openpyxl.load_workbook(os.path.join(WORK, "pair.xlsx"))
    header = [c.value for c in book["Log"][1]]
    check(sheet.returncode == 0 and header[5:] == ["temperature 2 (°C)", "valid 2 (1 yes, 0 no)"],
          "the spreadsheet has the second's columns: %s" % header)
    # One sensor's analysis is what it was: no sensor column, the mono file's rows.
    mono = os.path.join(WORK, "mono.wav")
    with wave.open(mono, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        left = square(997, 1 / 3, 12000, 1)
        w.writeframes(b"".join(struct.pack("<h", left(i)) for i in range(RATE * 2)))
    one = kivo("--analyse", mono, cwd=WORK)
    check(one.stdout.splitlines()[0].endswith(",WaveFrequency"), "one sensor: the columns as they were")
    print("%d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    KIVO, WORK = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    sys.exit(main())
