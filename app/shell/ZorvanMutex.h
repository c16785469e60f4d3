// CZorvanMutex: the one-instance-per-user lock of the program, and the UTF-8
// encoder of its name.
//
// The lock is "VessaPreventSecondInstance-" followed by the user name: the
// name as UTF-16 code units, each unit encoded by UTF8Encode2BytesUnicode, and
// every resulting byte outside [A-Za-z0-9._-] written as %XX (upper-case hex),
// so any user name gives one stable file name and never a path. The lock is a
// platform::InstanceLock (an flock in the user's private runtime folder): a
// second start by the same user finds it held, other users are not affected,
// and the kernel drops it when the holder ends.
//
// Results: CreateSingleMutex 1 (held now), 0 (another instance holds it) or a
// negative code; ReleaseSingleMutex 1. Codes: 0xF00004B5 when the lock cannot
// be made. Failures are logged. Use from one thread.
#pragma once

#include <vector>

#include "platform/CString.h"
#include "platform/InstanceLock.h"
#include "platform/Types.h"

// Appends the UTF-8 bytes of each 16-bit unit taken by itself (below 0x80 one
// byte, below 0x800 two, else three): a surrogate pair becomes two three-byte
// sequences.
void UTF8Encode2BytesUnicode(const std::vector<WORD>& input, std::vector<BYTE>& output);

// The UTF-16 units of UTF-8 text; a byte that starts no valid sequence is
// taken as the unit of the same value.
std::vector<WORD> Utf8ToUtf16Units(const CString& utf8);

// The lock name for a user name given in UTF-8 (described above).
CString SingleInstanceLockName(const CString& userName);

// The name of the user running the program (UTF-8): the password database's,
// else $USER; empty when neither is known.
CString CurrentUserName();

class CZorvanMutex {
public:
    static constexpr int kCannotCreate = static_cast<int>(0xF00004B5);

    CZorvanMutex() = default;
    virtual ~CZorvanMutex() = default;
    CZorvanMutex(const CZorvanMutex&) = delete;
    CZorvanMutex& operator=(const CZorvanMutex&) = delete;

    // The lock of the user running the program.
    int CreateSingleMutex();
    // The lock of the named user (UTF-8; empty: the bare name).
    int CreateSingleMutex(const CString& userName);
    int ReleaseSingleMutex();
    bool IsHeld() const { return m_lock.IsHeld(); }

private:
    platform::InstanceLock m_lock;
};
