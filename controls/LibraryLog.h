// The common controls library's own log, separate from the process log. It is
// opened when the library is loaded, if the machine-scope DWORD "commdbug"
// under "SOFTWARE\Vamlo\" is non-zero, as "vamlocom.log" in the folder of the
// running program, created anew at every load; it is closed when the library
// is unloaded (at process exit). While it is closed, logging does nothing.
//
// Line form (local time, CR LF ends every line):
//   "[YYYY-MM-DD hh:mm:ss] message"
// Any thread may log; each line is written with one write call.
#pragma once

#include "platform/CString.h"

namespace vamlocom {

// Writes one line: the printf-style expansion of format, cut to 4,095 bytes.
void ComLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Opens the log when the switch asks for it (closing an open one first);
// true when the log is open afterwards. Runs at load.
bool StartLibraryLog();
// Writes the end banner and closes the log; nothing when closed. Runs at unload.
void EndLibraryLog();

// The path the log is (or would be) written to.
CString LibraryLogPath();

}  // namespace vamlocom
