// COAudioWave: the one class through which the program and the engine handle
// voice files. It loads any voice file, bare WAVE file or bare MP3 stream as
// PCM samples (remembering what the file held), saves the samples as a WAVE
// or MP3 payload with or without the voice-file header, and gives access to
// the header's creator, sentence and date.
#pragma once

#include "audio/VoiceWave.h"
#include "platform/CString.h"
#include "platform/Types.h"

class COAudioWave {
public:
    enum ErrorType : int {
        ERR_MEMORY_EXCEPTION = static_cast<int>(0xF00002C1),
        ERR_FILE_EXCEPTION = static_cast<int>(0xF00002C2),
        ERR_OTHER_EXCEPTION = static_cast<int>(0xF00002C3),
        ERR_CREATOR_TOO_LONG = static_cast<int>(0xF00002C7),
        ERR_OUTPUT_TYPE = static_cast<int>(0xF00002C8),  // no payload of that kind can be written
        ERR_UNKNOWN = static_cast<int>(0xF000031F),
    };

    static constexpr int kMaxCreator = 9;

    COAudioWave();
    COAudioWave(const COAudioWave& rhs);
    COAudioWave(COAudioWave&& rhs);
    COAudioWave& operator=(const COAudioWave& rhs);
    COAudioWave& operator=(COAudioWave&& rhs);
    ~COAudioWave();

    int Load(const char* szFileName);
    int Save(const char* szFileName, COAudio::AudioType OutType, bool bWithHeader);
    int Save(const char* szFileName, bool bWithHeader);
    int Close();

    COWave& GetWave() { return m_Wave; }
    const COWave& GetWave() const { return m_Wave; }
    DSOWVHEAD& GetHeader() { return m_Wave.GetOWVHeader(); }
    const DSOWVHEAD& GetHeader() const { return m_Wave.GetOWVHeader(); }

    CString GetCreator() const;
    int SetCreator(const CString& strCreator);
    CString GetSentence() const;
    int SetSentence(const CString& strSentence);
    DWORD GetDate() const { return GetHeader().GetDate(); }
    int SetDate(DWORD date) { return GetHeader().SetDate(date); }
    DWORD GetFileSize() const { return GetHeader().GetFileSize(); }

    COAudio::AudioType GetOriginalAudioType() const { return m_OriginalType; }
    int SetOriginalAudioType(COAudio::AudioType type);

    // Learner-language class and sub-class from the creator text.
    int GetL2Type() const;
    int GetSubL2Type() const;

private:
    COWave m_Wave;
    COAudio::AudioType m_OriginalType;
};
