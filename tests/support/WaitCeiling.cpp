/*
 * Computes how far test waits stretch: the build's factor times an optional one from the
 * environment, read once and then applied by Scaled and WaitCeiling.
 */
#include "tests/support/WaitCeiling.h"

#include <algorithm>
#include <cstdlib>

namespace testsupport {

namespace {

// The build's own factor (tests/CMakeLists.txt: 4 with the sanitizers).
constexpr double kBuildScale = KELO_BUILD_TIME_SCALE;

double ReadScale() {
    double scale = kBuildScale;
    if (const char* text = std::getenv("KELO_TEST_TIME_SCALE")) {
        char* end = nullptr;
        const double factor = std::strtod(text, &end);
        // The whole text must be a number: "3" on a build factor of 4 gives 12, while "3x", "0" or
        // "nan" leaves 4.
        if (end != text && *end == '\0' && factor > 0 && factor <= 1000) scale *= factor;
    }
    return scale;
}

}  // namespace

double TimeScale() {
    static const double scale = ReadScale();
    return scale;
}

std::chrono::milliseconds Scaled(std::chrono::milliseconds idle) {
    return std::chrono::milliseconds(static_cast<long long>(double(idle.count()) * TimeScale()));
}

std::chrono::milliseconds WaitCeiling(int idleMs) {
    return Scaled(std::chrono::milliseconds(std::max(idleMs, kHangMs)));
}

}  // namespace testsupport
