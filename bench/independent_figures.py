#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The five figures of bench/ratios.sh measured again another way, to check
them: each process's CPU from the kernel's own account of it when it ends
(wait4's rusage, in microseconds), as the difference between a short and a
long run so that the start-up drops out; its own sound files (written here,
not by sox) and its own C reader (compiled here). Fails, printing no figure,
when a page or the recorder did not show.

Usage: independent_figures.py KIVO [SECONDS]
"""
import math
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import wave

KIVO = os.path.abspath(sys.argv[1])
LONG = float(sys.argv[2]) if len(sys.argv) > 2 else 30
SHORT = 8
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WORK = tempfile.mkdtemp(prefix="kivo-figures-")
ENV = dict(os.environ, XDG_RUNTIME_DIR=os.path.join(WORK, "run"), XDG_CONFIG_HOME=os.path.join(WORK, "config"),
           XDG_DATA_HOME=os.path.join(WORK, "data"))
os.makedirs(ENV["XDG_RUNTIME_DIR"], mode=0o700)
helpers = []


def cpu_of(args, seconds, prepare=None):
    """CPU seconds a process spent, from its rusage once ended after `seconds`."""
    # A recorder killed while sampling leaves its journal, which the next start would offer back.
    shutil.rmtree(os.path.join(ENV["XDG_DATA_HOME"], "kivo"), ignore_errors=True)
    p = subprocess.Popen(args, env=ENV, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=WORK)
    assert p.pid > 0
    if prepare:
        time.sleep(4)
        prepare(p.pid)
    time.sleep(seconds)
    os.kill(p.pid, signal.SIGTERM)
    _, _, usage = os.wait4(p.pid, 0)
    return usage.ru_utime + usage.ru_stime


def steady(args, prepare=None):
    """CPU per second of running, start-up and preparation left out."""
    return (cpu_of(args, LONG, prepare) - cpu_of(args, SHORT, prepare)) / (LONG - SHORT)


def picture(wid):
    return subprocess.run(["import", "-window", wid, "rgb:-"], env=ENV, capture_output=True).stdout


def windows(pid):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], env=ENV, capture_output=True,
                         text=True).stdout.split()
    return out


def press(pid, keys, wid=None):
    end = time.monotonic() + 10
    while not windows(pid) and time.monotonic() < end:
        time.sleep(0.1)
    wid = wid or windows(pid)[0]
    before = picture(wid)
    subprocess.run(["xdotool", "windowfocus", "--sync", wid, "key", keys], env=ENV, check=True)
    time.sleep(1.5)
    return wid, before != picture(wid)


def white_share(wid):
    """The share of the window's pixels that are pure white: half of it on the
    Signal page (its plot), hardly any on the Temperature page."""
    png = subprocess.run(["import", "-window", wid, "png:-"], env=ENV, capture_output=True).stdout
    out = subprocess.run(["convert", "-", "-fill", "black", "+opaque", "white", "-format", "%[fx:mean]", "info:"],
                         input=png, env=ENV, capture_output=True, text=False).stdout
    return float(out or 0)


def signal_page(pid):
    # The window's picture changes anyway, with its figures: the plot's white tells the page.
    wid = press(pid, "alt+g")[0]
    end = time.monotonic() + 5
    while white_share(wid) <= 0.2 and time.monotonic() < end:
        time.sleep(0.1)
    if white_share(wid) <= 0.2:
        sys.exit("FAILED: the Signal page did not show")


def recorder_shown(pid):
    press(pid, "alt+e")
    end = time.monotonic() + 10
    while len(windows(pid)) < 2 and time.monotonic() < end:
        time.sleep(0.1)
    if len(windows(pid)) < 2:
        sys.exit("FAILED: the recorder did not open")


def journal_lines():
    folder = os.path.join(ENV["XDG_DATA_HOME"], "kivo")
    names = [n for n in os.listdir(folder) if n.endswith(".journal")] if os.path.isdir(folder) else []
    return sum(len(open(os.path.join(folder, n), "rb").read().splitlines()) for n in names)


def recorder_sampling(pid):
    recorder_shown(pid)
    # --all: xdotool joins its conditions by "or" unless told, which names the main window first.
    rec = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(pid), "--name", "^Recorder$"],
                         env=ENV, capture_output=True, text=True).stdout.split()
    if not rec:
        sys.exit("FAILED: no window of the recorder")
    press(pid, "alt+s", rec[0])
    # Samples taken: the journal holds them, a line each after its heading
    # (the recorder's picture changes anyway, with its clock).
    end = time.monotonic() + 5
    while journal_lines() < 3 and time.monotonic() < end:
        time.sleep(0.1)
    if journal_lines() < 3:
        sys.exit("FAILED: the recorder did not sample")


def square(path, seconds, width):
    """A 1 kHz square, 30 % high, written sample by sample."""
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(width)
        w.setframerate(44100)
        period = [(0.7 if (i * 1000 / 44100) % 1 < 0.3 else -0.7) for i in range(441)]
        if width == 1:
            block = bytes(int(128 + 100 * v) for v in period)
        else:
            block = b"".join(struct.pack("<h", int(23000 * v)) for v in period)
        for _ in range(int(seconds * 100)):
            w.writeframes(block)


def rusage_of(args):
    p = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, _, usage = os.wait4(p.pid, 0)
    return usage.ru_utime + usage.ru_stime


def least(args, runs=5):
    return min(rusage_of(args) for _ in range(runs))


def main():
    env = subprocess.run([os.path.join(ROOT, "scripts/pulse-server"), "start"], env=ENV, capture_output=True,
                         text=True, check=True).stdout
    for part in env.split()[1:]:
        k, v = part.split("=", 1)
        ENV[k] = v
    tone = os.path.join(WORK, "tone.wav")
    square(tone, 60, 2)
    player = subprocess.Popen(["sh", "-c", "while :; do paplay -d kivo_sink '%s' || sleep 1; done" % tone], env=ENV,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    helpers.append(player)
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    helpers.append(xvfb)
    ENV["DISPLAY"] = ":" + xvfb.stdout.readline().decode().strip()

    parec = ["parec", "--latency-msec=20", "--format=u8", "--rate=44100", "--channels=1", "-d", "@DEFAULT_SOURCE@"]
    live = steady([KIVO, "--input", "default", "--start"])
    peer = steady(parec)
    temperature = steady([KIVO, "--input", "simulate:23.4", "--start"])
    signal_shown = steady([KIVO, "--input", "simulate:23.4", "--start"], signal_page)
    shown = steady([KIVO, "--input", "simulate:23.4", "--start"], recorder_shown)
    sampling = steady([KIVO, "--input", "simulate:23.4", "--start"], recorder_sampling)

    hour8, hour16 = os.path.join(WORK, "h8.wav"), os.path.join(WORK, "h16.wav")
    square(hour8, 3600, 1)
    square(hour16, 3600, 2)
    reader = os.path.join(WORK, "reader")
    with open(reader + ".c", "w") as f:
        f.write("#include <stdio.h>\nstatic unsigned char b[1<<20];\nint main(int c,char**v){FILE*f=fopen(v[1],"
                "\"rb\");unsigned long long s=0;size_t n;if(!f)return 2;while((n=fread(b,1,sizeof b,f))>0)"
                "for(size_t i=0;i<n;++i)s+=b[i];printf(\"%llu\\n\",s);return 0;}\n")
    subprocess.run(["cc", "-O2", "-o", reader, reader + ".c"], check=True)
    a8 = least([KIVO, "--analyse", hour8])
    a16 = least([KIVO, "--analyse", hour16])
    r8 = least([reader, hour8])

    print("Measured by rusage over %.0f s of steady running (a %.0f s run less a %d s one):" % (LONG - SHORT, LONG,
                                                                                              SHORT))
    rows = [("window on its Temperature page / parec at 20 ms", live / peer, 0.8),
            ("the Signal page shown / the Temperature page", signal_shown / temperature, 1.25),
            ("the recorder sampling at 1 s / the recorder shown, stopped", sampling / shown, 1.15),
            ("--analyse, an hour of 16-bit / of 8-bit", a16 / a8, 1.3),
            ("--analyse, an hour of 8-bit / a C reader of 1 MB blocks", a8 / r8, 1.2)]
    for name, value, goal in rows:
        print("  %-58s %5.2f   goal <= %-5s %s" % (name, value, goal, "met" if value <= goal else "short"))
    print("  (window live %.3f %%, parec %.3f %%, simulated %.3f %%, Signal page %.3f %%, recorder %.3f / %.3f %%;"
          " --analyse %.3f / %.3f s, reader %.3f s)" % (100 * live, 100 * peer, 100 * temperature, 100 * signal_shown,
                                                       100 * shown, 100 * sampling, a8, a16, r8))


try:
    main()
finally:
    for h in helpers:
        if h.poll() is None:
            os.killpg(h.pid, signal.SIGTERM) if h.args[0] == "sh" else h.terminate()
            h.wait()
    subprocess.run([os.path.join(ROOT, "scripts/pulse-server"), "stop"], env=ENV, capture_output=True)
    shutil.rmtree(WORK, ignore_errors=True)
