/*
 * Holds an MP3 stream in memory and moves it to and from files, either bare or as the payload of a
 * voice file. CMP3 owns the bytes, their two sizes and a separate description of the stream; it
 * neither parses nor decodes anything. COMP3 adds the voice header: loading goes through COAudio
 * first and then hands the payload to CMP3, while saving writes the updated header first and the
 * stream after it. Loading, saving and closing report failure as a negative code, whereas
 * constructors and assignment throw.
 */
#include "audio/VoiceMP3.h"

#include <climits>
#include <cstring>

#include "audio/ErrorReport.h"
#include "audio/VoiceErrors.h"

namespace {

const voice::CatchCodes kMP3Codes{CMP3::ERR_MEMORY_EXCEPTION, CMP3::ERR_FILE_EXCEPTION,
                                  CMP3::ERR_OTHER_EXCEPTION, CMP3::ERR_UNKNOWN};
// Kept apart from the CMP3 codes, so that a result shows which of the two layers caught the
// exception. COMP3 passes negative results of CMP3 on unchanged.
const voice::CatchCodes kOMP3Codes{COMP3::ERR_MEMORY_EXCEPTION, COMP3::ERR_FILE_EXCEPTION,
                                   COMP3::ERR_OTHER_EXCEPTION, COMP3::ERR_UNKNOWN};

void TraceMp3(const char* function, const char* text) {
    CErrorReport::LogFunctionOperation(CErrorReport::LOG_DEBUG, function, text);
}
void ErrorMp3(const char* function, const char* text) {
    CErrorReport::LogFunctionOperation(CErrorReport::LOG_ERROR, function, text);
}

}  // namespace

// ---- CMP3 ----

CMP3::CMP3() : m_Info{}, m_nDataSize(0), m_nAllocatedSize(0) {
    TraceMp3("CMP3::CMP3()", "Start CMP3 default constructor.");
    TraceMp3("CMP3::CMP3()", "Complete CMP3 default constructor.");
}

CMP3::CMP3(const CMP3& rhs) : m_Info{}, m_nDataSize(0), m_nAllocatedSize(0) {
    static const char kName[] = "CMP3::CMP3(const CMP3&)";
    voice::VoiceConstruct(kName, ERR_UNKNOWN, [&] {
        TraceMp3(kName, "Start copy constructor.");
        CopyFrom(rhs);
        TraceMp3(kName, "Start copy constructor.");
    });
}

// The same object must be caught first, since the block is released before the copy. If the copy
// then fails, this object is left without data.
CMP3& CMP3::operator=(const CMP3& rhs) {
    static const char kName[] = "CMP3::operator=(const CMP3&)";
    voice::VoiceConstruct(kName, ERR_UNKNOWN, [&] {
        TraceMp3(kName, "Start assignment operator.");
        if (this == &rhs) {
            TraceMp3(kName, "Complete assignment operator because of detection of the same object.");
            return;
        }
        m_pData.reset();
        m_nDataSize = 0;
        m_nAllocatedSize = 0;
        CopyFrom(rhs);
        TraceMp3(kName, "Complete assignment operator.");
    });
    return *this;
}

// Block and size must agree: a block needs a size above 0, and no block needs a size of 0.
// Anything else is refused with ERR_BUFFER.
void CMP3::CopyFrom(const CMP3& rhs) {
    m_Info = rhs.m_Info;
    if (rhs.m_pData) {
        if (rhs.m_nDataSize <= 0) throw ERR_BUFFER;
        auto copy = voice::NewBytes(static_cast<size_t>(rhs.m_nDataSize));
        std::memcpy(copy.get(), rhs.m_pData.get(), static_cast<size_t>(rhs.m_nDataSize));
        m_pData = std::move(copy);
        // Only the bytes in use are copied, so the copy has no spare room: a source with 1000
        // bytes allocated and 800 in use gives a block of 800.
        m_nAllocatedSize = rhs.m_nDataSize;
    } else if (rhs.m_nDataSize != 0) {
        throw ERR_BUFFER;
    }
    m_nDataSize = rhs.m_nDataSize;
}

CMP3::~CMP3() {
    TraceMp3("CMP3::~CMP3()", "Start destructor.");
    m_pData.reset();
    TraceMp3("CMP3::~CMP3()", "Complete destructor.");
}

