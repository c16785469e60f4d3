/*
 * Loads, holds and saves a voice payload (wave, Ogg or MP3), with or without a voice-file header
 * in front of it. Load runs three steps in a fixed order: LoadOWVHeader settles the layout and
 * format, ReadVoiceData reads the rest of the file, and Decode undoes the scrambling, so the
 * buffer in memory holds plain bytes. Save goes the other way and scrambles only a copy. The steps
 * share m_dwFlags, m_Header and the buffer with its two sizes; the flags decide whether scrambling
 * applies, so they must be right before the later steps run. Negative results are errors.
 */
#include "audio/VoiceObject.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "audio/ErrorReport.h"
#include "audio/VoiceErrors.h"
#include "audio/VoiceFormatConverter.h"

namespace {

// Three four-bit fields share m_dwFlags. The getters mask without shifting, so the enum values
// must already sit in their own field: flags of 0x123 read as type 0x003, option 0x020 and object
// kind 0x100.
constexpr DWORD kTypeMask = 0x00F;
constexpr DWORD kOptionMask = 0x0F0;
constexpr DWORD kObjectMask = 0xF00;

// Where a legacy (1.0) header ends and its wave payload begins.
constexpr LONGLONG kLegacyPayload = DSOWVHEAD::kLegacySize;

// Handed to each VoiceCall in this file, so that failures of the base voice object are reported
// with COAudio codes and not those of a derived class.
const voice::CatchCodes kObjectCodes{COAudio::ERR_MEMORY_EXCEPTION, COAudio::ERR_FILE_EXCEPTION,
                               COAudio::ERR_OTHER_EXCEPTION, COAudio::ERR_UNKNOWN};

void TraceObject(const char* function, const char* text) {
    CErrorReport::LogFunctionOperation(CErrorReport::LOG_DEBUG, function, text);
}
void ErrorObject(const char* function, const char* text) {
    CErrorReport::LogFunctionOperation(CErrorReport::LOG_ERROR, function, text);
}

// Raises the short-read error by hand, because CFile::Read reports a premature end of file only
// through a smaller count.
[[noreturn]] void ThrowEndOfFile(CFile* file) {
    AfxThrowFileException(CFileException::endOfFile, -1, file->GetFileName());
}

}  // namespace

COAudio::COAudio() : m_dwFlags(OBJECT_AUDIO), m_nDataBufferSize(0), m_nAllocatedSize(0) {
    TraceObject("COAudio::COAudio()", "object construction start");
    TraceObject("COAudio::COAudio()", "object construction Complete");
}

// Delegates to the default constructor first, so the object already counts as constructed when
// Load fails and its destructor runs as the int code is thrown. Inside a constructor the call
// resolves to COAudio's own Load, even while a derived object is being built.
COAudio::COAudio(const CString& path) : COAudio() {
    static const char kName[] = "COAudio::COAudio(const CString&";
    TraceObject(kName, "object construction start");
    const int result = Load(path);
    if (result < 0) {
        CErrorReport::LogErrorCode(result, kName);
        throw result;
    }
    TraceObject(kName, "object construction complete");
}

COAudio::COAudio(const COAudio& rhs) : m_dwFlags(0), m_nDataBufferSize(0), m_nAllocatedSize(0) {
    static const char kName[] = "COAudio::COAudio(const COAudio&)";
    TraceObject(kName, "copy constructor start");
    CopyFrom(rhs, kName);
    TraceObject(kName, "copy constructor complete");
}

// Drops the old payload before copying, so a copy that fails leaves this object without one; the
// previous contents are not restored. The self-assignment test matters for the same reason:
// without it the source buffer would be gone before it was read.
COAudio& COAudio::operator=(const COAudio& rhs) {
    static const char kName[] = "COAudio& COAudio::operator=(const COAudio&)";
    TraceObject(kName, "Assignment operator begin");
    if (this != &rhs) {
        m_DataBuffer.reset();
        m_nDataBufferSize = 0;
        m_nAllocatedSize = 0;
        CopyFrom(rhs, kName);
    }
    TraceObject(kName, "Assignmentoperator complete");
    return *this;
}

