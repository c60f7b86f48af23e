#!/usr/bin/env bash
# Times saving a long MP3 to WAVE (the progress window's export, message pump included) against
# `mpg123 -w` on the same file in the same run, and prints the ratio (the aim is at most 1.1).
# The ratio compares the export as the user meets it, in a running player (bench_export's own
# clock, from the start of the export to the closed file), with the whole `mpg123 -w` process.
# The whole bench_export process, with Qt's and the engine's start-up, is shown beside it.
# Each side runs seven times, turn about; the ratio is taken of the medians (and of the best
# times, shown too), so a busy moment on a shared machine does not decide.
# Usage: bench/export-compare.sh [build-dir] [minutes]   (needs mpg123 and soxi)
set -euo pipefail
build=${1:-build}
minutes=${2:-10}
for tool in mpg123 soxi; do
  command -v "$tool" >/dev/null || { echo "export-compare: $tool is missing" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bin/bench_decode_chain" make "$work" "$minutes" >/dev/null

seconds() { # wall seconds of a command, its output thrown away
  local start end
  start=$(date +%s.%N); "$@" >/dev/null 2>&1; end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}
best() { tr ' ' '\n' | sort -g | head -1; }
median() { tr ' ' '\n' | sort -g | sed -n 4p; }

ours=() ; whole=() ; ref=()
for _ in 1 2 3 4 5 6 7; do
  ref+=("$(seconds mpg123 -q -w "$work/ref.wav" "$work/long.mp3")")
  start=$(date +%s.%N)
  out=$("$build/bin/bench_export" "$work/long.mp3" "$work/ours.wav" 2>/dev/null)
  end=$(date +%s.%N)
  ours+=("$(echo "$out" | sed -n 's/.*seconds=\([0-9.]*\).*/\1/p')")
  whole+=("$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')")
done
r=$(echo "${ref[*]}" | median)
o=$(echo "${ours[*]}" | median)
w=$(echo "${whole[*]}" | median)
printf 'mpg123 -w:              median %s s, best %s s (runs: %s)\n' "$r" "$(echo "${ref[*]}" | best)" "${ref[*]}"
printf 'export:                 median %s s, best %s s (runs: %s)\n' "$o" "$(echo "${ours[*]}" | best)" "${ours[*]}"
printf 'bench_export, process:  median %s s (runs: %s)\n' "$w" "${whole[*]}"
printf 'frames: mpg123 %s, export %s\n' "$(soxi -s "$work/ref.wav")" "$(soxi -s "$work/ours.wav")"
awk -v a="$o" -v b="$r" -v c="$(echo "${ours[*]}" | best)" -v d="$(echo "${ref[*]}" | best)" \
  'BEGIN { printf "ratio export / mpg123 -w: %.2f of the medians, %.2f of the best (aim: at most 1.10)\n", a / b, c / d }'
awk -v a="$w" -v b="$r" 'BEGIN { printf "ratio whole bench_export process / mpg123 -w: %.2f of the medians\n", a / b }'