int CMP3::Load(const CString& path) {
    static const char kName[] = "CMP3::Load(const CString&)";
    return voice::VoiceCall(kName, kMP3Codes, [&]() -> int {
        TraceMp3(kName, "Start Load MP3 file.");
        CFile file(path, CFile::modeRead);
        const int result = Load(&file);
        if (result < 0) {
            ErrorMp3(kName, "Load file fail");
            return result;
        }
        file.Close();
        TraceMp3(kName, "Complete Load MP3 file.");
        return 1;
    });
}

// Reads from the current position to the end of the file, so a caller can skip a header
// beforehand. The description is cleared and not rebuilt from the stream; SetMP3DataStruct has to
// supply it afterwards.
int CMP3::Load(CFile* file) {
    static const char kName[] = "CMP3::Load(CFile*)";
    return voice::VoiceCall(kName, kMP3Codes, [&]() -> int {
        m_Info = mp3data_struct{};
        TraceMp3(kName, "Start Loading file.");
        const ULONGLONG length = file->GetLength();
        const ULONGLONG position = file->GetPosition();
        // Both values are unsigned, so a position past the end would wrap to a huge number without
        // this test. A length of 5000 at position 328 leaves 4672 bytes.
        const ULONGLONG remaining = length > position ? length - position : 0;
        // The size is kept in an int, so a longer rest must be turned away before the cast below.
        if (remaining > static_cast<ULONGLONG>(INT_MAX)) AfxThrowMemoryException();
        const int size = static_cast<int>(remaining);
        if (size == 0) {
            m_pData.reset();
            m_nDataSize = 0;
            m_nAllocatedSize = 0;
            ErrorMp3(kName, "MP3 File is NULL.");
            return ERR_EMPTY_FILE;
        }
        // The old stream is released before the new block is allocated, so the two are never in
        // memory together. If the allocation or the read fails, the object stays empty.
        m_pData.reset();
        m_nDataSize = 0;
        m_nAllocatedSize = 0;
        auto data = voice::NewBytes(static_cast<size_t>(size));
        if (file->Read(data.get(), static_cast<UINT>(size)) < static_cast<UINT>(size)) {
            ErrorMp3(kName, "Invalid file path");
            AfxThrowFileException(CFileException::endOfFile, -1, file->GetFileName());
        }
        // Ownership passes only after every byte has been read; until then the local pointer frees
        // the block on any exception.
        m_pData = std::move(data);
        m_nDataSize = size;
        m_nAllocatedSize = size;
        TraceMp3(kName, "Complete Loading file.");
        return 1;
    });
}

int CMP3::Save(const CString& path) {
    static const char kName[] = "CMP3::Save(const CString&)";
    return voice::VoiceCall(kName, kMP3Codes, [&]() -> int {
        TraceMp3(kName, "Start save file");
        // modeCreate empties an existing file at once, so its former content is lost even if the
        // write below fails.
        CFile file(path, CFile::modeCreate | CFile::modeWrite);
        const int result = Save(&file);
        if (result < 0) {
            TraceMp3(kName, "Error raised in save file");
            return result;
        }
        file.Close();
        return 1;
    });
}

int CMP3::Save(CFile* file) {
    static const char kName[] = "CMP3::Save(CFile*)";
    return voice::VoiceCall(kName, kMP3Codes, [&]() -> int {
        TraceMp3(kName, "Start save operation.");
        // An object without data writes nothing and still succeeds. Loading such an empty file
        // gives ERR_EMPTY_FILE.
        if (m_pData && m_nDataSize > 0) file->Write(m_pData.get(), static_cast<UINT>(m_nDataSize));
        TraceMp3(kName, "Complete save operation.");
        return 1;
    });
}

int CMP3::Close() {
    static const char kName[] = "CMP3::Close()";
    return voice::VoiceCall(kName, kMP3Codes, [&]() -> int {
        TraceMp3(kName, "Start close operation.");
        m_Info = mp3data_struct{};
        m_pData.reset();
        m_nDataSize = 0;
        m_nAllocatedSize = 0;
        TraceMp3(kName, "Complete close operation.");
        return 1;
    });
}

// The object keeps ownership. The pointer is null when no data is held, and goes stale once the
// stream is loaded anew, replaced, assigned or closed.
unsigned char* CMP3::GetMP3DataBuffer() {
    TraceMp3("CMP3::GetMP3DataBuffer()", "Get MP3 Data Buffer");
    return m_pData.get();
}

