# Sourced by the test scripts: how long a wait may last before it is called a
# hang, as tests/support/WaitCeiling.h says it for the C++ tests. A wait polls
# a condition and ends as soon as it holds; the ceiling only catches a hang.
#   kelo_time_scale [BUILD_FOLDER]   the factor: the build's (KELO_BUILD_TIME_SCALE
#                                    in its CMakeCache.txt: 4 with the sanitizers),
#                                    times KELO_TEST_TIME_SCALE when that is a number > 0
#   kelo_wait_polls SECONDS [BUILD_FOLDER]
#                                    how many 0.1 s polls a wait may take: the
#                                    idle-machine SECONDS, at least 60, scaled
kelo_time_scale() {
  local build="${1:-}" scale=""
  [ -z "$build" ] || scale="$(sed -n 's/^KELO_BUILD_TIME_SCALE:INTERNAL=\([0-9]*\)$/\1/p' "$build/CMakeCache.txt" 2>/dev/null)"
  scale="${scale:-1}"
  awk -v s="$scale" -v e="${KELO_TEST_TIME_SCALE:-}" \
    'BEGIN { if (e ~ /^[0-9]+(\.[0-9]+)?$/ && e > 0 && e <= 1000) s *= e; print s }'
}
kelo_wait_polls() {
  local seconds="$1" scale
  scale="$(kelo_time_scale "${2:-}")"
  awk -v t="$seconds" -v s="$scale" 'BEGIN { if (t < 60) t = 60; printf "%d\n", t * s * 10 }'
}
