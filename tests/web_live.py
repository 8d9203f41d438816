#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Kivo's web listener and database writer against the real programs, each
started here on ports of its own and stopped by its checked process id:
Prometheus scrapes /metrics with the token and its query API gives the
temperature; promtool finds the figures clean; a listener with a token
refuses every path without it; a flood of bad requests delays no sample;
InfluxDB holds every sample, once, after being away for 60 s.

Usage: web_live.py KIVO WORKDIR
"""
import http.client
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time
import urllib.parse
import urllib.request

KIVO, WORK = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
TOKEN = "f3a9c2e1d4b5a6978877665544332211"
children = []


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(predicate, what, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    raise SystemExit("FAILED: no %s within %d s" % (what, seconds))


def start(args, name, **kw):
    out = open(os.path.join(WORK, name + ".out"), "w")
    p = subprocess.Popen(args, stdout=out, stderr=subprocess.STDOUT, **kw)
    assert p.pid > 0
    children.append(p)
    return p


def stop(p, seconds=30):
    if p.poll() is None:
        assert p.pid > 0
        os.kill(p.pid, signal.SIGTERM)
    try:
        p.wait(seconds)
    except subprocess.TimeoutExpired:
        os.kill(p.pid, signal.SIGKILL)
        p.wait()
    return p.returncode


def get(url, token=None, method="GET"):
    req = urllib.request.Request(url, method=method)
    if token:
        req.add_header("Authorization", "Bearer " + token)
    try:
        with urllib.request.urlopen(req, timeout=10) as r:
            return r.status, dict(r.headers), r.read().decode()
    except urllib.error.HTTPError as e:
        return e.code, dict(e.headers), e.read().decode()


def said(name):
    with open(os.path.join(WORK, name + ".out")) as f:
        return f.read()


# ---- InfluxDB 1.x of our own
def start_influx():
    port, rpc = free_port(), free_port()
    conf = os.path.join(WORK, "influxdb.conf")
    with open(conf, "w") as f:
        f.write(f"""reporting-disabled = true
bind-address = "127.0.0.1:{rpc}"
[meta]
  dir = "{WORK}/influx/meta"
[data]
  dir = "{WORK}/influx/data"
  wal-dir = "{WORK}/influx/wal"
  query-log-enabled = false
[monitor]
  store-enabled = false
[http]
  bind-address = "127.0.0.1:{port}"
  log-enabled = false
[continuous_queries]
  enabled = false
""")
    return conf, port


def run_influx(conf, port):
    p = start(["influxd", "-config", conf], "influxd")
    wait_for(lambda: ping(port), "InfluxDB answering", 60)
    return p


def ping(port):
    try:
        return get(f"http://127.0.0.1:{port}/ping")[0] == 204
    except OSError:
        return False


def influx_query(port, q):
    url = f"http://127.0.0.1:{port}/query?" + urllib.parse.urlencode({"db": "kivo", "q": q, "epoch": "ms"})
    status, _, body = get(url, method="POST" if q.startswith("CREATE") else "GET")
    assert status == 200, body
    return json.loads(body)


def log_rows(path):
    with open(path) as f:
        lines = f.read().splitlines()
    return [l.split(",") for l in lines[1:] if l]


def main():
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    token_file = os.path.join(WORK, "token")
    with open(token_file, "w") as f:
        f.write(TOKEN + "\n")
    os.chmod(token_file, 0o600)
    conf, iport = start_influx()
    influxd = run_influx(conf, iport)
    influx_query(iport, "CREATE DATABASE kivo")

    # kivo on every address: only with its token.
    log = os.path.join(WORK, "log.csv")
    kivo = start([KIVO, "--record", "simulate:21.5", "--every", "0:0:1", "--out", log, "--settings",
                  os.path.join(WORK, "Kivo.txt"), "--http", "0.0.0.0:0", "--http-token-file", token_file,
                  "--influx", f"http://127.0.0.1:{iport}/kivo"], "kivo", cwd=WORK)
    line = wait_for(lambda: [l for l in said("kivo").splitlines() if "the page is at" in l], "listening", 30)[0]
    port = int(line.split("http://0.0.0.0:")[1].split("/")[0])
    base = f"http://127.0.0.1:{port}"
    print("kivo:", line)

    # ---- every path refuses without the token
    for path in ["/", "/metrics", "/api/state", "/api/log", "/api/log?since=0", "/nothing"]:
        for token in [None, "wrong" + TOKEN, TOKEN[:-1]]:
            status, headers, _ = get(base + path, token)
            assert status == 401, (path, token, status)
            assert headers.get("WWW-Authenticate", "").startswith("Bearer"), headers
    assert get(base + "/metrics", TOKEN)[0] == 200
    print("token: every path refused without it, served with it")

    wait_for(lambda: len(log_rows(log)) >= 3, "samples", 90)

    # ---- promtool on what /metrics says
    status, _, metrics = get(base + "/metrics", TOKEN)
    assert status == 200
    check = subprocess.run(["promtool", "check", "metrics"], input=metrics, capture_output=True, text=True)
    assert check.returncode == 0 and not check.stdout.strip() and not check.stderr.strip(), check
    print("promtool check metrics: clean")

    # ---- Prometheus scrapes with the token
    pport = free_port()
    pconf = os.path.join(WORK, "prometheus.yml")
    with open(pconf, "w") as f:
        f.write(f"""global:
  scrape_interval: 1s
  scrape_timeout: 1s
