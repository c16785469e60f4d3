#!/usr/bin/env bash
# tools/run.sh --demo-loop on a fresh machine: the set-up comes first and
# installs what the demo loop needs, then the run looks for those tools, then
# it builds. The checkout here is a copy of the run command with stand-ins for
# the set-up (which "installs" the tools, or cannot) and the build (which says
# it was reached and ends the run with 3); the search path holds only the
# commands the run uses before its build.
#     run_fresh_machine_test.sh <source folder>
set -euo pipefail
source_dir="$1"
work="$(mktemp -d "${TMPDIR:-/tmp}/kelo-fresh-machine.XXXXXX")"
trap 'rm -rf "$work"' EXIT
fail() { echo "$1" >&2; exit 1; }

checkout="$work/checkout"
mkdir -p "$checkout/tools" "$work/path"
cp "$source_dir/tools/run.sh" "$checkout/tools/run.sh"
for tool in bash dirname realpath readlink; do ln -s "$(command -v "$tool")" "$work/path/$tool"; done
# The set-up's stand-in: records that it ran and, with KELO_FAKE_INSTALL set, installs the demo loop's tools.
cat >"$checkout/tools/setup.sh" <<SETUP
echo "set-up ran" >"$work/setup-ran"
[ -n "\${KELO_FAKE_INSTALL:-}" ] || exit 0
for tool in Xvfb xdotool xwininfo pulseaudio pactl paplay espeak-ng sox flock; do
  "$(command -v cp)" "$(type -P true)" "$work/path/\$tool"
done
SETUP
cat >"$checkout/tools/build.sh" <<'BUILD'
kelo_build() { echo "the build was reached"; exit 3; }
BUILD

# Runs the run command on the fresh machine with the environment NAME=VALUE...; its exit code
# in $rc, its words in $said.
run() {
  rm -f "$work/setup-ran" "$work/path"/{Xvfb,xdotool,xwininfo,pulseaudio,pactl,paplay,espeak-ng,sox,flock}
  rc=0
  said="$(env -i PATH="$work/path" HOME="$work" "$@" "$work/path/bash" "$checkout/tools/run.sh" \
    --demo-loop "$work/x.png" 2>&1)" || rc=$?
}

# The set-up installs the tools: the run goes on to its build.
run KELO_FAKE_INSTALL=1
[ -f "$work/setup-ran" ] || fail "the set-up did not run: $said"
[ "$rc" -eq 3 ] && grep -q "the build was reached" <<<"$said" ||
  fail "with the tools installed by the set-up, the run ended with $rc before its build: $said"
echo "set-up, then the build: $said"

# A set-up that cannot install them: the run stops after it, with 77 and the missing tool named.
run
[ -f "$work/setup-ran" ] || fail "the set-up did not run before the tool check: $said"
[ "$rc" -eq 77 ] && grep -q "Xvfb is missing" <<<"$said" || fail "without the tools the run ended with $rc: $said"
echo "set-up without the tools: $said"
