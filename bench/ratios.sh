#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Kivo's running costs as ratios against a peer measured in the same run, in
# alternation (Kivo, peer, Kivo, peer ...), so a noisy machine moves both:
#   - the window with a live input, and --record, against parec reading the
#     same input in the same format with 20 ms fragments; with the sound
#     server's own CPU in each phase;
#   - the window with the simulated input, and what the Signal page adds;
#   - --analyse of a one-hour WAV against `sox stat` and a C reader that sums
#     the file's bytes in 1 MB reads (CPU time, the median of three runs a round);
#   - the window's start (process start to its window mapped) against a Qt
#     hello-world window;
#   - the resident memory of the window and of --record at the end.
# CPU is a share of one core, every thread's run time from
# /proc/PID/task/*/schedstat (nanoseconds), over SECONDS after a warm-up. A
# run that did not do what it says (ended early, no Signal page shown) ends
# the script with an error and no figure.
# Usage: ratios.sh KIVO BENCH_BUILD_DIR [ROUNDS [SECONDS]]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kivo=$(realpath "$1")
tools=$(realpath "$2")
rounds=${3:-3}
seconds=${4:-20}
warmup=5
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  "$root/scripts/pulse-server" stop >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
mkdir -m 700 runtime
export XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
env=$("$root/scripts/pulse-server" start)
eval "$env"
# A square wave played into the input for as long as the bench runs.
sox -R -D -r 44100 -n -c 1 -b 16 sq.wav synth 600 square 1000 0 0 30 vol 0.5
(while :; do paplay -d kivo_sink sq.wav || sleep 1; done) >/dev/null 2>&1 &
pids+=($!)
. "$root/scripts/xvfb.sh"
start_xvfb "$work" 1024x768x24
pids+=("$XVFB_PID")

# Every thread's run time so far, in nanoseconds; a process that is gone is a failure.
run_ns() {
  [ -d "/proc/$1" ] || { echo "ratios.sh: process $1 ended before its measurement" >&2; exit 1; }
  cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{s += $1} END {printf "%.0f\n", s}'
}
rss_mb() { awk '/VmRSS/ {printf "%.1f", $2 / 1024}' "/proc/$1/status"; }
median() { sort -g | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}'; }

# Runs "$@" for warm-up + SECONDS; appends its CPU % and the server's to the
# files named by $out and $server_out, its RSS at the end to $rss_out.
measure() {
  local out=$1 server_out=$2 rss_out=$3 prepare=$4
  shift 4
  # A recorder killed while sampling leaves its journal, which the next start would offer back.
  rm -rf "$XDG_DATA_HOME/kivo"
  "$@" >/dev/null 2>&1 &
  local pid=$!
  pids+=("$pid")
  sleep "$warmup"
  [ -n "$prepare" ] && $prepare "$pid"
  local p0 s0 p1 s1
  p0=$(run_ns "$pid")
  s0=$(run_ns "$KIVO_PULSE_PID")
  sleep "$seconds"
  p1=$(run_ns "$pid")
  s1=$(run_ns "$KIVO_PULSE_PID")
  [ -n "$rss_out" ] && rss_mb "$pid" >>"$rss_out" && echo >>"$rss_out"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  awk -v a="$p0" -v b="$p1" -v s="$seconds" 'BEGIN {printf "%.3f\n", 100 * (b - a) / 1e9 / s}' >>"$out"
  awk -v a="$s0" -v b="$s1" -v s="$seconds" 'BEGIN {printf "%.3f\n", 100 * (b - a) / 1e9 / s}' >>"$server_out"
}

# The share of a window's pixels that are pure white: half of it on the Signal
# page (its plot), hardly any on the Temperature page (the reading's box).
white_share() { import -window "$1" png:- | convert - -fill black +opaque white -format '%[fx:mean]' info:; }