// Deep-copies flags, header and payload. It expects the caller to have left the buffer empty and
// both sizes at 0, since the branch for a source without payload does not reset them all. A source
// whose pointer and size disagree (buffer with size 0, or size without buffer) is refused with
// ERR_UNKNOWN.
void COAudio::CopyFrom(const COAudio& rhs, const char* function) {
    voice::VoiceConstruct(function, ERR_UNKNOWN, [&] {
        m_dwFlags = rhs.m_dwFlags;
        m_Header = rhs.m_Header;
        if (rhs.m_DataBuffer) {
            if (rhs.m_nDataBufferSize <= 0) {
                ErrorObject(function, " the buffer size of rhs is 0 but the buffer is not null");
                throw ERR_UNKNOWN;
            }
            std::unique_ptr<BYTE[]> copy;
            try {
                copy = voice::NewBytes(static_cast<size_t>(rhs.m_nDataBufferSize));
            } catch (CMemoryException&) {
                ErrorObject(function, "m_DataBuffer memeory aloocation error");
                // The header was copied a moment ago and would describe a payload this object
                // never got, so it is cleared before the exception goes on.
                m_Header.ClearContent();
                throw;
            }
            std::memcpy(copy.get(), rhs.m_DataBuffer.get(), static_cast<size_t>(rhs.m_nDataBufferSize));
            m_DataBuffer = std::move(copy);
            // The copy is only as large as the used part. A source with 1000 bytes allocated and
            // 400 in use gives 400 for both sizes here, so the spare room is not carried over.
            m_nAllocatedSize = rhs.m_nDataBufferSize;
        } else if (rhs.m_nDataBufferSize != 0) {
            ErrorObject(function, " the buffer size of rhs is not 0 but the buffer is null");
            throw ERR_UNKNOWN;
        }
        m_nDataBufferSize = rhs.m_nDataBufferSize;
    });
}

COAudio::~COAudio() {
    TraceObject("COAudio::~COAudio()", "Destructor starts.");
    m_DataBuffer.reset();
    TraceObject("COAudio::~COAudio()", "Destructor completes.");
}

int COAudio::Load(const CString& path) {
    static const char kName[] = "COAudio::Load(const CString &)";
    return voice::VoiceCall(kName, kObjectCodes, [&]() -> int {
        TraceObject(kName, "Read voice file start");
        CFile file;
        CFileException error;
        // Open reports failure through its return value and fills error, so a missing file ends in
        // ERR_OPEN_FILE here without an exception.
        if (!file.Open(path, CFile::modeRead | CFile::shareCompat, &error)) {
            error.ReportError();
            CErrorReport::LogCFileException(error, kName);
            return ERR_OPEN_FILE;
        }
        const int result = Load(&file);
        if (result < 0) {
            ErrorObject(kName, "Load file error");
            return result;
        }
        file.Close();
        TraceObject(kName, "Read voice file Complete");
        return 1;
    });
}

// Reads from the current position of an open file, which stays open for the caller. A failing step
// stops the sequence but does not undo the earlier ones, so flags and header may already be
// changed when an error is returned.
int COAudio::Load(CFile* file) {
    static const char kName[] = "COAudio::Load(CFile *)";
    return voice::VoiceCall(kName, kObjectCodes, [&]() -> int {
        TraceObject(kName, "Start reading voice file");
        int result = LoadOWVHeader(file);
        if (result < 0) {
            ErrorObject(kName, "Load OWV header fail");
            return result;
        }
        result = ReadVoiceData(file);
        if (result < 0) {
            ErrorObject(kName, "Read voice data file fail");
            return result;
        }
        // Works in place on the buffer just read. It depends on the header option that
        // LoadOWVHeader stored; with any option but HEADER_SCRAMBLED the bytes stay as they are.
        result = Decode(m_DataBuffer.get(), m_nDataBufferSize);
        if (result < 0) {
            ErrorObject(kName, "Decode voice data fail");
            return result;
        }
        TraceObject(kName, "Complete reading voice file");
        return 1;
    });
}

