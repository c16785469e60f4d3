/*
 * Turns the header of a voice file into fields and back. Reading takes the first 16 bytes as one
 * block, decides from the keyword in it which of two layouts follows, and fills the same fields
 * either way, so that writing deals with the 28-byte layout alone. Numbers stand low byte first in
 * the file, whatever the machine. Creator, keyword, voice type and reserved word travel together
 * as the lead, in copies between objects as well as in file access. Work that can throw runs
 * inside VoiceCall, or inside VoiceConstruct for constructors and assignment.
 */
#include "audio/VoiceHeader.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "audio/ErrorReport.h"
#include "audio/VoiceErrors.h"

namespace {

const voice::CatchCodes kHeaderCodes{DSOWVHEAD::ERR_MEMORY_EXCEPTION, DSOWVHEAD::ERR_FILE_EXCEPTION,
                               DSOWVHEAD::ERR_OTHER_EXCEPTION, DSOWVHEAD::ERR_UNKNOWN};
// Three characters without a closing NUL, so it may be used only with memcmp and memcpy and an
// explicit length of 3.
const char kKeyWord[3] = {'Q', 'V', 'M'};

void TraceHeader(const char* function, const char* text) { dLog(5, "[STD] <%s> %s", function, text); }
void ErrorHeader(const char* function, const char* text) { dLog(1, "[ERR] <%s> <!> %s", function, text); }

// Each byte is widened to DWORD before its shift; as an int, a top byte of 0x80 or more would be
// shifted into the sign bit. The bytes 85 7B 31 01 (hex) give 0x01317B85, which is 20020101, the
// default date.
DWORD GetLE32(const BYTE* p) {
    return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
           static_cast<DWORD>(p[3]) << 24;
}
void PutLE32(BYTE* p, DWORD v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}

// A NUL-filled block of n bytes, or null when the allocation fails.
std::unique_ptr<char[]> NewText(size_t n) {
    // A failed allocation gives null instead of an exception, which lets each caller answer with
    // the sentence's own error code.
    std::unique_ptr<char[]> p(new (std::nothrow) char[n]);
    if (p) std::memset(p.get(), 0, n);
    return p;
}

}  // namespace

DSOWVHEAD::DSOWVHEAD() {
    static const char kName[] = "DSOWVHEAD::DSOWVHEAD()";
    voice::VoiceConstruct(kName, ERR_UNKNOWN, [&] {
        TraceHeader(kName, "Start Object constructor");
        ResetFields();
        TraceHeader(kName, "Complete object constructor");
    });
}

DSOWVHEAD::DSOWVHEAD(const DSOWVHEAD& rhs) {
    static const char kName[] = "DSOWVHEAD::DSOWVHEAD(const DSOWVHEAD& rhs)";
    voice::VoiceConstruct(kName, ERR_UNKNOWN, [&] {
        TraceHeader(kName, "Start copy constructor");
        ResetFields();
        CopyFrom(rhs);
        TraceHeader(kName, "copy constructor is completed.");
    });
}

// Self-assignment has to be caught first, because ClearContent would wipe the very fields that
// CopyFrom is about to read. The old content is gone before the copy starts, so a copy that fails
// does not bring it back.
DSOWVHEAD& DSOWVHEAD::operator=(const DSOWVHEAD& rhs) {
    static const char kName[] = "DSOWVHEAD& DSOWVHEAD::operator=(const DSOWVHEAD& rhs)";
    voice::VoiceConstruct(kName, ERR_UNKNOWN, [&] {
        TraceHeader(kName, "Start assignment operator");
        if (this == &rhs) {
            TraceHeader(kName, "The left side and right side are the same.");
            TraceHeader(kName, "Copy operator is completed.");
            return;
        }
        const int result = ClearContent();
        if (result < 0) {
            ErrorHeader("DSOWVHEAD::operator=(const DSOWVHEAD&)", "Clear content error!");
            throw result;
        }
        CopyFrom(rhs);
        TraceHeader(kName, "assignment operator complete");
    });
    return *this;
}

DSOWVHEAD::~DSOWVHEAD() {
    TraceHeader("DSOWVHEAD::~DSOWVHEAD()", "Start destructor");
    m_pszSentence.reset();
    TraceHeader("DSOWVHEAD::~DSOWVHEAD()", "Complete destructor");
}

// The keyword is set along with the empty fields, so a header that was only reset is already
// written out as a version 1.1 record.
void DSOWVHEAD::ResetFields() {
    std::memset(szCreator, 0, sizeof szCreator);
    SetVamloKeyWord();
    m_byVoiceType = 0;
    m_wReserved = 0;
    m_wSentenceLength = 0;
    m_pszSentence.reset();
    dwDate = kDefaultDate;
    m_dwFileSize = 0;
}

