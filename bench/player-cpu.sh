#!/usr/bin/env bash
# What the player costs in processor time, as a user runs it: on a private X display and a
# private PulseAudio server with a null sink.
#   1. the player idle (nothing open, main window and playlist window visible) for 20 s;
#   2. the player playing a generated 3-minute MP3 (double-clicked in its playlist) for 20 s;
#   2b. the same with every window of the player unmapped, for 20 s;
#   3. `mpg123 -o pulse` playing the same file for 20 s;
#   4. Audacious playing it with its Qt interface, 5. with its GTK interface, 20 s each;
#   6. bench_display_tick: a bare window that only redraws a running time every 18 ms, as the
#      main window's display does, the floor under the player's own display, 20 s;
#   7. the same window repainting its picture every 18 ms without drawing anything into it: the
#      cost of the repaint alone, 20 s.
# They run in turn, ROUNDS times (3 unless set), so a passing disturbance of the machine
# falls on one round rather than on one program.
# Reads each thread's CPU time from /proc, and prints each run's share of a core (the median of
# the rounds, and every round's figure), every thread's share and wake-ups in the median round,
# and the ratios of the medians: shown to the lighter Audacious, unmapped to mpg123.
# Usage: [SHORT_BLOCKS=1] [ROUNDS=n] bench/player-cpu.sh [build-dir] [seconds]
#        (needs Xvfb, pulseaudio, xdotool, mpg123; audacious for its comparison)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
seconds=${2:-20}
settle=3
for tool in Xvfb pulseaudio pactl xdotool mpg123; do
  command -v "$tool" >/dev/null || { echo "player-cpu: $tool is missing" >&2; exit 1; }
done
player="$build/bin/orvanta"
[ -x "$player" ] || { echo "player-cpu: $player is not built" >&2; exit 1; }

# --- a display and a sound server of our own, as scripts/run-tests starts it -----------------
source bench/desktop.sh
desktop_begin cpu 90 140
for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done
desktop_sound notice bench_null
# SHORT_BLOCKS=1: a listener on the monitor asking for 10 ms keeps the sink working in short
# blocks, as scripts/run-tests does (and as a desktop with a level meter or a recorder open
# does). Every client then writes in small pieces, mpg123 too.
if [ "${SHORT_BLOCKS:-0}" = 1 ]; then
  parec --device=bench_null.monitor --latency-msec=10 --raw >/dev/null 2>&1 &
  pids+=("$!")
fi

# --- the music: a 3-minute MP3 made by the decoding benchmark's generator -------------------
"$build/bin/bench_decode_chain" make "$work" 3 >/dev/null
track="$work/long.mp3"

# --- CPU time from /proc ---------------------------------------------------------------------
# Each thread's time on a processor in nanoseconds (schedstat), which is exact; the tick counts
# of /proc/<pid>/stat only sample which thread ran at each tick of 10 ms, too coarse for threads
# that run a few hundred microseconds at a time.
# The third field counts the times the thread was put on a processor, its wake-ups.
# One line per thread: "<tid> <nanoseconds> <runs> <name>"
snapshot() {
  local pid=$1
  for t in /proc/"$pid"/task/*; do
    [ -r "$t/schedstat" ] || continue
    local name
    name=$(tr ' ' '_' <"$t/comm")
    [ "${t##*/}" = "$pid" ] && name="$name(main)"
    echo "${t##*/} $(awk '{ print $1, $3 }' "$t/schedstat") $name"
  done
}
# Measures a running process for $seconds; prints its share of one core and, per thread, its
# share, into $work/$label.txt; echoes the total share.
measure() {
  local label=$1 pid=$2
  local before after
  before=$(snapshot "$pid")
  sleep "$seconds"
  after=$(snapshot "$pid")
  awk -v s="$seconds" -v label="$label" '
    NR == FNR { b[$1] = $2; r[$1] = $3; next }
    {
      used = $2 - ($1 in b ? b[$1] : 0); share[$4] += used; total += used
      runs[$4] += $3 - ($1 in r ? r[$1] : 0)
    }
    END {
      printf "%s %.2f\n", label, 100 * total / 1e9 / s > "/dev/stderr"
      for (n in share)
        if (share[n] > 0)
          printf "  %-18s %6.2f %%  %6.0f wake-ups/s\n", n, 100 * share[n] / 1e9 / s, runs[n] / s
    }' <(echo "$before") <(echo "$after") 2>"$work/$label.total" | sort -k2 -nr >"$work/$label.threads"
  awk '{ print $2 }' "$work/$label.total"
}

# --- the runs, ROUNDS times ------------------------------------------------------------------
home="$work/home"
mkdir -p "$home"
rounds=${ROUNDS:-3}

# Runs a program (its output in $work/<label>.log), lets it settle, measures it and ends it. With
# "plays" it must be playing by then (a stream on the sound server), or the round goes without
# it; with "any" it is measured as it is.
program_share() {
  local label=$1 must=$2
  shift 2
  "$@" >"$work/$label.log" 2>&1 &
  local pid=$!
  pids+=("$pid")
  sleep "$settle"
  if [ "$must" = plays ] && { ! kill -0 "$pid" 2>/dev/null || ! pactl list short sink-inputs | grep -q .; }; then
    echo "player-cpu: $label is not playing" >&2
    kill "$pid" 2>/dev/null || true
    return
  fi
  measure "$label" "$pid" >/dev/null
  kill "$pid"; wait "$pid" 2>/dev/null || true
}

