/*
 * Makes input bytes for voice-file tests and observes what the tested code logs or shows. The Put
 * and Append helpers grow a Bytes buffer, integers low byte first, and MakeRiff and MakeHeader are
 * built from them. TempDir, LogCapture and BoxCounter set something up in the constructor and undo
 * it in the destructor, so their scope decides how long it lasts.
 */
#include "tests/support/VoiceTestUtil.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <stdexcept>

#include "audio/ErrorReport.h"
#include "audio/VoiceMP3.h"
#include "audio/VoiceObject.h"
#include "platform/Paths.h"

namespace voicetest {

TempDir::TempDir() {
    // mkdtemp replaces the six X in place, so pattern has to be writable and holds the real folder
    // name afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "kelo-voice-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir() {
    // With an error_code a failed removal is ignored; an exception leaving the destructor would
    // end the program.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

// A file that cannot be opened gives an empty result, the same as an empty file.
Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

void PutLE16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<BYTE>(v));
    b.push_back(static_cast<BYTE>(v >> 8));
}

void PutLE32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<BYTE>(v >> (8 * i)));
}

void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

void Append(Bytes& b, const char* text) {
    while (*text) b.push_back(static_cast<BYTE>(*text++));
}

Bytes MakeRiff(uint16_t channels, uint32_t rate, const Bytes& samples) {
    Bytes b;
    Append(b, "RIFF");
    // The RIFF size leaves out its own 8 bytes: 44 header bytes less 8 is 36, so 100 sample bytes
    // give 136.
    PutLE32(b, static_cast<uint32_t>(samples.size()) + 36);
    Append(b, "WAVEfmt ");
    PutLE32(b, 16);
    PutLE16(b, 1);
    PutLE16(b, channels);
    PutLE32(b, rate);
    PutLE32(b, rate * channels * 2);
    PutLE16(b, static_cast<uint16_t>(channels * 2));
    PutLE16(b, 16);
    Append(b, "data");
    PutLE32(b, static_cast<uint32_t>(samples.size()));
    Append(b, samples);
    return b;
}

Bytes MakeHeader(const char* creator, uint8_t voiceType, const std::string& sentence, uint32_t date,
                 uint32_t payloadSize, uint16_t reserved) {
    // The creator field is 10 bytes, filled with zeros when the name is shorter and cut without a
    // terminator when longer. payloadSize is just recorded; the payload itself is for the caller
    // to append.
    Bytes b(10, 0);
    for (int i = 0; i < 10 && creator[i]; ++i) b[i] = static_cast<BYTE>(creator[i]);
    Append(b, "QVM");
    b.push_back(voiceType);
    PutLE16(b, reserved);
    PutLE16(b, static_cast<uint16_t>(sentence.size()));
    PutLE16(b, 0);
    PutLE32(b, date);
    PutLE32(b, payloadSize);
    b.insert(b.end(), sentence.begin(), sentence.end());
    return b;
}

Bytes Scrambled(Bytes payload) {
    // XOR is its own inverse, so a second call restores the payload; bytes past the limit stay as
    // they are.
    for (size_t i = 0; i < payload.size() && i < static_cast<size_t>(COAudio::kScrambledBytes); ++i)
        payload[i] ^= COAudio::kScramblingByte;
    return payload;
}

Bytes Mp3Bytes(const CMP3& mp3) {
    return Bytes(mp3.GetMP3DataBuffer(), mp3.GetMP3DataBuffer() + mp3.GetMP3DataBufferSize());
}

Bytes SineBytes(uint32_t rate, uint32_t frames, double frequency, double amplitude, int channels) {
    Bytes b;
    b.reserve(static_cast<size_t>(frames) * 2 * channels);
    for (uint32_t i = 0; i < frames; ++i) {
        // The amplitude is in sample units and must stay within 32767 for the rounded value to fit
        // 16 bits.
        const double v = amplitude * std::sin(2 * std::numbers::pi * frequency * i / rate);
        const auto s = static_cast<int16_t>(std::lround(v));
        for (int c = 0; c < channels; ++c) PutLE16(b, static_cast<uint16_t>(s));
    }
    return b;
}

std::vector<int16_t> Samples(const BYTE* bytes, size_t count) {
    // An odd last byte is dropped. The low byte comes first: 0x34, 0x12 gives 0x1234.
    std::vector<int16_t> s(count / 2);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<int16_t>(static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8));
    return s;
}

// The process id keeps test programs running at once apart, but two captures in one process would
// share the same file.
LogCapture::LogCapture() : m_name("voice-test-" + std::to_string(getpid()) + ".log") {
    CErrorReport::LogStart(CString(m_name.c_str()), 5);
}

LogCapture::~LogCapture() {
    // The log is stopped before its file is removed, so that it is no longer in use.
    CErrorReport::LogStop();
    std::error_code ec;
    std::filesystem::remove(std::string(platform::ProgramFolder().GetString()) + m_name, ec);
}

std::string LogCapture::Text() const {
    const Bytes b = ReadFile(std::string(platform::ProgramFolder().GetString()) + m_name);
    return std::string(b.begin(), b.end());
}

BoxCounter::BoxCounter() {
    // The handler holds this object's address, so the object must stay in place while installed.
    // Nested counters have to go in reverse order, as each restores the handler it found.
    m_previous = platform::SetMessageBoxHandler([this](const CString& text, const CString&, UINT) {
        ++m_count;
        m_last = text;
        return IDOK;
    });
}

BoxCounter::~BoxCounter() { platform::SetMessageBoxHandler(m_previous); }

}  // namespace voicetest
