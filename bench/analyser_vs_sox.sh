#!/usr/bin/env bash
# Times `kivo --analyse` over a 10-minute recording against `sox FILE -n stat`
# on the same file, best of three each, and prints the ratio (target under 0.5).
set -euo pipefail
kivo=${1:-build/app/kivo}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
wav="$work/ten-minutes.wav"
sox -R -n -r 44100 -c 1 -b 8 -e unsigned-integer "$wav" synth 600 square 1000 0 0 30 vol 0.7

best() { # best wall time in seconds of three runs of "$@"
  local best=""
  for _ in 1 2 3; do
    local s e t
    s=$(date +%s.%N); "$@" >/dev/null 2>&1; e=$(date +%s.%N)
    t=$(echo "$e - $s" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
  done
  echo "$best"
}

k=$(best "$kivo" --analyse "$wav")
s=$(best sox "$wav" -n stat)
printf 'kivo --analyse, 10 min: %.3f s\nsox stat, 10 min:       %.3f s\nratio kivo / sox: %.2f (target under 0.5)\n' \
  "$k" "$s" "$(echo "$k / $s" | bc -l)"