# Audacious with its Qt or its GTK interface, each from a clean configuration. Given a file on
# its command line it plays it at once; its window is shown.
audacious_share() {
  local label=$1 mode=$2
  mkdir -p "$work/$label-config"
  program_share "$label" plays env XDG_CONFIG_HOME="$work/$label-config" audacious "$mode" "$track"
}

for round in $(seq "$rounds"); do
  # 1. the player idle
  printf '%s\r\n' "$track" >"$home/PlayList.m3u"
  printf '[FormMain]\nLeft=0\nTop=0\n[FormList]\nLeft=600\nTop=0\nVisible=1\n' >"$home/Orvanta.ini"
  ORVANTA_HOME="$home" "$player" >"$work/player.log" 2>&1 &
  player_pid=$!
  pids+=("$player_pid")
  sleep "$settle"
  if ! kill -0 "$player_pid" 2>/dev/null; then
    echo "player-cpu: the player did not start" >&2; cat "$work/player.log" >&2; exit 1
  fi
  measure "idle.$round" "$player_pid" >/dev/null

  # 2. playing: the only row of the playlist (at 600,0; its list at 13,6), double-clicked
  xdotool mousemove 640 14 click --repeat 2 --delay 80 1
  xdotool mousemove 1200 700 # the pointer away from the windows
  sleep "$settle"
  if ! pactl list short sink-inputs | grep -q .; then
    echo "player-cpu: the player is not playing" >&2; exit 1
  fi
  measure "playing.$round" "$player_pid" >/dev/null

  # 2b. every window of it unmapped, as a window manager does with a minimised window
  for w in $(xdotool search --pid "$player_pid" 2>/dev/null); do
    xdotool windowunmap "$w" 2>/dev/null || true
  done
  sleep "$settle"
  measure "hidden.$round" "$player_pid" >/dev/null
  kill "$player_pid"; wait "$player_pid" 2>/dev/null || true

  # 3. mpg123 on the same file
  program_share "mpg123.$round" any mpg123 -q -o pulse "$track"

  # 4. and 5. Audacious
  if command -v audacious >/dev/null; then
    audacious_share "audacious-qt.$round" --qt
    audacious_share "audacious-gtk.$round" --gtk
  fi

  # 6. and 7. the display tick alone, drawn and only repainted
  for mode in drawn repaint-only; do
    program_share "tick-$mode.$round" any "$build/bin/bench_display_tick" 18 "$mode"
  done
done
command -v audacious >/dev/null || echo "player-cpu: audacious is missing, no comparison with it" >&2

# "<median> <round>" of a run's rounds, nothing when it never ran.
median_of() {
  local label=$1 r
  for r in $(seq "$rounds"); do
    [ -f "$work/$label.$r.total" ] && echo "$(awk '{ print $2 }' "$work/$label.$r.total") $r"
  done | sort -n | awk '{ v[NR] = $1; r[NR] = $2 } END { if (NR) print v[int((NR + 1) / 2)], r[int((NR + 1) / 2)] }'
}
# Prints a run's median, every round's figure, and the threads of the median round.
report() {
  local label=$1 caption=$2 m r
  m=$(median_of "$label")
  [ -n "$m" ] || return 0
  printf '%s: %s %% of a core (rounds:' "$caption" "${m% *}"
  for r in $(seq "$rounds"); do
    [ -f "$work/$label.$r.total" ] && printf ' %s' "$(awk '{ print $2 }' "$work/$label.$r.total")"
  done
  printf ')\n'
  cat "$work/$label.${m#* }.threads"
}
median() { local m; m=$(median_of "$1"); echo "${m% *}"; }

report idle "idle (limit 0.5)"
report playing "playing"
report hidden "playing, every window unmapped"
report mpg123 "mpg123 -o pulse"
report audacious-qt "audacious-qt"
report audacious-gtk "audacious-gtk"
report tick-drawn "a bare window redrawing its time every 18 ms"
report tick-repaint-only "a bare window repainting its picture every 18 ms, drawing nothing"
awk -v a="$(median playing)" -v h="$(median hidden)" -v b="$(median mpg123)" \
  -v q="$(median audacious-qt)" -v g="$(median audacious-gtk)" -v t="$(median tick-drawn)" -v r="$(median tick-repaint-only)" 'BEGIN {
  if (b > 0) printf "playing ratio to mpg123: %.2f\n", a / b
  if (b > 0) printf "unmapped ratio to mpg123: %.2f (limit 1.5)\n", h / b
  lighter = ""
  if (q != "") lighter = q
  if (g != "" && (lighter == "" || g + 0 < lighter + 0)) lighter = g
  if (lighter != "" && lighter > 0) printf "shown ratio to the lighter Audacious: %.2f (limit 1)\n", a / lighter
  if (lighter != "" && lighter > 0 && t != "")
    printf "the 18 ms display tick alone to the lighter Audacious: %.2f (repaint only: %.2f)\n", t / lighter, r / lighter
}'
