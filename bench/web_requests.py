#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""What the web listener serves beside a recording at one sample a second,
and what it costs: kivo --record with --http, first alone, then with
clients asking for /api/state and /metrics as fast as they are answered on
kept-alive connections. CPU is every thread's schedstat nanoseconds. The
samples' times show whether the load moved any of them. Fails, printing no
figure, when a request failed or no sample came.

Usage: web_requests.py KIVO [SECONDS] [CLIENTS]
"""
import glob
import http.client
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

KIVO = os.path.abspath(sys.argv[1])
SECONDS = float(sys.argv[2]) if len(sys.argv) > 2 else 10
CLIENTS = int(sys.argv[3]) if len(sys.argv) > 3 else 4


def cpu_ns(pid):
    total = 0
    for f in glob.glob("/proc/%d/task/*/schedstat" % pid):
        try:
            total += int(open(f).read().split()[0])
        except (OSError, ValueError, IndexError):
            pass
    return total


def rows(log):
    return [l.split(",") for l in open(log).read().splitlines()[1:] if l]


def main():
    work = tempfile.mkdtemp(prefix="kivo-web-bench-")
    log = os.path.join(work, "log.csv")
    err = os.path.join(work, "err")
    kivo = subprocess.Popen([KIVO, "--record", "simulate:21.5", "--every", "0:0:1", "--out", log, "--settings",
                             os.path.join(work, "Kivo.txt"), "--http", "0"], stdout=subprocess.DEVNULL,
                            stderr=open(err, "w"), cwd=work)
    assert kivo.pid > 0
    try:
        end = time.monotonic() + 90
        while time.monotonic() < end and not (os.path.exists(log) and len(rows(log)) >= 2):
            time.sleep(0.2)
        m = re.search(r"http://127\.0\.0\.1:(\d+)/", open(err).read())
        if not m or not os.path.exists(log) or len(rows(log)) < 2:
            sys.exit("FAILED: kivo did not start recording:\n" + open(err).read())
        port = int(m.group(1))

        a0, t0 = cpu_ns(kivo.pid), time.monotonic()
        time.sleep(SECONDS)
        idle = (cpu_ns(kivo.pid) - a0) / ((time.monotonic() - t0) * 1e9)

        served, failed, stop = [0] * CLIENTS, [0], time.monotonic() + SECONDS
        first = len(rows(log))

        def client(i):
            c = http.client.HTTPConnection("127.0.0.1", port, timeout=5)
            paths = ["/api/state", "/metrics"]
            while time.monotonic() < stop:
                try:
                    c.request("GET", paths[served[i] % 2])
                    r = c.getresponse()
                    r.read()
                    if r.status != 200:
                        failed[0] += 1
                    served[i] += 1
                except OSError:
                    failed[0] += 1
                    c = http.client.HTTPConnection("127.0.0.1", port, timeout=5)
        threads = [threading.Thread(target=client, args=(i,)) for i in range(CLIENTS)]
        a0, t0 = cpu_ns(kivo.pid), time.monotonic()
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        span = time.monotonic() - t0
        loaded = (cpu_ns(kivo.pid) - a0) / (span * 1e9)
        if failed[0]:
            sys.exit("FAILED: %d requests failed" % failed[0])
        got = rows(log)
        if len(got) <= first + SECONDS - 2:
            sys.exit("FAILED: samples stopped under the load")
        times = [time.mktime(time.strptime(r[0][:19], "%Y-%m-%dT%H:%M:%S")) + int(r[0][20:23]) / 1000 for r in got]
        late = max(abs((t - times[0]) - round(t - times[0])) for t in times[first:])
        rate = sum(served) / span
        print("web listener beside a 1 s recording, %d clients on kept-alive connections, %.0f s:" % (CLIENTS, span))
        print("  requests served          %8.0f per second (/api/state and /metrics in turn)" % rate)
        print("  kivo's CPU, no requests  %8.2f %% of one core" % (100 * idle))
        print("  kivo's CPU, under load   %8.2f %% of one core (%.1f us a request)" %
              (100 * loaded, 1e6 * (loaded - idle) / rate))
        print("  samples under the load   %8d, at most %.0f ms off their second" % (len(got) - first, 1000 * late))
    finally:
        if kivo.poll() is None:
            os.kill(kivo.pid, signal.SIGTERM)
        kivo.wait(30)
        shutil.rmtree(work, ignore_errors=True)


main()
