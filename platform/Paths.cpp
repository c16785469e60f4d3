/*
 * Turns Windows-style paths into Linux ones, finds the user's and the program's folders, and
 * creates and tests folders. MapPath replaces a prefix first, through GetEnv or ProgramFolder,
 * then normalises the separators, and last lets resolveIgnoringCase match the result against the
 * disk. GetEnv in turn answers some Windows names from HomeFolder and TempFolder. The executable's
 * path and folder are worked out once per process; the other folders are looked up anew on each
 * call.
 */
#include "platform/Paths.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/DoubleByteText.h"

namespace platform {

namespace {

// True when the bytes form valid UTF-8 (plain ASCII included).
bool isUtf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // n counts the continuation bytes that must follow this lead byte; 9 marks a byte that
        // cannot start a character, such as 0x80 to 0xBF.
        size_t n = c < 0x80             ? 0
                   : (c & 0xE0) == 0xC0 ? 1
                   : (c & 0xF0) == 0xE0 ? 2
                   : (c & 0xF8) == 0xF0 ? 3
                                        : 9;
        if (n == 9) return false;
        for (size_t k = 1; k <= n; ++k)
            if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n + 1;
    }
    return true;
}

std::string withSlash(std::string s) {
    if (s.empty() || s.back() != '/') s += '/';
    return s;
}

bool equalsIgnoringAsciiCase(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return i == a.size() && !b[i];
}

// The entry of folder whose name equals name ignoring ASCII case; of several,
// the least in byte order. Empty when none.
std::string entryIgnoringCase(const std::string& folder, const std::string& name) {
    // resolveIgnoringCase passes an empty folder for the first component of a relative path, which
    // means the current folder.
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return {};
    std::string best;
    while (const dirent* entry = ::readdir(dir)) {
        // readdir lists entries in no set order, so the least name is kept to make the choice
        // repeatable.
        if (equalsIgnoringAsciiCase(name, entry->d_name) && (best.empty() || best > entry->d_name))
            best = entry->d_name;
    }
    ::closedir(dir);
    return best;
}

// A path that does not exist as written, with each leading component that
// exists only in another ASCII case replaced by the entry on disk. Components
// from the first one that is missing in any case on stay as written.
std::string resolveIgnoringCase(const std::string& path) {
    // With only "/VData" on disk, "/Vdata/x" goes like this: "/Vdata" is missing, the listing of
    // "/" gives "VData", then "x" is missing in every case and is appended as written, giving
    // "/VData/x".
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) == 0) return path;
    std::string resolved = path[0] == '/' ? "/" : "";
    size_t i = resolved.size();
    while (i < path.size()) {
        size_t slash = path.find('/', i);
        const std::string part = path.substr(i, slash == std::string::npos ? std::string::npos : slash - i);
        std::string candidate = resolved + part;
        // lstat instead of stat lets a link whose target is missing count as present under its
        // written name.
        if (part != "." && part != ".." && ::lstat(candidate.c_str(), &st) != 0) {
            const std::string found = entryIgnoringCase(resolved, part);
            if (found.empty()) return resolved + path.substr(i);
            candidate = resolved + found;
        }
        resolved = candidate;
        if (slash == std::string::npos) break;
        resolved += '/';
        i = slash + 1;
    }
    return resolved;
}

}  // namespace

CString MapPath(const char* path) {
    std::string in = path ? path : "";
    std::string prefix;
    size_t i = 0;

    if (in.size() > 2 && in[0] == '%') {
        // Without a closing '%' nothing is replaced and the text is mapped from its start.
        size_t close = in.find('%', 1);
        if (close != std::string::npos) {
            std::string name = in.substr(1, close - 1);
            prefix = GetEnv(name.c_str()).str();
            i = close + 1;
        }
    } else if (in.size() >= 2 && in[1] == ':' &&
               ((in[0] >= 'A' && in[0] <= 'Z') || (in[0] >= 'a' && in[0] <= 'z'))) {
        i = 2;
        // A bare "C:" has no separator left to map, so the root is answered directly.
        if (i == in.size()) return CString("/");
    } else if (in.size() >= 2 && in[0] == '.' && in[1] == '\\') {
        prefix = ProgramFolder().str();
        i = 2;
    }

    const bool utf8 = isUtf8(in);
    std::string out = prefix;
    for (; i < in.size(); ++i) {
        char c = in[i];
        // The encoding is judged once for the whole text: one sequence that breaks UTF-8 makes all
        // of it code-page text, whose two-byte characters are copied without looking at their
        // second byte.
        if (!utf8 && platform::CharBytes(in, i) == 2) {
            out += c;
            out += in[++i];
            continue;
        }
        if (c == '\\' || c == '/') {
            // The test also sees the end of the prefix, so "%HOMEPATH%\x" with a home folder of
            // "/" gives "/x" and not "//x".
            if (!out.empty() && out.back() == '/') continue;
            out += '/';
        } else {
            out += c;
        }
    }
    return CString(resolveIgnoringCase(out));
}

