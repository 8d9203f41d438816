#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# End-to-end capture through a real sound server: a private PulseAudio plays a
# square wave into a null sink, and Kivo's sound-input path records it back;
# the server goes away, comes back, freezes, and changes its default input.
# Usage: live_audio.sh KIVO TST_AUDIO_CAPTURE [headless|window] [pulse|qt]
# The last says which sound path the build captures through: libpulse, or Qt
# Multimedia (whose PulseAudio back end offers no monitor inputs).
# The two parts are two tests: the window's asserts that its event loop never
# stalls and runs alone; the headless part may run beside other tests.
set -euo pipefail
kivo=$1
capture_test=$2
part=${3:-all}
sound=${4:-pulse}
root=$(cd "$(dirname "$0")/../.." && pwd)
server=$root/scripts/pulse-server

for tool in pulseaudio pactl paplay sox; do
  if ! command -v "$tool" >/dev/null; then
    if [ "${CI:-}" = true ]; then echo "FAIL: $tool is missing under CI"; exit 1; fi
    echo "SKIP: $tool is not installed"
    exit 77
  fi
done

work=$(mktemp -d)
player=""
analyser=""
cleanup() {
  [ -n "$player" ] && kill "$player" 2>/dev/null || true
  [ -n "$analyser" ] && kill "$analyser" 2>/dev/null || true
  "$server" stop || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }
play() { # the square wave (or the file given) into the sink behind the default input, in the background
  [ -n "$player" ] && kill "$player" 2>/dev/null || true
  # A short latency: with the player's default the null sink renders, and its
  # monitor hands over, seconds at a time.
  paplay --latency-msec=50 -d kivo_sink "${1:-$work/sq.wav}" &
  player=$!
}
restart() { local env; env=$("$server" restart) || fail "the sound server did not come back"; eval "$env"; }
valid_rows() { awk -F, 'NR>1 && $12==1' "$1" | wc -l; }

if [ "$part" != window ]; then
# No sound server at all: the open report with its reason, exit code 2.
set +e
PULSE_SERVER=unix:$work/nothing-here "$kivo" --analyse default --blocks 5 >"$work/none.csv" 2>"$work/none.err"
code=$?
set -e
[ "$code" = 2 ] || fail "no server: exit code $code, wanted 2"
grep -q '^WaveInOpen :2$' "$work/none.err" || fail "no server: no open report: $(cat "$work/none.err")"
grep -q '^StartError :' "$work/none.err" || fail "no server: open report incomplete"
grep -q 'no sound server' "$work/none.err" || fail "no server: no reason given: $(cat "$work/none.err")"
echo "ok: no server gives the open report and says why"
fi

env=$("$server" start) || fail "the test sound server did not start"
eval "$env"
sox -R -D -r 44100 -n -c 1 -b 16 "$work/sq.wav" synth 600 square 1000 0 0 30 vol 0.5
sox -R -D -r 44100 -n -c 1 -b 16 "$work/sq-short.wav" synth 60 square 1000 0 0 30 vol 0.5
play

if [ "$part" != window ]; then

"$kivo" --list-inputs >"$work/inputs.txt" || fail "--list-inputs: exit code $?"
grep -qP '^kivo_in\tKivoTestInput\tdefault$' "$work/inputs.txt" || fail "--list-inputs: no default input: $(cat "$work/inputs.txt")"
grep -qP '^kivo_quiet\tKivoQuietInput$' "$work/inputs.txt" || fail "--list-inputs: no second input: $(cat "$work/inputs.txt")"
if [ "$sound" = pulse ]; then
  grep -qP '^kivo_sink\.monitor\t.*\tmonitor' "$work/inputs.txt" || fail "--list-inputs: no monitor: $(cat "$work/inputs.txt")"
fi
echo "ok: --list-inputs names the default input, the others and (libpulse) the monitors"