// Finds out which layout the file has and leaves the position at the first payload byte. Bare RIFF
// and OggS files are tested first, then files with a header, and bare MP3 last. If nothing matches
// it returns ERR_UNKNOWN_FILE and leaves flags and header untouched.
int COAudio::LoadOWVHeader(CFile* file) {
    static const char kName[] = "COAudio::LoadOWVHeader(CFile *)";
    return voice::VoiceCall(kName, kObjectCodes, [&]() -> int {
        TraceObject(kName, "Begin Load OWV header information");
        // An option that is already set is taken as the answer: nothing is read and the file does
        // not move. The caller must then have placed it at the payload, and an object used for a
        // second file needs Close first to have the layout detected again.
        if (GetFileHeaderOption() != HEADER_UNDECIDED) return 1;

        BYTE lead[DSOWVHEAD::kLeadSize] = {};
        if (file->Read(lead, sizeof lead) < sizeof lead) {
            ErrorObject(kName, "Read creator information error");
            ThrowEndOfFile(file);
        }
        BYTE first[4] = {};
        file->SeekToBegin();
        if (file->Read(first, sizeof first) < sizeof first) {
            ErrorObject(kName, "Read first 4 bytes information error");
            ThrowEndOfFile(file);
        }
        if (std::memcmp(first, "RIFF", 4) == 0) {
            TraceObject(kName, "Wave file detected.");
            MarkDetected(HEADER_NONE, AUDIO_WAVE);
            file->SeekToBegin();
            TraceObject(kName, "Complete Load OWV header information");
            return 1;
        }
        if (std::memcmp(first, "OggS", 4) == 0) {
            TraceObject(kName, "Ogg file detected.");
            MarkDetected(HEADER_NONE, AUDIO_OGG);
            file->SeekToBegin();
            TraceObject(kName, "Complete Load OWV header information");
            return 1;
        }

        // A legacy header carries a wave right after its 276 bytes; bytes past the end count as 0.
        BYTE legacy[4] = {};
        // The result of this Read is not needed: a file ending at, say, byte 278 fills two bytes
        // and leaves the others 0, which cannot match "RIFF".
        if (file->GetLength() > static_cast<ULONGLONG>(kLegacyPayload)) {
            file->Seek(kLegacyPayload, CFile::begin);
            file->Read(legacy, sizeof legacy);
        }
        file->SeekToBegin();

        // Either sign is enough: the letter at offset 10 of the lead bytes, or a wave starting
        // where the legacy header ends.
        if (lead[10] == 'Q' || std::memcmp(legacy, "RIFF", 4) == 0) {
            TraceObject(kName, "OWV header is found.");
            file->SeekToBegin();
            const int result = m_Header.ReadHeader(file);
            if (result < 0) return result;
            // ReadHeader leaves the file just behind the header, so these are the first four
            // payload bytes. They decide the format, and the type byte in the header only has to
            // agree with them or be AUDIO_NONE.
            BYTE payload[4] = {};
            if (file->Read(payload, sizeof payload) < sizeof payload) {
                ErrorObject(kName, "Load first 4 bytes after OWV header fails.");
                ThrowEndOfFile(file);
            }
            const BYTE voiceType = m_Header.GetVoiceType();
            // Unscrambles a copy of the four bytes, so one read serves both tests: payload is
            // compared for the plain wave and plain for the scrambled Ogg.
            BYTE plain[4];
            for (int i = 0; i < 4; ++i) plain[i] = payload[i] ^ COAudio::kScramblingByte;
            if (std::memcmp(payload, "RIFF", 4) == 0) {
                if (voiceType != AUDIO_WAVE && voiceType != AUDIO_NONE) {
                    ErrorObject(kName, "Check wave voice type error");
                    return ERR_VOICE_TYPE;
                }
                MarkDetected(HEADER_PLAIN, AUDIO_WAVE);
            } else if (std::memcmp(plain, "OggS", 4) == 0) {
                if (voiceType != AUDIO_OGG && voiceType != AUDIO_NONE) {
                    ErrorObject(kName, "Check Ogg voice type error");
                    return ERR_VOICE_TYPE;
                }
                MarkDetected(HEADER_SCRAMBLED, AUDIO_OGG);
            } else {
                // Whatever is neither wave nor Ogg is taken for scrambled MP3. No MP3 signature is
                // checked here, so a header typed AUDIO_NONE followed by unknown bytes also ends
                // up as MP3.
                if (voiceType != AUDIO_MP3 && voiceType != AUDIO_NONE) {
                    ErrorObject(kName, "Check MP3 voice type error");
                    return ERR_VOICE_TYPE;
                }
                MarkDetected(HEADER_SCRAMBLED, AUDIO_MP3);
            }
            // Steps back over the four bytes that were only peeked at. Otherwise ReadVoiceData
            // would start too late, lose them from the payload and find a length 4 short of the
            // header's size field.
            file->Seek(-4, CFile::current);
            TraceObject(kName, "Complete Load OWV header information");
            return 1;
        }

        BYTE sync[3] = {};
        file->SeekToBegin();
        file->Read(sync, sizeof sync);
        const bool id3 = std::memcmp(sync, "ID3", 3) == 0;
        // Accepts the first two bytes of an MPEG Layer III frame: 0xFB and 0xFA for MPEG-1, 0xF3
        // and 0xF2 for MPEG-2, each pair without and with CRC. A file that opens with an ID3 tag
        // is caught by the other test.
        const bool frame =
            sync[0] == 0xFF && (sync[1] == 0xFB || sync[1] == 0xFA || sync[1] == 0xF3 || sync[1] == 0xF2);
        if (id3 || frame) {
            MarkDetected(HEADER_NONE, AUDIO_MP3);
            file->SeekToBegin();
            TraceObject(kName, "Complete Load OWV header information");
            return 1;
        }
        return ERR_UNKNOWN_FILE;
    });
}

