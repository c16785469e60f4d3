// Figures of this process (or of another one) from /proc/<pid>/status, for
// tests that bound what a flood of requests may hold.
#pragma once

#include <fstream>
#include <string>

namespace testsupport {

// The number of a "Name:  value" line ("Threads", "VmSize" in KiB) of the
// process pid (0: this one); -1 when absent.
inline long ProcStatusValue(const std::string& name, int pid = 0) {
    std::ifstream status(pid > 0 ? "/proc/" + std::to_string(pid) + "/status" : std::string("/proc/self/status"));
    std::string line;
    const std::string key = name + ":";
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
    }
    return -1;
}

}  // namespace testsupport
