#!/usr/bin/env bash
# Builds Kelo, stages an install in build/kelo/ and runs it on the local demo
# lessons, served by kelo-lesson-server on a free port of 127.0.0.1:
#     bash tools/run.sh                     # on your display
#     bash tools/run.sh --screenshot FILE   # on a private X server (1024 x 768): saves
#                                           # the main window as a PNG file and closes it
#     bash tools/run.sh --demo-loop FILE    # the practice loop as a new user runs it,
#                                           # on a private X server: a lesson link is
#                                           # followed, its teacher sentence plays, a
#                                           # synthesised learner is recorded through
#                                           # PulseAudio and graded; the window with
#                                           # page, panels and scores saved as a PNG
#                                           # (exit code 77: PulseAudio, xdotool or
#                                           # Xvfb missing)
#     bash tools/run.sh --every-screen DIR  # as the demo loop, in each of the four demo
#                                           # lessons, then every detail view, the
#                                           # Overall view, the menus, About and the
#                                           # Sound Check Wizard opened, a start without
#                                           # the server and a second copy, each screen
#                                           # saved in DIR (tools/shell/every-screen-kelo.py),
#                                           # at 1600 x 1000, then at 1024 x 768 (DIR/1024x768);
#                                           # SIGTERM over About, the wizard and the
#                                           # Overall view ends the program with 0
#     bash tools/run.sh --keys DIR          # as the demo loop, then the keyboard alone:
#                                           # the key route, every menu, view, About and
#                                           # the wizard by keys (tools/shell/keyboard-kelo.py),
#                                           # at 1600 x 1000, 1024 x 768 and 800 x 600, each
#                                           # without and with a window manager (openbox);
#                                           # KELO_KEYS_SCREENS (e.g. "800x600") and
#                                           # KELO_KEYS_MANAGER_ONLY (window-manager or
#                                           # no-window-manager) narrow it
#     bash tools/run.sh --build DIR ...     # an existing build folder: no set-up, no
#                                           # build; the install is staged in DIR/kelo/
#     bash tools/run.sh --stage DIR ...     # the install staged in DIR/ instead, so that
#                                           # runs of one build can go side by side
# Steps: tools/setup.sh (the Debian packages), the build (build/release, made by
# tools/build.sh as the test command makes it), the
# staged install (program, libraries, engine data, resource bundle, skins,
# clips and images, fonts, demo lessons), the installer's settings
# (kelo-install-settings: "HomeDirectory", "SkinPath", kelo.ini with the demo's
# home page, "HelpAddress" with the demo's help page), then the program; the server is stopped when the program ends.
# The settings live in build/kelo/settings (a screenshot run uses fresh ones
# of its own); KELO_JOBS sets the build's parallel jobs.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
screenshot=""
demo_loop=""
every_screen=""
keys=""
build=""
stage=""
while [ $# -gt 0 ]; do
  case "$1" in
    --screenshot|--demo-loop|--every-screen|--keys|--build|--stage)
      [ $# -ge 2 ] || { echo "run.sh: $1 needs a value" >&2; exit 2; }
      case "$1" in
        --build) build="$(realpath -- "$2")" ;;
        --stage) stage="$(realpath -m -- "$2")" ;;
        --screenshot) screenshot="$(realpath -m -- "$2")" ;;
        --every-screen) every_screen="$(realpath -m -- "$2")" ;;
        --keys) keys="$(realpath -m -- "$2")" ;;
        *) demo_loop="$(realpath -m -- "$2")" ;;
      esac
      shift 2 ;;
    *) echo "usage: $0 [--build DIR] [--stage DIR] [--screenshot FILE.png | --demo-loop FILE.png | --every-screen DIR | --keys DIR]" >&2; exit 2 ;;
  esac
