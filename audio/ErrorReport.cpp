/*
 * Writes the process log through one file descriptor, g_fd, filtered by g_level. A logging call
 * asks passes() whether its level is wanted (LogSystemErrorText tests only for an open log),
 * builds its text and ends in writeRaw, which writes under the shared lock. dLog and
 * LogInformation expand a printf format, while composed texts go through writeComposed, where
 * percent signs have no meaning. LogStart has to come first; LogStop writes the closing banner and
 * closes the descriptor under the exclusive lock.
 */
#include "audio/ErrorReport.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "platform/Paths.h"
#include "platform/Settings.h"
#include "platform/System.h"

namespace {

constexpr size_t kDLogLimit = 4095;
constexpr size_t kInformationLimit = 3999;
constexpr size_t kComposedLimit = 499;
constexpr UINT kShortMessage = 255;
constexpr UINT kLongMessage = 500;
const char kStars[] = "*************************************";

// The log's state. Start and stop run when no other thread starts or stops
// the log; the descriptor and level are atomics so that loggers on other
// threads read them cleanly, and a line is written under g_fdLock (shared),
// which closing takes alone: a descriptor is never written after its close
// (when the number may already name another file).
std::atomic<int> g_fd{-1};
std::shared_mutex g_fdLock;
std::atomic<WORD> g_level{1};
// Keeps the last level read from the registry: a start that cannot read the value uses it again,
// and before the first successful read it is 0, which means no log.
DWORD g_levelValue = 0;
CString g_registryKey;
CString g_valueName;
CString g_path;
CString g_fullPath;

// A quick test without the lock that saves building lines nobody wants. The log may still close
// right after it, which is why writeRaw reads the descriptor again under the lock.
bool passes(WORD level) { return g_fd.load() >= 0 && level <= g_level.load(); }

std::string timeStamp() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    char buf[64];
    std::snprintf(buf, sizeof buf, "[%04d-%02d-%02d %02d:%02d:%02d]", t.wYear, t.wMonth, t.wDay, t.wHour,
                  t.wMinute, t.wSecond);
    return buf;
}

// One write call per line; failures are ignored.
void writeRaw(const std::string& bytes) {
    std::shared_lock<std::shared_mutex> hold(g_fdLock);
    int fd = g_fd.load();
    if (fd < 0) return;
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    (void)written;
}

void writeLine(WORD level, const char* text, size_t length) {
    if (!passes(level)) return;
    std::string line = timeStamp();
    line += ' ';
    line.append(text, length);
    line += "\r\n";
    writeRaw(line);
}

// Expands format into at most limit characters.
std::string expand(size_t limit, const char* format, va_list args) {
    // The extra character is for the zero that vsnprintf writes. Its return value is the full
    // length wanted, not the length stored, so an expansion of 5,000 characters with limit 4,095
    // has to be cut back to 4,095; a negative return gives an empty text.
    std::string text(limit + 1, '\0');
    int n = std::vsnprintf(text.data(), text.size(), format ? format : "", args);
    text.resize(n < 0 ? 0 : std::min(static_cast<size_t>(n), limit));
    return text;
}

// A composed text is written as it stands (no format directives), cut to 499.
void writeComposed(WORD level, const CString& text) {
    if (!passes(level)) return;
    // The cut covers head, function name and message together, so a long function name leaves less
    // room for the message. The time is added later and is not counted.
    writeLine(level, text.GetString(), std::min(static_cast<size_t>(text.GetLength()), kComposedLimit));
}

CString errorHead(const CString& function) { return CString("[ERR] <") + function + "> <!> "; }

CString messageOf(const CException& e, UINT room) {
    std::string buf(room, '\0');
    if (!e.GetErrorMessage(buf.data(), room)) return CString("No message from MFC");
    return CString(buf.c_str());
}

void logException(const char* classText, const CString& details, const CException& e, UINT room,
                  const CString& function) {
    // Tested here too, so that no message is fetched for a line that would be dropped.
    if (!passes(1)) return;
    writeComposed(1, errorHead(function) + classText + details + messageOf(e, room));
}

