/*
 * Implements a registry-style interface on two text files, one per scope, in the settings folder.
 * A call turns its handle into a scope and path under g_lock, takes the scope's lock file, reads
 * the whole settings file, and searches it or changes it and writes it back. Nothing is cached
 * between calls, so changes made by other processes are seen at the next call. The Get and Set
 * helpers at the end open a key, do one operation and close it again.
 */
#include "platform/Settings.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/FileReplace.h"
#include "platform/Paths.h"

// What an HKEY other than the two roots points to. It names a key and holds none of its data, so a
// handle may outlive its key; queries through it then answer ERROR_FILE_NOT_FOUND.
struct KeloSettingsKey {
    int scope;  // 0 user, 1 machine
    std::string path;
    // The rights asked for when the handle was opened; RegSetValueEx and RegDeleteValue require
    // KEY_SET_VALUE in them.
    REGSAM access;
};

namespace {

struct Value {
    std::string name;
    DWORD type;
    // The raw bytes as the caller passed them: for text normally with the closing NUL, for a DWORD
    // its four bytes in the machine's order.
    std::string data;
};

struct Key {
    // The full path below the scope's root, joined with single backslashes and without one at
    // either end.
    std::string path;
    std::vector<Value> values;
};

using Store = std::vector<Key>;

// Guards g_handles and is held through the file work too, so calls from threads of one process run
// one after another. The lock file does the same between processes. It is not recursive: code that
// holds it must not call a Reg function.
std::mutex g_lock;
// The handles that are open now. A handle is looked up here before it is dereferenced, so a closed
// or made-up one is refused without touching its memory.
std::set<HKEY> g_handles;

const char* const kScopeNames[2] = {"user", "machine"};

// Folds ASCII letters only; other bytes, such as those of UTF-8 letters, have to match exactly.
char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

// "\A\\B\" -> "A\B".
std::string normalise(const char* path) {
    std::string out;
    for (const char* p = path ? path : ""; *p; ++p) {
        if (*p == '\\' || *p == '/') {
            if (!out.empty() && out.back() != '\\') out += '\\';
        } else {
            out += *p;
        }
    }
    while (!out.empty() && out.back() == '\\') out.pop_back();
    return out;
}

std::string join(const std::string& base, const std::string& sub) {
    if (base.empty()) return sub;
    if (sub.empty()) return base;
    return base + "\\" + sub;
}

bool isRoot(HKEY key) { return key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE; }

// Resolves a handle to scope and path; false for an unknown handle.
bool resolve(HKEY key, int& scope, std::string& path, REGSAM& access) {
    // The roots are fixed values and not objects, so they are answered before anything is
    // dereferenced. The caller must hold g_lock, as g_handles is read below.
    if (key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE) {
        scope = key == HKEY_CURRENT_USER ? 0 : 1;
        path.clear();
        access = KEY_ALL_ACCESS;
        return true;
    }
    if (!g_handles.count(key)) return false;
    scope = key->scope;
    path = key->path;
    access = key->access;
    return true;
}

std::string folder() { return platform::SettingsFolder().str(); }

std::string fileOf(int scope) { return folder() + kScopeNames[scope] + ".settings"; }

// ---- text form ----

std::string quote(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads a quoted string starting at line[i] == '"'; i ends after the closing quote.
bool unquote(const std::string& line, size_t& i, std::string& out) {
    // On failure out may hold the part read so far, so callers must use it only after true.
    if (i >= line.size() || line[i] != '"') return false;
    out.clear();
    for (++i; i < line.size(); ++i) {
        char c = line[i];
        if (c == '"') {
            ++i;
            return true;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i >= line.size()) return false;
        if (line[i] == 'x') {
            // Both hex digits must lie within the line: with i at the 'x', they are at i + 1 and i
            // + 2.
            if (i + 2 >= line.size()) return false;
            int hi = hexDigit(line[i + 1]), lo = hexDigit(line[i + 2]);
            if (hi < 0 || lo < 0) return false;
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += line[i];
        }
    }
    return false;
}

// Picks the most readable form that still gives back the same bytes. A DWORD of 10 becomes
// dword:0000000A, ordinary text becomes sz:"...", and the rest becomes hex with its type number,
// so type 3 with bytes 01 FF is hex(3):01,FF.
std::string formatValue(const Value& v) {
    std::string out = quote(v.name) + "=";
    if (v.type == REG_DWORD && v.data.size() == 4) {
        DWORD d;
        std::memcpy(&d, v.data.data(), 4);
        char buf[32];
        std::snprintf(buf, sizeof buf, "dword:%08X", d);
        return out + buf;
    }
    // The sz form drops the closing NUL and parseValue puts it back. Text without one, or with
    // another NUL inside, would not survive that and falls through to the hex form.
    if (v.type == REG_SZ && !v.data.empty() && v.data.back() == '\0' &&
        v.data.find('\0') == v.data.size() - 1) {
        return out + "sz:" + quote(v.data.substr(0, v.data.size() - 1));
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "hex(%u):", v.type);
    out += buf;
    for (size_t i = 0; i < v.data.size(); ++i) {
        std::snprintf(buf, sizeof buf, i ? ",%02X" : "%02X", static_cast<unsigned char>(v.data[i]));
        out += buf;
    }
    return out;
}

// The inverse of formatValue. On false v may be partly filled, and parse then drops it.
bool parseValue(const std::string& line, Value& v) {
    size_t i = 0;
    if (!unquote(line, i, v.name) || i >= line.size() || line[i] != '=') return false;
    std::string rest = line.substr(i + 1);
    if (rest.rfind("dword:", 0) == 0) {
        char* end = nullptr;
        unsigned long d = std::strtoul(rest.c_str() + 6, &end, 16);
        // strtoul leaves end at the start when there is no digit at all; a number above 32 bits is
        // refused instead of being cut.
        if (end == rest.c_str() + 6 || d > 0xFFFFFFFFul) return false;
        DWORD dw = static_cast<DWORD>(d);
        v.type = REG_DWORD;
        v.data.assign(reinterpret_cast<const char*>(&dw), 4);
        return true;
    }
    if (rest.rfind("sz:", 0) == 0) {
        size_t j = 3;
        if (!unquote(rest, j, v.data)) return false;
        v.type = REG_SZ;
        v.data += '\0';
        return true;
    }
    if (rest.rfind("hex(", 0) == 0) {
        size_t close = rest.find("):");
        if (close == std::string::npos) return false;
        v.type = static_cast<DWORD>(std::strtoul(rest.c_str() + 4, nullptr, 10));
        v.data.clear();
        for (size_t j = close + 2; j < rest.size();) {
            // Digits come in pairs, so a single one left at the end makes the whole value invalid.
            // No digits at all give an empty value.
            if (j + 1 >= rest.size()) return false;
            int hi = hexDigit(rest[j]), lo = hexDigit(rest[j + 1]);
            if (hi < 0 || lo < 0) return false;
            v.data += static_cast<char>(hi * 16 + lo);
            j += 2;
            if (j < rest.size() && rest[j] == ',') ++j;
        }
        return true;
    }
    return false;
}

// Comments and lines that cannot be read are skipped. As save writes only what the store holds,
// they are gone from the file after the next change.
Store parse(const std::string& text) {
    Store store;
    std::istringstream in(text);
    std::string line;
    Key* current = nullptr;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            size_t i = 1;
            std::string path;
            // Cleared before the header is checked, so the values under an unreadable header are
            // dropped and not added to the key before it.
            current = nullptr;
            if (!unquote(line, i, path) || i >= line.size() || line[i] != ']') continue;
            store.push_back(Key{normalise(path.c_str()), {}});
            // push_back may move the keys, so the pointer is taken again after each one.
            current = &store.back();
        } else if (current) {
            Value v;
            if (parseValue(line, v)) current->values.push_back(std::move(v));
        }
    }
    return store;
}