signal_page() { # shows the Signal page of the window of process $1, by its tab's own letter (Si&gnal)
  local wid
  wid=$(xdotool search --sync --onlyvisible --pid "$1" | head -1)
  xdotool windowfocus --sync "$wid" key alt+g
  # The window's picture changes anyway, with its figures: the plot's white tells the page.
  for _ in $(seq 50); do
    awk -v w="$(white_share "$wid")" 'BEGIN {exit !(w > 0.2)}' && return 0
    sleep 0.1
  done
  echo "ratios.sh: the Signal page did not show" >&2
  exit 1
}

recorder_shown() { # opens the recorder of the window of process $1 by its button's letter (R&ecord)
  local wid
  wid=$(xdotool search --sync --onlyvisible --pid "$1" | head -1)
  xdotool windowfocus --sync "$wid" key alt+e
  for _ in $(seq 50); do
    [ "$(xdotool search --onlyvisible --pid "$1" | wc -l)" -ge 2 ] && return 0
    sleep 0.1
  done
  echo "ratios.sh: the recorder did not open" >&2
  exit 1
}

recorder_sampling() { # and starts it (&Start), at its first interval of one second
  local rec
  recorder_shown "$1"
  # --all: xdotool joins its conditions by "or" unless told, which names the main window first.
  rec=$(xdotool search --all --onlyvisible --pid "$1" --name '^Recorder$' | head -1)
  [ -n "$rec" ] || { echo "ratios.sh: no window of the recorder" >&2; exit 1; }
  xdotool windowfocus --sync "$rec" key alt+s
  # Samples taken: its journal holds them, a line each after its heading (the
  # window's picture changes anyway, with its clock).
  for _ in $(seq 50); do
    [ "$(cat "$XDG_DATA_HOME"/kivo/*.journal 2>/dev/null | wc -l)" -ge 3 ] && return 0
    sleep 0.1
  done
  echo "ratios.sh: the recorder did not sample" >&2
  exit 1
}

parec_cmd=(parec --latency-msec=20 --format=u8 --rate=44100 --channels=1 -d @DEFAULT_SOURCE@)
echo "Rounds: $rounds of $seconds s each (after $warmup s of warm-up), in alternation."
echo

for _ in $(seq "$rounds"); do
  measure live.k live.ks live.rss "" "$kivo" --input default --start
  measure live.p live.ps "" "" "${parec_cmd[@]}"
  # Nobody capturing: what the server spends on the player alone.
  measure idle.x idle.s "" "" sleep $((warmup + seconds + 5))
done
k=$(median <live.k) p=$(median <live.p)
printf 'window, live input:        %6.2f %%   parec --latency-msec=20: %5.2f %%   ratio %s (goal <= 1.6)\n' "$k" "$p" "$(ratio "$k" "$p")"
ks=$(median <live.ks) ps=$(median <live.ps) is=$(median <idle.s)
printf '  the sound server meanwhile: %5.2f %% with Kivo, %5.2f %% with parec, %5.2f %% with the player alone\n' "$ks" "$ps" "$is"
printf '  so a capture costs the server: Kivo %s %%, parec %s %%\n' \
  "$(awk -v a="$ks" -v b="$is" 'BEGIN {printf "%.2f", a - b}')" "$(awk -v a="$ps" -v b="$is" 'BEGIN {printf "%.2f", a - b}')"

for _ in $(seq "$rounds"); do
  measure rec.k rec.ks rec.rss "" "$kivo" --record default --every 0:0:10 --out "$work/log.csv"
  measure rec.p rec.ps "" "" "${parec_cmd[@]}"
done
k=$(median <rec.k) p=$(median <rec.p)
printf -- '--record default:          %6.2f %%   parec --latency-msec=20: %5.2f %%   ratio %s (goal <= 0.8)\n' "$k" "$p" "$(ratio "$k" "$p")"
ks=$(median <rec.ks) ps=$(median <rec.ps)
printf '  the sound server meanwhile: %5.2f %% with Kivo, %5.2f %% with parec\n' "$ks" "$ps"

