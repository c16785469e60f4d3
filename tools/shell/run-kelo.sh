#!/usr/bin/env bash
# Runs the program of a build folder as if installed there:
#     tools/shell/run-kelo.sh [build folder (build/release)] [program argument]
# The settings store is <build>/run-settings unless KELO_SETTINGS_DIR names
# another. When it has no machine settings yet, they are made as an installer
# would: "HomeDirectory" is the build's bin/ folder (skins, fonts, kelo.ini).
set -euo pipefail

build="${1:-build/release}"
[ $# -gt 0 ] && shift
bin="$(cd "$build/bin" && pwd)/"
if [ ! -x "$bin/Kelo" ]; then
  echo "no program at $bin/Kelo: build the Kelo target first" >&2
  exit 2
fi
export KELO_SETTINGS_DIR="${KELO_SETTINGS_DIR:-$(cd "$build" && pwd)/run-settings}"
mkdir -p "$KELO_SETTINGS_DIR"
chmod 700 "$KELO_SETTINGS_DIR"
machine="$KELO_SETTINGS_DIR/machine.settings"
if [ ! -e "$machine" ]; then
  home="$(printf '%s' "$bin" | sed 's/[\\"]/\\&/g')"
  printf '[%s]\n"HomeDirectory"=sz:"%s"\n' '"SOFTWARE\\Vamlo\\Kelo\\CurrentVersion"' "$home" >"$machine"
fi
exec "$bin/Kelo" "$@"