std::string format(const Store& store, int scope) {
    // The leading ';' makes this line a comment that parse skips.
    std::string out = std::string("; Kelo settings (") + kScopeNames[scope] + ")\n";
    for (const Key& k : store) {
        out += "\n[" + quote(k.path) + "]\n";
        for (const Value& v : k.values) out += formatValue(v) + "\n";
    }
    return out;
}

// Holds the scope's lock file for the duration of a read or a change.
class ScopeLock {
public:
    // Readers pass create as false, so a mere lookup leaves no folder or file behind; the lock is
    // then not held while no lock file exists. Two of these for one scope in the same thread would
    // block each other if either is exclusive, since flock treats each open separately.
    ScopeLock(int scope, bool exclusive, bool create) {
        if (create) {
            std::string dir = folder();
            platform::CreateFolders(dir.substr(0, dir.size() - 1).c_str());
        }
        std::string name = folder() + kScopeNames[scope] + ".lock";
        m_fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
        if (m_fd >= 0) {
            // A signal can interrupt the wait; only then is it tried again.
            while (::flock(m_fd, exclusive ? LOCK_EX : LOCK_SH) != 0 && errno == EINTR) {
            }
        }
    }
    ~ScopeLock() {
        // Closing the descriptor releases the lock.
        if (m_fd >= 0) ::close(m_fd);
    }
    bool held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

Store load(int scope) {
    std::ifstream in(fileOf(scope), std::ios::binary);
    // A scope that was never written has no file and counts as empty.
    if (!in) return Store();
    std::ostringstream text;
    text << in.rdbuf();
    return parse(text.str());
}

bool save(int scope, const Store& store) {
    return platform::ReplaceFileContents(fileOf(scope), format(store, scope), 0600) ==
           platform::ReplaceResult::Done;
}

// Finds only a key with an entry of its own. The pointer goes into the store and is void once keys
// are added or erased.
Key* findKey(Store& store, const std::string& path) {
    for (Key& k : store)
        if (sameName(k.path, path)) return &k;
    return nullptr;
}

// A key also exists when only a deeper one is stored: "A\B" makes "A" exist, while "AB" does not,
// because a backslash must follow the prefix. The root, with its empty path, exists without any
// entry.
bool keyExists(const Store& store, const std::string& path) {
    if (path.empty()) return true;
    for (const Key& k : store) {
        if (sameName(k.path, path)) return true;
        if (k.path.size() > path.size() && k.path[path.size()] == '\\' &&
            sameName(k.path.substr(0, path.size()), path))
            return true;
    }
    return false;
}

Value* findValue(Key& key, const std::string& name) {
    for (Value& v : key.values)
        if (sameName(v.name, name)) return &v;
    return nullptr;
}

// The caller must hold g_lock. The object lives until RegCloseKey deletes it.
HKEY newHandle(int scope, const std::string& path, REGSAM access) {
    HKEY h = new KeloSettingsKey{scope, path, access};
    g_handles.insert(h);
    return h;
}

// Loads a scope's store under its file lock, applies a change and saves the
// result; a change that answers anything but ERROR_SUCCESS saves nothing.
template <class Change>
LONG changeStore(int scope, Change change) {
    // Held from the load to the save, so that no other process can change the file in between and
    // have its change overwritten.
    ScopeLock lock(scope, true, true);
    if (!lock.held()) return ERROR_CANTWRITE;
    Store store = load(scope);
    LONG result = change(store);
    if (result != ERROR_SUCCESS) return result;
    return save(scope, store) ? ERROR_SUCCESS : ERROR_CANTWRITE;
}

}  // namespace

