/*
 * Wraps one settings key handle with typed reads and writes that report through a single int. The
 * key's path must be set before Open, and Open must succeed before a read or write, because these
 * pass m_hKey on unchecked. The failure codes have the top bit set and so are negative as int,
 * while successes are zero or more. System errors go through Fail, which logs them and hands back
 * the code to return; a wrong type has no system error and is logged directly.
 */
#include "app/shell/RegistryOperator.h"

#include <vector>

#include "audio/ErrorReport.h"

CRegistryOperator::~CRegistryOperator() {
    if (m_hKey) RegCloseKey(m_hKey);
}

// Returns the code it was given, so a caller can log and leave in one statement. The text names
// m_strKey as it is now, so changing the key's path while a key is open changes what later errors
// report.
int CRegistryOperator::Fail(const char* function, const char* action, LONG error, const char* name, int code) {
    CString text;
    if (name)
        text.Format("Error raised in [%s] with error code: [%d] when %s [%s] with value name [%s].", function,
                    static_cast<int>(error), action, m_strKey.GetString(), name);
    else
        text.Format("Error raised in [%s] with error code: [%d] when %s [%s].", function, static_cast<int>(error),
                    action, m_strKey.GetString());
    CErrorReport::LogFunctionOperation(CErrorReport::LOG_ERROR, function, text);
    return code;
}

int CRegistryOperator::Open(HKEY root, bool create, REGSAM access) {
    const char* function = "int CRegistryOperator::Open(HKEY, BOOL, DWORD)";
    // A failed close ends the call before anything is opened, but Close has already cleared the
    // handle, so a repeated Open goes ahead.
    if (m_hKey && Close() != 1) return kCloseFailed;
    if (create) {
        DWORD disposition = 0;
        const LONG rc =
            RegCreateKeyEx(root, m_strKey, 0, nullptr, 0, access, nullptr, &m_hKey, &disposition);
        if (rc != ERROR_SUCCESS) {
            // Cleared so that neither Close nor the destructor closes a handle that was never
            // opened.
            m_hKey = nullptr;
            return Fail(function, "creating registry key", rc, nullptr, kOpenFailed);
        }
        return static_cast<int>(disposition);
    }
    const LONG rc = RegOpenKeyEx(root, m_strKey, 0, access, &m_hKey);
    if (rc != ERROR_SUCCESS) {
        m_hKey = nullptr;
        return Fail(function, "opening registry key", rc, nullptr, kOpenFailed);
    }
    return 1;
}

int CRegistryOperator::Close() {
    if (!m_hKey) return 1;
    const LONG rc = RegCloseKey(m_hKey);
    // Forgotten before the result is checked: even after a failed close the handle is not closed a
    // second time.
    m_hKey = nullptr;
    if (rc != ERROR_SUCCESS) return Fail("int CRegistryOperator::Close()", "closing registry key", rc, nullptr,
                                         kCloseFailed);
    return 1;
}

int CRegistryOperator::QueryDWORDValue(const char* name, DWORD& value) {
    const char* function = "int CRegistryOperator::QueryDWORDValue(CString, DWORD&)";
    DWORD type = 0, data = 0, size = sizeof data;
    const LONG rc = RegQueryValueEx(m_hKey, name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size);
    if (rc != ERROR_SUCCESS) return Fail(function, "querying registry key", rc, name, kValueFailed);
    // The size is checked as well as the type, and the data sits in a local until both pass, so
    // the caller's value keeps its old content on failure.
    if (type != REG_DWORD || size != sizeof data) {
        dLog(1, "Type inconsistency when querying registry key %s. with value name %s", m_strKey.GetString(),
             name);
        return kWrongType;
    }
    value = data;
    return 1;
}

int CRegistryOperator::QueryINTValue(const char* name, INT& value) {
    DWORD data = 0;
    const int rc = QueryDWORDValue(name, data);
    // The bits are kept and only the sign is read anew: -1 written by SetINTValue is stored as
    // 0xFFFFFFFF and comes back as -1.
    if (rc == 1) value = static_cast<INT>(data);
    return rc;
}

int CRegistryOperator::QueryCStringValue(const char* name, CString& value) {
    const char* function = "int CRegistryOperator::QueryCStringValue(CString, CString&)";
    DWORD type = 0, size = 0;
    // This first call passes no buffer and asks only for type and size; the second fetches the
    // bytes.
    LONG rc = RegQueryValueEx(m_hKey, name, nullptr, &type, nullptr, &size);
    if (rc != ERROR_SUCCESS)
        return Fail(function, "querying registry key", rc, name, kValueFailed);
    if (type != REG_SZ) {
        dLog(1, "Type inconsistency when querying registry key %s. with value name %s", m_strKey.GetString(),
             name);
        return kWrongType;
    }
    // The extra zero byte ends the text even when SetStringValue stored it without a terminator.
    std::vector<BYTE> buffer(size + 1, 0);
    rc = RegQueryValueEx(m_hKey, name, nullptr, &type, buffer.data(), &size);
    if (rc != ERROR_SUCCESS) return Fail(function, "querying registry key", rc, name, kValueFailed);
    value = CString(reinterpret_cast<const char*>(buffer.data()));
    return static_cast<int>(size);
}

int CRegistryOperator::SetDWORDValue(const char* name, DWORD value) {
    const LONG rc = RegSetValueEx(m_hKey, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    if (rc != ERROR_SUCCESS)
        return Fail("int CRegistryOperator::SetDWORDValue(CString, DWORD)", "set registry key", rc, name,
                    kValueFailed);
    return 1;
}

int CRegistryOperator::SetINTValue(const char* name, INT value) {
    return SetDWORDValue(name, static_cast<DWORD>(value));
}

int CRegistryOperator::SetStringValue(const char* name, const BYTE* data, DWORD lengthBytes) {
    const LONG rc = RegSetValueEx(m_hKey, name, 0, REG_SZ, data, lengthBytes);
    if (rc != ERROR_SUCCESS)
        return Fail("int CRegistryOperator::SetStringValue(CString, BYTE*, DWORD)", "set registry key", rc, name,
                    kValueFailed);
    return static_cast<int>(lengthBytes);
}

int CRegistryOperator::SetCStringValue(const char* name, const CString& value) {
    // The terminator counts, so "abc" stores and returns 4, and an empty text 1.
    const DWORD length = static_cast<DWORD>(value.GetLength() + 1);
    const LONG rc =
        RegSetValueEx(m_hKey, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.GetString()), length);
    if (rc != ERROR_SUCCESS)
        return Fail("int CRegistryOperator::SetCStringValue(CString, CString)", "set registry key", rc, name,
                    kValueFailed);
    return static_cast<int>(length);
}
