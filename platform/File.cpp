/*
 * Reads and writes disk files through POSIX descriptors, and blocks of memory through the same
 * virtual interface. Failed reads, writes and seeks throw, while Open reports through its result
 * and Abort ignores errors. The memory side leaves the descriptor null and works on a buffer
 * described by capacity, file size and position. Its writes and length changes call GrowFile when
 * the capacity is too small; that can move the data, so a pointer taken earlier from GetData may
 * go stale.
 */
#include "platform/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

CFile::CFile(const char* fileName, UINT openFlags) {
    CFileException error;
    if (!Open(fileName, openFlags, &error)) throw error;
}

CFile::~CFile() {
    // A descriptor handed in without closeOnDelete stays open for its owner. Abort does not throw,
    // which a destructor relies on.
    if (m_hFile != hFileNull && m_bCloseOnDelete) Abort();
}

BOOL CFile::Open(const char* fileName, UINT openFlags, CFileException* error) {
    // A reused object first closes its old descriptor, whatever m_bCloseOnDelete says. The new
    // name is stored before opening so that a failure can report it.
    if (m_hFile != hFileNull) Abort();
    m_strFileName = fileName ? fileName : "";
    int flags = O_CLOEXEC;
    switch (openFlags & 3) {
        case modeRead:
            flags |= O_RDONLY;
            break;
        case modeWrite:
            flags |= O_WRONLY;
            break;
        // Both remaining values of the low two bits, 2 and 3, open for reading and writing.
        default:
            flags |= O_RDWR;
            break;
    }
    if (openFlags & modeCreate) {
        flags |= O_CREAT;
        if (!(openFlags & modeNoTruncate)) flags |= O_TRUNC;
    }
    int fd = fileName ? ::open(fileName, flags, 0666) : -1;
    // errno is saved here because fstat and close below may overwrite it. The value counts only
    // when fd is negative; a null name is reported as a missing file.
    int err = fileName ? errno : ENOENT;
    if (fd >= 0) {
        struct stat st {};
        // Linux lets a directory be opened read-only, so this check is what turns that case into a
        // failure.
        if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
            ::close(fd);
            fd = -1;
            err = EISDIR;
        }
    }
    if (fd < 0) {
        if (error) {
            error->m_cause = CFileException::OsErrorToCause(err);
            error->m_lOsError = err;
            error->m_strFileName = m_strFileName;
        }
        return FALSE;
    }
    m_hFile = fd;
    m_bCloseOnDelete = true;
    return TRUE;
}

void CFile::ThrowLastError() const { CFileException::ThrowOsError(errno, m_strFileName); }

UINT CFile::Read(void* buf, UINT count) {
    if (count == 0) return 0;
    if (m_hFile == hFileNull) throw CFileException(CFileException::invalidFile, EBADF, m_strFileName);
    BYTE* p = static_cast<BYTE*>(buf);
    UINT done = 0;
    // A pipe may deliver less than was asked, so reading goes on until count is met or read
    // returns 0 at the end. An interrupted call is repeated with done unchanged.
    while (done < count) {
        ssize_t n = ::read(m_hFile, p + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            ThrowLastError();
        }
        if (n == 0) break;
        done += static_cast<UINT>(n);
    }
    return done;
}

void CFile::Write(const void* buf, UINT count) {
    if (count == 0) return;
    if (m_hFile == hFileNull) throw CFileException(CFileException::invalidFile, EBADF, m_strFileName);
    const BYTE* p = static_cast<const BYTE*>(buf);
    UINT done = 0;
    // write may accept only a part: with count 100 and a first result of 60, the next call starts
    // at p + 60 and asks for 40.
    while (done < count) {
        ssize_t n = ::write(m_hFile, p + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            ThrowLastError();
        }
        // Without this exit a zero result would leave done unchanged and the loop would not end.
        if (n == 0) throw CFileException(CFileException::diskFull, ENOSPC, m_strFileName);
        done += static_cast<UINT>(n);
    }
}