mp3data_struct& CMP3::GetMP3DataStruct() {
    TraceMp3("CMP3::GetMP3DataStruct()", "Get MP3Data struct");
    return m_Info;
}

const mp3data_struct& CMP3::GetMP3DataStruct() const {
    TraceMp3("CMP3::GetMP3DataStruct()", "Get MP3Data struct");
    return m_Info;
}

// Changes the description alone. It is not compared with the held bytes, so the caller has to keep
// the two in step.
int CMP3::SetMP3DataStruct(const mp3data_struct& info) {
    static const char kName[] = "CMP3::SetMP3DataStruct(mp3data_struct const &)";
    return voice::VoiceCall(kName, kMP3Codes, [&] {
        TraceMp3(kName, "Copy operator");
        m_Info = info;
        return 1;
    });
}

// Replaces the stream with a copy of size bytes and returns size, or ERR_BUFFER for a negative
// size or a null source with a size other than 0. A null source with size 0 drops the data. The
// description in m_Info stays untouched in all cases.
int CMP3::SetMP3DataBuffer(const unsigned char* source, int size) {
    static const char kName[] = "CMP3::SetMP3DataBuffer(unsigned char *)";
    return voice::VoiceCall(kName, kMP3Codes, [&]() -> int {
        TraceMp3(kName, "Start set MP3 Data Buffer");
        if (size < 0) return ERR_BUFFER;
        if (!source) {
            if (size != 0) return ERR_BUFFER;
            m_pData.reset();
            m_nDataSize = 0;
            m_nAllocatedSize = 0;
            TraceMp3(kName, "Complete set MP3 Data Buffer. Source is NULL");
            return 0;
        }
        // Passing the object's own buffer changes the size in use without copying. With 1000 bytes
        // allocated, a size of 600 keeps the block, and a later 900 is still accepted, but 1001 is
        // refused.
        if (source == m_pData.get()) {
            TraceMp3(kName, "Complete set MP3 Data Buffer. Source is equal to Destination");
            if (size > m_nAllocatedSize) return ERR_BUFFER;
            m_nDataSize = size;
            if (size == 0) {  // no data is held as no block, never as an empty one
                m_pData.reset();
                m_nAllocatedSize = 0;
            }
            return size;
        }
        // The bytes are copied before the held block goes: the source may lie inside it.
        std::unique_ptr<unsigned char[]> data;
        // With size 0 the pointer stays null, which keeps to the rule CopyFrom checks: a block
        // exists only with a size above 0.
        if (size > 0) {
            data = voice::NewBytes(static_cast<size_t>(size));
            std::memcpy(data.get(), source, static_cast<size_t>(size));
        }
        m_pData = std::move(data);
        m_nDataSize = size;
        m_nAllocatedSize = size;
        TraceMp3(kName, "Complete set MP3 Data Buffer.");
        return size;
    });
}

// ---- COMP3 ----

COMP3::COMP3() {
    TraceMp3("COMP3::COMP3()", "object constructor");
    SetVoiceFormat(AUDIO_MP3);
    SetObjectType(OBJECT_MP3);
}

// The delegated constructor has finished by the time Load runs, so the object counts as
// constructed and a throw from here runs the destructor. The caller receives the negative code
// itself as an int.
COMP3::COMP3(const CString& path) : COMP3() {
    static const char kName[] = "COMP3::COMP3(const CString &)";
    const int result = Load(path);
    if (result < 0) {
        ErrorMp3(kName, "Load File error");
        CErrorReport::LogErrorCode(result, kName);
        throw result;
    }
}

COMP3::~COMP3() { TraceMp3("COMP3::~COMP3()", "Object destructor"); }

int COMP3::Load(const CString& path) {
    static const char kName[] = "COMP3::Load(const CString &)";
    return voice::VoiceCall(kName, kOMP3Codes, [&]() -> int {
        ErrorMp3(kName, "Start Load file.");
        CFile file(path, CFile::modeRead);
        const int result = Load(&file);
        if (result < 0) {
            ErrorMp3(kName, "Error raised in load file.");
            return result;
        }
        file.Close();
        return 1;
    });
}

