#!/usr/bin/env bash
# Runs one command on a private X server of its own:
#     tools/xvfb-test.sh WxH command [args...]
# The server (Xvfb, screen 0 of W x H at 24 bits, no TCP, no window manager)
# picks a free display number itself and reports it (-displayfd), so any number
# of these run in parallel without racing for a display. Clients need the
# server's cookie (XAUTHORITY), so other users of the machine cannot connect.
# The command sees DISPLAY, XAUTHORITY and KELO_TEST_SCREEN=WxH; its exit code
# is this script's. Toolkit settings stay in memory and no accessibility bus is
# sought, so window tests neither touch the user's settings nor need a session. The server is stopped afterwards in every case.
set -euo pipefail

if [ $# -lt 2 ] || ! [[ "$1" =~ ^[0-9]+x[0-9]+$ ]]; then
  echo "usage: $0 WxH command [args...]" >&2
  exit 2
fi
screen="$1"; shift

work="$(mktemp -d "${TMPDIR:-/tmp}/kelo-xvfb.XXXXXX")"
server=""
command_pid=""
cleanup() {
  if [ -n "$command_pid" ]; then
    kill "$command_pid" 2>/dev/null || true
  fi
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# One cookie for server and client. The server accepts its cookie whatever
# display number the entry names; the client looks its entry up by number, so
# it gets one once the number is known.
touch "$work/server.auth" "$work/client.auth"
cookie="$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
xauth -q -f "$work/server.auth" add :0 MIT-MAGIC-COOKIE-1 "$cookie"

Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp -noreset -auth "$work/server.auth" \
  3>"$work/display" >"$work/xvfb.log" 2>&1 &
server=$!

display=""
source "$(dirname "${BASH_SOURCE[0]}")/test-time.sh"
for _ in $(seq 1 "$(( $(kelo_wait_polls 10) * 2 ))"); do  # polls of 0.05 s
  if grep -q . "$work/display" 2>/dev/null && [ "$(tail -c1 "$work/display" | od -An -c | tr -d ' ')" = '\n' ]; then
    display="$(tr -d '\n' <"$work/display")"
    break
  fi
  if ! kill -0 "$server" 2>/dev/null; then break; fi
  sleep 0.05
done
if [ -z "$display" ]; then
  echo "xvfb-test: the X server did not start:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi

xauth -q -f "$work/client.auth" add ":$display" MIT-MAGIC-COOKIE-1 "$cookie"
# The command runs in the background so that a signal to this script ends it
# and the server at once.
DISPLAY=":$display" XAUTHORITY="$work/client.auth" KELO_TEST_SCREEN="$screen" \
  GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 "$@" <&0 &
command_pid=$!
set +e
wait "$command_pid"
status=$?
set -e
command_pid=""
exit "$status"
