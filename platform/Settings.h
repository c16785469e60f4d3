// The settings store, standing in for the system registry. Two scopes, the
// machine (HKEY_LOCAL_MACHINE) and the user (HKEY_CURRENT_USER), each hold
// keys named by backslash-separated paths ("SOFTWARE\Vamlo\Kelo\CurrentVersion")
// with typed values (REG_DWORD, REG_SZ, REG_BINARY). Key and value names
// compare without regard to ASCII case, as in the registry.
//
// Each scope is one text file, "machine.settings" or "user.settings", in the
// folder SettingsFolder(): $KELO_SETTINGS_DIR, else $XDG_CONFIG_HOME/kelo,
// else ~/.config/kelo. Every change rewrites the file atomically (a temporary
// file renamed over it, under a lock), so readers never see half a file.
//
// The calls have the shape of the registry calls the system makes:
//
//     HKEY key;
//     if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vamlo\\Kelo\\CurrentVersion", 0, KEY_READ, &key)
//             == ERROR_SUCCESS) {
//         DWORD value = 0, size = sizeof value, type = 0;
//         RegQueryValueEx(key, "vessadbug", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
//         RegCloseKey(key);
//     }
#pragma once

#include <cstdint>

#include "platform/CString.h"
#include "platform/Types.h"

struct KeloSettingsKey;
using HKEY = KeloSettingsKey*;
using PHKEY = HKEY*;

// The program's own settings key, in both scopes.
inline constexpr const char* kKeloRegistryKey = "SOFTWARE\\Vamlo\\Kelo\\CurrentVersion";
using REGSAM = DWORD;

inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000001u));
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000002u));

// Value types.
enum : DWORD { REG_NONE = 0, REG_SZ = 1, REG_EXPAND_SZ = 2, REG_BINARY = 3, REG_DWORD = 4 };

// Access rights (writing needs KEY_SET_VALUE).
enum : REGSAM {
    KEY_QUERY_VALUE = 0x0001,
    KEY_SET_VALUE = 0x0002,
    KEY_CREATE_SUB_KEY = 0x0004,
    KEY_ENUMERATE_SUB_KEYS = 0x0008,
    KEY_READ = 0x20019,
    KEY_WRITE = 0x20006,
    KEY_ALL_ACCESS = 0xF003F,
};

// Dispositions of RegCreateKeyEx.
enum : DWORD { REG_CREATED_NEW_KEY = 1, REG_OPENED_EXISTING_KEY = 2 };

// Results (the system's error numbers).
enum : LONG {
    ERROR_SUCCESS = 0,
    ERROR_FILE_NOT_FOUND = 2,
    ERROR_ACCESS_DENIED = 5,
    ERROR_INVALID_HANDLE = 6,
    ERROR_INVALID_PARAMETER = 87,
    ERROR_MORE_DATA = 234,
    ERROR_CANTWRITE = 1013,
};

// Opens an existing key (ERROR_FILE_NOT_FOUND when it does not exist).
LONG RegOpenKeyEx(HKEY root, const char* subKey, DWORD options, REGSAM access, PHKEY result);
// Opens a key, creating it when missing; disposition (may be null) tells which.
LONG RegCreateKeyEx(HKEY root, const char* subKey, DWORD reserved, char* keyClass, DWORD options,
                    REGSAM access, void* security, PHKEY result, DWORD* disposition);
// Reads a value. data null: *size receives the value's size. *size smaller
// than the value: ERROR_MORE_DATA with *size the size needed, data untouched.
// type (may be null) receives the value's type.
LONG RegQueryValueEx(HKEY key, const char* valueName, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size);
// Writes a value (size bytes of data, stored as given; a REG_SZ value
// normally includes its terminating zero).
LONG RegSetValueEx(HKEY key, const char* valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
LONG RegDeleteValue(HKEY key, const char* valueName);
// Deletes a key that has no sub-keys, with its values.
LONG RegDeleteKey(HKEY key, const char* subKey);
LONG RegCloseKey(HKEY key);

inline LONG RegOpenKeyExA(HKEY root, const char* subKey, DWORD options, REGSAM access, PHKEY result) {
    return RegOpenKeyEx(root, subKey, options, access, result);
}
inline LONG RegCreateKeyExA(HKEY root, const char* subKey, DWORD reserved, char* keyClass, DWORD options,
                            REGSAM access, void* security, PHKEY result, DWORD* disposition) {
    return RegCreateKeyEx(root, subKey, reserved, keyClass, options, access, security, result, disposition);
}
inline LONG RegQueryValueExA(HKEY key, const char* valueName, DWORD* reserved, DWORD* type, BYTE* data,
                             DWORD* size) {
    return RegQueryValueEx(key, valueName, reserved, type, data, size);
}
inline LONG RegSetValueExA(HKEY key, const char* valueName, DWORD reserved, DWORD type, const BYTE* data,
                           DWORD size) {
    return RegSetValueEx(key, valueName, reserved, type, data, size);
}

namespace platform {

// The folder that holds the settings files, with a trailing '/'.
CString SettingsFolder();

// Conveniences over the calls above. Get* return false (leaving value as it
// was) when the key or value is missing or has another type.
bool GetSettingDword(HKEY root, const char* key, const char* name, DWORD& value);
bool GetSettingString(HKEY root, const char* key, const char* name, CString& value);
bool SetSettingDword(HKEY root, const char* key, const char* name, DWORD value);
bool SetSettingString(HKEY root, const char* key, const char* name, const char* value);

}  // namespace platform