blocks=200
"$kivo" --analyse default --blocks $blocks >"$work/live.csv" 2>"$work/live.err" || fail "live capture: $(cat "$work/live.err")"
"$kivo" --analyse "$work/sq-short.wav" --blocks $blocks >"$work/file.csv"
rows=$(($(wc -l <"$work/live.csv") - 1))
[ "$rows" = $blocks ] || fail "live capture gave $rows blocks, wanted $blocks"
# Mean frequency of the last 100 full blocks, and the reading Tlow x 10000 after
# the same number of blocks of the file.
freq=$(tail -n 100 "$work/live.csv" | awk -F, '$2==2048 {s+=$10; n++} END {if (n) printf "%.3f", s/n}')
live=$(tail -n 1 "$work/live.csv" | awk -F, '{printf "%.3f", $11*10000}')
file=$(tail -n 1 "$work/file.csv" | awk -F, '{printf "%.3f", $11*10000}')
echo "live capture: $freq Hz, reading $live; file analysis: reading $file"
awk -v f="$freq" 'BEGIN {exit !(f > 980 && f < 1020)}' || fail "frequency $freq Hz is not 1000 Hz within 2%"
awk -v a="$live" -v b="$file" 'BEGIN {d=a-b; if (d<0) d=-d; exit !(d < b*0.01)}' ||
  fail "live reading $live and file reading $file differ by 1% or more"
echo "ok: live capture matches the file"

# Two sensors on one stereo input: each channel measured on its own, the
# left's 1000 Hz and the right's 700 Hz, neither mixed with the other.
sox -R -D -r 44100 -n -c 1 -b 16 "$work/right.wav" synth 60 square 700 0 0 30 vol 0.5
sox -M "$work/sq-short.wav" "$work/right.wav" "$work/stereo.wav"
paplay --latency-msec=50 -d kivo_stereo "$work/stereo.wav" &
stereo_player=$!
for side in left:1000 right:700; do
  "$kivo" --analyse kivo_two --channel "${side%:*}" --blocks 100 >"$work/side.csv" 2>"$work/side.err" ||
    fail "--channel ${side%:*}: $(cat "$work/side.err")"
  f=$(tail -n 50 "$work/side.csv" | awk -F, '$2==2048 {s+=$10; n++} END {if (n) printf "%.1f", s/n}')
  awk -v f="$f" -v w="${side#*:}" 'BEGIN {exit !(f > w*0.98 && f < w*1.02)}' ||
    fail "--channel ${side%:*}: $f Hz, not ${side#*:} Hz"
  echo "ok: --channel ${side%:*} of a stereo input reads $f Hz"
done
# Both at once, as two sensors: each its own channel's, in the same blocks.
"$kivo" --analyse kivo_two --sensors 2 --blocks 100 >"$work/both.csv" 2>"$work/both.err" ||
  fail "--sensors 2: $(cat "$work/both.err")"
for pair in 1:1000 2:700; do
  f=$(tail -n 100 "$work/both.csv" | awk -F, -v s="${pair%:*}" '$2==2048 && $18==s {t+=$10; n++} END {if (n) printf "%.1f", t/n}')
  awk -v f="$f" -v w="${pair#*:}" 'BEGIN {exit !(f > w*0.98 && f < w*1.02)}' ||
    fail "--sensors 2, sensor ${pair%:*}: $f Hz, not ${pair#*:} Hz"
  echo "ok: --sensors 2 of a stereo input: sensor ${pair%:*} reads $f Hz"
done
[ "$(grep -c ',1$' "$work/both.csv")" = 100 ] && [ "$(grep -c ',2$' "$work/both.csv")" = 100 ] ||
  fail "--sensors 2: not 100 blocks of each sensor"
kill "$stereo_player" 2>/dev/null || true

# A monitor source: what the computer plays.
if [ "$sound" = pulse ]; then
"$kivo" --analyse kivo_sink.monitor --blocks 100 >"$work/monitor.csv" 2>"$work/monitor.err" ||
  fail "monitor: $(cat "$work/monitor.err")"
