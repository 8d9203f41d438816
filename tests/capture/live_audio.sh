#!/usr/bin/env bash
# End-to-end capture through a real sound server: a private PulseAudio plays a
# square wave into a null sink, and Kivo's sound-card path records it back.
# Usage: live_audio.sh KIVO TST_AUDIO_CAPTURE
set -euo pipefail
kivo=$1
capture_test=$2
root=$(cd "$(dirname "$0")/../.." && pwd)

for tool in pulseaudio pactl paplay sox; do
  if ! command -v "$tool" >/dev/null; then
    if [ "${CI:-}" = true ]; then echo "FAIL: $tool is missing under CI"; exit 1; fi
    echo "SKIP: $tool is not installed"
    exit 77
  fi
done

work=$(mktemp -d)
player=""
cleanup() {
  [ -n "$player" ] && kill "$player" 2>/dev/null || true
  "$root/scripts/pulse-server" stop || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

# No sound server at all: the open report, exit code 2.
set +e
PULSE_SERVER=unix:$work/nothing-here "$kivo" --analyse default --blocks 5 >"$work/none.csv" 2>"$work/none.err"
code=$?
set -e
[ "$code" = 2 ] || fail "no server: exit code $code, wanted 2"
grep -q '^WaveInOpen :2$' "$work/none.err" || fail "no server: no open report: $(cat "$work/none.err")"
grep -q '^StartError :' "$work/none.err" || fail "no server: open report incomplete"
echo "ok: no server gives the open report"

eval "$("$root/scripts/pulse-server" start)"
sox -R -D -r 44100 -n -c 1 -b 16 "$work/sq.wav" synth 60 square 1000 0 0 30 vol 0.5
paplay "$work/sq.wav" &
player=$!

blocks=400
"$kivo" --analyse default --blocks $blocks >"$work/live.csv" 2>"$work/live.err" || fail "live capture: $(cat "$work/live.err")"
"$kivo" --analyse "$work/sq.wav" --blocks $blocks >"$work/file.csv"

rows=$(($(wc -l <"$work/live.csv") - 1))
[ "$rows" = $blocks ] || fail "live capture gave $rows blocks, wanted $blocks"
# Mean frequency of the last 200 full blocks, and the settled reading Tlow x 10000.
freq=$(tail -n 200 "$work/live.csv" | awk -F, '$2==2048 {s+=$10; n++} END {if (n) printf "%.3f", s/n}')
live=$(tail -n 1 "$work/live.csv" | awk -F, '{printf "%.3f", $11*10000}')
file=$(tail -n 1 "$work/file.csv" | awk -F, '{printf "%.3f", $11*10000}')
echo "live capture: $freq Hz, reading $live; file analysis: reading $file"
awk -v f="$freq" 'BEGIN {exit !(f > 980 && f < 1020)}' || fail "frequency $freq Hz is not 1000 Hz within 2%"
awk -v a="$live" -v b="$file" 'BEGIN {d=a-b; if (d<0) d=-d; exit !(d < b*0.01)}' ||
  fail "live reading $live and file reading $file differ by 1% or more"
echo "ok: live capture matches the file"

# The server vanishes during a capture (the test kills it by its process id).
KIVO_PULSE_PID=$KIVO_PULSE_PID "$capture_test"
echo "ok: a vanished server ends the capture cleanly"