// Records the result in both places that carry a type, the flags and the header. The bits are ORed
// in and nothing is cleared, so the type and option fields have to be zero beforehand, or old and
// new values would mix.
void COAudio::MarkDetected(FileHeaderOption option, AudioType type) {
    m_dwFlags |= static_cast<DWORD>(option) | static_cast<DWORD>(type);
    m_Header.SetVoiceType(static_cast<BYTE>(type));
}

// Takes everything from the current position to the end of the file as payload and returns its
// byte count. For a file of 1276 bytes positioned at 276 that is 1000, and the header's size field
// must then be 1000, or 0 for "not known", in which case it is filled in.
int COAudio::ReadVoiceData(CFile* file) {
    static const char kName[] = "COAudio::ReadVoiceData(CFile *)";
    return voice::VoiceCall(kName, kObjectCodes, [&]() -> int {
        TraceObject(kName, "Start read voice data operation.");
        const ULONGLONG length = file->GetLength();
        const ULONGLONG position = file->GetPosition();
        // Both values are unsigned, so a position past the end would wrap to a huge number; it
        // counts as 0 bytes left.
        const ULONGLONG remaining = length > position ? length - position : 0;
        const DWORD field = m_Header.GetFileSize();
        // The INT_MAX limit comes first in importance: the sizes are kept as int, and the cast
        // below relies on it.
        if (remaining > static_cast<ULONGLONG>(INT_MAX) || (field != 0 && field != remaining)) {
            ErrorObject(kName, "Invalid voice file length");
            return ERR_FILE_LENGTH;
        }
        const int size = static_cast<int>(remaining);
        if (field == 0) m_Header.SetFileSize(static_cast<DWORD>(size));
        // Reads into a local buffer and moves it into the member only when complete, so a short
        // read leaves the previous payload and its sizes in place.
        auto buffer = voice::NewBytes(static_cast<size_t>(size));
        if (file->Read(buffer.get(), static_cast<UINT>(size)) < static_cast<UINT>(size)) {
            ErrorObject(kName, "Load voice file fail.");
            ThrowEndOfFile(file);
        }
        m_DataBuffer = std::move(buffer);
        m_nAllocatedSize = size;
        m_nDataBufferSize = size;
        return size;
    });
}

int COAudio::Save(const CString& path) {
    static const char kName[] = "COAudio::Save(const CString&)";
    return voice::VoiceCall(kName, kObjectCodes, [&]() -> int {
        TraceObject(kName, "Start save operation");
        // This CFile constructor throws when the file cannot be created, unlike the Open call in
        // Load, so there is no result to test here.
        CFile file(path, CFile::modeCreate | CFile::modeWrite);
        const int result = Save(&file);
        if (result < 0) {
            ErrorObject(kName, "Save File fails.");
            return result;
        }
        file.Close();
        TraceObject(kName, "Complete save operation");
        return 1;
    });
}

