#!/usr/bin/env bash
# Times saving a long MP3 to WAVE (the progress window's export, message pump included) against
# `mpg123 -w` on the same file in the same run, and prints the ratio (the aim is at most 1.1).
# Each side runs five times, turn about; the best time of each counts, so a busy moment on a
# shared machine does not decide.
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

ours=() ; ref=()
for _ in 1 2 3 4 5; do
  ref+=("$(seconds mpg123 -q -w "$work/ref.wav" "$work/long.mp3")")
  ours+=("$(seconds "$build/bin/bench_export" "$work/long.mp3" "$work/ours.wav")")
done
r=$(echo "${ref[*]}" | best)
o=$(echo "${ours[*]}" | best)
printf 'mpg123 -w: %s s (runs: %s)\n' "$r" "${ref[*]}"
printf 'export:    %s s (runs: %s)\n' "$o" "${ours[*]}"
printf 'frames: mpg123 %s, export %s\n' "$(soxi -s "$work/ref.wav")" "$(soxi -s "$work/ours.wav")"
awk -v a="$o" -v b="$r" 'BEGIN { printf "ratio export / mpg123 -w: %.2f (aim: at most 1.10)\n", a / b }'