int COMP3::Load(CFile* file) {
    static const char kName[] = "COMP3::Load(CFile *)";
    return voice::VoiceCall(kName, kOMP3Codes, [&]() -> int {
        TraceMp3(kName, "Start Load file with file pointer");
        // The base part has to load first, because the payload file below is made from what it
        // leaves in this object.
        int result = COAudio::Load(file);
        if (result < 0) {
            TraceMp3(kName, "Error in COAudio::Load().");
            return result;
        }
        {
            CPayloadFile payload(*this);
            // The qualified name is needed: a plain Load would pick COMP3::Load(CFile*) and call
            // this method again without end.
            result = CMP3::Load(payload.file());
        }
        if (result < 0) {
            TraceMp3(kName, "Error in CMP3::Load().");
            return result;
        }
        // CMP3 now has its own copy of the stream, so the base buffer can go. The inner braces
        // make sure the payload file, which was built on this object, is destroyed before that.
        ReleaseDataBuffer();
        TraceMp3(kName, "Complete Load file with file pointer");
        return 1;
    });
}

// Takes a bare MP3 stream with no voice header in front of it, from the current position on. The
// header this object already holds is not changed.
int COMP3::LoadContent(CFile* file) {
    static const char kName[] = "COMP3::LoadContent(CFile *)";
    return voice::VoiceCall(kName, kOMP3Codes, [&]() -> int {
        TraceMp3(kName, "Start load mp3 content.");
        const int result = CMP3::Load(file);
        if (result < 0) {
            ErrorMp3(kName, "Error in CMP3::Load().");
            return result;
        }
        TraceMp3(kName, "Complete load mp3 content.");
        return 1;
    });
}

int COMP3::Save(const CString& path) {
    static const char kName[] = "COMP3::Save(const CString &)";
    return voice::VoiceCall(kName, kOMP3Codes, [&]() -> int {
        TraceMp3(kName, "Start Save operation.");
        CFile file(path, CFile::modeCreate | CFile::modeWrite);
        const int result = Save(&file);
        if (result < 0) {
            ErrorMp3(kName, "Error in Save operation.");
            return result;
        }
        file.Close();
        TraceMp3(kName, "Complete Save operation.");
        return 1;
    });
}

int COMP3::Save(CFile* file) {
    static const char kName[] = "COMP3::Save(CFile *)";
    return voice::VoiceCall(kName, kOMP3Codes, [&]() -> int {
        TraceMp3(kName, "Start Save Operation.");
        // Size and type must be right before anything is written, since the header goes out ahead
        // of the stream. They are set on a copy and stored back, so the object's own header is
        // updated too, and stays so if a later write fails.
        DSOWVHEAD header(GetOWVHeader());
        header.SetFileSize(static_cast<DWORD>(GetMP3DataBufferSize()));
        header.SetVoiceType(AUDIO_MP3);
        int result = SetOWVHeader(header);
        if (result < 0) {
            TraceMp3(kName, "Error raised in Set OWVHead Operation.");
            return result;
        }
        result = SaveOWVHeader(file);
        if (result < 0) {
            TraceMp3(kName, "Error raised in Save OWVHead Operation.");
            return result;
        }
        // The stream is written under the stream holder's own frame, so that a failed write
        // is answered with its codes; the scrambling works on a copy inside the write.
        static const char kWrite[] = "CMP3::Save(CFile*)";
        result = voice::VoiceCall(kWrite, kMP3Codes, [&]() -> int {
            TraceMp3(kWrite, "Start save operation.");
            const int written = WritePayload(file, CMP3::GetMP3DataBuffer(), GetMP3DataBufferSize());
            if (written >= 0) TraceMp3(kWrite, "Complete save operation.");
            return written;
        });
        if (result < 0) {
            TraceMp3(kName, "Error raised in CMP3::Save().");
            return result;
        }
        TraceMp3(kName, "Complete Save Operation.");
        return 1;
    });
}

// The base part closes first; if that fails, the MP3 stream is still held.
int COMP3::Close() {
    static const char kName[] = "COMP3::Close()";
    return voice::VoiceCall(kName, kOMP3Codes, [&]() -> int {
        TraceMp3(kName, "Start Close operation");
        int result = COAudio::Close();
        if (result < 0) {
            TraceMp3(kName, "Error raised in COAudio::Close().");
            return result;
        }
        result = CMP3::Close();
        if (result < 0) {
            TraceMp3(kName, "Error raised in CMP3::Close().");
            return result;
        }
        // Set again after both parts are closed, with the same values as in the constructor, so
        // that the emptied object can be used again as an MP3 voice object.
        SetVoiceFormat(AUDIO_MP3);
        SetObjectType(OBJECT_MP3);
        TraceMp3(kName, "Complete Close operation");
        return 1;
    });
}
