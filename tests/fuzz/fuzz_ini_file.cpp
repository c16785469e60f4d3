// Reads values from an INI file made of arbitrary bytes, then writes one and
// reads it back.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/IniFile.h"

// Puts the input in a temporary file and looks up a fixed set of sections and keys in it, then
// adds a value to that same file and looks it up again. The write therefore has to cope with
// whatever the input left there.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    char path[] = "/tmp/fuzz-ini-XXXXXX";
    int fd = ::mkstemp(path);
    if (fd < 0) return 0;
    bool ok = ::write(fd, data, size) == static_cast<ssize_t>(size);
    ::close(fd);
    if (ok) {
        char buffer[256];
        for (const char* section : {"A", "Vamlo-TeacherDB", "\xA4\x5D"})
            for (const char* key : {"K", "V1", "NumOfAttributes"}) {
                DWORD n = GetPrivateProfileString(section, key, "d", buffer, sizeof buffer, path);
                // 256 bytes leave room for 255 characters and the terminator, and the returned
                // length must match the text.
                if (n > 255 || std::strlen(buffer) != n) __builtin_trap();
                (void)GetPrivateProfileInt(section, key, 5, path);
            }
        if (WritePrivateProfileString("A", "K", "written", path)) {
            // Lower-case names must find the value written under "A" and "K".
            GetPrivateProfileString("a", "k", "", buffer, sizeof buffer, path);
            if (std::strcmp(buffer, "written") != 0) __builtin_trap();
        }
    }
    std::remove(path);
    return 0;
}