// Copies through the packed lead, so a field added to the lead must go into both PackLead and
// UnpackLead or copies will lose it. The text gets its own block; two headers never share one.
void DSOWVHEAD::CopyFrom(const DSOWVHEAD& rhs) {
    BYTE lead[kLeadSize];
    rhs.PackLead(lead);
    UnpackLead(lead);
    m_wSentenceLength = rhs.m_wSentenceLength;
    m_pszSentence.reset();
    if (rhs.m_wSentenceLength > 0 && rhs.m_pszSentence) {
        // The 1u makes the sum unsigned int: a length of 65535 asks for 65536 bytes and does not
        // wrap to 0. The extra zero byte closes the text, since only the text's own bytes are
        // copied below.
        m_pszSentence = NewText(rhs.m_wSentenceLength + 1u);
        if (!m_pszSentence) {
            // The length was taken over before the allocation and must drop back to 0, or it would
            // describe a text that is not there.
            m_wSentenceLength = 0;
            ErrorHeader("DSOWVHEAD::DSOWVHEAD(const DSOWVHEAD& rhs)", "Memory allocation error!");
            throw static_cast<int>(ERR_SENTENCE_ALLOCATION);
        }
        std::memcpy(m_pszSentence.get(), rhs.m_pszSentence.get(), rhs.m_wSentenceLength);
    } else {
        m_wSentenceLength = 0;
    }
    dwDate = rhs.dwDate;
    m_dwFileSize = rhs.m_dwFileSize;
}

// Fills exactly 16 bytes: creator at 0 to 9, keyword at 10 to 12, voice type at 13, reserved word
// at 14 and 15. The creator may use all ten bytes and then has no closing NUL. A reserved word of
// 0x0102 is stored as 02, 01.
void DSOWVHEAD::PackLead(BYTE* lead) const {
    std::memcpy(lead, szCreator, 10);
    std::memcpy(lead + 10, m_szKeyWord, 3);
    lead[13] = m_byVoiceType;
    lead[14] = static_cast<BYTE>(m_wReserved);
    lead[15] = static_cast<BYTE>(m_wReserved >> 8);
}

// Takes over all 16 bytes unchecked, the keyword included. ReadHeader relies on this, as it
// compares the keyword only after unpacking.
void DSOWVHEAD::UnpackLead(const BYTE* lead) {
    std::memcpy(szCreator, lead, 10);
    std::memcpy(m_szKeyWord, lead + 10, 3);
    m_byVoiceType = lead[13];
    m_wReserved = static_cast<WORD>(lead[14] | lead[15] << 8);
}

void DSOWVHEAD::SetVamloKeyWord() { std::memcpy(m_szKeyWord, kKeyWord, 3); }

int DSOWVHEAD::ClearContent() {
    return voice::VoiceCall("DSOWVHEAD::ClearContent()", kHeaderCodes, [&] {
        TraceHeader("DSOWVHEAD::ClearContent", "Start Clear content");
        ResetFields();
        TraceHeader("DSOWVHEAD::ClearContent", "Complete clear content");
        return 1;
    });
}