// Writes header and payload at the file's current position and leaves the file open. The payload
// in memory stays plain, so the object can be used or saved again afterwards.
int COAudio::Save(CFile* file) {
    static const char kName[] = "COAudio::Save(CFile *)";
    return voice::VoiceCall(kName, kObjectCodes, [&]() -> int {
        TraceObject(kName, "Start save operation !");
        // On loading, such a payload would match neither "RIFF" nor the unscrambled "OggS", fall
        // through to the MP3 branch and fail there against a header type of AUDIO_WAVE.
        if (GetVoiceFormat() == AUDIO_WAVE && GetFileHeaderOption() == HEADER_SCRAMBLED) {
            // A scrambled RIFF image would not be recognised as a wave again.
            ErrorObject(kName, "A wave payload cannot be saved scrambled.");
            return ERR_SCRAMBLED_WAVE;
        }
        // Must come before SaveOWVHeader, because the size is part of the header written there and
        // ReadVoiceData rejects a nonzero size that differs from the real one.
        int result = SetFileSize(static_cast<DWORD>(m_nDataBufferSize));
        if (result < 0) {
            ErrorObject(kName, "Set FileSize fails.");
            return result;
        }
        result = SaveOWVHeader(file);
        if (result < 0) {
            ErrorObject(kName, "Save OWVHeader error.");
            return result;
        }
        result = WritePayload(file, m_DataBuffer.get(), m_nDataBufferSize);
        if (result < 0) {
            ErrorObject(kName, "Encode Error");
            return result;
        }
        return 1;
    });
}

// Writes the payload in up to two parts: the scrambled lead, then the rest unchanged. A payload no
// longer than kScrambledBytes is scrambled whole and needs no second write. Size 0 writes nothing
// and succeeds, while a null pointer with a positive size is ERR_BUFFER.
int COAudio::WritePayload(CFile* file, const BYTE* bytes, int size) {
    if (size < 0 || (!bytes && size > 0)) return ERR_BUFFER;
    if (size == 0) return 1;
    const int lead = GetFileHeaderOption() == HEADER_SCRAMBLED ? std::min(size, kScrambledBytes) : 0;
    if (lead > 0) {
        // Encode changes bytes in place, so it gets a copy of the lead; run on the caller's bytes,
        // it would leave the object's own payload scrambled after a save.
        std::vector<BYTE> copy(bytes, bytes + lead);
        const int result = Encode(copy.data(), lead);
        if (result < 0) return result;
        file->Write(copy.data(), static_cast<UINT>(lead));
    }
    if (size > lead) file->Write(bytes + lead, static_cast<UINT>(size - lead));
    return 1;
}

int COAudio::SaveOWVHeader(CFile* file) {
    static const char kName[] = "COAudio::SaveOWVHeader(CFile *)";
    return voice::VoiceCall(kName, kObjectCodes, [&]() -> int {
        const int option = GetFileHeaderOption();
        // Any other option means a bare file: nothing is written, and that counts as success.
        if (option != HEADER_PLAIN && option != HEADER_SCRAMBLED) return 1;
        TraceObject(kName, "Start save OWVHEAD operation");
        const int result = m_Header.WriteHeader(file);
        if (result < 0) {
            ErrorObject(kName, "Error raised in Save OWV Head.");
            return result;
        }
        return 1;
    });
}

int COAudio::Close() {
    static const char kName[] = "COAudio::Close()";
    return voice::VoiceCall(kName, kObjectCodes, [&]() -> int {
        TraceObject(kName, "Start close operation");
        const int result = m_Header.ClearContent();
        if (result < 0) {
            ErrorObject(kName, "Error raised in OWV Header clear content operation");
            return result;
        }
        m_DataBuffer.reset();
        m_nAllocatedSize = 0;
        m_nDataBufferSize = 0;
        // Clears all three fields, the object kind included, so GetObjectType returns 0 after this
        // and not the OBJECT_AUDIO set at construction.
        m_dwFlags = 0;
        TraceObject(kName, "Complete close operation");
        return 1;
    });
}

int COAudio::ConvertFormat(COAudio* destination) {
    static const char kName[] = "COAudio::ConvertFormat(COAudio *";
    return voice::VoiceCall(kName, kObjectCodes, [&]() -> int {
        TraceObject(kName, "Start convert format.");
        COVoiceFormatConverter converter;
        const int result = converter.Convert(this, destination);
        if (result < 0) {
            ErrorObject(kName, "Convert format fails.");
            return result;
        }
        TraceObject(kName, "Complete convert format.");
        return 1;
    });
}

