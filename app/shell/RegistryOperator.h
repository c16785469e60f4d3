// CRegistryOperator: one open key of the settings store (platform/Settings.h)
// with typed reads and writes. The key is closed by Close, by the next Open
// and by the destructor. Results: 1 (or the length, or the disposition) for
// success; 0xF00004B4 when a key cannot be opened or created, 0xF00004B5 when
// one cannot be closed, 0xF00004B6 when a value cannot be read or written,
// 0xF00004B7 when a value has another type. Every failure is logged; outputs
// are written only by a successful read. Use from one thread.
#pragma once

#include "platform/CString.h"
#include "platform/Settings.h"
#include "platform/Types.h"

class CRegistryOperator {
public:
    static constexpr int kOpenFailed = static_cast<int>(0xF00004B4);
    static constexpr int kCloseFailed = static_cast<int>(0xF00004B5);
    static constexpr int kValueFailed = static_cast<int>(0xF00004B6);
    static constexpr int kWrongType = static_cast<int>(0xF00004B7);

    CRegistryOperator() = default;
    virtual ~CRegistryOperator();
    CRegistryOperator(const CRegistryOperator&) = delete;
    CRegistryOperator& operator=(const CRegistryOperator&) = delete;

    void SetRegistryKey(const CString& key) { m_strKey = key; }
    // Opens (create false: result 1) or creates the key (result 1 created, 2
    // opened existing) under the root with the given access.
    int Open(HKEY root, bool create, REGSAM access);
    int Close();

    int QueryDWORDValue(const char* name, DWORD& value);
    int QueryINTValue(const char* name, INT& value);
    // The value's size in bytes (its terminator included).
    int QueryCStringValue(const char* name, CString& value);
    int SetDWORDValue(const char* name, DWORD value);
    int SetINTValue(const char* name, INT value);
    // Writes `lengthBytes` bytes of the buffer as a string value (the caller counts the
    // terminator in or not); returns that length.
    int SetStringValue(const char* name, const BYTE* data, DWORD lengthBytes);
    // Writes the text with its terminator; returns that length.
    int SetCStringValue(const char* name, const CString& value);

private:
    int Fail(const char* function, const char* action, LONG error, const char* name, int code);

    HKEY m_hKey = nullptr;
    CString m_strKey;
};
