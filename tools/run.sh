#!/usr/bin/env bash
# Builds Kelo, stages an install in build/kelo/ and runs it on the local demo
# lessons, served by kelo-lesson-server on a free port of 127.0.0.1:
#     bash tools/run.sh                     # on your display
#     bash tools/run.sh --screenshot FILE   # on a private X server (1024 x 768): saves
#                                           # the main window as a PNG file and closes it
#     bash tools/run.sh --build DIR ...     # an existing build folder: no set-up, no
#                                           # build; the install is staged in DIR/kelo/
# Steps: tools/setup.sh (the Debian packages), the build (build/release), the
# staged install (program, libraries, engine data, resource bundle, skins,
# clips and images, fonts, demo lessons), the installer's settings
# (kelo-install-settings: "HomeDirectory", "SkinPath", kelo.ini with the demo's
# home page), then the program; the server is stopped when the program ends.
# The settings live in build/kelo/settings (a screenshot run uses fresh ones
# of its own); KELO_JOBS sets the build's parallel jobs.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
screenshot=""
build=""
while [ $# -gt 0 ]; do
  case "$1" in
    --screenshot|--build)
      [ $# -ge 2 ] || { echo "run.sh: $1 needs a value" >&2; exit 2; }
      if [ "$1" = --build ]; then build="$(realpath -- "$2")"; else screenshot="$(realpath -m -- "$2")"; fi
      shift 2 ;;
    *) echo "usage: $0 [--build DIR] [--screenshot FILE.png]" >&2; exit 2 ;;
  esac
done

if [ -n "$build" ]; then
  stage="$build/kelo"
else
  build="$root/build/release"
  stage="$root/build/kelo"
  bash "$root/tools/setup.sh"
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j"${KELO_JOBS:-$(nproc)}" --target Kelo kelo-lesson-server kelo-install-settings kelo_demo
fi

# The install: the program folder as an installer leaves it.
bin="$build/bin"
rm -rf "$stage/program"
mkdir -p "$stage/program"
cp -a "$bin/Kelo" "$bin"/lib*.so* "$bin"/*.ttf "$bin/Vdata" "$bin/VData" "$stage/program/"
cp -a "$root"/data/{Vamlo-Dictionary.txt,QCP_Dictory.txt,QJP_Dictory.txt,ORNU-db.hmm,ORNU-cdb.hmm,ORNU-jdb.hmm} \
  "$root"/data/*.LICENSE.txt "$root/data/licenses" "$stage/program/"
cp -a "$build/demo" "$stage/program/demo"
program="$stage/program/"

work="$(mktemp -d "${TMPDIR:-/tmp}/kelo-run.XXXXXX")"
server=""
cleanup() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if [ -n "$screenshot" ]; then
  # A fresh user: settings, home, runtime and cache folders of this run only.
  mkdir -m 700 "$work/settings" "$work/home" "$work/run" "$work/cache"
  export KELO_SETTINGS_DIR="$work/settings" HOME="$work/home" XDG_RUNTIME_DIR="$work/run" XDG_CACHE_HOME="$work/cache"
else
  export KELO_SETTINGS_DIR="${KELO_SETTINGS_DIR:-$stage/settings}"
  mkdir -p "$KELO_SETTINGS_DIR"
  chmod 700 "$KELO_SETTINGS_DIR"
fi

"$bin/kelo-lesson-server" "$program/demo" >"$work/server.log" &
server=$!
port=""
for _ in $(seq 1 100); do  # up to 10 s
  port="$(head -n1 "$work/server.log" 2>/dev/null || true)"
  [[ "$port" =~ ^[0-9]+$ ]] && break
  port=""
  kill -0 "$server" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "run.sh: the lesson server did not start" >&2
  exit 1
fi
"$bin/kelo-install-settings" "$program" "http://127.0.0.1:$port/Default_%s.htm?"
echo "demo lessons at http://127.0.0.1:$port/Default_enUS.htm"

if [ -n "$screenshot" ]; then
  bash "$root/tools/xvfb-test.sh" 1024x768 bash "$root/tools/shell/screenshot-kelo.sh" "$program/Kelo" "$screenshot" \
    "$work/server.log"
else
  "$program/Kelo"
fi