// Shared body of Decode and Encode. XOR with one fixed byte is its own inverse, so the same loop
// serves both directions, and a second run over the same bytes restores them. Returns the number
// of bytes changed: 0 for a null buffer or when the option is not HEADER_SCRAMBLED, otherwise at
// most kScrambledBytes.
int COAudio::Scramble(void* buffer, int size, const char* function, const char* startText,
                      const char* endText) {
    return voice::VoiceCall(function, kObjectCodes, [&]() -> int {
        TraceObject(function, startText);
        if (!buffer) {
            TraceObject(function, endText);
            return 0;
        }
        // Only the object's own buffer has a known capacity to check against. For a foreign
        // buffer, such as the copy made in WritePayload, the caller answers for size.
        const bool own = buffer == m_DataBuffer.get();
        if (size < 0 || (own && size > m_nAllocatedSize)) {
            ErrorObject(function, "The paramenter databuffersize is larger than real data buffer size");
            return ERR_BUFFER;
        }
        int n = 0;
        if (GetFileHeaderOption() == HEADER_SCRAMBLED) {
            n = std::min(size, kScrambledBytes);
            BYTE* bytes = static_cast<BYTE*>(buffer);
            for (int i = 0; i < n; ++i) bytes[i] ^= COAudio::kScramblingByte;
        }
        TraceObject(function, endText);
        return n;
    });
}

int COAudio::Decode(void* buffer, int size) {
    return Scramble(buffer, size, "COAudio::Decode(void *)", "Start voice data decoding",
                    buffer ? "Complete voice decoding" : "Complete voice data decoding.");
}

int COAudio::Encode(void* buffer, int size) {
    return Scramble(buffer, size, "COAudio::Encode(void *)", "Start voice data encode",
                    buffer ? "Complete voice data encoding" : "Complete voice data encoding: 0 byte.");
}

// Picks the option that LoadOWVHeader expects for the format: wave plain, everything else
// scrambled. The voice format must be set first; switching to wave afterwards leaves
// HEADER_SCRAMBLED in place, and Save then refuses.
void COAudio::EnableHeader() {
    TraceObject("COAudio::EnableHeader()", "Enable header for save file");
    ReplaceFlags(kOptionMask, GetVoiceFormat() == AUDIO_WAVE ? HEADER_PLAIN : HEADER_SCRAMBLED);
}

void COAudio::DisableHeader() {
    TraceObject("COAudio::DiableHeader()", "Diable header for save file");
    ReplaceFlags(kOptionMask, HEADER_NONE);
}

// Replaces one field and keeps the others; bits of value outside mask are ignored, and anything
// above the low 12 bits is dropped. Flags 0x123 with mask 0x0F0 and value 0x040 become 0x103, then
// 0x143. The result is the whole flags word, not just the field, and the setters pass it on.
int COAudio::ReplaceFlags(DWORD mask, DWORD value) {
    m_dwFlags = (m_dwFlags & ~mask & 0xFFF) | (value & mask);
    return static_cast<int>(m_dwFlags);
}

int COAudio::GetFileHeaderOption() const {
    TraceObject("COAudio::GetFileHeaderOperation()", "Get File Header option.");
    return static_cast<int>(m_dwFlags & kOptionMask);
}

int COAudio::SetFileHeaderOption(FileHeaderOption option) {
    TraceObject("COAudio::SetFileHeaderOperation()", "Set File Header option.");
    return ReplaceFlags(kOptionMask, option);
}

int COAudio::GetVoiceFormat() const {
    TraceObject("CAudio::GetVoiceFormat()", "Get voice format.");
    return static_cast<int>(m_dwFlags & kTypeMask);
}

// Changes the flags only. The type byte in m_Header, which Save writes out and LoadOWVHeader
// checks, keeps its value.
int COAudio::SetVoiceFormat(AudioType type) {
    TraceObject("COAudio::SetVoiceFormat(COAudio::AudioType)", "Set Voice Format");
    return ReplaceFlags(kTypeMask, type);
}

int COAudio::GetObjectType() const {
    TraceObject("COAudio::GetObjectType()", "Get Object Type");
    return static_cast<int>(m_dwFlags & kObjectMask);
}

int COAudio::SetObjectType(ObjectType type) {
    TraceObject("COAudio::SetObjectType()", "Set Object Type");
    return ReplaceFlags(kObjectMask, type);
}

// Returns the size field of the header, which can differ from GetDataBufferSize until Save or
// SetDataBuffer brings the two together. A field above INT_MAX turns negative in the cast.
int COAudio::GetFileSize() const {
    TraceObject("COAudio::GetFileSize()", "Get file size");
    return static_cast<int>(m_Header.GetFileSize());
}

