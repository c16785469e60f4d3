// The server-address scrambler of CVCComm.
#include <zlib.h>

#include <cstring>
#include <string>

#include "controls/VCComm.h"

namespace {

constexpr size_t kMaxTextBytes = 259;
const char kHexDigits[] = "0123456789ABCDEF";

// The value of an upper-case hex digit, -1 for any other character.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

BYTE Offset(size_t position, BYTE shift) {
    return static_cast<BYTE>((position & CVCComm::kMagicMask) + shift);
}

// Mode 2. False when a byte would scramble to 0.
bool Scramble(const char* in, BYTE shift, std::string& out) {
    for (size_t i = 0; i < kMaxTextBytes && in[i] != '\0'; ++i) {
        auto scrambled = static_cast<BYTE>(static_cast<BYTE>(in[i]) + Offset(i, shift));
        if (scrambled == 0) return false;
        out += kHexDigits[scrambled >> 4];
        out += kHexDigits[scrambled & 0x0F];
    }
    return true;
}

// Mode 3.
std::string Unscramble(const char* in, BYTE shift) {
    std::string text;
    const size_t length = std::strlen(in);
    for (size_t pair = 0; pair + 1 < length && text.size() < kMaxTextBytes; pair += 2) {
        unsigned value = 0;
        for (size_t k = 0; k < 2; ++k) {
            int digit = HexValue(in[pair + k]);
            if (digit < 0) break;
            value = value * 16 + static_cast<unsigned>(digit);
        }
        if (value == 0) break;
        auto plain = static_cast<char>(static_cast<BYTE>(value - Offset(text.size(), shift)));
        if (plain == '\0') break;
        text += plain;
    }
    return text;
}

}  // namespace

DWORD CVCComm::MagicChecksum(std::string_view bytes) {
    // zlib's CRC-32 starts from the inverted start value and inverts its
    // result; undoing both gives start value 0 without final inversion.
    if (bytes.empty()) return 0;
    uLong crc = ::crc32(0xFFFFFFFFUL, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
    return static_cast<DWORD>(~crc & 0xFFFFFFFFUL);
}

INT CVCComm::MagicString2(UINT mode, const char* in, char* out, BYTE shift, DWORD crc) {
    std::string result;
    INT code = 1;
    if (mode == 2) {
        if (!Scramble(in ? in : "", shift, result)) {
            result.clear();
            code = 0;
        }
    } else if (mode == 3) {
        result = Unscramble(in ? in : "", shift);
        code = MagicChecksum(result) == crc ? 1 : 0;
    }
    if (out) std::memcpy(out, result.c_str(), result.size() + 1);
    return code;
}
