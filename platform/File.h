// Files and memory files with the framework's interface. Code that reads or
// writes "a CFile*" works on a disk file (CFile) or a block of memory
// (CMemFile) alike. Failures throw CFileException (by value); a memory file
// that cannot grow throws CMemoryException.
//
// Paths are used as given: Windows-style paths go through platform::MapPath
// (platform/Paths.h) first. The sharing modes are accepted for parity; Linux
// files are always shared.
#pragma once

#include "platform/CString.h"
#include "platform/Exceptions.h"
#include "platform/Types.h"

class CFile {
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeText = 0x4000,
        typeBinary = 0x8000,
    };
    enum SeekPosition : UINT { begin = 0, current = 1, end = 2 };
    static constexpr int hFileNull = -1;

    CFile() = default;
    // Opens the file; throws CFileException on failure.
    CFile(const char* fileName, UINT openFlags);
    // Takes an open descriptor (not closed by the destructor unless closeOnDelete).
    explicit CFile(int fd, bool closeOnDelete = false) : m_hFile(fd), m_bCloseOnDelete(closeOnDelete) {}
    virtual ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // Returns FALSE on failure and fills *error when given; never throws.
    virtual BOOL Open(const char* fileName, UINT openFlags, CFileException* error = nullptr);
    // Reads up to count bytes; fewer at the end of the file.
    virtual UINT Read(void* buf, UINT count);
    // Writes all count bytes or throws.
    virtual void Write(const void* buf, UINT count);
    virtual ULONGLONG Seek(LONGLONG offset, UINT from);
    void SeekToBegin() { Seek(0, begin); }
    ULONGLONG SeekToEnd() { return Seek(0, end); }
    virtual ULONGLONG GetLength() const;
    virtual ULONGLONG GetPosition() const;
    virtual void SetLength(ULONGLONG newLength);
    virtual void Flush();
    virtual void Close();
    // Closes without throwing.
    virtual void Abort();

    CString GetFilePath() const { return m_strFileName; }
    // The last path component.
    CString GetFileName() const;
    // The file name without its extension.
    CString GetFileTitle() const;
    void SetFilePath(const char* path) { m_strFileName = path; }

    int GetHandle() const { return m_hFile; }
    bool IsOpen() const { return m_hFile != hFileNull; }

    static void Remove(const char* fileName);
    static void Rename(const char* oldName, const char* newName);

protected:
    [[noreturn]] void ThrowLastError() const;

    int m_hFile = hFileNull;
    bool m_bCloseOnDelete = false;
    CString m_strFileName;
};

// A file in memory. It grows by nGrowBytes steps as it is written (a memory
// file with a grow step of 0 cannot grow past its block: writing there throws
// CMemoryException). An attached block stays the caller's unless the file had
// to grow, which moves the contents to a block of the file's own; Detach hands
// the current block to the caller (release it with std::free when the file
// allocated it, that is when it differs from the attached one).
class CMemFile : public CFile {
public:
    explicit CMemFile(UINT nGrowBytes = 1024);
    CMemFile(BYTE* buffer, UINT bufferSize, UINT nGrowBytes = 0);
    ~CMemFile() override;

    // Uses buffer as the file's contents (length bufferSize); the file is
    // emptied first.
    void Attach(BYTE* buffer, UINT bufferSize, UINT nGrowBytes = 0);
    // Gives up the block and empties the file.
    BYTE* Detach();

    BOOL Open(const char*, UINT, CFileException* error = nullptr) override;
    UINT Read(void* buf, UINT count) override;
    void Write(const void* buf, UINT count) override;
    ULONGLONG Seek(LONGLONG offset, UINT from) override;
    ULONGLONG GetLength() const override { return m_nFileSize; }
    ULONGLONG GetPosition() const override { return m_nPosition; }
    void SetLength(ULONGLONG newLength) override;
    void Flush() override {}
    void Close() override;
    void Abort() override { Close(); }

    // Direct view of the contents (GetLength bytes).
    const BYTE* GetData() const { return m_lpBuffer; }

private:
    void GrowFile(size_t newLength);
    void Free();

    UINT m_nGrowBytes;
    size_t m_nPosition = 0;
    size_t m_nBufferSize = 0;
    size_t m_nFileSize = 0;
    BYTE* m_lpBuffer = nullptr;
    bool m_bOwnsBuffer = false;
};
