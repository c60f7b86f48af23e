# A private desktop for the benchmarks that run the player as a user does: sourced, not run.
#   desktop_begin NAME FIRST LAST   a work folder ($work), cleanup at exit of every process listed
#                                   in $pids, the X display and the sound server, and Xvfb on a
#                                   free display between :FIRST and :LAST (exported as DISPLAY)
#   desktop_sound LOG_LEVEL SINK... a private PulseAudio server with a 44.1 kHz stereo null sink
#                                   of each name (exported as PULSE_SERVER); its log is
#                                   $work/pulse/log
# NAME starts every message. ORVANTA_AUDIO is unset, so the player uses that server.

desktop_begin() {
  bench_name=$1
  work=$(mktemp -d "${TMPDIR:-/tmp}/orvanta-$bench_name.XXXXXX")
  xvfb=""
  pids=()
  trap desktop_end EXIT
  local display="" n
  for n in $(seq "$2" "$3"); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
  done
  [ -n "$display" ] || { echo "$bench_name: no free X display" >&2; exit 1; }
  Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  export DISPLAY=$display
}

desktop_end() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  [ -f "$work/pulse/run/pid" ] && kill "$(cat "$work/pulse/run/pid")" 2>/dev/null || true
  sleep 0.3
  rm -rf "$work"
}

desktop_sound() {
  local level=$1 sink
  shift
  local modules=()
  for sink in "$@"; do
    modules+=(--load="module-null-sink sink_name=$sink rate=44100 channels=2")
  done
  mkdir -p "$work/pulse/run" "$work/pulse/state" "$work/pulse/config"
  (
    export HOME="$work/pulse" XDG_RUNTIME_DIR="$work/pulse" PULSE_RUNTIME_PATH="$work/pulse/run" \
      PULSE_STATE_PATH="$work/pulse/state" PULSE_CONFIG_PATH="$work/pulse/config"
    pulseaudio -n --daemonize=yes --use-pid-file=yes --exit-idle-time=-1 --system=no \
      --disallow-exit=yes --log-level="$level" --log-target="file:$work/pulse/log" \
      "${modules[@]}" \
      --load="module-native-protocol-unix auth-anonymous=1 socket=$work/pulse/native"
  ) >/dev/null 2>&1
  export PULSE_SERVER="unix:$work/pulse/native"
  local _
  for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  pactl info >/dev/null 2>&1 || { echo "$bench_name: PulseAudio did not start" >&2; exit 1; }
  unset ORVANTA_AUDIO
}
