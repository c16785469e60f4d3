// The framework's exception classes. They are thrown by value and caught by
// reference:
//
//     try { file.Open(...); } catch (CFileException& e) { ... }
//
// Every class derives from CException, which derives from std::exception, so a
// `catch (CException&)` takes any of them and `catch (std::exception&)` takes
// them too. Delete() is kept only so that ported call sites read the same: the
// exception object belongs to the catch clause and Delete() does nothing.
#pragma once

#include <exception>
#include <string>

#include "platform/CString.h"
#include "platform/Types.h"

class CException : public std::exception {
public:
    CException() = default;
    ~CException() override = default;

    // Copies the exception's text into buf (at most max bytes, zero-terminated).
    // Returns FALSE, with an empty buf, when the exception has no text. help,
    // when given, receives 0 (there are no help contexts).
    virtual BOOL GetErrorMessage(char* buf, UINT max, UINT* help = nullptr) const;

    // The text as GetErrorMessage gives it (empty when none).
    CString GetMessageText() const;

    // Shows the text in the standard error message box (through the
    // message-box hook; never blocks in headless runs). Returns the button.
    int ReportError(UINT type = 0 /* MB_OK */, const char* fallback = nullptr) const;

    // Does nothing: the exception is a value owned by whoever caught it.
    void Delete() {}

    const char* what() const noexcept override;

protected:
    // The text of the exception; empty for none.
    virtual CString MessageText() const { return CString(); }

private:
    mutable std::string m_what;
};

class CSimpleException : public CException {
public:
    CSimpleException() = default;
    explicit CSimpleException(const char* text) : m_text(text) {}

protected:
    CString MessageText() const override { return m_text; }
    CString m_text;
};

class CMemoryException : public CSimpleException {
public:
    CMemoryException() : CSimpleException("Out of memory.") {}
};

class CResourceException : public CSimpleException {
public:
    CResourceException() : CSimpleException("A required resource was unavailable.") {}
};

class CUserException : public CSimpleException {
public:
    CUserException() : CSimpleException("The operation was stopped.") {}
    explicit CUserException(const char* text) : CSimpleException(text) {}
};

class CNotSupportedException : public CSimpleException {
public:
    CNotSupportedException() : CSimpleException("The operation is not supported.") {}
};

class CInvalidArgException : public CSimpleException {
public:
    CInvalidArgException() : CSimpleException("An invalid argument was encountered.") {}
};

class CFileException : public CException {
public:
    enum {
        none = 0,
        genericException = 1,
        fileNotFound = 2,
        badPath = 3,
        tooManyOpenFiles = 4,
        accessDenied = 5,
        invalidFile = 6,
        removeCurrentDir = 7,
        directoryFull = 8,
        badSeek = 9,
        hardIO = 10,
        sharingViolation = 11,
        lockViolation = 12,
        diskFull = 13,
        endOfFile = 14,
    };

    explicit CFileException(int cause = none, LONG lOsError = -1, const char* fileName = nullptr)
        : m_cause(cause), m_lOsError(lOsError), m_strFileName(fileName) {}

    // The cause that fits an operating-system error number (errno).
    static int OsErrorToCause(LONG lOsError);
    [[noreturn]] static void ThrowOsError(LONG lOsError, const char* fileName = nullptr);

    int m_cause;
    LONG m_lOsError;
    CString m_strFileName;

protected:
    CString MessageText() const override;
};

class CArchiveException : public CException {
public:
    enum {
        none = 0,
        genericException = 1,
        readOnly = 2,
        endOfFile = 3,
        writeOnly = 4,
        badIndex = 5,
        badClass = 6,
        badSchema = 7,
    };

    explicit CArchiveException(int cause = none, const char* fileName = nullptr)
        : m_cause(cause), m_strFileName(fileName) {}

    int m_cause;
    CString m_strFileName;

protected:
    CString MessageText() const override;
};

// Stand-in for the Internet session classes' exception.
class CInternetException : public CException {
public:
    explicit CInternetException(DWORD dwError = 0, DWORD dwContext = 0, const char* text = nullptr)
        : m_dwError(dwError), m_dwContext(dwContext), m_text(text) {}

    DWORD m_dwError;
    DWORD m_dwContext;

protected:
    CString MessageText() const override { return m_text; }
    CString m_text;
};

// Stand-in for the OLE support's exceptions.
class COleException : public CException {
public:
    explicit COleException(SCODE sc = 0, const char* text = nullptr) : m_sc(sc), m_text(text) {}

    SCODE m_sc;

protected:
    CString MessageText() const override { return m_text; }
    CString m_text;
};

class COleDispatchException : public CException {
public:
    COleDispatchException(const char* description = nullptr, const char* source = nullptr, WORD wCode = 0)
        : m_wCode(wCode), m_strDescription(description), m_strSource(source) {}

    WORD m_wCode;
    SCODE m_scError = 0;
    CString m_strDescription;
    CString m_strSource;

protected:
    CString MessageText() const override { return m_strDescription; }
};

// Stand-in for the COM support library's error object. Source() and
// Description() give null when the error carries no error information.
class _com_error : public std::exception {
public:
    explicit _com_error(HRESULT hr, const char* source = nullptr, const char* description = nullptr);

    HRESULT Error() const { return m_hr; }
    // The system's text for the code (never null).
    const char* ErrorMessage() const { return m_message.c_str(); }
    const char* Source() const { return m_hasSource ? m_source.c_str() : nullptr; }
    const char* Description() const { return m_hasDescription ? m_description.c_str() : nullptr; }
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    HRESULT m_hr;
    std::string m_message;
    std::string m_source;
    std::string m_description;
    bool m_hasSource;
    bool m_hasDescription;
};

// The framework's throw helpers.
[[noreturn]] void AfxThrowMemoryException();
[[noreturn]] void AfxThrowFileException(int cause, LONG lOsError = -1, const char* fileName = nullptr);
[[noreturn]] void AfxThrowArchiveException(int cause, const char* fileName = nullptr);
[[noreturn]] void AfxThrowResourceException();
[[noreturn]] void AfxThrowUserException();
[[noreturn]] void AfxThrowNotSupportedException();
