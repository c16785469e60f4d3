// INI files ("private profiles"): sections "[name]" holding "key=value" lines.
// The calls have the shape and the meaning of the system's profile calls:
//   - section and key names compare without regard to ASCII case; blanks and
//     tabs around names and values are not part of them, and a value written
//     between matching quotes is read without them;
//   - a value is copied into the caller's buffer, cut to size - 1 bytes (a
//     two-byte character is never cut in half) and terminated; a missing
//     file, section or key gives the default;
//   - the first section of a name counts when a file has two.
// Text is bytes in any code page; a byte of 0x80 or above starts a two-byte
// character, so its second byte is never taken for "]" or "=".
//
// Writing rewrites the whole file through a temporary file renamed over it
// (platform/FileReplace.h: a symbolic link stays a link), so readers see the
// old or the new file. Names and values that would change the file's
// structure are refused (the call gives FALSE and writes nothing): a line
// break anywhere, a lead byte without its second byte at the end, "]" in a
// section name, "=" in a key or a key that starts with "[". File names go
// through platform::MapPath.
#pragma once

#include "platform/CString.h"
#include "platform/Types.h"

// Copies the value of key in section (or the default, null meaning "") into
// buffer; returns the number of bytes copied without the terminator. A null
// section or key gives 0 and an empty buffer.
DWORD GetPrivateProfileString(const char* section, const char* key, const char* defaultValue, char* buffer,
                              DWORD size, const char* fileName);

// The value of key read as a decimal integer (leading blanks, a sign and the
// digits that follow; 0 when there are none); the default when the key is missing.
UINT GetPrivateProfileInt(const char* section, const char* key, INT defaultValue, const char* fileName);

// Sets key in section to value, adding the section and the key as needed. A
// null value deletes the key, a null key the whole section.
BOOL WritePrivateProfileString(const char* section, const char* key, const char* value, const char* fileName);

namespace platform {

// The value as GetPrivateProfileString reads it through a buffer of
// bufferSize bytes (so at most bufferSize - 1 bytes of it).
CString GetProfileString(const char* section, const char* key, const char* defaultValue, const char* fileName,
                         DWORD bufferSize = 256);

// True when text can be written as a section name, a key or a value.
bool IsValidProfileSection(const char* text);
bool IsValidProfileKey(const char* text);
bool IsValidProfileValue(const char* text);

}  // namespace platform
