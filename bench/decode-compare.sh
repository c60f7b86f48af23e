#!/usr/bin/env bash
# Compares the decoding chain with the reference decoders on the same long files, in one run:
#   chain (decoder -> reverse -> tempo at 0/0) on an MP3 vs `mpg123 -w`, on an OGG vs `oggdec`;
#   the tempo stage at +20 % vs `soundstretch -tempo=+20`; reverse reading against real time;
#   resident memory added by opening a 10-minute MP3 with prescan.
# Usage: bench/decode-compare.sh [build-dir] [minutes]   (needs mpg123, vorbis-tools, soundstretch)
set -euo pipefail
build=${1:-build}
minutes=${2:-10}
bin="$build/bin/bench_decode_chain"
for tool in mpg123 oggdec soundstretch; do
  command -v "$tool" >/dev/null || { echo "decode-compare: $tool is missing" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bin" make "$work" "$minutes"

seconds() { # wall seconds of a command, its output thrown away
  local start end
  start=$(date +%s.%N); "$@" >/dev/null 2>&1; end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}
field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

mp3_ref=$(seconds mpg123 -q -w "$work/ref.wav" "$work/long.mp3")
mp3_ours=$("$bin" chain "$work/long.mp3" | field seconds)
ogg_ref=$(seconds oggdec -Q -o "$work/ref.wav" "$work/long.ogg")
ogg_ours=$("$bin" chain "$work/long.ogg" | field seconds)
st_ref=$(seconds soundstretch "$work/long.wav" "$work/st.wav" -tempo=+20)
st_ours=$("$bin" tempo "$work/long.wav" 20 | field seconds)
rev=$("$bin" reverse "$work/long.mp3" | field seconds)
rss=$("$bin" open "$work/long.mp3" | field rss_kb)
audio_seconds=$((minutes * 60))

printf 'MP3 chain %.2fs, mpg123 -w %.2fs: ratio %s (limit 1.3)\n' "$mp3_ours" "$mp3_ref" "$(ratio "$mp3_ours" "$mp3_ref")"
printf 'OGG chain %.2fs, oggdec %.2fs: ratio %s (limit 1.3)\n' "$ogg_ours" "$ogg_ref" "$(ratio "$ogg_ours" "$ogg_ref")"
printf 'tempo +20%% %.2fs, soundstretch %.2fs: ratio %s (limit 1.5)\n' "$st_ours" "$st_ref" "$(ratio "$st_ours" "$st_ref")"
printf 'reverse MP3 %.2fs for %ss of audio: %sx real time (at least 100)\n' "$rev" "$audio_seconds" "$(ratio "$audio_seconds" "$rev")"
printf 'opening a %s-minute MP3 with prescan: +%s kB resident (under 30 MB)\n' "$minutes" "$rss"