// Opens an existing key and creates nothing. The result is set only on success, and the new handle
// carries the access asked for here, not that of the root it was opened from.
LONG RegOpenKeyEx(HKEY root, const char* subKey, DWORD, REGSAM access, PHKEY result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> guard(g_lock);
    int scope;
    std::string base;
    REGSAM baseAccess;
    if (!resolve(root, scope, base, baseAccess)) return ERROR_INVALID_HANDLE;
    std::string path = join(base, normalise(subKey));
    ScopeLock lock(scope, false, false);
    if (!keyExists(load(scope), path)) return ERROR_FILE_NOT_FOUND;
    *result = newHandle(scope, path, access);
    return ERROR_SUCCESS;
}

LONG RegCreateKeyEx(HKEY root, const char* subKey, DWORD, char*, DWORD, REGSAM access, void*, PHKEY result,
                    DWORD* disposition) {
    if (!result) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> guard(g_lock);
    int scope;
    std::string base;
    REGSAM baseAccess;
    if (!resolve(root, scope, base, baseAccess)) return ERROR_INVALID_HANDLE;
    std::string path = join(base, normalise(subKey));
    ScopeLock lock(scope, true, true);
    if (!lock.held()) return ERROR_CANTWRITE;
    Store store = load(scope);
    // Taken before the key is added, since afterwards the answer would be true in any case. A key
    // that existed only through its subkeys gets its own entry below but is still reported as
    // opened.
    bool existed = keyExists(store, path);
    // Only the last level is stored: creating "A\B" in an empty store adds that one key, and
    // keyExists derives "A" from it. A key already present causes no write.
    if (!path.empty() && !findKey(store, path)) {
        store.push_back(Key{path, {}});
        if (!save(scope, store)) return ERROR_CANTWRITE;
    }
    if (disposition) *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    *result = newHandle(scope, path, access);
    return ERROR_SUCCESS;
}

