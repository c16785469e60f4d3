#!/usr/bin/env bash
# The test command: installs what is needed, then builds and runs every test
# twice (a normal build and an AddressSanitizer + UndefinedBehaviorSanitizer
# build), then runs every fuzz target for a bounded time.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
JOBS="${JOBS:-$(nproc)}"
FUZZ_SECONDS="${FUZZ_SECONDS:-45}"

bash tools/setup.sh

echo "== pronouncing dictionaries match a rebuild from their sources"
bash tools/make-dictionaries.sh --check

# Tests never read or write the user's settings or home.
export KELO_SETTINGS_DIR="$(mktemp -d)" XDG_CACHE_HOME="$(mktemp -d)"
trap 'rm -rf "$KELO_SETTINGS_DIR" "$XDG_CACHE_HOME"' EXIT

# Real-time audio tests run against a private PulseAudio server with null devices.
source tools/pulse-test-server.sh
start_test_pulse || echo "warning: no PulseAudio test server; real-time audio tests will skip"
trap 'stop_test_pulse; rm -rf "$KELO_SETTINGS_DIR" "$XDG_CACHE_HOME"' EXIT

run_build() {  # name, extra cmake args...
  local dir="build/$1"; shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS"
}

echo "== normal build"
run_build release
ctest --test-dir build/release -j "$JOBS" --output-on-failure

echo "== sanitizer build"
run_build asan -DKELO_SANITIZE=ON -DKELO_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan -j "$JOBS" --output-on-failure

echo "== fuzz targets (${FUZZ_SECONDS}s each)"
CC=clang CXX=clang++ run_build fuzz -DKELO_FUZZ=ON -DKELO_TESTS=OFF -DKELO_BENCH=OFF
shopt -s nullglob
pids=()
for f in build/fuzz/bin/fuzz_*; do
  name="$(basename "$f")"
  corpus="build/fuzz/corpus/$name"
  mkdir -p "$corpus"
  seeds=()
  [ -d "tests/fuzz/seeds/$name" ] && seeds=("tests/fuzz/seeds/$name")
  "$f" -max_total_time="$FUZZ_SECONDS" -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="build/fuzz/$name-" "$corpus" "${seeds[@]}" >"build/fuzz/$name.log" 2>&1 &
  pids+=("$!:$name")
done
fail=0
for p in "${pids[@]}"; do
  if ! wait "${p%%:*}"; then
    echo "fuzz target ${p#*:} failed:"; tail -n 60 "build/fuzz/${p#*:}.log"; fail=1
  else
    echo "fuzz target ${p#*:}: $(grep -m1 'stat::number_of_executed_units' "build/fuzz/${p#*:}.log" || echo ok)"
  fi
done
exit $fail
