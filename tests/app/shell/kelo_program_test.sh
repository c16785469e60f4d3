#!/usr/bin/env bash
# The program started through tools/shell/run-kelo.sh on a private X server
# (tools/xvfb-test.sh):
# - it shows its main window, and ends with 0 and a closed log when asked to
#   stop (SIGTERM);
# - a second copy shows its "already running" box; SIGTERM ends it with the box
#   open (exit code 1: start-up stopped), the first copy ends with 0 and frees
#   the one-copy lock, so a new copy starts and shows its window;
# - without a display it says so and ends with 2.
#     kelo_program_test.sh <source folder> <build folder>
set -euo pipefail
source_dir="$1"
build="$2"
work="$(mktemp -d "${TMPDIR:-/tmp}/kelo-program.XXXXXX")"
started=()
cleanup() {
  for pid in "${started[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -m 700 "$work/settings" "$work/home" "$work/run" "$work/cache"
export KELO_SETTINGS_DIR="$work/settings" HOME="$work/home" XDG_RUNTIME_DIR="$work/run" XDG_CACHE_HOME="$work/cache"
bin="$(cd "$build/bin" && pwd)/"
source "$source_dir/tools/test-time.sh"
printf '[%s]\n"HomeDirectory"=sz:"%s"\n"vessadbug"=dword:00000005\n' \
  '"SOFTWARE\\Vamlo\\Kelo\\CurrentVersion"' "$bin" >"$KELO_SETTINGS_DIR/machine.settings"
log="$HOME/Documents/Zorvan.Log"

fail() {
  echo "$1" >&2
  cat "$log" >&2 || true
  exit 1
}

# Starts a copy in the background (with the home folder $1, the test's by
# default: the log lies in it); its pid in $pid.
start() {
  HOME="${1:-$HOME}" bash "$source_dir/tools/shell/run-kelo.sh" "$build" lesson=1 &
  pid=$!
  started+=("$pid")
}

# Waits for a condition while the copy $1 runs, up to a hang ceiling (tools/test-time.sh).
wait_while_running() {
  local copy="$1"
  shift
  for _ in $(seq 1 "$(kelo_wait_polls 20 "$build")"); do
    kill -0 "$copy" 2>/dev/null || return 1
    if "$@"; then return 0; fi
    sleep 0.1
  done
  return 1
}

main_window_shown() { xwininfo -root -tree 2>/dev/null | grep -q '"Kelo".*1010x720'; }
# A window of the copy $1 on the screen (its message box).
window_of() { [ -n "$(xdotool search --onlyvisible --pid "$1" 2>/dev/null)" ]; }

# Sends SIGTERM to the copy $1 and checks that it ends (within a hang ceiling) with exit code $2.
terminate() {
  local copy="$1" expected="$2" rc=0
  kill -TERM "$copy"
  for _ in $(seq 1 "$(kelo_wait_polls 30 "$build")"); do
    kill -0 "$copy" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$copy" 2>/dev/null && fail "copy $copy did not end after SIGTERM"
  wait "$copy" || rc=$?
  [ "$rc" -eq "$expected" ] || fail "copy $copy ended with $rc, not $expected"
}

start
first=$pid
wait_while_running "$first" main_window_shown || fail "the main window did not appear"

mkdir -m 700 "$work/home2"
start "$work/home2"
second=$pid
wait_while_running "$second" window_of "$second" || fail "the second copy showed no box"
terminate "$second" 1
echo "the second copy ended on SIGTERM with its box open"

terminate "$first" 0
grep -q 'bCanMove=1, bDlgCenter=1' "$log"
grep -q '\* End\.' "$log"
echo "the first copy ended cleanly"

start
third=$pid
wait_while_running "$third" main_window_shown || fail "a new copy did not show its window: the lock was kept"
terminate "$third" 0
echo "a new copy started and ended"

rc=0
message="$(env -u DISPLAY -u WAYLAND_DISPLAY "$bin/Kelo" 2>&1)" || rc=$?
[ "$rc" -eq 2 ] || fail "without a display the program ended with $rc, not 2"
grep -q "needs a display" <<<"$message" || fail "without a display the program said: $message"
echo "without a display: $message"