// The file must stand at its beginning, since the first read starts at the current position and
// the legacy branch goes on from there. On success the position is just behind the header, at the
// payload.
int DSOWVHEAD::ReadHeader(CFile* lpVoiceFile) {
    static const char kTrace[] = "DSOWVHEAD::ReadHeader";
    const int result = voice::VoiceCall("DSOWVHEAD::ReadHeader(CFile *lpVoiceFile)", kHeaderCodes, [&]() -> int {
        const int cleared = ClearContent();
        if (cleared < 0) return cleared;
        TraceHeader(kTrace, "Read HEADER Begin");
        BYTE lead[kLeadSize] = {};
        const UINT got = lpVoiceFile->Read(lead, kLeadSize);
        // The block starts out zeroed, so after a short read the fields hold the bytes that did
        // arrive and zeros for the rest.
        UnpackLead(lead);
        if (got < static_cast<UINT>(kLeadSize)) {
            ErrorHeader(kTrace, "Load the owv szCreator error!");
            return ERR_HEADER_TOO_SHORT;
        }
        // The keyword alone selects the layout; any other three bytes here lead to the legacy
        // branch.
        if (std::memcmp(m_szKeyWord, kKeyWord, 3) == 0) {
            TraceHeader(kTrace, "Reading DSOHEAD11 ");
            BYTE record[kRecordSize] = {};
            // The 28-byte record includes the lead already read, so it is read again from the
            // start to keep the offsets below counted from byte 0.
            lpVoiceFile->SeekToBegin();
            if (lpVoiceFile->Read(record, kRecordSize) < static_cast<UINT>(kRecordSize)) {
                ErrorHeader(kTrace, "Load OWV 1.1 header error");
                return ERR_HEADER_TOO_SHORT;
            }
            // Bytes 16 and 17 are the sentence length, 20 to 23 the date, 24 to 27 the payload
            // size. Bytes 18 and 19 are not looked at; WriteHeader leaves them zero.
            const WORD length = static_cast<WORD>(record[16] | record[17] << 8);
            dwDate = GetLE32(record + 20);
            m_dwFileSize = GetLE32(record + 24);
            m_pszSentence.reset();
            m_wSentenceLength = 0;
            if (length > 0) {
                auto text = NewText(length + 1u);
                if (!text) {
                    ErrorHeader(kTrace, "Sentence memory allocation error");
                    throw static_cast<int>(ERR_SENTENCE_ALLOCATION);
                }
                if (lpVoiceFile->Read(text.get(), length) < length) {
                    ErrorHeader(kTrace, "DSOHEAD 11 Read sentence content error");
                    throw static_cast<int>(ERR_SENTENCE_INCOMPLETE);
                }
                // The member takes the block only after a full read, so a truncated sentence is
                // never kept.
                m_pszSentence = std::move(text);
                m_wSentenceLength = length;
                TraceHeader(kTrace, "Read HEADER11 End");
            }
        } else {
            TraceHeader(kTrace, "Read HEADER10 End");
            m_pszSentence.reset();
            // One byte more than the field, so that a field without any NUL still ends in one.
            auto text = NewText(kLegacySentence + 1);
            if (!text) {
                ErrorHeader(kTrace, "DSOHEAD10 Sentence memory allocation error");
                throw static_cast<int>(ERR_SENTENCE_ALLOCATION);
            }
            if (lpVoiceFile->Read(text.get(), kLegacySentence) < static_cast<UINT>(kLegacySentence)) {
                ErrorHeader(kTrace, "DSOHEAD10 Sentence read error");
                throw static_cast<int>(ERR_FILE_EXCEPTION);
            }
            // The field has a fixed width, so the text ends at its first NUL, or at 256 bytes if
            // it has none.
            const size_t length = strnlen(text.get(), kLegacySentence);
            BYTE date[4] = {};
            if (lpVoiceFile->Read(date, 4) < 4) {
                ErrorHeader(kTrace, "DSOHEAD10 dwDate read error");
                throw static_cast<int>(ERR_FILE_EXCEPTION);
            }
            if (length > 0) {
                m_pszSentence = std::move(text);
                m_wSentenceLength = static_cast<WORD>(length);
            }
            dwDate = GetLE32(date);
            TraceHeader(kTrace, "Start DSOWVHEAD10 other information setup");
            // The lead's bytes 10 to 15 are replaced by version 1.1 values, so a legacy header
            // that is written again comes out in the current layout.
            SetVamloKeyWord();
            m_byVoiceType = 0;
            m_wReserved = 0;
            // Dates compare as plain numbers of the form year, month, day. A stored 0 becomes
            // 20020101, while 20050310 stays.
            dwDate = std::max(dwDate, kDefaultDate);
            // The legacy header holds no payload size, so whatever follows it counts as payload.
            // The position is now 16 + 256 + 4 = 276, and a file of 1276 bytes gives 1000.
            m_dwFileSize = static_cast<DWORD>(lpVoiceFile->GetLength() - lpVoiceFile->GetPosition());
            TraceHeader(kTrace, "Complete DSOWVHEAD10 other information setup");
        }
        TraceHeader(kTrace, "Complete ReadHeader");
        return 1;
    });
    // Covers every failing path above, so after an error no sentence is left. Other fields may
    // already hold values from the file.
    if (result < 0) {
        m_pszSentence.reset();
        m_wSentenceLength = 0;
    }
    return result;
}

