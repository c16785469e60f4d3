# Sourced by the test command: a private PulseAudio server whose default sink
# and source are null devices at 22,050 Hz, so real-time audio tests run on a
# machine without a sound card. ALSA's "default" device reaches it through the
# pulse plugin.
start_test_pulse() {
  command -v pulseaudio >/dev/null || return 1
  export XDG_RUNTIME_DIR="$(mktemp -d)"
  chmod 700 "$XDG_RUNTIME_DIR"
  export PULSE_RUNTIME_PATH="$XDG_RUNTIME_DIR/pulse"
  pulseaudio --daemonize=yes --exit-idle-time=-1 --system=false --disallow-exit \
    -n --use-pid-file=yes \
    -L "module-native-protocol-unix" \
    -L "module-null-sink sink_name=kelo_null_sink rate=22050 channels=1" \
    -L "module-null-source source_name=kelo_null_source rate=22050 channels=1 max_latency_msec=20" \
    -L "module-always-sink" >/dev/null 2>&1 || return 1
  for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  pactl set-default-sink kelo_null_sink >/dev/null 2>&1 || true
  pactl set-default-source kelo_null_source >/dev/null 2>&1 || true
  # An idle null sink renders in blocks of up to 2 s, so a new stream may wait
  # that long before its first sample is taken. A silent low-latency stream
  # keeps the sink rendering in 20 ms steps; it takes effect once the idle
  # block in progress has ended.
  pacat --playback --raw --format=s16le --rate=22050 --channels=1 --latency-msec=20 \
    --stream-name=kelo-keep-alive </dev/zero >/dev/null 2>&1 &
  KELO_PULSE_KEEPALIVE=$!
  sleep 2.2
  pactl info >/dev/null 2>&1 && export KELO_TEST_PULSE=1
}

stop_test_pulse() {
  if [ -n "${KELO_PULSE_KEEPALIVE:-}" ]; then kill "$KELO_PULSE_KEEPALIVE" 2>/dev/null || true; fi
  if [ -n "${KELO_TEST_PULSE:-}" ]; then pulseaudio --kill >/dev/null 2>&1 || true; fi
  [ -n "${XDG_RUNTIME_DIR:-}" ] && rm -rf "$XDG_RUNTIME_DIR"
  return 0
}
