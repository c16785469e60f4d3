// Small helpers of the library for the fixed-size character buffers that its
// callers hand in, and for the two kinds of path separator.
#pragma once

#include <cstring>
#include <string_view>

#include "platform/CodePage.h"
#include "platform/Types.h"

namespace vamlocom {

// '\' of Windows-style paths and '/' of Linux ones.
inline bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

// Copies text into a buffer of room bytes (terminator included), cut between
// characters of the code page; nothing without a buffer or room.
inline void CopyToBuffer(char* buffer, size_t room, std::string_view text, UINT codePage) {
    if (!buffer || room == 0) return;
    const size_t n = platform::WholeCharacterPrefix(codePage, text, room - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

}  // namespace vamlocom