[ "$(valid_rows "$work/monitor.csv")" -ge 80 ] || fail "monitor: only $(valid_rows "$work/monitor.csv") valid blocks of 100"
echo "ok: the sink's monitor captures what paplay plays"
fi

# "default" follows the server's default input: the other one is silent.
"$kivo" --analyse default >"$work/follow.csv" 2>"$work/follow.err" &
analyser=$!
for _ in $(seq 1 80); do [ "$(valid_rows "$work/follow.csv")" -ge 20 ] && break; sleep 0.1; done
before=$(valid_rows "$work/follow.csv")
pactl set-default-source kivo_quiet
# Followed once the rows turn to the silent input's; then 60 rows (about 3 s) more.
last_invalid() { tail -n 20 "$1" | awk -F, '$12==1' | wc -l; }
for _ in $(seq 1 100); do [ "$(wc -l <"$work/follow.csv")" -gt 60 ] && [ "$(last_invalid "$work/follow.csv")" = 0 ] && break; sleep 0.1; done
switched=$(wc -l <"$work/follow.csv")
for _ in $(seq 1 100); do [ "$(wc -l <"$work/follow.csv")" -ge $((switched + 60)) ] && break; sleep 0.1; done
kill "$analyser"; wait "$analyser" 2>/dev/null || true; analyser=""
pactl set-default-source kivo_in
after=$(tail -n +"$((switched + 1))" "$work/follow.csv" | awk -F, '$12==1' | wc -l)
[ "$before" -ge 20 ] || fail "default input: only $before valid blocks before the switch"
[ "$after" = 0 ] || fail "default input: still $after valid blocks after switching to a silent input"
echo "ok: default follows the server's default input ($before valid blocks, then silence)"

# The server goes away and comes back on the same socket: the analysis carries on.
# (Longer outages, into the slow retries, are the supervisor's unit test and
# the window's test below, with a shortened timing.) Qt Multimedia's PulseAudio
# back end connects to the server again once only, 3 s after the loss: on that
# path the server comes back within that time.
outages=5
[ "$sound" = qt ] && outages=2
for outage in $outages; do
  "$kivo" --analyse default >"$work/outage.csv" 2>"$work/outage.err" &
  analyser=$!
  for _ in $(seq 1 80); do [ "$(valid_rows "$work/outage.csv")" -ge 20 ] && break; sleep 0.1; done
  kill -9 "$KIVO_PULSE_PID"
  sleep "$outage"
  restart
  play
  mark=$(wc -l <"$work/outage.csv")
  for _ in $(seq 1 60); do
    [ "$(tail -n +"$((mark + 1))" "$work/outage.csv" | awk -F, '$12==1' | wc -l)" -ge 20 ] && break
    sleep 0.5
  done
  kill "$analyser"; wait "$analyser" 2>/dev/null || true; analyser=""
  resumed=$(tail -n +"$((mark + 1))" "$work/outage.csv" | awk -F, '$12==1' | wc -l)
  [ "$resumed" -ge 20 ] || fail "outage of $outage s: $resumed valid blocks after the server came back; $(cat "$work/outage.err")"
  [ "$(grep -c 'Sound input lost' "$work/outage.err")" = 1 ] || fail "outage of $outage s: lost reported $(grep -c 'Sound input lost' "$work/outage.err") times"
  grep -q 'sound input is back' "$work/outage.err" || fail "outage of $outage s: the return was not reported"
  echo "ok: after an outage of $outage s the analysis goes on by itself"
done

