#!/usr/bin/env bash
# Drop-outs of the player's sound output against a reference client, in the same run.
# A private PulseAudio server gets two null sinks. The player plays a generated 1 kHz tone into
# one (its own window on a private display, the file given on its command line), `pacat` with
# the latency of the player's output (50 ms) plays the same tone into the other, both at once,
# and `parec` records both monitors. bench_gap_scan then prints every gap longer than 1 ms in
# each recording, and every splice without silence ("jump"). Also printed: what the server
# counted as the streams' underruns, and what the player counted itself (the device's
# underflows, and how often its own ring ran dry because the update thread was late).
# Usage: [LOAD=n] [REALTIME=0] [UNSEEN=1] bench/dropouts.sh [build-dir] [seconds]
#        LOAD=n keeps n busy loops running meanwhile (a loaded machine); default 0.
#        UNSEEN=1 unmaps the player's windows once it plays, as a minimised player is: its output
#        then holds a quarter second ahead (pacat keeps its 50 ms).
#        REALTIME=0 runs the player without the right to real-time scheduling, as a desktop
#        user without it runs (the right is taken from the process's capabilities and limits).
#        (needs Xvfb, pulseaudio, pacat, parec)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
seconds=${2:-600}
load=${LOAD:-0}
tools=(Xvfb pulseaudio pactl pacat parec)
[ "${UNSEEN:-0}" = 1 ] && tools+=(xdotool)
for tool in "${tools[@]}"; do
  command -v "$tool" >/dev/null || { echo "dropouts: $tool is missing" >&2; exit 1; }
done
player="$build/bin/orvanta"
scan="$build/bin/bench_gap_scan"
for f in "$player" "$scan"; do
  [ -x "$f" ] || { echo "dropouts: $f is not built" >&2; exit 1; }
done

# --- a display and a sound server of our own with two null sinks ----------------------------
# Logged at debug level: the server writes a line for every stream's underrun.
source bench/desktop.sh
desktop_begin dropouts 141 190
desktop_sound debug ours reference

# --- the tone, a few seconds longer than the recording --------------------------------------
"$scan" tone "$work/tone.wav" $((seconds + 5))

# --- load -------------------------------------------------------------------------------------
for _ in $(seq "$load"); do
  sh -c 'while :; do :; done' &
  pids+=("$!")
done

# --- record both monitors, then start both players at once ------------------------------------
for sink in ours reference; do
  parec --device="$sink.monitor" --rate=44100 --channels=2 --format=s16le --raw \
    >"$work/$sink.raw" 2>/dev/null &
  pids+=("$!")
done
sleep 0.5
home="$work/home"
mkdir -p "$home"
run=()
if [ "${REALTIME:-1}" = 0 ]; then
  run=(setpriv --bounding-set=-sys_nice prlimit --rtprio=0 --)
fi
ORVANTA_HOME="$home" ORVANTA_AUDIO_STATS=1 PULSE_SINK=ours "${run[@]}" "$player" \
  "$work/tone.wav" >"$work/player.log" 2>&1 &
player_pid=$!
pids+=("$player_pid")
pacat --device=reference --latency-msec=50 --client-name=reference --stream-name=reference \
  "$work/tone.wav" >/dev/null 2>&1 &
pacat_pid=$!
pids+=("$pacat_pid")
sleep 3
if [ "${UNSEEN:-0}" = 1 ]; then
  for w in $(xdotool search --pid "$player_pid" 2>/dev/null); do
    xdotool windowunmap "$w" 2>/dev/null || true
  done
fi
# the scheduling class of the player's device thread
for t in /proc/"$player_pid"/task/*; do
  [ "$(cat "$t/comm" 2>/dev/null)" = orvanta-device ] &&
    echo "orvanta-device: $(chrt -p "${t##*/}" | head -1 | sed 's/^.*: //')" >"$work/class"
done
sleep $((seconds - 1))

kill "$player_pid"
wait "$player_pid" 2>/dev/null || true
kill "$pacat_pid" 2>/dev/null || true
wait "$pacat_pid" 2>/dev/null || true
sleep 0.5
for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
pids=()

echo "drop-outs over ${seconds} s, LOAD=$load, REALTIME=${REALTIME:-1}, UNSEEN=${UNSEEN:-0}," \
  "load average $(cut -d' ' -f1-3 /proc/loadavg)"
cat "$work/class" 2>/dev/null || echo "orvanta-device: not found"
"$scan" scan "$work/ours.raw" orvanta | tee "$work/ours.gaps" || true
"$scan" scan "$work/reference.raw" "pacat --latency-msec=50" | tee "$work/reference.gaps" || true
# A gap in both recordings within 50 ms of each other is the machine's or the server's (a sound
# server that stalls starves every client at once); what is left is the player's own.
awk '
  NR == FNR { if ($1 == "gap") ref[++n] = $3; next }
  $1 == "gap" {
    shared = 0
    for (i = 1; i <= n; ++i) if ($3 - ref[i] < 0.05 && ref[i] - $3 < 0.05) shared = 1
    if (shared) ++both; else { ++own; ms = $5 + 0; if (ms > longest) longest = ms }
  }
  END { printf "orvanta: %d gaps also in the reference, %d of its own (longest %.1f ms)\n", both, own, longest }
' "$work/reference.gaps" "$work/ours.gaps"
# The server names a stream's underruns by its media name (ours "Orvanta", pacat's as given).
printf 'server: underruns of Orvanta %s, of pacat %s\n' \
  "$(grep -c "underrun of 'Orvanta'" "$work/pulse/log" || true)" \
  "$(grep -c "underrun of 'reference'" "$work/pulse/log" || true)"
# and the sink latency each stream was given (the server gives half of what remains after two
# requests, so the split decides how late a client may answer)
grep -h "Requested latency=" "$work/pulse/log" | sed 's/^.*protocol-native.c: /server: /' || true
grep -h "^orvanta: output" "$work/player.log" || echo "orvanta: no output counts (did it play?)"