for _ in $(seq "$rounds"); do
  measure sim.k sim.s sim.rss "" "$kivo" --input simulate:23.4 --start
  measure sig.k sig.s "" signal_page "$kivo" --input simulate:23.4 --start
done
for _ in $(seq "$rounds"); do
  measure shown.k shown.s "" recorder_shown "$kivo" --input simulate:23.4 --start
  measure samp.k samp.s "" recorder_sampling "$kivo" --input simulate:23.4 --start
done
k=$(median <sim.k) g=$(median <sig.k)
printf 'window, simulated input:  %6.2f %%   (goal <= 0.8)\n' "$k"
printf '  the Signal page shown:  %6.2f %%   adds %s %% (goal <= 0.5)\n' "$g" "$(awk -v a="$g" -v b="$k" 'BEGIN {printf "%.2f", a - b}')"

# A one-hour recording in the capture's format.
sox -R -n -r 44100 -c 1 -b 8 -e unsigned-integer hour.wav synth 3600 square 1000 0 0 30 vol 0.7
sox -R -n -r 44100 -c 1 -b 16 hour16.wav synth 3600 square 1000 0 0 30 vol 0.7
cpu_time() { # CPU seconds (user + system) of "$@"
  local TIMEFORMAT='%U %S'
  { time "$@" >/dev/null 2>&1; } 2>&1 | awk '{printf "%.3f\n", $1 + $2}'
}
# Three runs a round: a run is short, and the machine's noise moves a short run most.
for _ in $(seq $((rounds * 3))); do
  cpu_time "$kivo" --analyse hour.wav >>an.k
  cpu_time sox hour.wav -n stat >>an.s
  cpu_time "$tools/sum_reader" hour.wav >>an.r
  cpu_time "$kivo" --analyse hour16.wav >>an.k16
done
k=$(median <an.k) s=$(median <an.s) r=$(median <an.r)
printf -- '--analyse, one hour:       %6.3f s  sox stat: %.3f s  ratio %s (goal <= 0.12)\n' "$k" "$s" "$(ratio "$k" "$s")"
printf '                                      1 MB C reader: %.3f s  ratio %s (goal <= 2)\n' "$r" "$(ratio "$k" "$r")"

# A start that maps no window is counted and told, not a reason to stop.
for _ in $(seq $((rounds * 4))); do
  "$tools/map_time" "$kivo" >>map.k 2>>map.err || true
  "$tools/map_time" "$tools/hello_window" >>map.h 2>>map.err || true
done
[ -s map.err ] && sed 's/^/  /' map.err
k=$(median <map.k) h=$(median <map.h)
printf 'window shown (start to mapped): %5.0f ms  Qt hello world: %.0f ms  ratio %s (goal <= 1.6)\n' "$k" "$h" "$(ratio "$k" "$h")"

printf 'resident memory at the end: window %s MB (live input), %s MB (simulated); --record %s MB\n' \
  "$(median <live.rss)" "$(median <sim.rss)" "$(median <rec.rss)"

# The five figures users see, as ratios, each from runs that did what they say
# (the Signal page shown, the recorder drawing its samples).
five() { # name, value, goal
  awk -v n="$1" -v v="$2" -v g="$3" 'BEGIN {printf "  %-58s %5.2f   goal <= %-5s %s\n", n, v, g, (v <= g ? "met" : "short")}'
}
echo
echo "The five figures:"
five "window on its Temperature page / parec at 20 ms" "$(ratio "$(median <live.k)" "$(median <live.p)")" 0.8
five "the Signal page shown / the Temperature page" "$(ratio "$(median <sig.k)" "$(median <sim.k)")" 1.25
five "the recorder sampling at 1 s / the recorder shown, stopped" "$(ratio "$(median <samp.k)" "$(median <shown.k)")" 1.15
five "--analyse, an hour of 16-bit / of 8-bit" "$(ratio "$(median <an.k16)" "$(median <an.k)")" 1.3
five "--analyse, an hour of 8-bit / the 1 MB C reader" "$(ratio "$(median <an.k)" "$(median <an.r)")" 1.2