// Called without data it reports the type and the size needed, so a caller can ask first and then
// fetch.
LONG RegQueryValueEx(HKEY key, const char* valueName, DWORD*, DWORD* type, BYTE* data, DWORD* size) {
    std::lock_guard<std::mutex> guard(g_lock);
    int scope;
    std::string path;
    REGSAM access;
    if (!resolve(key, scope, path, access)) return ERROR_INVALID_HANDLE;
    if (data && !size) return ERROR_INVALID_PARAMETER;
    ScopeLock lock(scope, false, false);
    Store store = load(scope);
    Key* k = findKey(store, path);
    Value* v = k ? findValue(*k, valueName ? valueName : "") : nullptr;
    if (!v) return ERROR_FILE_NOT_FOUND;
    if (type) *type = v->type;
    DWORD needed = static_cast<DWORD>(v->data.size());
    if (data) {
        // A buffer that is too small gets nothing copied, only the needed size; the type has
        // already been set by then.
        if (*size < needed) {
            *size = needed;
            return ERROR_MORE_DATA;
        }
        std::memcpy(data, v->data.data(), needed);
    }
    if (size) *size = needed;
    return ERROR_SUCCESS;
}

LONG RegSetValueEx(HKEY key, const char* valueName, DWORD, DWORD type, const BYTE* data, DWORD size) {
    std::lock_guard<std::mutex> guard(g_lock);
    int scope;
    std::string path;
    REGSAM access;
    if (!resolve(key, scope, path, access)) return ERROR_INVALID_HANDLE;
    if (!(access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    if (!data && size) return ERROR_INVALID_PARAMETER;
    return changeStore(scope, [&](Store& store) -> LONG {
        Key* k = findKey(store, path);
        if (!k) {
            // A key known only through its subkeys gets an entry with its first value. One deleted
            // since the handle was opened is refused and not brought back.
            if (!keyExists(store, path)) return ERROR_FILE_NOT_FOUND;
            store.push_back(Key{path, {}});
            k = &store.back();
        }
        std::string name = valueName ? valueName : "";
        // Names match in any ASCII case, and a value found keeps its first spelling while its type
        // and bytes are replaced.
        Value* v = findValue(*k, name);
        if (!v) {
            k->values.push_back(Value{name, type, {}});
            v = &k->values.back();
        }
        v->type = type;
        v->data.assign(reinterpret_cast<const char*>(data), size);
        return ERROR_SUCCESS;
    });
}

LONG RegDeleteValue(HKEY key, const char* valueName) {
    std::lock_guard<std::mutex> guard(g_lock);
    int scope;
    std::string path;
    REGSAM access;
    if (!resolve(key, scope, path, access)) return ERROR_INVALID_HANDLE;
    if (!(access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    return changeStore(scope, [&](Store& store) -> LONG {
        Key* k = findKey(store, path);
        Value* v = k ? findValue(*k, valueName ? valueName : "") : nullptr;
        if (!v) return ERROR_FILE_NOT_FOUND;
        // Values lie next to each other in the vector, so the pointer's distance from the first is
        // the index to erase.
        k->values.erase(k->values.begin() + (v - k->values.data()));
        return ERROR_SUCCESS;
    });
}

LONG RegDeleteKey(HKEY key, const char* subKey) {
    std::lock_guard<std::mutex> guard(g_lock);
    int scope;
    std::string base;
    REGSAM access;
    if (!resolve(key, scope, base, access)) return ERROR_INVALID_HANDLE;
    std::string path = join(base, normalise(subKey));
    // An empty path is the root of a scope, which cannot be deleted. An empty subKey on another
    // handle names that handle's own key.
    if (path.empty()) return ERROR_ACCESS_DENIED;
    return changeStore(scope, [&](Store& store) -> LONG {
        if (!keyExists(store, path)) return ERROR_FILE_NOT_FOUND;
        // A key with subkeys is refused, so a tree has to be deleted from its deepest keys upward.
        for (const Key& k : store)
            if (k.path.size() > path.size() && k.path[path.size()] == '\\' &&
                sameName(k.path.substr(0, path.size()), path))
                return ERROR_ACCESS_DENIED;
        Key* k = findKey(store, path);
        if (k) store.erase(store.begin() + (k - store.data()));
        return ERROR_SUCCESS;
    });
}

LONG RegCloseKey(HKEY key) {
    if (isRoot(key)) return ERROR_SUCCESS;
    std::lock_guard<std::mutex> guard(g_lock);
    // The handle is taken out of the set before it is freed, so closing it a second time answers
    // ERROR_INVALID_HANDLE instead of freeing it twice.
    if (!g_handles.erase(key)) return ERROR_INVALID_HANDLE;
    delete key;
    return ERROR_SUCCESS;
}

namespace platform {

// The first variable that is set and not empty wins. Each branch gives at least one character, so
// looking at the last one below is valid.
CString SettingsFolder() {
    std::string dir;
    const char* env = std::getenv("KELO_SETTINGS_DIR");
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (env && *env) {
        dir = env;
    } else if (xdg && *xdg) {
        dir = std::string(xdg) + "/kelo";
    } else {
        dir = HomeFolder().str() + "/.config/kelo";
    }
    if (dir.back() != '/') dir += '/';
    return CString(dir);
}

// value is written only on success, so a caller can put its default there first. A value of
// another type or length counts as absent.
bool GetSettingDword(HKEY root, const char* key, const char* name, DWORD& value) {
    HKEY h;
    if (RegOpenKeyEx(root, key, 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
    DWORD type = 0, v = 0, size = sizeof v;
    bool ok = RegQueryValueEx(h, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size) == ERROR_SUCCESS &&
              type == REG_DWORD && size == sizeof v;
    RegCloseKey(h);
    if (ok) value = v;
    return ok;
}

bool GetSettingString(HKEY root, const char* key, const char* name, CString& value) {
    HKEY h;
    if (RegOpenKeyEx(root, key, 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
    DWORD type = 0, size = 0;
    bool ok = RegQueryValueEx(h, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_SZ;
    std::string data(size, '\0');
    // The second query fails with ERROR_MORE_DATA when another process has made the value longer
    // since its size was asked; the function then returns false.
    ok = ok && RegQueryValueEx(h, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) ==
                   ERROR_SUCCESS;
    RegCloseKey(h);
    if (!ok) return false;
    // Cuts the text at its first NUL, which also removes the closing one, and at the size the
    // second query returned.
    data.resize(std::min<size_t>(size, std::strlen(data.c_str())));
    value = CString(std::move(data));
    return true;
}

static bool setSetting(HKEY root, const char* key, const char* name, DWORD type, const void* data,
                       DWORD size) {
    HKEY h;
    // Creates the key when it is missing, so a setting can be stored without any preparation.
    if (RegCreateKeyEx(root, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr) != ERROR_SUCCESS)
        return false;
    bool ok = RegSetValueEx(h, name, 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
    RegCloseKey(h);
    return ok;
}

bool SetSettingDword(HKEY root, const char* key, const char* name, DWORD value) {
    return setSetting(root, key, name, REG_DWORD, &value, sizeof value);
}

bool SetSettingString(HKEY root, const char* key, const char* name, const char* value) {
    std::string v = value ? value : "";
    // The size counts the closing NUL, which formatValue needs to write the readable sz form. A
    // null value is stored as empty text.
    return setSetting(root, key, name, REG_SZ, v.c_str(), static_cast<DWORD>(v.size() + 1));
}

}  // namespace platform
