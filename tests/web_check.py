#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""An independent check of what Kivo serves on the web: Prometheus' text
format read by a parser of our own from the format's rules, the figures
against /api/state, /api/log against the log file on the disk and its since=
forms, and the page in headless Chromium that may reach no other server:
both sensors' readings shown, the history drawn, light and dark.

Usage: web_check.py KIVO WORKDIR
"""
import datetime
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time
import urllib.parse
import urllib.request

KIVO, WORK = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
NAME = re.compile(r"[a-zA-Z_:][a-zA-Z0-9_:]*$")
LABEL = re.compile(r'\s*([a-zA-Z_][a-zA-Z0-9_]*)="((?:[^"\\\n]|\\["\\n])*)"\s*(,|$)')


def fail(why):
    raise SystemExit("FAILED: " + why)


def parse_exposition(text):
    """Prometheus' text format 0.0.4: families with one TYPE each, before their
    samples; names and labels by the format's grammar; values as floats; no
    series twice. Gives {(name, frozenset(labels)): value} and the types."""
    types, helps, series, seen_samples = {}, {}, {}, set()
    if not text.endswith("\n"):
        fail("the exposition does not end with a line end")
    for line in text.split("\n")[:-1]:
        if line.startswith("# HELP ") or line.startswith("# TYPE "):
            _, kind, name, rest = (line.split(" ", 3) + [""])[:4]
            if not NAME.match(name):
                fail("bad metric name " + name)
            table = types if kind == "TYPE" else helps
            if name in table:
                fail(kind + " twice for " + name)
            if name in seen_samples:
                fail(kind + " after the samples of " + name)
            if kind == "TYPE" and rest not in ("counter", "gauge", "histogram", "summary", "untyped"):
                fail("bad type " + rest)
            table[name] = rest
            continue
        if line.startswith("#") or not line.strip():
            continue
        m = re.match(r"([a-zA-Z_:][a-zA-Z0-9_:]*)(\{[^}]*\})?\s+(\S+)(\s+-?\d+)?$", line)
        if not m:
            fail("not a sample line: " + line)
        name, labels_text, value = m.group(1), m.group(2), m.group(3)
        labels = {}
        if labels_text:
            body = labels_text[1:-1]
            pos = 0
            while pos < len(body):
                lm = LABEL.match(body, pos)
                if not lm:
                    fail("bad labels in " + line)
                labels[lm.group(1)] = lm.group(2)
                pos = lm.end()
        family = name
        if family not in types:
            fail("sample before its TYPE: " + line)
        if types[family] == "counter" and not family.endswith("_total"):
            fail("a counter not named _total: " + family)
        try:
            v = float(value)
        except ValueError:
            fail("bad value in " + line)
        key = (name, frozenset(labels.items()))
        if key in series:
            fail("series twice: " + line)
        series[key] = v
        seen_samples.add(family)
    return series, types


def get(url):
    with urllib.request.urlopen(url, timeout=10) as r:
        return r.status, dict(r.headers), r.read().decode()


def wait_for(predicate, what, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        v = predicate()
        if v:
            return v
        time.sleep(0.1)
    fail("no %s within %d s" % (what, seconds))


def chromium(url, *extra):
    # Every name but loopback resolves nowhere: the page must need no other server.
    base = ["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
            "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1", "--window-size=412,860",
            "--virtual-time-budget=6000", "--user-data-dir=" + os.path.join(WORK, "chromium")]
    r = subprocess.run(base + list(extra) + [url], capture_output=True, text=True, timeout=120)
    if r.returncode != 0:
        fail("chromium: " + r.stderr[-2000:])
    return r.stdout


def pixel(png, x, y):
    out = subprocess.run(["convert", png, "-crop", "1x1+%d+%d" % (x, y), "-format", "%[fx:int(255*r)] "
                          "%[fx:int(255*g)] %[fx:int(255*b)]", "info:"], capture_output=True, text=True, check=True)
    return [int(v) for v in out.stdout.split()]


def main():
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    log = os.path.join(WORK, "log.csv")
    err = open(os.path.join(WORK, "kivo.err"), "w")
    kivo = subprocess.Popen([KIVO, "--record", "simulate:21.5,30.25", "--every", "0:0:1", "--out", log,
                             "--settings", os.path.join(WORK, "Kivo.txt"), "--http", "0"],
                            stdout=subprocess.DEVNULL, stderr=err, cwd=WORK)
    assert kivo.pid > 0
    try:
        said = lambda: open(os.path.join(WORK, "kivo.err")).read()
        line = wait_for(lambda: re.search(r"the page is at (http://127\.0\.0\.1:\d+/)", said()), "listener", 30)
        base = line.group(1)
        wait_for(lambda: os.path.exists(log) and open(log).read().count("\n") >= 9, "eight samples", 90)

        # ---- the figures, by the format's rules, against the state
        status, headers, text = get(base + "metrics")
        if not headers.get("Content-Type", "").startswith("text/plain; version=0.0.4"):
            fail("metrics type " + headers.get("Content-Type", ""))
        series, types = parse_exposition(text)
        state = json.loads(get(base + "api/state")[2])
        temp = {dict(k[1])["sensor"]: v for k, v in series.items() if k[0] == "kivo_temperature_celsius"}
        if set(temp) != {"1", "2"} or not state["valid"] or not state["valid_2"]:
            fail("two valid temperatures expected: %s %s" % (temp, state))
        if abs(temp["1"] - state["temperature"]) > 0.05 or abs(temp["2"] - state["temperature_2"]) > 0.05:
            fail("metrics %s against state %s" % (temp, state))
        if abs(temp["1"] - 21.5) > 0.3 or abs(temp["2"] - 30.25) > 0.3:
            fail("temperatures %s" % temp)
        for name in ("kivo_samples_taken_total", "kivo_alarms_total", "kivo_input_lost_total", "kivo_build_info"):
            if not any(k[0] == name for k in series):
                fail("no " + name)
        if types["kivo_samples_taken_total"] != "counter" or types["kivo_temperature_celsius"] != "gauge":
            fail("types %s" % types)
        print("metrics: %d series, temperatures %s, state %.2f / %.2f" % (len(series), temp, state["temperature"],
                                                                         state["temperature_2"]))

        # ---- /api/log against the file, and its since= forms
        served = get(base + "api/log")[2].splitlines()
        on_disk = open(log).read().splitlines()
        n = min(len(served), len(on_disk))
        if served[0] != "time,sample,temperature_C,valid,temperature_2_C,valid_2" or served[:n] != on_disk[:n]:
            fail("served log differs from the file:\n%s\n%s" % (served[:3], on_disk[:3]))
        t4 = on_disk[4].split(",")[0]
        unix = datetime.datetime.fromisoformat(t4).timestamp()
        for form in (urllib.parse.quote(t4, safe=""), t4, "%.3f" % unix):
            part = get(base + "api/log?since=" + form)[2].splitlines()
            if part[0] != served[0] or part[1:4] != on_disk[4:7]:
                fail("since=%s gave %s" % (form, part[:3]))
        print("log: %d lines as on the disk; since= by the log's time, unescaped and as Unix seconds" % n)

        # ---- the page, light and dark, reaching nothing but Kivo
        dom = chromium(base, "--dump-dom")
        v1 = re.search(r'id="value1">([^<]*)<', dom)
        v2 = re.search(r'id="value2">([^<]*)<', dom)
        if not v1 or not v2 or "°C" not in v1.group(1) or "°C" not in v2.group(1):
            fail("the readings are not shown: %s %s" % (v1, v2))
        if abs(float(v1.group(1).split()[0]) - 21.5) > 0.3 or abs(float(v2.group(1).split()[0]) - 30.25) > 0.3:
            fail("shown readings %s %s" % (v1.group(1), v2.group(1)))
        if 'id="live1" class="live">live<' not in dom or "<canvas" not in dom:
            fail("not live, or no chart drawn")
        if not re.search(r'id="status">\d+ samples since the start', dom):
            fail("no history told: " + re.search(r'id="status">[^<]*', dom).group(0))
        light, dark = os.path.join(WORK, "page-light.png"), os.path.join(WORK, "page-dark.png")
        chromium(base, "--screenshot=" + light)
        chromium(base, "--force-dark-mode", "--blink-settings=preferredColorScheme=0", "--screenshot=" + dark)
        if sum(pixel(light, 3, 3)) < 600 or sum(pixel(dark, 3, 3)) > 150:
            fail("light %s, dark %s" % (pixel(light, 3, 3), pixel(dark, 3, 3)))
        print("page: readings %s and %s shown, history drawn; screenshots %s, %s" % (v1.group(1), v2.group(1),
                                                                                 light, dark))
    finally:
        if kivo.poll() is None:
            os.kill(kivo.pid, signal.SIGTERM)
        kivo.wait(30)
    if kivo.returncode != 0:
        fail("kivo ended with %d:\n%s" % (kivo.returncode, said()))
    return 0


sys.exit(main())
