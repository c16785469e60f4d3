// DSOWVHEAD: the header record of a voice file (.owv). It holds the creator,
// the keyword "QVM", the kind of payload, the sentence and the recording date,
// reads the current (1.1) and the legacy (1.0) header from a file and writes
// the current one.
#pragma once

#include <memory>

#include "platform/File.h"
#include "platform/Types.h"

class DSOWVHEAD {
public:
    enum ErrorType : int {
        ERR_HEADER_TOO_SHORT = static_cast<int>(0xF0000065),
        ERR_SENTENCE_ALLOCATION = static_cast<int>(0xF0000067),
        ERR_SENTENCE_INCOMPLETE = static_cast<int>(0xF0000068),
        ERR_MEMORY_EXCEPTION = static_cast<int>(0xF0000069),
        ERR_FILE_EXCEPTION = static_cast<int>(0xF000006A),
        ERR_OTHER_EXCEPTION = static_cast<int>(0xF000006B),
        ERR_BUFFER_TOO_SMALL = static_cast<int>(0xF000006C),
        ERR_INVALID_VOICE_TYPE = static_cast<int>(0xF000006D),
        ERR_SENTENCE_TOO_LONG = static_cast<int>(0xF000006E),  // more bytes than the 16-bit length holds
        ERR_UNKNOWN = static_cast<int>(0xF00000C7),
    };

    static constexpr int kRecordSize = 28;       // the version 1.1 record before the sentence
    static constexpr int kLeadSize = 16;         // creator, keyword, voice type, reserved
    static constexpr int kLegacySize = 276;      // the whole version 1.0 header
    static constexpr int kLegacySentence = 256;  // its sentence field
    static constexpr DWORD kDefaultDate = 20020101;
    static constexpr int kMaxSentence = 0xFFFF;

    DSOWVHEAD();
    DSOWVHEAD(const DSOWVHEAD& rhs);
    DSOWVHEAD& operator=(const DSOWVHEAD& rhs);
    virtual ~DSOWVHEAD();

    int ClearContent();
    int ReadHeader(CFile* lpVoiceFile);
    int WriteHeader(CFile* lpVoiceFile);

    // The 16 leading bytes (creator, keyword, voice type, reserved) move as one group.
    int GetCreator(char* OutputBuffer) const;
    int SetCreator(const char* InputBuffer);

    int GetSentence(char* OutputBuffer, int nBufferSize) const;
    int SetSentence(const char* szSentence);
    WORD GetSentenceLength() const { return m_wSentenceLength; }

    BYTE GetVoiceType() const { return m_byVoiceType; }
    int SetVoiceType(BYTE byVoiceType);
    DWORD GetDate() const { return dwDate; }
    int SetDate(DWORD date) {
        dwDate = date;
        return static_cast<int>(date);
    }
    DWORD GetFileSize() const { return m_dwFileSize; }
    int SetFileSize(DWORD size) {
        m_dwFileSize = size;
        return static_cast<int>(size);
    }

    char szCreator[10];

private:
    void SetVamloKeyWord();
    void ResetFields();
    void CopyFrom(const DSOWVHEAD& rhs);
    void PackLead(BYTE* lead) const;
    void UnpackLead(const BYTE* lead);

    char m_szKeyWord[3];
    BYTE m_byVoiceType;
    WORD m_wReserved;
    WORD m_wSentenceLength;
    std::unique_ptr<char[]> m_pszSentence;  // length + 1 bytes, NUL-terminated; null when the length is 0
    DWORD dwDate;
    DWORD m_dwFileSize;
};