ULONGLONG CFile::Seek(LONGLONG offset, UINT from) {
    if (m_hFile == hFileNull) throw CFileException(CFileException::invalidFile, EBADF, m_strFileName);
    // Any value of from other than begin and current counts from the end.
    int whence = from == begin ? SEEK_SET : (from == current ? SEEK_CUR : SEEK_END);
    off_t pos = ::lseek(m_hFile, static_cast<off_t>(offset), whence);
    if (pos < 0) throw CFileException(CFileException::badSeek, errno, m_strFileName);
    return static_cast<ULONGLONG>(pos);
}

ULONGLONG CFile::GetLength() const {
    if (m_hFile == hFileNull) throw CFileException(CFileException::invalidFile, EBADF, m_strFileName);
    struct stat st {};
    if (::fstat(m_hFile, &st) != 0) ThrowLastError();
    return static_cast<ULONGLONG>(st.st_size);
}

ULONGLONG CFile::GetPosition() const {
    if (m_hFile == hFileNull) throw CFileException(CFileException::invalidFile, EBADF, m_strFileName);
    off_t pos = ::lseek(m_hFile, 0, SEEK_CUR);
    if (pos < 0) ThrowLastError();
    return static_cast<ULONGLONG>(pos);
}

void CFile::SetLength(ULONGLONG newLength) {
    if (m_hFile == hFileNull) throw CFileException(CFileException::invalidFile, EBADF, m_strFileName);
    // ftruncate does not move the file offset, so after shrinking the position can lie past the
    // new end.
    if (::ftruncate(m_hFile, static_cast<off_t>(newLength)) != 0) ThrowLastError();
}

void CFile::Flush() {
    if (m_hFile == hFileNull) return;
    // EINVAL and EROFS come from descriptors that do not support syncing, such as pipes, and are
    // not treated as failures.
    if (::fsync(m_hFile) != 0 && errno != EINVAL && errno != EROFS) ThrowLastError();
}

void CFile::Close() {
    if (m_hFile == hFileNull) return;
    int fd = m_hFile;
    // Cleared before the result of close is known, so an exception leaves the object closed and
    // the destructor cannot close a number that may by then belong to another file. Linux releases
    // the descriptor even when close is interrupted, hence no retry.
    m_hFile = hFileNull;
    m_bCloseOnDelete = false;
    if (::close(fd) != 0 && errno != EINTR) ThrowLastError();
}

void CFile::Abort() {
    if (m_hFile == hFileNull) return;
    ::close(m_hFile);
    m_hFile = hFileNull;
    m_bCloseOnDelete = false;
}

CString CFile::GetFileName() const {
    // The later of the two separators decides: in "/tmp/a.txt" it is at 4, and Mid(5) gives
    // "a.txt".
    int slash = std::max(m_strFileName.ReverseFind('/'), m_strFileName.ReverseFind('\\'));
    return m_strFileName.Mid(slash + 1);
}

CString CFile::GetFileTitle() const {
    CString name = GetFileName();
    int dot = name.ReverseFind('.');
    // Only the last extension goes, so "a.tar.gz" becomes "a.tar". A dot at index 0, as in
    // ".profile", belongs to the name.
    return dot > 0 ? name.Left(dot) : name;
}

void CFile::Remove(const char* fileName) {
    if (::unlink(fileName) != 0) CFileException::ThrowOsError(errno, fileName);
}

void CFile::Rename(const char* oldName, const char* newName) {
    if (::rename(oldName, newName) != 0) CFileException::ThrowOsError(errno, oldName);
}

// ---- CMemFile ----

CMemFile::CMemFile(UINT nGrowBytes) : m_nGrowBytes(nGrowBytes) {}

CMemFile::CMemFile(BYTE* buffer, UINT bufferSize, UINT nGrowBytes) : m_nGrowBytes(nGrowBytes) {
    Attach(buffer, bufferSize, nGrowBytes);
}

CMemFile::~CMemFile() { Free(); }

void CMemFile::Free() {
    // An attached block is only forgotten here; freeing it is up to the caller.
    if (m_bOwnsBuffer) std::free(m_lpBuffer);
    m_lpBuffer = nullptr;
    m_bOwnsBuffer = false;
    m_nBufferSize = m_nFileSize = m_nPosition = 0;
}

void CMemFile::Attach(BYTE* buffer, UINT bufferSize, UINT nGrowBytes) {
    Free();
    m_nGrowBytes = nGrowBytes;
    m_lpBuffer = buffer;
    m_nBufferSize = buffer ? bufferSize : 0;
    m_nFileSize = m_nBufferSize;
    m_bOwnsBuffer = false;
}

