#!/usr/bin/env bash
# Rendering what you hear, against a reference: a 10-minute MP3 rendered by `orvanta --render`
# with tempo +20 %, pitch +3 semitones and the equaliser on, beside `soundstretch` doing the tempo
# and pitch change alone on the same track decoded to WAVE, in the same run. Prints each one's
# median wall time over the runs and the ratio (ours / soundstretch).
#   bench/render-compare.sh [build-dir] [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-3}
program=$(realpath "$build/bin/orvanta")
work=$(mktemp -d "${TMPDIR:-/tmp}/orvanta-render-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Ten minutes of a chord with a moving melody, as MP3 (made by the program itself, no effects).
mkdir -p "$work/plain" "$work/effects"
sox -n -r 44100 -c 2 -b 16 "$work/source.wav" synth 600 sine 220 sine 277 sine 330-660 \
    remix 1,2,3 1,2,3 gain -6
ORVANTA_HOME="$work/plain" "$program" --render "$work/source.wav" "$work/track.mp3"
mpg123 -q -w "$work/track.wav" "$work/track.mp3"

cat >"$work/effects/Orvanta.ini" <<'INI'
[FormEffect]
sldspeed=65
sldPitch=33
chkEq=1
sldEq2=20
sldEq7=10
sldEq12=22
INI

seconds() { # the wall time of one command, in seconds
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN {print b - a}'
}
median() { sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

ours=()
theirs=()
for _ in $(seq "$runs"); do
  ours+=("$(seconds env ORVANTA_HOME="$work/effects" "$program" --render "$work/track.mp3" \
    "$work/ours.wav")")
  theirs+=("$(seconds soundstretch "$work/track.wav" "$work/theirs.wav" -tempo=20 -pitch=3)")
done
o=$(printf '%s\n' "${ours[@]}" | median)
t=$(printf '%s\n' "${theirs[@]}" | median)
printf 'orvanta --render (MP3 in, tempo +20 %%, pitch +3, equaliser): %.2f s (runs: %s)\n' "$o" \
  "${ours[*]}"
printf 'soundstretch (WAVE in, tempo +20 %%, pitch +3):              %.2f s (runs: %s)\n' "$t" \
  "${theirs[*]}"
printf 'ratio: %.2f\n' "$(awk -v a="$o" -v b="$t" 'BEGIN {print a / b}')"