done
modes=0
for mode in "$screenshot" "$demo_loop" "$every_screen" "$keys"; do [ -z "$mode" ] || modes=$((modes + 1)); done
[ "$modes" -le 1 ] || { echo "run.sh: one of --screenshot, --demo-loop, --every-screen and --keys" >&2; exit 2; }
# The tools of the demo loop, the every-screen run and the keyboard run, looked for once the
# set-up has installed them (on a fresh machine none is there before).
check_demo_tools() {
  [ -n "$demo_loop$every_screen$keys" ] || return 0
  for tool in Xvfb xdotool xwininfo pulseaudio pactl paplay espeak-ng sox flock; do
    command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing: no demo loop" >&2; exit 77; }
  done
}

own_build=""
if [ -n "$build" ]; then
  stage="${stage:-$build/kelo}"
else
  build="$root/build/release"
  stage="${stage:-$root/build/kelo}"
  own_build=yes
fi

# A copy that runs keeps its program folder, and a second copy on the same
# display would only refuse to start: look before anything is built, staged or
# served. A copy runs when a process runs the staged program, or (for a run on
# this display) when a one-copy lock of the program is held in this user's
# lock folder (the program's: $XDG_RUNTIME_DIR, else /tmp/kelo-<uid>).
running_copy() {
  local exe
  for proc in /proc/[0-9]*; do
    exe="$(readlink "$proc/exe" 2>/dev/null)" || continue
    [ "${exe% (deleted)}" = "$stage/program/Kelo" ] && { echo "${proc#/proc/}"; return 0; }
  done
  [ -z "$screenshot$demo_loop$every_screen$keys" ] || return 1
  local lock_folder="${XDG_RUNTIME_DIR:-}"
  [[ "$lock_folder" == /* ]] || lock_folder="/tmp/kelo-$(id -u)"
  for lock in "$lock_folder"/VessaPreventSecondInstance-*; do
    [ -f "$lock" ] || continue
    flock -n "$lock" true || { echo "another"; return 0; }
  done
  return 1
}
if copy="$(running_copy)"; then
  if [ "$copy" = another ]; then
    echo "run.sh: Kelo is already running on this account; close it first (File, Close)" >&2
  else
    echo "run.sh: Kelo from $stage/program is running (process $copy); close it first (File, Close)" >&2
  fi
  exit 1
fi

[ -z "$own_build" ] || bash "$root/tools/setup.sh"
check_demo_tools
if [ -n "$own_build" ]; then
  # The test command's build (tools/build.sh), so either command reuses what the other built.
  source "$root/tools/build.sh"
  kelo_build release -- Kelo kelo-lesson-server kelo-install-settings kelo_demo
fi

# The waits of the screenshot and the demo loop stretch on a sanitizer build and by
# KELO_TEST_TIME_SCALE (tools/test-time.sh).
source "$root/tools/test-time.sh"
export KELO_TEST_TIME_SCALE="$(kelo_time_scale "$build")"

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
sink_module=""
pulse_started=""
cleanup() {
  if [ -n "$sink_module" ]; then pactl unload-module "$sink_module" >/dev/null 2>&1 || true; fi
  if [ -n "$pulse_started" ]; then XDG_RUNTIME_DIR="$pulse_started" stop_test_pulse; fi
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if [ -n "$demo_loop$every_screen$keys" ]; then
  # The learner's sound reaches the program through a null sink of this run's own on the
  # PulseAudio server (the test command's, or a private one started here), whose monitor is
  # the program's capture source.
  if ! pactl info >/dev/null 2>&1; then
    source "$root/tools/pulse-test-server.sh"
    start_test_pulse || { echo "run.sh: no PulseAudio server could be started: no demo loop" >&2; exit 77; }
    pulse_started="$XDG_RUNTIME_DIR"
  fi
  pulse_socket="$(pactl info 2>/dev/null | sed -n 's/^Server String: //p')"
  sink="kelo_demo_loop_$$"
  sink_module="$(pactl load-module module-null-sink rate=22050 channels=1 sink_name="$sink")"
  export PULSE_SERVER="$pulse_socket" PULSE_SOURCE="$sink.monitor"
fi
if [ -n "$demo_loop" ]; then
  # The learner: the first lesson's sentence, with a moment of silence before and after.
  espeak-ng -v en-us -s 150 -w "$work/speech.wav" "Good morning, how are you today?"
  sox "$work/speech.wav" "$work/learner.wav" pad 0.3 0.5
  mkdir -p "$(dirname "$demo_loop")"
fi

if [ -n "$screenshot$demo_loop$every_screen$keys" ]; then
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
for _ in $(seq 1 "$(kelo_wait_polls 10)"); do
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
help_address="http://127.0.0.1:$port/help/Help.htm"
"$bin/kelo-install-settings" "$program" "http://127.0.0.1:$port/Default_%s.htm?" "$help_address"
echo "demo lessons at http://127.0.0.1:$port/Default_enUS.htm"
if [ -n "$demo_loop$every_screen$keys" ]; then
  # The program's log (debug level), shown when a step of the loop fails.
  printf '"vessadbug"=dword:00000005\n' >>"$KELO_SETTINGS_DIR/machine.settings"
fi
if [ -n "$every_screen$keys" ]; then
  # The run's start without a server, and its movie-driven lesson, install the settings again
  # (the home page elsewhere, then back).
  export KELO_INSTALL_SETTINGS="$bin/kelo-install-settings" KELO_HELP_ADDRESS="$help_address"
fi
if [ -n "$every_screen" ]; then
  # A large screen, 1600 x 1000, then a small one, 1024 x 768, over the steps whose look depends
  # on the screen (its screens in DIR/1024x768); KELO_EVERY_SCREEN_SCREENS (e.g. "1024x768") narrows it.
  for screen in ${KELO_EVERY_SCREEN_SCREENS:-1600x1000 1024x768}; do
    case "$screen" in
      1600x1000)
        bash "$root/tools/xvfb-test.sh" 1600x1000 /usr/bin/python3 "$root/tools/shell/every-screen-kelo.py" "$program" \
          "$every_screen" "$work/server.log" "$sink" "$HOME/Documents/Zorvan.Log" "$XDG_RUNTIME_DIR" ;;
      1024x768)
        rm -rf "$every_screen/1024x768"
        bash "$root/tools/xvfb-test.sh" 1024x768 /usr/bin/python3 "$root/tools/shell/every-screen-kelo.py" --small \
          "$program" "$every_screen/1024x768" "$work/server.log" "$sink" "$HOME/Documents/Zorvan.Log" "$XDG_RUNTIME_DIR" ;;
      *) echo "run.sh: the every-screen run's screens are 1600x1000 and 1024x768, not $screen" >&2; exit 2 ;;
    esac
  done
elif [ -n "$keys" ]; then
  managers=(--no-window-manager)
  if command -v openbox >/dev/null; then managers+=(--window-manager); fi
  if [ -n "${KELO_KEYS_MANAGER_ONLY:-}" ]; then managers=("--$KELO_KEYS_MANAGER_ONLY"); fi
  for screen in ${KELO_KEYS_SCREENS:-1600x1000 1024x768 800x600}; do
    for manager in "${managers[@]}"; do
      out="$keys/$screen"
      args=("$program")
      if [ "$manager" = --window-manager ]; then out="$out-wm"; args=(--window-manager "$program"); fi
      rm -rf "$out"
      args+=("$out" "$work/server.log" "$sink" "$HOME/Documents/Zorvan.Log" "$XDG_RUNTIME_DIR")
      echo "keyboard: $screen ${manager#--}"
      bash "$root/tools/xvfb-test.sh" "$screen" /usr/bin/python3 "$root/tools/shell/keyboard-kelo.py" "${args[@]}"
    done
  done
elif [ -n "$demo_loop" ]; then
  bash "$root/tools/xvfb-test.sh" 1024x768 /usr/bin/python3 "$root/tools/shell/demo-loop-kelo.py" "$program" \
    "$demo_loop" "$work/server.log" "$work/learner.wav" "$sink" "$HOME/Documents/Zorvan.Log"
elif [ -n "$screenshot" ]; then
  bash "$root/tools/xvfb-test.sh" 1024x768 bash "$root/tools/shell/screenshot-kelo.sh" "$program/Kelo" "$screenshot" \
    "$work/server.log"
else
  "$program/Kelo"
fi
