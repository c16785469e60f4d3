#!/usr/bin/env bash
# The test command: installs what is needed, then builds and runs every test
# twice (a normal build and an AddressSanitizer + UndefinedBehaviorSanitizer
# build), checks that the pronouncing dictionaries match their sources and that
# every source compiles on its own (without batches), and runs every fuzz target
# for a bounded time. Each stage's time is printed as it ends and again in a
# summary.
#
# What the normal build's tests do not need runs beside the rest, at the lowest
# priority: a test takes the processors when it asks for them, and the compiles
# and the fuzzers take what the tests leave while they wait (on a timer, a peer,
# a window). The dictionaries check and the sanitizer build start at once (nice
# 19); once the normal build is done, the fuzz build, then the fuzz targets
# beside the check that every source compiles on its own, take only what is left
# even by the sanitizer build (the idle scheduling class), for the sanitizer
# tests wait on that build and on nothing else. Their logs, times and exit codes
# are kept in build/side/; a failure there fails the command as one in the
# foreground does.
#
# JOBS (default: the cores this process may use) bounds compile jobs and fuzz
# targets at once (the builds beside the tests take as many). Tests run in
# 2 x JOBS slots of half a processor: a test takes two, one that mostly waits
# takes one (tests/CMakeLists.txt). FUZZ_SECONDS (default 45, 20 on two cores or
# fewer) is each fuzz target's time. Compiles go through ccache when it is
# installed, into KELO_CCACHE_DIR (default ~/.cache/kelo-ccache; CCACHE_DIR when
# set), outside the checkout, so a second run or a clone elsewhere reuses them;
# the tests' times are kept beside it (KELO_TEST_TIMES_DIR) so long tests start first.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
CORES="$(nproc)"
JOBS="${JOBS:-$CORES}"
if [ -z "${FUZZ_SECONDS:-}" ]; then
  # On two cores the fuzzing is trimmed, never a test.
  if [ "$CORES" -le 2 ] || [ "$JOBS" -le 2 ]; then FUZZ_SECONDS=20; else FUZZ_SECONDS=45; fi
fi

stage_names=()
stage_seconds=()
stage_start=0
stage_name=""
# stage NAME: ends the stage running (printing its time) and starts NAME.
stage() {
  end_stage
  stage_name="$1"
  stage_start=$SECONDS
  echo "== $stage_name"
}
end_stage() {
  [ -n "$stage_name" ] || return 0
  local took=$((SECONDS - stage_start))
  stage_names+=("$stage_name")
  stage_seconds+=("$took")
  printf '== %s: %d s\n' "$stage_name" "$took"
  stage_name=""
}
summary() {
  end_stage
  echo "== stage times (JOBS=$JOBS on $CORES cores, fuzzing ${FUZZ_SECONDS}s per target)"
  local i
  for i in "${!stage_names[@]}"; do printf '%6d s  %s\n' "${stage_seconds[$i]}" "${stage_names[$i]}"; done
  printf '%6d s  total\n' "$SECONDS"
  local step
  for step in "${side_steps[@]}"; do
    [ -f "$side/$step.seconds" ] && printf '%6d s  (beside the rest) %s\n' "$(cat "$side/$step.seconds")" "$(side_title "$step")"
  done
  return 0
}

stage "setup (packages)"
bash tools/setup.sh

# The work beside the rest: each step's output goes to build/side/STEP.log, its seconds and
# exit code beside it; it starts once the packages are there.
side="build/side"
side_steps=(dictionaries asan fuzz fuzzing alone)
side_pid=""
side_title() {
  case "$1" in
    dictionaries) echo "pronouncing dictionaries match a rebuild from their sources" ;;
    asan) echo "sanitizer build" ;;
    fuzz) echo "fuzz build" ;;
    fuzzing) echo "fuzz targets (${FUZZ_SECONDS}s each, $JOBS at once)" ;;
    alone) echo "every source compiles on its own" ;;
  esac
}
side_step() {  # STEP COMMAND...
  local step="$1" start=$SECONDS status=0
  shift
  "$@" >"$side/$step.log" 2>&1 || status=$?
  echo "$((SECONDS - start))" >"$side/$step.seconds"
  echo "$status" >"$side/$step.status"
}
# check_alone: every source on its own, without batches; with the normal build's flags, so that the
# sources the normal build compiled alone (or first in a batch) need no second compile.
# The plain folder is only configured, never built; with the normal build's generator, as the
# compile folders of the two must match (a folder made with another is made again).
check_alone() {
  local generator=()
  mapfile -t generator < <(kelo_generator build/release)
  if [ -f build/plain/CMakeCache.txt ] && [ "$(kelo_generator build/plain | tail -n 1)" != "${generator[1]:-}" ]; then
    rm -rf build/plain
  fi
  cmake -S . -B build/plain "${generator[@]}" -DKELO_UNITY=OFF -DKELO_LINE_TABLES_ONLY=ON \
        -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null || return 1
  python3 tools/compile-alone.py build/plain "$JOBS" build/release
}
# run_fuzzer TARGET: runs one fuzz target for FUZZ_SECONDS from its corpus and seeds.
run_fuzzer() {
  local f="$1" name corpus seeds=()
  name="$(basename "$f")"
  corpus="build/fuzz/corpus/$name"
  mkdir -p "$corpus"
  [ -d "tests/fuzz/seeds/$name" ] && seeds=("tests/fuzz/seeds/$name")
  "$f" -max_total_time="$FUZZ_SECONDS" -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="build/fuzz/$name-" "$corpus" "${seeds[@]}" >"build/fuzz/$name.log" 2>&1
}
# run_fuzz_targets: every fuzz target, JOBS at once; reports each, fails when one failed.
run_fuzz_targets() {
  local f fail=0
  local -A running=()  # pid -> target name
  reap() {  # waits for one target to end and reports it
    local pid name status
    wait -n -p pid "${!running[@]}" && status=0 || status=$?
    name="${running[$pid]}"
    unset "running[$pid]"
    if [ "$status" -ne 0 ]; then
      echo "fuzz target $name failed:"; tail -n 60 "build/fuzz/$name.log"; fail=1
    else
      echo "fuzz target $name: $(grep -m1 'stat::number_of_executed_units' "build/fuzz/$name.log" || echo ok)"
    fi
  }
  shopt -s nullglob
  for f in build/fuzz/bin/fuzz_*; do
    while [ "${#running[@]}" -ge "$JOBS" ]; do reap; done
    run_fuzzer "$f" &
    running[$!]="$(basename "$f")"
  done
  while [ "${#running[@]}" -gt 0 ]; do reap; done
  return $fail
}
# wait_side STEP: waits for a step beside the rest; shows its log's end and fails when it failed.
wait_side() {
  local step="$1" status
  while [ ! -f "$side/$step.status" ] && kill -0 "$side_pid" 2>/dev/null; do sleep 1; done
  status="$(cat "$side/$step.status" 2>/dev/null || echo "did not run")"
  if [ "$status" != 0 ]; then
    echo "$(side_title "$step") failed ($status):"
    tail -n 200 "$side/$step.log" 2>/dev/null || true
    return 1
  fi
  [ "$step" != fuzzing ] || cat "$side/$step.log"
  echo "$(side_title "$step"): done beside the rest in $(cat "$side/$step.seconds") s (build/side/$step.log)"
}
# stop_side: ends the work beside the rest (when the command ends early), compilers and fuzzers
# too: they run in a process group of their own.
stop_side() {
  [ -z "$side_pid" ] || kill -TERM -- "-$side_pid" 2>/dev/null || true
}

