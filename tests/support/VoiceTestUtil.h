// Helpers for the voice-file tests: temporary folders, byte files, tiny WAV
// and voice-file images built byte by byte, test tones, a log capture and a
// message-box counter.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/CString.h"
#include "platform/MessageBox.h"
#include "platform/Types.h"

class CMP3;

namespace voicetest {

using Bytes = std::vector<BYTE>;

// A private folder removed with its files when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    std::string Path(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

Bytes ReadFile(const std::string& path);
void WriteFile(const std::string& path, const Bytes& bytes);
bool FileExists(const std::string& path);

void PutLE16(Bytes& b, uint16_t v);
void PutLE32(Bytes& b, uint32_t v);
void Append(Bytes& b, const Bytes& more);
void Append(Bytes& b, const char* text);  // without its terminator

// A canonical 44-byte-header RIFF WAVE image of 16-bit PCM.
Bytes MakeRiff(uint16_t channels, uint32_t rate, const Bytes& samples);
// The 28-byte version 1.1 record followed by the sentence.
Bytes MakeHeader(const char* creator, uint8_t voiceType, const std::string& sentence, uint32_t date,
                 uint32_t payloadSize, uint16_t reserved = 0);
// The first (at most 4,096) bytes combined with the scrambling byte.
Bytes Scrambled(Bytes payload);

// The stream an MP3 object holds, as bytes.
Bytes Mp3Bytes(const CMP3& mp3);

// 16-bit little-endian samples of a sine (mono or with equal channels).
Bytes SineBytes(uint32_t rate, uint32_t frames, double frequency, double amplitude, int channels = 1);
std::vector<int16_t> Samples(const BYTE* bytes, size_t count);

// Opens the process log at level 5 in a private file and closes it on destruction.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    std::string Text() const;
    bool Contains(const std::string& text) const { return Text().find(text) != std::string::npos; }

private:
    std::string m_name;
};

// Counts the message boxes shown while it lives.
class BoxCounter {
public:
    BoxCounter();
    ~BoxCounter();
    int count() const { return m_count; }
    const CString& last() const { return m_last; }

private:
    int m_count = 0;
    CString m_last;
    platform::MessageBoxHandler m_previous;
};

}  // namespace voicetest
