// Figures of this process from /proc/self/status, for tests that bound what a
// flood of requests may hold.
#pragma once

#include <fstream>
#include <string>

namespace testsupport {

// The number of a "Name:  value" line ("Threads", "VmSize" in KiB); -1 when absent.
inline long ProcStatusValue(const std::string& name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = name + ":";
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
    }
    return -1;
}

}  // namespace testsupport
