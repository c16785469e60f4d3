// Reads a machine settings file made of arbitrary bytes: values read as they
// stand, and a value written next to them reads back while every value read
// before it still reads the same (type and bytes).
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Settings.h"

namespace {

const char* const kKeys[] = {"SOFTWARE\\Vamlo\\Kelo\\CurrentVersion", "a", "A\\B"};
const char* const kNames[] = {"HomeDirectory", "vessadbug", ""};
const char kWritten[] = "written \"\\\x01\xA4\x40";

// The settings folder, in memory where the system offers it, so that no input waits for a disk.
std::string SettingsFile() {
    static const std::string file = [] {
        char inMemory[] = "/dev/shm/fuzz-settings-XXXXXX", onDisk[] = "/tmp/fuzz-settings-XXXXXX";
        const char* folder = ::mkdtemp(inMemory) ? inMemory : ::mkdtemp(onDisk);
        if (!folder) __builtin_trap();
        ::setenv("KELO_SETTINGS_DIR", folder, 1);
        return std::string(folder) + "/machine.settings";
    }();
    return file;
}

// Every value of the keys and names above: its type and bytes, or nothing.
std::vector<std::optional<std::pair<DWORD, std::string>>> ReadAll() {
    std::vector<std::optional<std::pair<DWORD, std::string>>> values;
    for (const char* key : kKeys) {
        HKEY handle;
        const bool open = RegOpenKeyEx(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &handle) == ERROR_SUCCESS;
        for (const char* name : kNames) {
            BYTE data[512];
            DWORD type = 0, bytes = sizeof data;
            const LONG read = open ? RegQueryValueEx(handle, name, nullptr, &type, data, &bytes) : ERROR_FILE_NOT_FOUND;
            if (read == ERROR_SUCCESS)
                values.emplace_back(std::make_pair(type, std::string(reinterpret_cast<const char*>(data), bytes)));
            else
                values.emplace_back(read == ERROR_MORE_DATA ? std::make_pair(type, std::string(bytes, '?'))
                                                           : std::optional<std::pair<DWORD, std::string>>());
        }
        if (open) RegCloseKey(handle);
    }
    return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string file = SettingsFile();
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (!out) return 0;
    const bool written = std::fwrite(data, 1, size, out) == size;
    if (std::fclose(out) != 0 || !written) return 0;

    const auto before = ReadAll();
    if (!platform::SetSettingString(HKEY_LOCAL_MACHINE, "Fuzz\\Written", "W", kWritten)) __builtin_trap();
    CString back;
    if (!platform::GetSettingString(HKEY_LOCAL_MACHINE, "fuzz\\written", "w", back) || back.str() != kWritten)
        __builtin_trap();
    if (ReadAll() != before) __builtin_trap();
    return 0;
}