int COAudio::SetFileSize(DWORD size) {
    TraceObject("COAudio::SetFileSize()", "Set file size");
    return m_Header.SetFileSize(size);
}

int COAudio::GetDataBufferSize() const {
    TraceObject("COAudio::GetDataBufferSize()", "Get data buffer size");
    return m_nDataBufferSize;
}

DSOWVHEAD& COAudio::GetOWVHeader() {
    TraceObject("COAudio::GetOWVHeader()", "Get OWV Header()");
    return m_Header;
}

const DSOWVHEAD& COAudio::GetOWVHeader() const {
    TraceObject("COAudio::GetOWVHeader()", "Get OWV Header()");
    return m_Header;
}

// Replaces the header alone; flags, payload and buffer sizes stay, so the new type and size fields
// are not matched against them here.
int COAudio::SetOWVHeader(const DSOWVHEAD& header) {
    static const char kName[] = "COAudio::SetOWVHeader(const DSOWVHEADER &)";
    return voice::VoiceCall(kName, kObjectCodes, [&] {
        TraceObject(kName, "Start Set OWV Header()");
        m_Header = header;
        TraceObject(kName, "Complete Set OWV Header()");
        return 1;
    });
}

int COAudio::ReleaseDataBuffer() {
    static const char kName[] = "COAudio::ReleaseDataBuffer()";
    return voice::VoiceCall(kName, kObjectCodes, [&] {
        TraceObject(kName, "Start release voice data buffer.");
        // Without a buffer the header's size field is left alone, so a size set separately
        // survives the call. Flags are kept in either case.
        if (m_DataBuffer) {
            m_DataBuffer.reset();
            m_nAllocatedSize = 0;
            m_nDataBufferSize = 0;
            m_Header.SetFileSize(0);
        }
        TraceObject(kName, "Complete release voice data buffer.");
        return 1;
    });
}

// Stores a copy of plain bytes and keeps the header's size field in step. Returns the new size, 0
// when the payload was emptied, or ERR_BUFFER for a negative size or a null pointer with a nonzero
// size.
int COAudio::SetDataBuffer(const BYTE* bytes, int size) {
    static const char kName[] = "COAudio::SetDataBuffer(unsigned char *)";
    return voice::VoiceCall(kName, kObjectCodes, [&]() -> int {
        TraceObject(kName, "Start set data buffer");
        if (size < 0 || (!bytes && size != 0)) {
            ErrorObject(kName, " the buffer size is not 0 but the buffer is null");
            return ERR_BUFFER;
        }
        if (!bytes || size == 0) {
            m_DataBuffer.reset();
            m_nAllocatedSize = 0;
            m_nDataBufferSize = 0;
            m_Header.SetFileSize(0);
            TraceObject(kName, "Complete set data buffer to NULL");
            return 0;
        }
        // Passing the object's own buffer only changes the used length, with no copy. With 1000
        // bytes allocated, a size of 400 shortens the payload, and a later 1000 is still accepted
        // because m_nAllocatedSize stays as it was.
        if (bytes == m_DataBuffer.get()) {
            if (size > m_nAllocatedSize) return ERR_BUFFER;
        } else {
            // The copy is finished before the old buffer is released, so bytes may also point into
            // the middle of the current payload.
            auto copy = voice::NewBytes(static_cast<size_t>(size));
            std::memcpy(copy.get(), bytes, static_cast<size_t>(size));
            m_DataBuffer = std::move(copy);
            m_nAllocatedSize = size;
        }
        m_nDataBufferSize = size;
        m_Header.SetFileSize(static_cast<DWORD>(size));
        TraceObject(kName, "Complete set data buffer");
        return size;
    });
}

// Presents the owner's payload as a file without copying it, so the owner must outlive this object
// and keep its buffer meanwhile. The smaller of header size and buffer size is used, so a header
// claiming 800 bytes over a 500-byte buffer exposes 500. A negative size becomes 0 before the
// unsigned cast would make it huge.
CPayloadFile::CPayloadFile(COAudio& owner) : m_file(1024) {
    const int size = std::min(owner.GetFileSize(), owner.GetDataBufferSize());
    m_file.Attach(owner.GetDataBuffer(), static_cast<UINT>(std::max(size, 0)), 0);
}

// Lets go of the borrowed bytes before m_file is destroyed; they still belong to the owner.
CPayloadFile::~CPayloadFile() { m_file.Detach(); }