scrape_configs:
  - job_name: kivo
    authorization:
      type: Bearer
      credentials_file: {token_file}
    static_configs:
      - targets: ['127.0.0.1:{port}']
""")
    prom = start(["prometheus", "--config.file=" + pconf, "--storage.tsdb.path=" + os.path.join(WORK, "tsdb"),
                  f"--web.listen-address=127.0.0.1:{pport}"], "prometheus")

    def query(q):
        try:
            s, _, body = get(f"http://127.0.0.1:{pport}/api/v1/query?" + urllib.parse.urlencode({"query": q}))
        except OSError:
            return None
        r = json.loads(body) if s == 200 else None
        return r["data"]["result"] if r and r["data"]["result"] else None

    result = wait_for(lambda: query("kivo_temperature_celsius"), "temperature in Prometheus", 90)
    value = float(result[0]["value"][1])
    assert result[0]["metric"]["sensor"] == "1" and abs(value - 21.5) < 0.3, result
    assert float(query('up{job="kivo"}')[0]["value"][1]) == 1
    taken = wait_for(lambda: query("kivo_samples_taken_total"), "samples in Prometheus", 30)
    print("Prometheus: kivo_temperature_celsius =", value, "; samples taken", taken[0]["value"][1])
    stop(prom)

    # ---- a flood of bad requests beside the recording
    flood_from = len(log_rows(log))
    stop_flood = time.monotonic() + 10
    sent = [0]
    bad = [b"GARBAGE\r\n\r\n", b"GET / HTTP/1.1\r\nHost: x\r\n" + b"X-Long: " + b"a" * 200000 + b"\r\n\r\n",
           b"BREW /metrics HTTP/1.1\r\n\r\n", b"GET /../../etc/passwd HTTP/1.1\r\n\r\n",
           b"GET /api/log?since=%ZZ HTTP/1.1\r\nAuthorization: Bearer " + TOKEN.encode() + b"\r\n\r\n",
           b"GET /metrics HTTP/1.1\r\nContent-Length: 99999999\r\n\r\nabc", b"\x00\xff" * 500, b"GET /"]

    def flood():
        i = 0
        while time.monotonic() < stop_flood:
            try:
                with socket.create_connection(("127.0.0.1", port), timeout=2) as s:
                    s.sendall(bad[i % len(bad)])
                    s.settimeout(0.2)
                    try:
                        s.recv(4096)
                    except OSError:
                        pass
            except OSError:
                pass
            i += 1
            sent[0] += 1
    def unknown():  # requests that parse, on one connection: 401s as fast as they come
        while time.monotonic() < stop_flood:
            try:
                c = http.client.HTTPConnection("127.0.0.1", port, timeout=2)
                for _ in range(200):
                    c.request("GET", "/api/log?since=yesterday", headers={"Authorization": "Bearer nope"})
                    c.getresponse().read()
                    sent[0] += 1
                c.close()
            except OSError:
                pass
    threads = [threading.Thread(target=flood) for _ in range(4)] + [threading.Thread(target=unknown) for _ in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    wait_for(lambda: len(log_rows(log)) >= flood_from + 12, "samples after the flood", 30)
    rows = log_rows(log)
    times = [time.mktime(time.strptime(r[0][:19], "%Y-%m-%dT%H:%M:%S")) + int(r[0][20:23]) / 1000 for r in rows]
    late = max(abs((t - times[0]) - round(t - times[0])) for t in times[flood_from:])
    gaps = max(b - a for a, b in zip(times[flood_from - 1:], times[flood_from:]))
    print("flood: %d bad requests in 10 s; samples at most %.0f ms off their second, longest gap %.3f s"
          % (sent[0], late * 1000, gaps))
    assert late < 0.25 and gaps < 1.3, (late, gaps)
    assert get(base + "/api/state", TOKEN)[0] == 200

    # ---- connections that say nothing: bounded, and closed after a while
    def sockets():
        fd, n = "/proc/%d/fd" % kivo.pid, 0
        for f in os.listdir(fd):
            try:
                n += os.readlink(os.path.join(fd, f)).startswith("socket:")
            except FileNotFoundError:  # closed meanwhile
                pass
        return n
    before = sockets()
    idle = [socket.create_connection(("127.0.0.1", port)) for _ in range(300)]
    held = wait_for(lambda: sockets() - before if sockets() - before >= 60 else None, "idle connections taken", 10)
    time.sleep(1)
    held = sockets() - before
    assert held <= 64, held
    assert get(base + "/api/state", TOKEN)[0] == 200
    wait_for(lambda: sockets() <= before, "idle connections closed", 40)
    for s in idle:
        s.close()
    print("idle connections: 300 opened, %d held at most, all closed after 15 s" % held)

    # ---- a body without end is cut off, not buffered
    rss = lambda: int([l for l in open("/proc/%d/status" % kivo.pid) if l.startswith("VmRSS")][0].split()[1])
    before, sent = rss(), 0
    with socket.create_connection(("127.0.0.1", port)) as s:
        s.sendall(b"POST /metrics HTTP/1.1\r\nContent-Length: 500000000\r\n\r\n")
        try:
            while sent < 500000000:
                s.sendall(b"x" * 65536)
                sent += 65536
        except OSError:
            pass
    assert sent < 20000000 and rss() - before < 20000, (sent, rss() - before)
    print("a body of 500 MB: cut off after %d KB sent, memory %+d KB" % (sent // 1024, rss() - before))

    # ---- InfluxDB away for 60 s
    wait_for(lambda: influx_query(iport, "SELECT count(valid) FROM kivo")["results"][0].get("series"),
             "samples in InfluxDB", 30)
    stop(influxd)
    away = time.monotonic()
    wait_for(lambda: "cannot write to InfluxDB" in said("kivo"), "the outage said", 40)
    while time.monotonic() - away < 60:
        assert kivo.poll() is None, said("kivo")
        time.sleep(0.5)
    influxd = run_influx(conf, iport)
    wait_for(lambda: "takes samples again" in said("kivo"), "InfluxDB back said", 60)
    stop(kivo)
    assert kivo.returncode == 0, said("kivo")
    rows = log_rows(log)
    points = influx_query(iport, "SELECT sample, temperature, valid FROM kivo")["results"][0]["series"][0]["values"]
    numbers = sorted(int(p[1]) for p in points)
    expected = sorted(int(r[1]) for r in rows)
    assert numbers == expected, ("InfluxDB has", len(numbers), "the log", len(expected),
                                 sorted(set(expected) - set(numbers))[:10])
    for p, r in zip(sorted(points, key=lambda p: p[1]), sorted(rows, key=lambda r: int(r[1]))):
        if r[2]:
            assert abs(p[2] - float(r[2])) < 0.006 and p[3] == int(r[3]), (p, r)
    print("InfluxDB: all %d samples there, each once, after 60 s away" % len(numbers))
    stop(influxd)
    print(said("kivo"))
    return 0


try:
    code = main()
finally:
    for c in children:
        if c.poll() is None:
            stop(c)
sys.exit(code)
