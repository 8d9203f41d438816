#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""kivo --record on a disk that fills and empties again: a small tmpfs of the
test's own, in a mount namespace of its own, held full for several samples
past the log's last page. Every sample taken must be in the log afterwards,
in order, each once, and the run must say when it held them and when it
wrote them.

Usage: full_disk.py KIVO WORKDIR
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import time

PAGE = 4096


def in_own_mounts():
    """Runs this script again in a mount namespace of its own (as root, or
    mapped to root in a user namespace), so the tmpfs is nobody else's."""
    if os.environ.get("KIVO_FULL_DISK_NS") == "1":
        return None
    env = dict(os.environ, KIVO_FULL_DISK_NS="1")
    unshare = shutil.which("unshare")
    if not unshare:
        print("FAILED: unshare (util-linux) is not installed")
        return 1
    args = [unshare, "-m"] if os.geteuid() == 0 else [unshare, "-r", "-m"]
    return subprocess.run(args + [sys.executable] + sys.argv, env=env).returncode


def wait_for(predicate, what, seconds):
    """Polls for an event, bounded: the run's own sentences or files."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(0.05)
    print("FAILED: no %s within %d s" % (what, seconds))
    return False


def fill(disk):
    """Writes a filler file until the disk has no byte left."""
    path = os.path.join(disk, "filler")
    with open(path, "wb", buffering=0) as f:
        chunk = b"\0" * 4096
        try:
            while True:
                f.write(chunk)
        except OSError:
            pass
        try:
            while True:
                f.write(b"\0")
        except OSError:
            pass
    return path


def main():
    nested = in_own_mounts()
    if nested is not None:
        return nested
    kivo, work = sys.argv[1], os.path.abspath(sys.argv[2])
    disk = os.path.join(work, "disk")
    os.makedirs(disk, exist_ok=True)
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k", "kivo-full-disk", disk], check=True)
    child = None
    try:
        log = os.path.join(disk, "cellar.csv")
        # An earlier log that ends on a page's end: the first new sample needs
        # a page of its own, so a full disk refuses it at once.
        head = "time,sample,temperature_C,valid\n"
        line = "2027-01-01T12:00:00.000+00:00,0,21.5"
        pad = PAGE - len(head) - len(line) - len(",1\n")
        with open(log, "w") as f:
            f.write(head + line + "0" * pad + ",1\n")
        assert os.path.getsize(log) == PAGE
        err_path = os.path.join(work, "full-disk.err")
        err = open(err_path, "w")
        child = subprocess.Popen([kivo, "--record", "simulate:21.5", "--every", "0:0:1", "--out", log],
                                 stdout=subprocess.DEVNULL, stderr=err)
        said = lambda: open(err_path).read()
        if not wait_for(lambda: "calibration" in said() or "Kivo.txt" in said() or child.poll() is not None,
                        "start", 30):
            return 1
        filler = fill(disk)
        if not wait_for(lambda: "held in memory" in said() or child.poll() is not None, "sentence of holding", 90):
            print(said())
            return 1
        if child.poll() is not None:
            print("FAILED: kivo --record ended on the full disk (exit %d):\n%s" % (child.returncode, said()))
            return 1
        # Held full for five samples more than the first.
        held_from = time.monotonic()
        while time.monotonic() - held_from < 5.5:
            if child.poll() is not None:
                print("FAILED: kivo --record ended on the full disk:\n" + said())
                return 1
            time.sleep(0.1)
        if os.path.getsize(log) != PAGE:
            print("FAILED: the log grew on a full disk")
            return 1
        os.remove(filler)
        if not wait_for(lambda: "takes lines again" in said(), "sentence of writing again", 30):
            print(said())
            return 1
        # Two samples more on an empty disk, then the end.
        taken = lambda: open(log).read().count("\n")
        after = taken()
        if not wait_for(lambda: taken() >= after + 2, "sample after the outage", 30):
            return 1
        pid = child.pid
        assert pid > 0
        os.kill(pid, signal.SIGTERM)
        code = child.wait(timeout=10)
        child = None
        text = said()
        lines = open(log).read().splitlines()[1:]
        numbers = [int(l.split(",")[1]) for l in lines]
        times = [l.split(",")[0] for l in lines]
        m = re.search(r"takes lines again: (\d+) samples? held in memory written", text)
        print("exit %d; %d samples logged after the earlier one; %s held during the outage" %
              (code, len(numbers) - 1, m.group(1) if m else "?"))
        failures = []
        if code != 0:
            failures.append("exit code %d" % code)
        if numbers != list(range(len(numbers))):
            failures.append("sample numbers not one after another: %s" % numbers)
        if times[1:] != sorted(times[1:]) or len(set(times)) != len(times):
            failures.append("times out of order or doubled")
        if not m or int(m.group(1)) < 5:
            failures.append("fewer than five samples were held: %s" % text)
        if "lost" in text:
            failures.append("a sample was said lost: %s" % text)
        for f in failures:
            print("FAILED: " + f)
        print("%d passed, %d failed" % (0 if failures else 1, len(failures)))
        return 1 if failures else 0
    finally:
        if child is not None and child.pid > 0:
            os.kill(child.pid, signal.SIGKILL)
            child.wait()
        subprocess.run(["umount", disk])


if __name__ == "__main__":
    sys.exit(main())
