#!/usr/bin/env bash
# tools/run.sh while a copy of the program runs: it says so and ends with 1
# before it touches the staged program folder or starts a lesson server, both
# when a process runs the staged program and when the program's one-copy lock
# is held (a run on the display).
#     run_running_copy_test.sh <source folder>
set -euo pipefail
source_dir="$1"
work="$(mktemp -d "${TMPDIR:-/tmp}/kelo-running-copy.XXXXXX")"
holder=""
# Ends the holder $holder and the command it runs.
stop_holder() {
  [ -n "$holder" ] || return 0
  local child
  for child in $(ps -o pid= --ppid "$holder" 2>/dev/null); do kill "$child" 2>/dev/null || true; done
  kill "$holder" 2>/dev/null || true
  wait "$holder" 2>/dev/null || true
  holder=""
}
cleanup() {
  stop_holder
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "$1" >&2; exit 1; }

# A build folder with a staged program folder; its "program" sleeps.
build="$work/build"
mkdir -p "$build/kelo/program" "$build/bin" "$work/run"
chmod 700 "$work/run"
cp "$(command -v sleep)" "$build/kelo/program/Kelo"
echo kept >"$build/kelo/program/marker"

# Runs the run command; its exit code in $rc, its words in $said.
run() {
  rc=0
  said="$(XDG_RUNTIME_DIR="$work/run" bash "$source_dir/tools/run.sh" --build "$build" "$@" 2>&1)" || rc=$?
}
check_refused() {
  [ "$rc" -eq 1 ] || fail "$1: the run command ended with $rc, not 1: $said"
  grep -q "is running\|already running" <<<"$said" || fail "$1: the run command said: $said"
  [ -f "$build/kelo/program/marker" ] || fail "$1: the running copy's program folder was staged again"
  grep -q "demo lessons at" <<<"$said" && fail "$1: a lesson server was started"
  echo "$1: refused: $said"
}

# Both copies live until the test ends them: a busy machine may take long to get there.
"$build/kelo/program/Kelo" 3600 &
holder=$!
run --screenshot "$work/x.png"
check_refused "the staged program runs"
stop_holder

lock="$work/run/VessaPreventSecondInstance-learner"
: >"$lock"
flock -o "$lock" sleep 3600 &
holder=$!
for _ in $(seq 1 100); do flock -n "$lock" true || break; sleep 0.1; done
run
check_refused "the one-copy lock is held"
