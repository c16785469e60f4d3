#!/usr/bin/env bash
# Runs the program on the current X display, saves its main window as a PNG
# file once the demo page has been served and drawn, and ends the program:
#     screenshot-kelo.sh PROGRAM FILE.png SERVER_LOG
# SERVER_LOG is kelo-lesson-server's output (one line per request). Exit code
# 0 when the picture was saved and the program ended cleanly.
set -euo pipefail
program="$1"
file="$2"
server_log="$3"
source "$(dirname "${BASH_SOURCE[0]}")/../test-time.sh"

"$program" &
pid=$!
stop_program() { kill -TERM "$pid" 2>/dev/null || true; }
trap stop_program EXIT

# The main window: the widest window named "Kelo" (at least 600 pixels; the
# toolkit's helper windows and message boxes are smaller). Its line in the
# window tree ends with its place on the screen. The window centres itself
# after it first appears, so its place is read again just before the picture.
main_geometry() {
  xwininfo -root -tree 2>/dev/null | awk '
    / "Kelo": / && $NF ~ /^\+-?[0-9]+\+-?[0-9]+$/ {
      size = $(NF-1); sub(/\+.*/, "", size); split(size, wh, "x")
      if (wh[1] + 0 >= 600 && wh[1] + 0 > best) { best = wh[1] + 0; found = size $NF }
    }
    END { print found }' || true  # a window gone while the tree is read: look again
}
geometry=""
for _ in $(seq 1 "$(kelo_wait_polls 30)"); do
  kill -0 "$pid" 2>/dev/null || { echo "screenshot-kelo: the program ended early" >&2; exit 1; }
  geometry="$(main_geometry)"
  [ -n "$geometry" ] && break
  sleep 0.1
done
[ -n "$geometry" ] || { echo "screenshot-kelo: the main window did not appear" >&2; exit 1; }

# The demo page: asked for by the content browser, then a moment to draw it.
served=""
for _ in $(seq 1 "$(kelo_wait_polls 8)"); do
  if grep -qi 'Default_enUS\.htm' "$server_log" 2>/dev/null; then served=yes; break; fi
  sleep 0.1
done
[ -n "$served" ] || echo "screenshot-kelo: the content browser did not ask for the demo page; saving the window as it is" >&2
sleep 2
geometry="$(main_geometry)"
[ -n "$geometry" ] || { echo "screenshot-kelo: the main window is gone" >&2; exit 1; }

/usr/bin/python3 - "$geometry" "$file" <<'PY'
import re
import sys
from PIL import ImageGrab

w, h, x, y = (int(v) for v in re.fullmatch(r"(\d+)x(\d+)\+(-?\d+)\+(-?\d+)", sys.argv[1]).groups())
screen = ImageGrab.grab(xdisplay=None)
box = (max(0, x), max(0, y), min(screen.width, x + w), min(screen.height, y + h))
screen.crop(box).save(sys.argv[2], "PNG")
PY

trap - EXIT
kill -TERM "$pid"
rc=0
wait "$pid" || rc=$?
if [ "$rc" -ne 0 ]; then
  echo "screenshot-kelo: the program ended with $rc" >&2
  exit 1
fi
echo "saved $file"
