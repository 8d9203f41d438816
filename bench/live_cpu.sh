#!/usr/bin/env bash
# CPU used by Kivo over 30 s of live capture from a private sound server that
# plays a square wave: the headless analyser (the capture road alone) and the
# window on a virtual display, each as a share of one core.
# Usage: live_cpu.sh [KIVO]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kivo=$(realpath "${1:-build/app/kivo}")
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  "$root/scripts/pulse-server" stop || true
  rm -rf "$work"
}
trap cleanup EXIT
env=$("$root/scripts/pulse-server" start)
eval "$env"
sox -R -D -r 44100 -n -c 1 -b 16 "$work/sq.wav" synth 120 square 1000 0 0 30 vol 0.5
paplay -d kivo_sink "$work/sq.wav" &
pids+=($!)
. "$root/scripts/xvfb.sh"
start_xvfb "$work" 1024x768x24
pids+=("$XVFB_PID")

hz=$(getconf CLK_TCK)
measure() { # LABEL PID
  sleep 5 # start-up is not what the instrument costs while running
  local t0 t1
  t0=$(awk '{print $14 + $15}' "/proc/$2/stat")
  sleep 30
  t1=$(awk '{print $14 + $15}' "/proc/$2/stat")
  awk -v a="$t0" -v b="$t1" -v hz="$hz" -v l="$1" 'BEGIN {printf "%s: %.2f s CPU in 30 s, %.2f %% of one core\n", l, (b-a)/hz, 100*(b-a)/hz/30}'
}

(cd "$work" && exec "$kivo" --analyse default >/dev/null 2>&1) &
pids+=($!)
measure "live capture, headless (kivo --analyse default)" "${pids[-1]}"
kill "${pids[-1]}"

(cd "$work" && exec "$kivo" --input default --start >/dev/null 2>&1) &
pids+=($!)
measure "live capture, the window (kivo --input default --start)" "${pids[-1]}"
