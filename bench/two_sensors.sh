#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What a second sensor costs: two sensors on a stereo input against one on a
# mono input, in --record and in the window (on its Temperature page, and
# with the recorder sampling every second), in alternation (one, two, one,
# two ...) so a noisy machine moves both. The inputs are 8-bit files played
# in real time from memory, the same waves on the left as in the mono file.
# CPU is every thread's run time (/proc/PID/task/*/schedstat, nanoseconds)
# over SECONDS after a warm-up; each figure is the median of ROUNDS.
# Usage: two_sensors.sh KIVO [ROUNDS [SECONDS]]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kivo=$(realpath "$1")
rounds=${2:-5}
seconds=${3:-15}
warmup=4
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
mkdir -m 700 runtime
export XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
. "$root/scripts/xvfb.sh"
start_xvfb "$work" 1024x768x24
pids+=("$XVFB_PID")

# Two sensors' waves: 997 Hz at a third high on the left, 1130 Hz at a half on the right.
sox -R -n -r 44100 -c 1 -b 8 -e unsigned-integer left.wav synth 60 square 997 0 0 33 vol 0.6
sox -R -n -r 44100 -c 1 -b 8 -e unsigned-integer right.wav synth 60 square 1130 0 0 50 vol 0.5
sox -R -M left.wav right.wav -e unsigned-integer -b 8 both.wav
# A short running average for both: the readings are true within a second.
printf '26\r\n3332\r\n0\r\n2360\r\n4\r\n0\r\nEOF\r\n' | tee Kivo.txt >Kivo.sensor2.txt

run_ns() { # every thread's run time so far, in nanoseconds
  cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{s += $1} END {printf "%.0f\n", s}'
}
median() { sort -g | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

# Runs "$@" for warm-up + SECONDS and appends its CPU, in per cent of one
# core, to the file $1; with $2 "record", it presses the recorder's Start.
# A run that ended early is a failure, not a figure.
measure() {
  local out=$1 press=$2
  shift 2
  rm -f "$XDG_DATA_HOME"/kivo/*.journal # none left to offer, none counted for this run
  "$@" >/dev/null 2>"$work/err" &
  local pid=$!
  pids+=("$pid")
  sleep "$warmup"
  if [ "$press" = record ]; then
    local wid
    wid=$(xdotool search --sync --onlyvisible --pid "$pid" | head -1)
    xdotool windowfocus --sync "$wid" key ctrl+r 2>/dev/null
    sleep 1
    local rec
    rec=$(xdotool search --onlyvisible --pid "$pid" | grep -v "^$wid$" | head -1)
    [ -n "$rec" ] || { echo "the recorder did not open" >&2; exit 1; }
    xdotool windowfocus --sync "$rec" key alt+s 2>/dev/null
  fi
  local a b
  a=$(run_ns "$pid")
  sleep "$seconds"
  kill -0 "$pid" 2>/dev/null || { echo "kivo ended early: $(cat "$work/err")" >&2; exit 1; }
  b=$(run_ns "$pid")
  if [ "$press" = record ]; then # the recorder took its samples: its journal holds them
    local lines
    lines=$(cat "$XDG_DATA_HOME"/kivo/*.journal 2>/dev/null | wc -l)
    [ "$lines" -ge $((seconds / 2)) ] || { echo "the recorder took $lines samples in $seconds s" >&2; exit 1; }
  fi
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  awk -v a="$a" -v b="$b" -v s="$seconds" 'BEGIN {printf "%.4f\n", 100 * (b - a) / 1e9 / s}' >>"$out"
}

echo "Rounds: $rounds of $seconds s each (after $warmup s of warm-up), one sensor and two in alternation."
for _ in $(seq "$rounds"); do
  measure rec1 "" "$kivo" --record left.wav --every 0:0:1 --out "$work/one.csv"
  measure rec2 "" "$kivo" --record both.wav --sensors 2 --every 0:0:1 --out "$work/two.csv"
  measure win1 "" "$kivo" --input left.wav --start
  measure win2 "" "$kivo" --input both.wav --sensors 2 --start
  measure wrec1 record "$kivo" --input left.wav --start
  measure wrec2 record "$kivo" --input both.wav --sensors 2 --start
done
# Each log holds both sensors' samples, valid: the runs did what they say.
grep -q ',1,[0-9.-]*,1$' two.csv || { echo "the log of two sensors has no valid second sensor" >&2; exit 1; }
report() {
  local one two
  one=$(median <"$2") two=$(median <"$3")
  printf '%-40s one %6.3f %%  two %6.3f %%  ratio %s (goal <= 1.3)\n' "$1" "$one" "$two" \
    "$(awk -v a="$two" -v b="$one" 'BEGIN {printf "%.2f", a / b}')"
}
report "--record, a sample every second:" rec1 rec2
report "window, Temperature page:" win1 win2
report "window, recorder sampling every second:" wrec1 wrec2