CString ProgramPath() {
    static const std::string path = [] {
        std::string buf(4096, '\0');
        ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
        if (n <= 0) return std::string();
        // readlink adds no terminator and returns the byte count, so the buffer is cut to that
        // length.
        buf.resize(static_cast<size_t>(n));
        return buf;
    }();
    return CString(path);
}

CString ProgramFolder() {
    static const std::string folder = [] {
        const std::string path = ProgramPath().str();
        size_t slash = path.rfind('/');
        // When the executable's path is unknown, the current folder stands in.
        return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
    }();
    return CString(folder);
}

CString DesktopFolder() {
    const std::string home = HomeFolder().str();
    std::string folder = home + "/Desktop";
    std::ifstream dirs(home + "/.config/user-dirs.dirs");
    std::string line;
    while (std::getline(dirs, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string key = "XDG_DESKTOP_DIR=";
        const std::size_t at = line.find_first_not_of(" \t");
        if (at == std::string::npos || line.compare(at, key.size(), key) != 0) continue;
        std::string value = line.substr(at + key.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
        if (value.empty() || value.front() != '/') continue;  // only absolute paths count
        // The loop goes on, so the last usable line wins; with none, the Desktop folder below home
        // stays.
        folder = value;
    }
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return CString(folder);
}

CString HomeFolder() {
    const char* home = std::getenv("HOME");
    std::string h;
    if (home && *home) {
        h = home;
    } else {
        passwd pw{};
        passwd* found = nullptr;
        char buf[4096];
        // pw_dir points into buf, so it has to be copied into h before buf goes out of scope.
        if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir)
            h = found->pw_dir;
    }
    while (h.size() > 1 && h.back() == '/') h.pop_back();
    return CString(h);
}

CString TempFolder() {
    const char* tmp = std::getenv("TMPDIR");
    return CString(withSlash(tmp && *tmp ? tmp : "/tmp"));
}

CString GetEnv(const char* name) {
    CString n(name);
    if (n.CompareNoCase("HOMEPATH") == 0 || n.CompareNoCase("USERPROFILE") == 0) return HomeFolder();
    if (n.CompareNoCase("TEMP") == 0 || n.CompareNoCase("TMP") == 0) {
        CString t = TempFolder();
        // TempFolder ends in '/', which is cut here; a bare "/" is kept, since cutting it would
        // leave an empty path.
        return t.GetLength() > 1 ? t.Left(t.GetLength() - 1) : t;
    }
    const char* v = name ? std::getenv(name) : nullptr;
    return CString(v ? v : "");
}

CString FolderOfPath(const CString& path) {
    int slash = path.ReverseFind('/');
    return slash < 0 ? CString() : path.Left(slash + 1);
}

bool CreateFolder(const char* path) {
    if (!path || !*path) return false;
    // EEXIST is also reported when a file has that name, so stat decides. It follows links, so a
    // link to a folder counts.
    if (::mkdir(path, 0777) == 0 || errno == EEXIST) {
        struct stat st {};
        return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
    }
    return false;
}

bool CreateFolders(const char* path) {
    std::string p = path ? path : "";
    if (p.empty()) return false;
    // Starting at 1 keeps a leading '/' from being tried as an empty name. Failures of the parents
    // are not looked at, because the final call tells whether the whole path stands.
    for (size_t i = 1; i < p.size(); ++i) {
        if (p[i] == '/') CreateFolder(p.substr(0, i).c_str());
    }
    return CreateFolder(p.c_str());
}

bool MakePrivateFolder(const char* path) {
    if (!path || !*path) return false;
    if (::mkdir(path, 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    // lstat judges the link itself, so a link to a folder is refused. An existing folder's mode is
    // not changed: one that its group or others may write gives false.
    return ::lstat(path, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

CString WithTrailingSlash(const CString& folder) {
    if (folder.IsEmpty()) return folder;
    const char last = folder[folder.GetLength() - 1];
    return last == '/' || last == '\\' ? folder : folder + '/';
}

bool PathExists(const char* path) {
    struct stat st {};
    return path && ::stat(path, &st) == 0;
}

bool IsFolder(const char* path) {
    struct stat st {};
    return path && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsInsideFolder(const char* path, const char* folder) {
    if (!path || !folder || !path[0] || !folder[0]) return false;
    char* realPath = ::realpath(path, nullptr);
    char* realFolder = ::realpath(folder, nullptr);
    bool inside = false;
    if (realPath && realFolder) {
        const std::string base = realFolder;
        const std::string resolved = realPath;
        // A prefix match alone would put "/a/bc" inside "/a/b", so the next character must be '/'.
        // A base of "/" already ends in one.
        inside = resolved == base ||
                 (resolved.compare(0, base.size(), base) == 0 &&
                  (base.back() == '/' || (resolved.size() > base.size() && resolved[base.size()] == '/')));
    }
    std::free(realPath);
    std::free(realFolder);
    return inside;
}

}  // namespace platform