# --record started before the sound server (a service at boot): it says so
# once, tries again, and its first sample is a true reading once the server is up.
# (Qt Multimedia's PulseAudio back end looks for a server once, when first
# used: on that path a late server is never found.)
if [ "$sound" = pulse ]; then
kill -9 "$KIVO_PULSE_PID"
for _ in $(seq 1 50); do kill -0 "$KIVO_PULSE_PID" 2>/dev/null || break; sleep 0.1; done
# A short running average: the first true reading within a second of the sound.
printf '26\r\n3332\r\n0\r\n2360\r\n4\r\n0\r\nEOF\r\n' >"$work/fast.txt"
"$kivo" --record default --every 0:0:1 --for 0:0:3 --settings "$work/fast.txt" --out "$work/late.csv" 2>"$work/late.err" &
analyser=$!
# The server comes once the run has said it is not there yet.
for _ in $(seq 1 100); do grep -q 'is not there yet' "$work/late.err" 2>/dev/null && break; sleep 0.1; done
restart
play
code=0
wait "$analyser" || code=$?
analyser=""
[ "$code" = 0 ] || fail "--record before the server: exit code $code; $(cat "$work/late.err")"
[ "$(grep -c 'is not there yet' "$work/late.err")" = 1 ] || fail "--record before the server said: $(cat "$work/late.err")"
grep -q 'the sound input is open' "$work/late.err" || fail "--record before the server: its opening was not said"
samples=$(tail -n +2 "$work/late.csv" | wc -l)
valid=$(tail -n +2 "$work/late.csv" | awk -F, '$4==1' | wc -l)
[ "$samples" -ge 2 ] && [ "$valid" = "$samples" ] || fail "--record before the server: $valid of $samples samples valid"
echo "ok: --record started before the sound server waits for it"

# The server goes away under --record: no sample taken while it is away is
# logged as a true reading (the last one's temperature stays, marked not valid).
"$kivo" --record default --every 0:0:1 --settings "$work/fast.txt" --out "$work/gone.csv" 2>"$work/gone.err" &
analyser=$!
logged() { tail -n +2 "$work/gone.csv" 2>/dev/null | wc -l; }
for _ in $(seq 1 300); do [ "$(logged)" -ge 3 ] && break; sleep 0.1; done
[ "$(logged)" -ge 3 ] || fail "--record under an outage: no samples before it; $(cat "$work/gone.err")"
gone_at=$(date +%s.%N)
kill -9 "$KIVO_PULSE_PID"
mark=$(logged)
for _ in $(seq 1 100); do [ "$(logged)" -ge $((mark + 3)) ] && break; sleep 0.1; done
back_at=$(date +%s.%N)
restart
play
kill "$analyser"; wait "$analyser" 2>/dev/null || true; analyser=""
stale=$(python3 - "$work/gone.csv" "$gone_at" "$back_at" <<'PY'
import csv, datetime, sys
gone, back = float(sys.argv[2]), float(sys.argv[3])
rows = list(csv.DictReader(open(sys.argv[1])))
# A sample taken within a block's time of the loss may still hold the last block.
during = [r for r in rows if gone + 0.1 < datetime.datetime.fromisoformat(r["time"]).timestamp() < back]
print(sum(1 for r in during if r["valid"] == "1"), len(during))
PY
)
read -r stale_valid during <<<"$stale"
[ "$during" -ge 2 ] || fail "--record under an outage: only $during samples while the server was away"
[ "$stale_valid" = 0 ] || fail "--record under an outage: $stale_valid of $during samples logged valid without a signal"
echo "ok: --record logs no true reading while the sound server is away ($during samples)"
fi

# Many short runs, four at a time: every one ends cleanly.
seq 1 50 | xargs -P4 -I{} sh -c '"$1" --analyse default --blocks 5 >/dev/null 2>"$2/run{}.err" || echo "run {} failed" >"$2/run{}.bad"' sh "$kivo" "$work"
bad=$(find "$work" -name 'run*.bad' | wc -l)
[ "$bad" = 0 ] || { cat "$work"/run*.err; fail "$bad of 50 short runs failed"; }
echo "ok: 50 short runs, 50 clean ends"
fi

[ "$part" = headless ] && exit 0

# The window against the server: killed, frozen, not there at Start.
KIVO_SOUND=$sound KIVO_PULSE_SCRIPT=$server QT_QPA_PLATFORM=offscreen "$capture_test"
echo "ok: the window survives its sound server"