// No log may be open on entry: g_fd is overwritten without closing what it held, so both LogStart
// versions call LogStop first.
int openLog(const CString& path, WORD level, bool relative) {
    g_level = level > 5 ? 5 : level;
    CString mapped = platform::MapPath(path);
    if (relative) {
        while (mapped.GetLength() && mapped[0] == '/') mapped = mapped.Mid(1);
        g_fullPath = platform::ProgramFolder() + mapped;
    } else {
        g_fullPath = mapped;
    }
    // O_TRUNC empties an earlier log at each start, O_APPEND puts each write at the end of the
    // file, and O_CLOEXEC keeps the descriptor out of programs this process executes.
    int fd = ::open(g_fullPath.GetString(), O_RDWR | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return 0;
    // Set before the banner, since dLog drops lines while g_fd is negative.
    g_fd = fd;
    dLog(1, "%s", kStars);
    dLog(1, "* Start ...");
    return 1;
}

}  // namespace

int CErrorReport::LogStart(const CString& registryKey, const CString& valueName, const CString& path,
                           bool relative) {
    LogStop();  // a second start closes the open log first
    g_registryKey = registryKey;
    g_valueName = valueName;
    g_path = path;
    HKEY key;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, registryKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        DWORD value = g_levelValue, size = sizeof value;
        if (RegQueryValueEx(key, valueName, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) ==
            ERROR_SUCCESS)
            g_levelValue = value;
        RegCloseKey(key);
    }
    BYTE low = static_cast<BYTE>(g_levelValue & 0xFF);
    // A stored 256 has a low byte of 0, so the log stays closed.
    if (low == 0) return 0;
    CString folder = platform::FolderOfPath(platform::MapPath(path));
    if (folder.GetLength() > 1) platform::CreateFolder(folder.Left(folder.GetLength() - 1));
    // The byte is widened with its sign: 0xFF becomes 0xFFFF, which openLog lowers to 5 just as it
    // does 7.
    WORD level = static_cast<WORD>(static_cast<std::int16_t>(static_cast<std::int8_t>(low)));
    return openLog(path, level, relative);
}

int CErrorReport::LogStart(const CString& path, WORD level) {
    LogStop();
    g_path = path;
    return openLog(path, level, true);
}

void CErrorReport::LogStop() {
    if (g_fd.load() < 0) return;
    // The banner goes out before the exclusive lock is taken, because dLog takes the same lock in
    // writeRaw and the thread would block itself.
    dLog(1, "* End.");
    dLog(1, "%s", kStars);
    std::unique_lock<std::shared_mutex> hold(g_fdLock);
    // The exclusive lock waits for writes in progress; a writer that comes later reads -1 and
    // returns.
    int fd = g_fd.exchange(-1);
    if (fd >= 0) ::close(fd);
}

int CErrorReport::LogFileIsOpen() { return g_fd.load() >= 0 ? 1 : 0; }
int CErrorReport::GetLogFileHandle() { return g_fd.load(); }
CString CErrorReport::GetLogFilePath() { return g_fullPath; }
WORD CErrorReport::GetLogLevel() { return g_level.load(); }

void dLog(WORD level, const char* format, ...) {
    if (!passes(level)) return;
    va_list args;
    va_start(args, format);
    std::string text = expand(kDLogLimit, format, args);
    va_end(args);
    writeLine(level, text.data(), text.size());
}

void CErrorReport::LogInformation(WORD level, const char* format, ...) {
    if (!passes(level)) return;
    static const char* const kPrefixes[] = {"", "[ERR] <!>", "[MED]", "[WRN]", "[HVY]", "[DBG]"};
    va_list args;
    va_start(args, format);
    std::string text = expand(kInformationLimit, format, args);
    va_end(args);
    // openLog caps g_level at 5, so passes() lets no higher level get here and the index stays
    // inside kPrefixes. Level 0 has an empty prefix, which leaves two spaces before its text.
    std::string line = timeStamp() + " " + (level <= 5 ? kPrefixes[level] : "") + " " + text + "\r\n";
    writeRaw(line);
}

