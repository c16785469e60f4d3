#!/usr/bin/env bash
# The program started through tools/shell/run-kelo.sh on a private X server
# (tools/xvfb-test.sh): it shows its main window, and ends with 0 and a closed
# log when asked to stop (SIGTERM).
#     kelo_program_test.sh <source folder> <build folder>
set -euo pipefail
source_dir="$1"
build="$2"
work="$(mktemp -d "${TMPDIR:-/tmp}/kelo-program.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/settings" "$work/home" "$work/run" "$work/cache"
export KELO_SETTINGS_DIR="$work/settings" HOME="$work/home" XDG_RUNTIME_DIR="$work/run" XDG_CACHE_HOME="$work/cache"
bin="$(cd "$build/bin" && pwd)/"
source "$source_dir/tools/test-time.sh"
printf '[%s]\n"HomeDirectory"=sz:"%s"\n"vessadbug"=dword:00000005\n' \
  '"SOFTWARE\\Vamlo\\Kelo\\CurrentVersion"' "$bin" >"$KELO_SETTINGS_DIR/machine.settings"

log="$HOME/Documents/Zorvan.Log"
bash "$source_dir/tools/shell/run-kelo.sh" "$build" lesson=1 &
pid=$!
shown=""
for _ in $(seq 1 "$(kelo_wait_polls 20 "$build")"); do
  if ! kill -0 "$pid" 2>/dev/null; then break; fi
  if xwininfo -root -tree 2>/dev/null | grep -q '"Kelo".*1010x720'; then shown=yes; break; fi
  sleep 0.1
done
if [ -z "$shown" ]; then
  echo "the main window did not appear" >&2
  cat "$log" >&2 || true
  kill "$pid" 2>/dev/null || true
  exit 1
fi
kill -TERM "$pid"
rc=0
wait "$pid" || rc=$?
if [ "$rc" -ne 0 ]; then
  echo "the program ended with $rc" >&2
  exit 1
fi
grep -q 'bCanMove=1, bDlgCenter=1' "$log"
grep -q '\* End\.' "$log"
echo "started, showed its window and ended cleanly"
