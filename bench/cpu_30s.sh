#!/usr/bin/env bash
# CPU used by Kivo over 30 s of simulated capture on a virtual display, as a
# share of one core (target under 2 %). Usage: cpu_30s.sh [KIVO]
set -euo pipefail
kivo=$(realpath "${1:-build/app/kivo}")
work=$(mktemp -d)
XVFB_PID=""
pid=""
trap '[ -n "$pid" ] && kill $pid 2>/dev/null; [ -n "$XVFB_PID" ] && kill $XVFB_PID 2>/dev/null; rm -rf "$work"' EXIT
. "$(dirname "$0")/../scripts/xvfb.sh"
start_xvfb "$work" 1024x768x24
(cd "$work" && exec "$kivo" --input simulate:23.4 --start) >/dev/null 2>&1 &
pid=$!
sleep 5 # start-up and the first blocks are not what the instrument costs while running
ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
t0=$(ticks)
sleep 30
t1=$(ticks)
hz=$(getconf CLK_TCK)
awk -v a="$t0" -v b="$t1" -v hz="$hz" 'BEGIN {printf "kivo over 30 s of simulated capture: %.2f s CPU, %.2f %% of one core (target under 2 %%)\n", (b-a)/hz, 100*(b-a)/hz/30}'
