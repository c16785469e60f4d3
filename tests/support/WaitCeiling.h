// How long a test waits for something before it calls it a hang: one place for
// every test's ceiling. A wait polls a condition (a flag a worker sets, a
// posted event, a painted frame) and returns as soon as it holds, so the
// ceiling costs nothing when the program works; it only has to be long enough
// that a slow, busy or sanitized machine never reaches it.
//
// The scale is the build's (KELO_BUILD_TIME_SCALE in tests/CMakeLists.txt: 4
// with the sanitizers, 1 otherwise), times KELO_TEST_TIME_SCALE when that
// holds a positive number (say 3 on a machine known to be slow). Any thread
// may call these.
#pragma once

#include <chrono>

namespace testsupport {

// The hang ceiling on an idle machine, before scaling.
inline constexpr int kHangMs = 60000;

// The factor by which test waits and time limits stretch (see above); >= 1 in
// normal use, read once.
double TimeScale();

// A wait's ceiling: the given idle-machine figure, raised to kHangMs at least,
// times TimeScale().
std::chrono::milliseconds WaitCeiling(int idleMs = kHangMs);

// A duration that only a slow machine stretches, times TimeScale(): for the
// upper bound of something measured in real time (a second of sound played).
std::chrono::milliseconds Scaled(std::chrono::milliseconds idle);

}  // namespace testsupport