void CErrorReport::LogFunctionOperation(LogLevel level, const CString& function, const CString& text) {
    WORD w = static_cast<WORD>(level);
    if (!passes(w)) return;
    static const char* const kTags[] = {"", "[ERR] <", "[MED] <", "[WRN] <", "[HVY] <", "[DBG] <"};
    CString line;
    // LOG_NONE takes the other branch, so its text is written without a tag or the function name.
    if (level >= LOG_ERROR && level <= LOG_DEBUG)
        line = CString(kTags[level]) + function + (level == LOG_ERROR ? "> <!> " : "> ") + text;
    else
        line = text;
    writeComposed(w, line);
}

void CErrorReport::LogErrorCode(int code, const CString& function) {
    if (!passes(1)) return;
    CString number;
    // The mask drops the top four bits, so 0xF00002C7, negative as an int, is shown as 711.
    number.Format("%d", GetErrorCode(code));
    writeComposed(1, errorHead(function) + "Program Error-->Error Code NO:" + number);
}

void CErrorReport::LogUnkownError(const CString& function) {
    writeComposed(1, errorHead(function) + "Unkown Error");
}

void CErrorReport::LogSystemErrorText(DWORD code) {
    if (g_fd.load() < 0) return;
    CString message;
    if (!platform::FormatSystemMessage(code, message)) return;
    CString record;
    record.Format("[ERR] <!> The error message from system for code number:[%d] is [%s].",
                  static_cast<int>(code), message.GetString());
    writeRaw(record.str());
}

void CErrorReport::LogCException(const CException& e, const CString& function) {
    logException("MFC Error-->", CString(), e, kShortMessage, function);
}

void CErrorReport::LogCFileException(const CFileException& e, const CString& function) {
    logException("MFC File Error-->", CString(), e, kLongMessage, function);
}

void CErrorReport::LogCMemoryException(const CMemoryException& e, const CString& function) {
    logException("MFC Memory Error-->", CString(), e, kLongMessage, function);
}

void CErrorReport::LogCResourceException(const CResourceException& e, const CString& function) {
    logException("MFC Resource Error-->", CString(), e, kLongMessage, function);
}

void CErrorReport::LogCUserException(const CUserException& e, const CString& function) {
    logException("MFC User Error-->", CString(), e, kLongMessage, function);
}

void CErrorReport::LogCInternetException(const CInternetException& e, const CString& function) {
    CString details;
    // The details stand before the exception's own message, so the cut to 499 characters reaches
    // the message first.
    details.Format("CInternetException caught. error code = %d, context value = %d",
                   static_cast<int>(e.m_dwError), static_cast<int>(e.m_dwContext));
    logException("MFC Internet Error-->", details, e, kLongMessage, function);
}

void CErrorReport::LogCOleException(const COleException& e, const CString& function) {
    CString details;
    details.Format("COleException caught. SCODE = %x ,", static_cast<unsigned>(e.m_sc));
    logException("MFC Ole Error-->", details, e, kLongMessage, function);
}

void CErrorReport::LogCOleDispatchException(const COleDispatchException& e, const CString& function) {
    CString details;
    if (!e.m_strSource.IsEmpty()) details += e.m_strSource;
    details += e.m_strDescription.IsEmpty() ? CString("unknown error") : e.m_strDescription;
    logException("MFC Ole Dispatch Error-->", details, e, kLongMessage, function);
}

void CErrorReport::LogComErrorException(const _com_error& e, const CString& function) {
    if (!passes(1)) return;
    CString meaning(e.ErrorMessage());
    // A line break at the end of the message would split the record over two lines.
    meaning.TrimRight("\r\n");
    CString details;
    details.Format("Code = %08x, ", static_cast<unsigned>(e.Error()));
    details += CString("Code meaning = ") + meaning + ", ";
    details += CString("Source = ") + (e.Source() ? e.Source() : "(null)") + ", ";
    details += CString("Error Description = ") + (e.Description() ? e.Description() : "(null)") + ", ";
    writeComposed(1, errorHead(function) + "COM Error-->" + details);
}
