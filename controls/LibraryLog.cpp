/*
 * Writes time-stamped lines to a log file for as long as the library is loaded, if a setting turns
 * this on. Loading the library runs StartLibraryLog and unloading runs EndLibraryLog. They share
 * one atomic file pointer with ComLog and WriteLine, for which null means that logging is off.
 */
#include "controls/LibraryLog.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/File.h"
#include "platform/Paths.h"
#include "platform/Settings.h"
#include "platform/System.h"

namespace vamlocom {

namespace {

constexpr size_t kMessageLimitBytes = 4095;
const char kSwitchKey[] = "SOFTWARE\\Vamlo\\";
const char kSwitchValue[] = "commdbug";
const char kStars[] = "*************************************";

// Start and end run at load and unload, when no other thread logs.
std::atomic<CFile*> g_file{nullptr};

void WriteLine(const std::string& message) {
    CFile* file = g_file.load();
    if (!file) return;
    SYSTEMTIME t;
    GetLocalTime(&t);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "[%04d-%02d-%02d %02d:%02d:%02d] ", t.wYear, t.wMonth, t.wDay, t.wHour,
                  t.wMinute, t.wSecond);
    std::string line = stamp + message + "\r\n";
    try {
        file->Write(line.data(), static_cast<UINT>(line.size()));
    } catch (const CFileException&) {
        // A log that cannot be written loses the line.
    }
}

// The library's load and unload.
__attribute__((constructor)) void OnLoad() { StartLibraryLog(); }
__attribute__((destructor)) void OnUnload() { EndLibraryLog(); }

}  // namespace

CString LibraryLogPath() { return platform::ProgramFolder() + "vamlocom.log"; }

bool StartLibraryLog() {
    // Closes a log that is still open, so a second start does not leak its file.
    EndLibraryLog();
    DWORD on = 0;
    platform::GetSettingDword(HKEY_LOCAL_MACHINE, kSwitchKey, kSwitchValue, on);
    if (on == 0) return false;
    auto* file = new CFile;
    if (!file->Open(LibraryLogPath(), CFile::modeCreate | CFile::modeReadWrite | CFile::shareDenyNone)) {
        delete file;
        return false;
    }
    // Published only after a successful open, and before the first lines, since WriteLine finds
    // the file through it.
    g_file = file;
    WriteLine(kStars);
    WriteLine("* Start ...");
    return true;
}

void EndLibraryLog() {
    if (!g_file.load()) return;
    WriteLine("* End.");
    WriteLine(kStars);
    // The closing lines need the pointer, so it is cleared after them but before the file is
    // deleted.
    CFile* file = g_file.exchange(nullptr);
    file->Abort();
    delete file;
}

void ComLog(const char* format, ...) {
    if (!g_file.load() || !format) return;
    std::string text(kMessageLimitBytes + 1, '\0');
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    // vsnprintf returns the full length wanted: 5000 is cut to 4095, and an error leaves an empty
    // message.
    text.resize(n < 0 ? 0 : std::min(static_cast<size_t>(n), kMessageLimitBytes));
    WriteLine(text);
}

}  // namespace vamlocom