BYTE* CMemFile::Detach() {
    BYTE* block = m_lpBuffer;
    m_lpBuffer = nullptr;
    m_bOwnsBuffer = false;
    m_nBufferSize = m_nFileSize = m_nPosition = 0;
    return block;
}

BOOL CMemFile::Open(const char*, UINT, CFileException* error) {
    // A memory file has no name to open.
    if (error) *error = CFileException(CFileException::genericException, -1);
    return FALSE;
}

void CMemFile::GrowFile(size_t newLength) {
    if (newLength <= m_nBufferSize) return;
    if (m_nGrowBytes == 0) throw CMemoryException();
    size_t step = m_nGrowBytes;
    // Keeps the rounding below from wrapping around to a size that is too small.
    if (newLength > std::numeric_limits<size_t>::max() - step) throw CMemoryException();
    // Rounds up to a multiple of the step: for 1500 bytes and a step of 1024, 2523 / 1024 is 2,
    // giving 2048.
    size_t size = (newLength + step - 1) / step * step;
    BYTE* block;
    // realloc is used only on a block this object allocated. If it fails, the old block is still
    // valid and still in m_lpBuffer, so the contents survive the exception.
    if (m_bOwnsBuffer) {
        block = static_cast<BYTE*>(std::realloc(m_lpBuffer, size));
        if (!block) throw CMemoryException();
    } else {
        block = static_cast<BYTE*>(std::malloc(size));
        if (!block) throw CMemoryException();
        if (m_lpBuffer && m_nFileSize) std::memcpy(block, m_lpBuffer, m_nFileSize);
    }
    m_lpBuffer = block;
    m_bOwnsBuffer = true;
    m_nBufferSize = size;
}

UINT CMemFile::Read(void* buf, UINT count) {
    // The position may lie past the end after a Seek; returning here also keeps the unsigned
    // subtraction below from wrapping.
    if (count == 0 || m_nPosition >= m_nFileSize) return 0;
    size_t n = std::min<size_t>(count, m_nFileSize - m_nPosition);
    std::memcpy(buf, m_lpBuffer + m_nPosition, n);
    m_nPosition += n;
    return static_cast<UINT>(n);
}

void CMemFile::Write(const void* buf, UINT count) {
    if (count == 0) return;
    size_t end = m_nPosition + count;
    // Growth comes before any other change, so a failed allocation leaves contents, size and
    // position as they were.
    if (end > m_nBufferSize) GrowFile(end);
    // Fills the gap left by seeking past the end: with size 10 and position 15, bytes 10 to 14
    // become zero instead of showing uninitialised memory.
    if (m_nPosition > m_nFileSize) std::memset(m_lpBuffer + m_nFileSize, 0, m_nPosition - m_nFileSize);
    std::memcpy(m_lpBuffer + m_nPosition, buf, count);
    m_nPosition = end;
    if (end > m_nFileSize) m_nFileSize = end;
}

ULONGLONG CMemFile::Seek(LONGLONG offset, UINT from) {
    LONGLONG base = from == begin ? 0 : static_cast<LONGLONG>(from == current ? m_nPosition : m_nFileSize);
    LONGLONG pos = base + offset;
    if (pos < 0) throw CFileException(CFileException::badSeek, -1, m_strFileName);
    // A position past the end is accepted without allocating; only a later write there grows the
    // file.
    m_nPosition = static_cast<size_t>(pos);
    return static_cast<ULONGLONG>(pos);
}

void CMemFile::SetLength(ULONGLONG newLength) {
    if (newLength > std::numeric_limits<UINT>::max()) throw CMemoryException();
    size_t n = static_cast<size_t>(newLength);
    if (n > m_nBufferSize) GrowFile(n);
    // Needed even within the existing capacity, since bytes cut off by an earlier shrink are still
    // in the block.
    if (n > m_nFileSize) std::memset(m_lpBuffer + m_nFileSize, 0, n - m_nFileSize);
    m_nFileSize = n;
    if (m_nPosition > n) m_nPosition = n;
}

void CMemFile::Close() { Free(); }
