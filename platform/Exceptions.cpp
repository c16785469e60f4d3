/*
 * Gives exceptions their text and turns operating-system error numbers into file causes. For the
 * CException family the virtual MessageText is the one source of text: the message buffer, the
 * message box and what() all ask it on each call, so a changed cause or file name shows up in the
 * next text. _com_error stands outside that family and fixes its text once, in its constructor.
 */
#include "platform/Exceptions.h"

#include <cerrno>
#include <cstring>

#include "platform/MessageBox.h"
#include "platform/System.h"

BOOL CException::GetErrorMessage(char* buf, UINT max, UINT* help) const {
    if (help) *help = 0;
    CString text = MessageText();
    if (buf && max > 0) {
        // One byte is kept for the zero: with max 8 a text of 20 bytes is cut to 7, and with max 1
        // only the zero is written.
        size_t n = std::min<size_t>(static_cast<size_t>(text.GetLength()), max - 1);
        std::memcpy(buf, text.GetString(), n);
        buf[n] = '\0';
    }
    return text.IsEmpty() ? FALSE : TRUE;
}

CString CException::GetMessageText() const { return MessageText(); }

int CException::ReportError(UINT type, const char* fallback) const {
    CString text = MessageText();
    // The fallback is used only when the exception has no text of its own; a null one gives the
    // general sentence.
    if (text.IsEmpty()) text = fallback ? fallback : "An unexpected error occurred.";
    return AfxMessageBox(text, type);
}

const char* CException::what() const noexcept {
    try {
        // The text is kept in the object because the caller gets a bare pointer; it stays valid
        // until the next call of what() or the end of the exception.
        m_what = MessageText().str();
    } catch (...) {
        // Building the text may itself throw, for example when memory runs out, and nothing may
        // leave a noexcept function.
        return "exception";
    }
    return m_what.c_str();
}

// Several errors share a cause, so the mapping cannot be reversed; numbers not listed, -1
// included, give genericException. endOfFile is never a result and has to be set by whoever
// throws.
int CFileException::OsErrorToCause(LONG lOsError) {
    switch (lOsError) {
        case 0:
            return none;
        case ENOENT:
            return fileNotFound;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return badPath;
        case EMFILE:
        case ENFILE:
            return tooManyOpenFiles;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case EEXIST:
            return accessDenied;
        case EBADF:
            return invalidFile;
        case EBUSY:
            return removeCurrentDir;
        case ENOTEMPTY:
            return directoryFull;
        case ESPIPE:
        case EINVAL:
            return badSeek;
        case EIO:
            return hardIO;
        case ETXTBSY:
            return sharingViolation;
        case EAGAIN:
        case EDEADLK:
        case ENOLCK:
            return lockViolation;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return diskFull;
        default:
            return genericException;
    }
}

// Keeps the raw number beside the cause: ENOENT with "a.dat" throws fileNotFound, whose text is
// "a.dat was not found."
void CFileException::ThrowOsError(LONG lOsError, const char* fileName) {
    throw CFileException(OsErrorToCause(lOsError), lOsError, fileName);
}

CString CFileException::MessageText() const {
    // A placeholder stands in for a missing name so that the sentences below stay whole.
    CString name = m_strFileName.IsEmpty() ? CString("an unnamed file") : m_strFileName;
    CString text;
    switch (m_cause) {
        case none:
            text.Format("No error occurred while accessing %s.", name.GetString());
            break;
        case fileNotFound:
            text.Format("%s was not found.", name.GetString());
            break;
        case badPath:
            text.Format("%s contains an invalid path.", name.GetString());
            break;
        case tooManyOpenFiles:
            text.Format("%s could not be opened because there are too many open files.", name.GetString());
            break;
        case accessDenied:
            text.Format("Access to %s was denied.", name.GetString());
            break;
        case invalidFile:
            text.Format("An invalid file handle was used with %s.", name.GetString());
            break;
        case removeCurrentDir:
            text.Format("%s could not be removed because it is the current directory.", name.GetString());
            break;
        case directoryFull:
            text.Format("%s could not be created because the directory is full.", name.GetString());
            break;
        case badSeek:
            text.Format("Seek failed on %s.", name.GetString());
            break;
        case hardIO:
            text.Format("A hardware I/O error was reported while accessing %s.", name.GetString());
            break;
        case sharingViolation:
            text.Format("A sharing violation occurred while accessing %s.", name.GetString());
            break;
        case lockViolation:
            text.Format("A locking violation occurred while accessing %s.", name.GetString());
            break;
        case diskFull:
            text.Format("Disk full while accessing %s.", name.GetString());
            break;
        case endOfFile:
            text.Format("An attempt was made to access %s past its end.", name.GetString());
            break;
        // Takes genericException and any number outside the enumeration, since m_cause is a plain
        // int.
        default:
            text.Format("An unexpected error occurred while accessing %s.", name.GetString());
            break;
    }
    return text;
}

CString CArchiveException::MessageText() const {
    CString name = m_strFileName.IsEmpty() ? CString("an unnamed file") : m_strFileName;
    CString text;
    switch (m_cause) {
        case readOnly:
            text.Format("Tried to write to %s, an archive opened for loading.", name.GetString());
            break;
        case endOfFile:
            text.Format("Unexpected end of file while reading %s.", name.GetString());
            break;
        case writeOnly:
            text.Format("Tried to read from %s, an archive opened for storing.", name.GetString());
            break;
        case badIndex:
        case badClass:
            text.Format("%s holds an unexpected object.", name.GetString());
            break;
        case badSchema:
            text.Format("%s holds an object of an unsupported version.", name.GetString());
            break;
        // none lands here too, unlike in CFileException, so a default-built archive exception
        // still reads as an error.
        default:
            text.Format("An unexpected error occurred while reading or writing %s.", name.GetString());
            break;
    }
    return text;
}

// The flags remember whether a pointer was null, because the stored strings turn null into "" and
// the accessors must tell the two apart.
_com_error::_com_error(HRESULT hr, const char* source, const char* description)
    : m_hr(hr),
      m_source(source ? source : ""),
      m_description(description ? description : ""),
      m_hasSource(source != nullptr),
      m_hasDescription(description != nullptr) {
    CString text = platform::SystemErrorText(static_cast<DWORD>(hr));
    // A code the system has no text for is shown in hex: 0x80004005 gives "Unknown error
    // 0x80004005".
    if (text.IsEmpty()) text.Format("Unknown error 0x%08X", static_cast<unsigned>(hr));
    m_message = text.str();
}

void AfxThrowMemoryException() { throw CMemoryException(); }
void AfxThrowFileException(int cause, LONG lOsError, const char* fileName) {
    throw CFileException(cause, lOsError, fileName);
}
void AfxThrowArchiveException(int cause, const char* fileName) { throw CArchiveException(cause, fileName); }
void AfxThrowResourceException() { throw CResourceException(); }
void AfxThrowUserException() { throw CUserException(); }
void AfxThrowNotSupportedException() { throw CNotSupportedException(); }
