// COWave: the voice object whose payload is a PCM wave. The CWave side holds
// the samples and their format; the COAudio side holds the voice-file header,
// the header flags and, while a file is read, the raw payload. A PCM voice
// file is the header followed by a complete RIFF WAVE image; without the
// header it is a plain WAV file.
#pragma once

#include "audio/VoiceObject.h"
#include "audio/Wave.h"
#include "platform/CString.h"
#include "platform/File.h"
#include "platform/Types.h"

class COWave : public CWave, public COAudio {
public:
    enum ErrorType : int {
        ERR_SCRAMBLED_WAVE = static_cast<int>(0xF00001F5),  // a wave payload is never stored scrambled
        ERR_MEMORY_EXCEPTION = static_cast<int>(0xF00001F8),
        ERR_FILE_EXCEPTION = static_cast<int>(0xF00001F9),
        ERR_OTHER_EXCEPTION = static_cast<int>(0xF00001FA),
        ERR_UNKNOWN = static_cast<int>(0xF0000257),
    };

    // Bytes of the RIFF WAVE header in front of the samples.
    static constexpr DWORD kRiffHeaderSize = 44;

    COWave();
    explicit COWave(const CString& path);
    COWave(const COWave& rhs) = default;
    COWave& operator=(const COWave& rhs) = default;
    ~COWave() override;

    int Load(const CString& path) override;
    int Load(CFile* file) override;
    int LoadContent(CFile* file);
    int Save(const CString& path) override;
    int Save(CFile* file) override;
    int Close() override;

    // The samples and format of `wave` (which may be this wave), as PCM.
    void SetWave(const CWave& wave);
    // Sample frames held; 0 while the format has no block align.
    DWORD GetNumOWVWaveSamples() const;

protected:
    // Whichever setter replaced the samples, the payload becomes their RIFF image.
    void OnBufferSet() override;
};
