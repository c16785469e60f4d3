// The process log. One log file per process, written by every part of the
// system through the static members of CErrorReport and the free function
// dLog. The log is closed until LogStart opens it; while closed every logging
// call does nothing. Each line is written with one write call, so lines from
// different threads never mix.
//
// Line forms (local time, lines end with CR LF):
//   dLog and composed lines:  "[YYYY-MM-DD hh:mm:ss] text"
//   LogInformation:           "[YYYY-MM-DD hh:mm:ss] prefix text"
// Levels: 1 error "[ERR]", 2 medium "[MED]", 3 warning "[WRN]", 4 heavy
// "[HVY]", 5 debug "[DBG]"; a line is written when its level is not above the
// configured one (level 0 always passes while the log is open).
#pragma once

#include <exception>

#include "platform/CString.h"
#include "platform/Exceptions.h"
#include "platform/Types.h"

class CErrorReport {
public:
    enum LogLevel : std::int32_t {
        LOG_NONE = 0,
        LOG_ERROR = 1,
        LOG_MEDIUM = 2,
        LOG_WARNING = 3,
        LOG_HEAVY = 4,
        LOG_DEBUG = 5,
    };

    CErrorReport() = delete;

    // Reads the level from the DWORD value valueName of the machine-scope key
    // registryKey (only its low byte counts: 0 no log, 1 to 5 that level, any
    // other value 5), creates the log's folder and opens the log at path
    // (relative to the program folder when relative is set). The path may be
    // Windows-style; it is mapped to Linux and may be as long as Linux allows.
    // A start while the log is open first stops it. Returns 1 when the log is open.
    static int LogStart(const CString& registryKey, const CString& valueName, const CString& path,
                        bool relative);
    // Opens the log at path relative to the program folder at the given level.
    static int LogStart(const CString& path, WORD level);
    // Writes the stop banner and closes the log; nothing when closed.
    static void LogStop();
    static int LogFileIsOpen();
    // The open log's file descriptor, -1 when closed.
    static int GetLogFileHandle();
    // The full path of the open (or last opened) log.
    static CString GetLogFilePath();
    // The configured level.
    static WORD GetLogLevel();

    // code AND 0x0FFFFFFF: the number shown for the 0xF000xxxx error codes.
    static int GetErrorCode(int code) { return code & 0x0FFFFFFF; }

    static void LogInformation(WORD level, const char* format, ...) __attribute__((format(printf, 2, 3)));
    static void LogFunctionOperation(LogLevel level, const CString& function, const CString& text);
    static void LogErrorCode(int code, const CString& function);
    static void LogUnkownError(const CString& function);
    static void LogSystemErrorText(DWORD code);

    static void LogCException(const CException& e, const CString& function);
    static void LogCFileException(const CFileException& e, const CString& function);
    static void LogCMemoryException(const CMemoryException& e, const CString& function);
    static void LogCResourceException(const CResourceException& e, const CString& function);
    static void LogCUserException(const CUserException& e, const CString& function);
    static void LogCInternetException(const CInternetException& e, const CString& function);
    static void LogCOleException(const COleException& e, const CString& function);
    static void LogCOleDispatchException(const COleDispatchException& e, const CString& function);
    static void LogComErrorException(const _com_error& e, const CString& function);
};

// Writes one line "[time] text" at the given level; the text is the
// printf-style expansion of format, cut to 4,095 characters.
void dLog(WORD level, const char* format, ...) __attribute__((format(printf, 2, 3)));