// Writes at the current position, with the payload expected right behind. SetFileSize and
// SetVoiceType must have been called before, as the record takes their values now.
int DSOWVHEAD::WriteHeader(CFile* lpVoiceFile) {
    return voice::VoiceCall("DSOWVHEAD::WriteHeader(CFile *lpVoiceFile)", kHeaderCodes, [&] {
        TraceHeader("DSOWVHEAD::WriteHeader", "Write OWVHEADER Begin");
        BYTE record[kRecordSize] = {};
        PackLead(record);
        // A sentence of 300 bytes (0x012C) stores 44 and 1. It follows the record without its NUL,
        // so the payload starts at 28 + 300 = 328.
        record[16] = static_cast<BYTE>(m_wSentenceLength);
        record[17] = static_cast<BYTE>(m_wSentenceLength >> 8);
        PutLE32(record + 20, dwDate);
        PutLE32(record + 24, m_dwFileSize);
        lpVoiceFile->Write(record, kRecordSize);
        if (m_wSentenceLength > 0 && m_pszSentence)
            lpVoiceFile->Write(m_pszSentence.get(), m_wSentenceLength);
        dLog(5, "[STD]<%s> %s", "DSOWVHEAD::WriteHeader", "Write OWVHEADER End");
        return 1;
    });
}

// OutputBuffer must have room for all 16 bytes of the lead, not just the ten of the creator, and
// gets no closing NUL.
int DSOWVHEAD::GetCreator(char* OutputBuffer) const {
    static const char kName[] = "DSOWVHEAD::GetCreator(TCHAR *OutputBuffer)";
    return voice::VoiceCall(kName, kHeaderCodes, [&] {
        TraceHeader(kName, "Start Get Creator");
        PackLead(reinterpret_cast<BYTE*>(OutputBuffer));
        TraceHeader(kName, "Complete Get Creator");
        return 1;
    });
}

// Reads 16 bytes whatever they contain, so InputBuffer must be a whole block such as GetCreator
// fills, not a short string. Keyword and voice type are replaced with the creator.
int DSOWVHEAD::SetCreator(const char* InputBuffer) {
    return voice::VoiceCall("DSOWVHEAD::SetCreator(const TCHAR *InputBuffer)", kHeaderCodes, [&] {
        UnpackLead(reinterpret_cast<const BYTE*>(InputBuffer));
        return 1;
    });
}

// Returns the length without the NUL, or 0 when no text is held. A buffer that is given is zeroed
// first, even if it then proves too small. A sentence of 5 bytes needs a buffer of at least 6.
int DSOWVHEAD::GetSentence(char* OutputBuffer, int nBufferSize) const {
    static const char kName[] = "DSOWVHEAD::GetSentence(TCHAR *, int )";
    return voice::VoiceCall(kName, kHeaderCodes, [&]() -> int {
        if (OutputBuffer && nBufferSize > 0) std::memset(OutputBuffer, 0, static_cast<size_t>(nBufferSize));
        if (!m_pszSentence) return 0;
        if (!OutputBuffer || nBufferSize < m_wSentenceLength + 1) {
            ErrorHeader(kName, "Output buffer is not big enough!");
            throw static_cast<int>(ERR_BUFFER_TOO_SMALL);
        }
        std::memcpy(OutputBuffer, m_pszSentence.get(), m_wSentenceLength + 1u);
        return m_wSentenceLength;
    });
}

// A null pointer removes the sentence. The new block is complete before the old one is replaced,
// so a text that is too long, or a failed allocation, leaves the old sentence in place.
int DSOWVHEAD::SetSentence(const char* szSentence) {
    static const char kName[] = "DSOWVHEAD::SetSentence(const TCHAR *)";
    return voice::VoiceCall(kName, kHeaderCodes, [&]() -> int {
        if (!szSentence) {
            m_pszSentence.reset();
            m_wSentenceLength = 0;
            return 0;
        }
        const size_t length = std::strlen(szSentence);
        if (length > static_cast<size_t>(kMaxSentence)) {
            // The length field has 16 bits: a longer text could not be written back whole.
            ErrorHeader(kName, "Sentence is too long!");
            return ERR_SENTENCE_TOO_LONG;
        }
        auto text = NewText(length + 1);
        if (!text) throw static_cast<int>(ERR_SENTENCE_ALLOCATION);
        std::memcpy(text.get(), szSentence, length);
        m_pszSentence = std::move(text);
        m_wSentenceLength = static_cast<WORD>(length);
        return static_cast<int>(length);
    });
}

// Accepts 0 to 3; a refused value leaves the stored type as it was.
int DSOWVHEAD::SetVoiceType(BYTE byVoiceType) {
    if (byVoiceType > 3) {
        ErrorHeader("DSOWVHEAD::SetVoiceType(const BYTE)", "Invalid Voice Type");
        return ERR_INVALID_VOICE_TYPE;
    }
    m_byVoiceType = byVoiceType;
    return 1;
}