# The one build of the tree (tools/build.sh), the same as the run command's: compiles go through
# ccache into a cache outside the checkout, shared by later runs and other clones.
source tools/build.sh
kelo_use_ccache
[ ${#kelo_launcher[@]} -eq 0 ] || ccache -z >/dev/null 2>&1 || true
rm -rf "$side"
mkdir -p "$side"
set -m  # the work beside the rest in a process group of their own
(
  renice -n 19 -p "$BASHPID" >/dev/null 2>&1 || true
  side_step dictionaries bash tools/make-dictionaries.sh --check &
  (
    # Not beside the normal build: the compilers of four builds at once could take more memory
    # than the machine has.
    while [ ! -e "$side/normal-built" ]; do sleep 2; done
    chrt --idle -p 0 "$BASHPID" >/dev/null 2>&1 || true
    CC=clang CXX=clang++ side_step fuzz kelo_build fuzz -DKELO_FUZZ=ON -DKELO_TESTS=OFF -DKELO_BENCH=OFF
    # The fuzz targets' time is their own, whatever else runs: they go beside the on-its-own check.
    if [ "$(cat "$side/fuzz.status")" = 0 ]; then
      side_step fuzzing run_fuzz_targets &
    else
      echo "the fuzz build failed" >"$side/fuzzing.status"
    fi
    side_step alone check_alone
    wait
  ) &
  side_step asan kelo_build asan -DKELO_SANITIZE=ON -DKELO_BENCH=OFF
  wait
) &
side_pid=$!
set +m
trap 'stop_side; summary' EXIT

# Tests never read or write the user's settings or home.
export KELO_SETTINGS_DIR="$(mktemp -d)" XDG_CACHE_HOME="$(mktemp -d)"
trap 'stop_side; summary; rm -rf "$KELO_SETTINGS_DIR" "$XDG_CACHE_HOME"' EXIT

# Real-time audio tests run against a private PulseAudio server with null devices.
source tools/pulse-test-server.sh
start_test_pulse || echo "warning: no PulseAudio test server; real-time audio tests will skip"
trap 'stop_side; summary; stop_test_pulse; rm -rf "$KELO_SETTINGS_DIR" "$XDG_CACHE_HOME"' EXIT

# Tests known to take long start first: ctest keeps each test's time in the build folder
# (Testing/Temporary/CTestCostData.txt); a copy beside the compiler cache serves fresh clones.
costs="${KELO_TEST_TIMES_DIR:-${HOME:-/var/cache}/.cache/kelo-test-times}"
run_tests() {  # build name
  local data="build/$1/Testing/Temporary/CTestCostData.txt" status=0
  if [ ! -f "$data" ] && [ -f "$costs/$1.txt" ]; then
    mkdir -p "$(dirname "$data")" && cp "$costs/$1.txt" "$data"
  fi
  ctest --test-dir "build/$1" -j "$((2 * JOBS))" --output-on-failure || status=$?
  if [ -f "$data" ]; then mkdir -p "$costs" && cp "$data" "$costs/$1.txt" || true; fi
  return "$status"
}

stage "normal build"
kelo_build release
touch "$side/normal-built"

stage "normal build: tests"
run_tests release

stage "sanitizer build (waiting for it)"
wait_side asan
stage "sanitizer build: tests"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_tests asan

# The batches of the builds above could hide a source that uses what only another source of its
# batch includes: each source of the plain configuration (no batches) is checked on its own.
stage "the checks beside the rest: dictionaries, fuzz build, fuzz targets, every source on its own (waiting for them)"
fail=0
for step in dictionaries fuzz fuzzing alone; do wait_side "$step" || fail=1; done
[ ${#kelo_launcher[@]} -eq 0 ] || ccache -s 2>/dev/null | grep -Ei 'hits|misses' | head -n 4 || true
exit $fail
