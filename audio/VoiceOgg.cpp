/*
 * Holds an Ogg stream as one owned block of bytes and moves it between files and memory without
 * parsing it. In COOgg the stream lives on the COgg side: loading from an open file lets COAudio
 * take the header and payload first, then the bytes are read across and the raw buffer is
 * released. Saving goes the other way, header first and then the payload through WritePayload.
 * COOgg's load by path leaves out the COAudio stage altogether.
 */
#include "audio/VoiceOgg.h"

#include <climits>
#include <cstring>

#include "audio/VoiceErrors.h"

// ---- COgg ----

COgg::COgg() : m_Info{}, m_nDataSize(0), m_nAllocatedSize(0) {}

COgg::COgg(const COgg& rhs) : m_Info{}, m_nDataSize(0), m_nAllocatedSize(0) {
    CheckInvariant(rhs);
    m_Info = rhs.m_Info;
    CopyData(rhs);
}

COgg& COgg::operator=(const COgg& rhs) {
    if (this == &rhs) return *this;
    m_Info = rhs.m_Info;
    CheckInvariant(rhs);
    CopyData(rhs);
    return *this;
}

COgg::~COgg() = default;

// A block exists exactly when the size is above zero; a source that breaks this is refused before
// CopyData relies on it.
void COgg::CheckInvariant(const COgg& rhs) const {
    if ((rhs.m_pData == nullptr) != (rhs.m_nDataSize == 0) || rhs.m_nDataSize < 0) throw ERR_BUFFER;
}

// The new block is filled before the held one is replaced, so a failed allocation leaves the old
// bytes. Only the used bytes are copied: a source using 40 of 100 allocated bytes gives a copy
// with room for 40.
void COgg::CopyData(const COgg& rhs) {
    std::unique_ptr<char[]> copy;
    if (rhs.m_pData) {
        copy.reset(reinterpret_cast<char*>(voice::NewBytes(static_cast<size_t>(rhs.m_nDataSize)).release()));
        std::memcpy(copy.get(), rhs.m_pData.get(), static_cast<size_t>(rhs.m_nDataSize));
    }
    m_pData = std::move(copy);
    m_nDataSize = rhs.m_nDataSize;
    m_nAllocatedSize = rhs.m_nDataSize;
}

int COgg::Load(CFile* file) {
    const ULONGLONG length = file->GetLength();
    const ULONGLONG position = file->GetPosition();
    // Both values are unsigned, so a position past the end must give 0 rather than wrap to a huge
    // size.
    const ULONGLONG remaining = length > position ? length - position : 0;
    if (remaining > static_cast<ULONGLONG>(INT_MAX)) AfxThrowMemoryException();
    const int size = static_cast<int>(remaining);
    m_pData.reset();
    m_nDataSize = 0;
    m_nAllocatedSize = 0;
    if (size == 0) return 1;
    std::unique_ptr<char[]> data(
        reinterpret_cast<char*>(voice::NewBytes(static_cast<size_t>(size)).release()));
    // The block is still local here: a short read throws and frees it, and the object stays empty.
    if (file->Read(data.get(), static_cast<UINT>(size)) < static_cast<UINT>(size)) {
        AfxThrowFileException(CFileException::endOfFile, -1, file->GetFileName());
    }
    m_pData = std::move(data);
    m_nDataSize = size;
    m_nAllocatedSize = size;
    return 1;
}

int COgg::Load(const CString& path) {
    CFile file(path, CFile::modeRead);
    Load(&file);
    file.Close();
    return 1;
}

int COgg::Save(CFile* file) {
    if (m_pData && m_nDataSize > 0) file->Write(m_pData.get(), static_cast<UINT>(m_nDataSize));
    return 1;
}

int COgg::Save(const CString& path) {
    CFile file(path, CFile::modeCreate | CFile::modeWrite);
    Save(&file);
    file.Close();
    return 1;
}

int COgg::SetOggVorbisInfo(const vorbis_info& info) {
    m_Info = info;
    return 1;
}

int COgg::SetOggDataBuffer(const char* source, int size) {
    if (size < 0 || (size != 0 && !source) || (size == 0 && source)) return ERR_BUFFER;
    if (!source && !m_pData) return 0;
    // Passing back the held block only changes the used size, within what was allocated: after
    // loading 1000 bytes, 600 and later 1000 are accepted, while 1001 gives ERR_BUFFER.
    if (source && source == m_pData.get()) {
        if (size > m_nAllocatedSize) return ERR_BUFFER;
        m_nDataSize = size;
        return size;
    }
    // The bytes are copied before the held block goes: the source may lie inside it.
    std::unique_ptr<char[]> data;
    if (source) {
        data.reset(reinterpret_cast<char*>(voice::NewBytes(static_cast<size_t>(size)).release()));
        std::memcpy(data.get(), source, static_cast<size_t>(size));
    }
    m_pData = std::move(data);
    m_nDataSize = size;
    m_nAllocatedSize = size;
    return size;
}

// ---- COOgg ----

COOgg::COOgg() {
    SetVoiceFormat(AUDIO_OGG);
    SetObjectType(OBJECT_OGG);
}

COOgg::COOgg(const CString& path) : COOgg() { Load(path); }

int COOgg::Load(const CString& path) {
    CFile file(path, CFile::modeRead | CFile::typeBinary);
    COgg::Load(&file);
    file.Close();
    return 1;
}

int COOgg::Load(CFile* file) {
    int result = COAudio::Load(file);
    if (result < 0) return result;
    {
        // The inner scope ends the memory file before ReleaseDataBuffer, since it works over that
        // very buffer.
        CPayloadFile payload(*this);
        COgg::Load(payload.file());
    }
    ReleaseDataBuffer();
    return 1;
}

int COOgg::LoadContent(CFile* file) { return COgg::Load(file); }

int COOgg::Save(const CString& path) {
    CFile file(path, CFile::modeCreate | CFile::modeWrite);
    const int result = Save(&file);
    file.Close();
    return result;
}

int COOgg::Save(CFile* file) {
    DSOWVHEAD header(GetOWVHeader());
    header.SetFileSize(static_cast<DWORD>(GetOggDataBufferSize()));
    header.SetVoiceType(AUDIO_OGG);
    int result = SetOWVHeader(header);
    if (result < 0) return result;
    result = SaveOWVHeader(file);
    if (result < 0) return result;
    return WritePayload(file, reinterpret_cast<const BYTE*>(GetOggDataBuffer()), GetOggDataBufferSize());
}
