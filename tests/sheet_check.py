#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The log with times as a spreadsheet, checked with the tools users open it
with: a log written here by hand in the documented form, kivo --spreadsheet,
then openpyxl for the cells' types and formats, and LibreOffice headless in
an English and a German locale, which must find dates and numbers. Refusals
leave no file behind.

Usage: sheet_check.py KIVO WORKDIR
"""
import csv
import datetime
import hashlib
import os
import shutil
import signal
import subprocess
import sys
import time
import zipfile

import openpyxl

KIVO, WORK = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def kivo(*args):
    return subprocess.run([KIVO, *args], cwd=WORK, capture_output=True, text=True, timeout=120)


# Across the change to summer time, a sample that was not valid, one before the first reading.
LOG = """time,sample,temperature_C,valid
2027-03-28T01:59:58.250+01:00,0,,0
2027-03-28T01:59:59.250+01:00,1,21.50,1
2027-03-28T03:00:00.250+02:00,2,-3.25,1
2027-03-28T03:00:01.251+02:00,3,-3.25,0
2027-03-28T03:00:02.250+02:00,4,22.75,1
"""


def main():
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    with open(os.path.join(WORK, "log.csv"), "w") as f:
        f.write(LOG)
    r = kivo("--spreadsheet", "log.csv", "log.xlsx")
    check(r.returncode == 0 and "5 samples written to log.xlsx" in r.stderr, "converted: " + r.stderr.strip())

    wb = openpyxl.load_workbook(os.path.join(WORK, "log.xlsx"))
    check(wb.sheetnames == ["Log", "Chart"], "sheets: %s" % wb.sheetnames)
    ws = wb["Log"]
    check(ws.freeze_panes == "A2", "the header row is frozen")
    header = [c.value for c in ws[1]]
    check(header == ["time (local)", "UTC offset", "sample", "temperature (°C)", "valid (1 yes, 0 no)"],
          "the header with its units: %s" % header)
    rows = list(ws.iter_rows(min_row=2, values_only=False))
    check(len(rows) == 5, "five rows")
    times = [row[0].value for row in rows]
    check(all(row[0].is_date for row in rows), "every time is a date-time cell")
    check(times[1] == datetime.datetime(2027, 3, 28, 1, 59, 59, 250000) and
          times[2] == datetime.datetime(2027, 3, 28, 3, 0, 0, 250000),
          "local times, as the log has them: %s, %s" % (times[1], times[2]))
    check([row[1].value for row in rows] == ["+01:00", "+01:00", "+02:00", "+02:00", "+02:00"], "the UTC offsets")
    check([row[2].value for row in rows] == [0, 1, 2, 3, 4], "the sample numbers are numbers")
    temps = [row[3].value for row in rows]
    check(temps == [None, 21.5, -3.25, -3.25, 22.75] and all(row[3].data_type == "n" for row in rows[1:]),
          "the temperatures are numbers: %s" % temps)
    check([row[4].value for row in rows] == [0, 1, 1, 0, 1], "valid, 1 or 0")
    stale, fresh = rows[3][3], rows[2][3]
    check(stale.font.i and not fresh.font.i and stale.fill.fgColor.rgb != fresh.fill.fgColor.rgb,
          "the sample that was not valid is marked by its format")
    check(len(wb.chartsheets) == 1 and len(wb.chartsheets[0]._charts) == 1, "a chart on a sheet of its own")

    # Two sensors: the second's columns after the first's, a series each in the chart.
    with open(os.path.join(WORK, "pair.csv"), "w") as f:
        f.write("time,sample,temperature_C,valid,temperature_2_C,valid_2\n"
                "2027-03-28T01:59:58.250+01:00,0,21.50,1,,0\n"
                "2027-03-28T01:59:59.250+01:00,1,21.50,1,30.25,1\n"
                "2027-03-28T02:00:00.250+01:00,2,21.75,1,30.25,0\n")
    r = kivo("--spreadsheet", "pair.csv", "pair.xlsx")
    pair = openpyxl.load_workbook(os.path.join(WORK, "pair.xlsx"))
    cells = [[c.value for c in row] for row in pair["Log"].iter_rows()]
    check(r.returncode == 0 and cells[0][3:] == ["temperature 1 (°C)", "valid (1 yes, 0 no)", "temperature 2 (°C)",
                                                 "valid 2 (1 yes, 0 no)"], "two sensors' columns: %s" % cells[0])
    check([row[3:] for row in cells[1:]] == [[21.5, 1, None, 0], [21.5, 1, 30.25, 1], [21.75, 1, 30.25, 0]],
          "both sensors' readings: %s" % cells[1:])
    check(pair["Log"].cell(4, 6).font.i and not pair["Log"].cell(3, 6).font.i, "the second's old reading is marked")
    chart_xml = zipfile.ZipFile(os.path.join(WORK, "pair.xlsx")).read("xl/charts/chart1.xml")
    check(chart_xml.count(b"<c:ser>") == 2 and b"sensor 2" in chart_xml and b"<c:legend>" in chart_xml,
          "a series for each sensor, with a legend")

    # LibreOffice, as an English and a German user has it.
    for lang, point in (("en_US", "."), ("de_DE", ",")):
        out = os.path.join(WORK, "lo-" + lang)
        env = dict(os.environ, LC_ALL=lang + ".UTF-8", LANG=lang + ".UTF-8", LANGUAGE=lang)
        profile = "file://" + os.path.join(WORK, "profile-" + lang)
        for target in ("xlsx:Calc MS Excel 2007 XML", "csv:Text - txt - csv (StarCalc):44,34,76"):
            subprocess.run(["soffice", "--headless", "-env:UserInstallation=" + profile, "--convert-to", target,
                            "--outdir", out, os.path.join(WORK, "log.xlsx")],
                           env=env, capture_output=True, timeout=180)
        again = openpyxl.load_workbook(os.path.join(out, "log.xlsx"))["Log"]
        check(again.cell(3, 1).is_date and again.cell(3, 4).data_type == "n" and again.cell(3, 4).value == 21.5,
              lang + ": LibreOffice keeps the dates and the numbers")
        with open(os.path.join(out, "log.csv"), encoding="utf-8") as f:
            shown = list(csv.reader(f))
        check(shown[2][3] == "21" + point + "50" and shown[3][0].startswith("2027-03-28 03:00:00"),
              lang + ": shown as %s and %s" % (shown[2][3], shown[3][0]))

    # Refusals: a sentence, exit 2, and no file, whole or half.
    with open(os.path.join(WORK, "other.csv"), "w") as f:
        f.write("name,age\nbob,3\n")
    with open(os.path.join(WORK, "junk.csv"), "w") as f:
        f.write("time,sample,temperature_C,valid\nnot\x01 a sample\n")
    for args, says in ((("other.csv", "a.xlsx"), "is not a log of kivo --record"),
                       (("junk.csv", "b.xlsx"), "no line of 'junk.csv' reads as a sample (line 2 reads 'not\\x01 a"),
                       (("missing.csv", "c.xlsx"), "cannot read 'missing.csv'"),
                       (("log.csv", "no/such/folder/d.xlsx"), "cannot write"),
                       (("log.csv", "e.ods"), "'e.ods' does not end in .xlsx")):
        r = kivo("--spreadsheet", *args)
        left = [n for n in os.listdir(WORK) if n.startswith(os.path.basename(args[1]))]
        check(r.returncode == 2 and says in r.stderr and not left, "%s: %s" % (args[0], r.stderr.strip()))

    # The log itself, by any name, and a file that is someone's work: refused, and not a byte changes.
    digest = lambda name: hashlib.sha256(open(os.path.join(WORK, name), "rb").read()).hexdigest()
    shutil.copy(os.path.join(WORK, "log.csv"), os.path.join(WORK, "log-copy.xlsx"))
    os.link(os.path.join(WORK, "log-copy.xlsx"), os.path.join(WORK, "linked.xlsx"))
    os.symlink("log-copy.xlsx", os.path.join(WORK, "pointed.xlsx"))
    with open(os.path.join(WORK, "notes.xlsx"), "w") as f:
        f.write("my notes\n")
    before = {n: digest(n) for n in ("log.csv", "log-copy.xlsx", "notes.xlsx")}
    for args, says in ((("log.csv", "log.csv"), "does not end in .xlsx"),
                       (("log-copy.xlsx", "log-copy.xlsx"), "is the log 'log-copy.xlsx' itself"),
                       (("log-copy.xlsx", "linked.xlsx"), "is the log 'log-copy.xlsx' itself"),
                       (("log-copy.xlsx", "pointed.xlsx"), "is the log 'log-copy.xlsx' itself"),
                       (("log.csv", "notes.xlsx"), "is there and is not a spreadsheet")):
        r = kivo("--spreadsheet", *args)
        same = all(digest(n) == d for n, d in before.items())
        check(r.returncode == 2 and says in r.stderr and same, "%s %s: %s" % (args[0], args[1], r.stderr.strip()))
    r = kivo("--spreadsheet", "log.csv", "log.xlsx")
    check(r.returncode == 0, "a spreadsheet written before is written again: " + r.stderr.strip())

    # A log --record went on writing after damage: a cut line, a power cut's
    # zeros, a time no clock shows, a temperature that is no number.
    damaged = LOG.replace("2027-03-28T03:00:00.250+02:00,2,-3.25,1\n",
                          "2027-03-28T03:00:0\n\0\0\0\0\n2027-02-30T03:00:00.250+02:00,9,1.00,1\n"
                          "2027-03-28T03:00:00.250+99:99,9,1.00,1\n2027-03-28T03:00:00.250+02:00,2,nan,1\n")
    damaged = damaged.replace(",4,22.75,1", ",4,inf,1")
    with open(os.path.join(WORK, "damaged.csv"), "w") as f:
        f.write(damaged)
    r = kivo("--spreadsheet", "damaged.csv", "damaged.xlsx")
    check(r.returncode == 0 and "5 samples written to damaged.xlsx; 3 lines of damaged.csv are not a sample and "
          "were skipped, the first line 4: '2027-03-28T03:00:0'" in r.stderr, "damaged: " + r.stderr.strip())
    rows = list(openpyxl.load_workbook(os.path.join(WORK, "damaged.xlsx"))["Log"].iter_rows(min_row=2))
    check([row[2].value for row in rows] == [0, 1, 2, 3, 4], "the samples of the damaged log")
    check(rows[2][3].value is None and rows[2][4].value == 0 and rows[4][3].value is None and rows[4][4].value == 0
          and rows[2][3].font.i, "nan and inf: empty cells marked not valid")
    sheet_xml = zipfile.ZipFile(os.path.join(WORK, "damaged.xlsx")).read("xl/worksheets/sheet1.xml").lower()
    check(b"<v>nan" not in sheet_xml and b"<v>inf" not in sheet_xml, "no nan or inf number cells")
    r = kivo("--spreadsheet", "log.csv")
    check(r.returncode == 2 and "needs the spreadsheet to write" in r.stderr, "no output named")
    check("[ERROR]" not in "".join(kivo("--spreadsheet", "log.csv", "no/such/folder/d.xlsx").stderr),
          "the library's own messages stay out")

    # More samples than a sheet holds: none is lost, the rest goes on in "Log 2";
    # the chart shows every n-th sample.
    start = datetime.datetime(2027, 1, 1)
    with open(os.path.join(WORK, "long.csv"), "w") as f:
        f.write("time,sample,temperature_C,valid\n")
        for i in range(1048580):
            t = start + datetime.timedelta(seconds=i)
            f.write("%s.000+01:00,%d,20.00,1\n" % (t.strftime("%Y-%m-%dT%H:%M:%S"), i))
    r = kivo("--spreadsheet", "long.csv", "long.xlsx")
    long_book = openpyxl.load_workbook(os.path.join(WORK, "long.xlsx"), read_only=True)
    check(r.returncode == 0 and long_book.sheetnames == ["Log", "Log 2", "Chart data", "Chart"],
          "a long log: %s" % long_book.sheetnames)
    rest = list(long_book["Log 2"].iter_rows(min_row=2, values_only=True))
    check(len(rest) == 5 and rest[-1][2] == 1048579, "the samples past the first sheet: %d" % len(rest))
    check(long_book["Chart data"].max_row <= 20001, "the chart's data: %d rows" % long_book["Chart data"].max_row)

    # A run killed half-way leaves no part of a file: killed once it has its file open.
    child = subprocess.Popen([KIVO, "--spreadsheet", "long.csv", "killed.xlsx"], cwd=WORK,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    assert child.pid > 0
    fds = "/proc/%d/fd" % child.pid

    def writing():
        try:
            return any(os.readlink(os.path.join(fds, fd)).startswith(WORK + "/#") or
                       "killed.xlsx" in os.readlink(os.path.join(fds, fd)) for fd in os.listdir(fds))
        except OSError:
            return False
    end = time.monotonic() + 60
    while child.poll() is None and not writing() and time.monotonic() < end:
        time.sleep(0.01)
    os.kill(child.pid, signal.SIGKILL)
    child.wait()
    left = [n for n in os.listdir(WORK) if n.startswith("killed")]
    check(not left, "a killed run leaves nothing: %s" % left)

    print("%d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
