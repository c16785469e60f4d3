/*
 * These tests put samples into wave objects and check the sizes, formats and files that result.
 * For the voice wave, setting samples also builds a RIFF image as payload; loading keeps just the
 * samples, and the next save builds the image again. Both the frame and the byte setter are called
 * through the base class to show that the unit doesn't depend on the object behind the reference.
 * Other tests cover refused options, payloads that aren't waves, closing, and taking over another
 * wave.
 */
#include <gtest/gtest.h>

#include <string>

#include "audio/VoiceWave.h"
#include "platform/File.h"
#include "tests/support/VoiceTestUtil.h"

using voicetest::Bytes;

namespace {

// Copies the raw sample bytes without any RIFF header, so they can be compared with what was set.
Bytes SamplesOf(const CWave& wave) {
    return Bytes(wave.GetBuffer(), wave.GetBuffer() + wave.GetBufferSize());
}

const Bytes kSine = voicetest::SineBytes(16000, 400, 300, 8000);

// A quarter second of 16-bit stereo at 22,050 Hz set through a CWave reference, in frames or in bytes.
void SetFrames(CWave& wave, BYTE* bytes) { wave.SetBufferFrames(bytes, 11025, true); }
// 44100 bytes equal the 11025 frames of the other setter: two channels of two bytes make a frame
// of 4.
void SetBytes(CWave& wave, BYTE* bytes) { wave.SetBufferBytes(bytes, 44100, true); }

}  // namespace

TEST(VoiceWave, BufferSettersNameTheirUnitAndSizeThePayload) {
    // Each setter means the same unit on any wave, whichever class the caller sees.
    struct Case {
        const char* what;
        void (*set)(CWave&, BYTE*);
    };
    for (Case c : {Case{"frames through CWave", SetFrames}, Case{"bytes through CWave", SetBytes}}) {
        COWave wave;
        EXPECT_EQ(wave.GetObjectType(), COAudio::OBJECT_WAVE);
        EXPECT_EQ(wave.GetVoiceFormat(), COAudio::AUDIO_WAVE);
        wave.BuildFormat(2, 22050, 16);
        Bytes samples(44100, 7);
        c.set(wave, samples.data());
        // GetNumSamples gives the buffer size in bytes, 11025 * 4 = 44100, while
        // GetNumOWVWaveSamples counts frames. The payload adds the 44-byte RIFF header.
        EXPECT_EQ(wave.GetNumSamples(), 44100u) << c.what;
        EXPECT_EQ(wave.GetNumOWVWaveSamples(), 11025u) << c.what;
        EXPECT_EQ(wave.GetFileSize(), 44144) << c.what << ": the payload is the RIFF image";
    }
    CWave plain;
    plain.BuildFormat(2, 22050, 16);
    Bytes samples(400, 1);
    // 100 frames of 4 bytes have to give the same 400 as the byte setter below.
    plain.SetBufferFrames(samples.data(), 100, true);
    EXPECT_EQ(plain.GetNumSamples(), 400u);
    plain.SetBufferBytes(samples.data(), 400, true);
    EXPECT_EQ(plain.GetNumSamples(), 400u);
}

TEST(VoiceWave, SaveAndLoadRoundTripWithAndWithoutHeader) {
    voicetest::TempDir dir;
    for (bool header : {true, false}) {
        COWave wave;
        wave.BuildFormat(2, 16000, 16);
        Bytes stereo = voicetest::SineBytes(16000, 200, 500, 3000, 2);
        wave.SetBufferFrames(stereo.data(), 200, true);
        wave.GetOWVHeader().SetSentence("Good morning");
        header ? wave.EnableHeader() : wave.DisableHeader();
        const std::string path = dir.Path(header ? "with.owv" : "bare.wav");
        ASSERT_EQ(wave.Save(CString(path.c_str())), 1);
        const Bytes file = voicetest::ReadFile(path);
        // 200 stereo frames are 800 bytes. The bare file is 844 bytes long, and the header adds 28
        // plus the 12 characters of the sentence, giving 884.
        EXPECT_EQ(file.size(), (header ? 28u + 12u : 0u) + 44u + stereo.size());

        COWave loaded;
        ASSERT_EQ(loaded.Load(CString(path.c_str())), 1);
        const WAVEFORMATEX a = wave.GetFormat(), b = loaded.GetFormat();
        EXPECT_EQ(b.nChannels, a.nChannels);
        EXPECT_EQ(b.nSamplesPerSec, a.nSamplesPerSec);
        EXPECT_EQ(b.nBlockAlign, a.nBlockAlign);
        EXPECT_EQ(b.cbSize, 0);
        EXPECT_EQ(SamplesOf(loaded), stereo);
        EXPECT_EQ(loaded.GetFileSize(), 0);  // the raw payload is gone; only the samples stay
        EXPECT_EQ(loaded.GetFileHeaderOption(), header ? 0x10 : 0x20);

        // Saving the loaded wave reproduces the file byte for byte.
        const std::string again = dir.Path("again");
        ASSERT_EQ(loaded.Save(CString(again.c_str())), 1);
        EXPECT_EQ(voicetest::ReadFile(again), file);
        // Save has rebuilt the RIFF image, so the payload size goes from 0 back to 844.
        EXPECT_EQ(loaded.GetFileSize(), static_cast<int>(stereo.size() + 44));
    }
}

TEST(VoiceWave, ScrambledOptionIsRefusedForWaves) {
    voicetest::TempDir dir;
    COWave wave;
    wave.BuildFormat(1, 16000, 16);
    Bytes samples = kSine;
    wave.SetBufferFrames(samples.data(), 400, true);
    wave.SetFileHeaderOption(COAudio::HEADER_SCRAMBLED);
    CMemFile out;
    // The option is refused before anything is written, and the samples stay usable for another
    // attempt.
    EXPECT_EQ(wave.Save(&out), COWave::ERR_SCRAMBLED_WAVE);
    EXPECT_EQ(out.GetLength(), 0u);
    EXPECT_EQ(SamplesOf(wave), kSine);
}

TEST(VoiceWave, NonWavePayloadFailsAndLeavesNoSamples) {
    voicetest::TempDir dir;
    voicetest::BoxCounter boxes;
    Bytes mp3(500, 0x33);
    mp3[0] = 0xFF;
    mp3[1] = 0xFB;
    // The image is a valid MP3 voice file, so the failure below comes from asking for a wave and
    // not from a damaged header.
    Bytes image = voicetest::MakeHeader("x", 2, "", 20020101, 500);
    voicetest::Append(image, voicetest::Scrambled(mp3));
    const std::string path = dir.Path("mp3.owv");
    voicetest::WriteFile(path, image);

    COWave wave;
    wave.BuildFormat(1, 8000, 16);
    Bytes samples(100, 1);
    // Samples are set first to show that a failed load also removes what the object held before.
    wave.SetBufferFrames(samples.data(), 50, true);
    EXPECT_EQ(wave.Load(CString(path.c_str())), COWave::ERR_FILE_EXCEPTION);
    EXPECT_EQ(boxes.count(), 1);
    EXPECT_EQ(wave.GetBufferSize(), 0u);
    // A missing file gives the same code as a payload of the wrong kind; the constructor throws an
    // int instead.
    EXPECT_EQ(wave.Load(CString(dir.Path("missing.owv").c_str())), COWave::ERR_FILE_EXCEPTION);
    EXPECT_THROW(COWave(CString(dir.Path("missing.owv").c_str())), int);
}

TEST(VoiceWave, CloseAndSetWave) {
    COWave wave;
    wave.BuildFormat(2, 44100, 16);
    Bytes samples(40, 9);
    wave.SetBufferFrames(samples.data(), 10, true);
    wave.SetFileHeaderOption(COAudio::HEADER_PLAIN);
    EXPECT_EQ(wave.Close(), 1);
    const WAVEFORMATEX f = wave.GetFormat();
    EXPECT_EQ(f.wFormatTag, 1);
    // The fields are unsigned, so one sum of 0 stands for five cleared fields. The format tag
    // stays 1.
    EXPECT_EQ(f.nChannels + f.nSamplesPerSec + f.nAvgBytesPerSec + f.nBlockAlign + f.wBitsPerSample, 0u);
    EXPECT_EQ(wave.GetBufferSize(), 0u);
    EXPECT_EQ(wave.GetObjectType(), COAudio::OBJECT_WAVE);
    EXPECT_EQ(wave.GetNumOWVWaveSamples(), 0u);

    CWave floatWave;
    floatWave.BuildFormat(1, 8000, 16);
    floatWave.SetBufferBytes(samples.data(), 40, true);
    CMemFile image;
    floatWave.Save(&image);
    image.SeekToBegin();
    Bytes raw(image.GetData(), image.GetData() + image.GetLength());
    // Byte 20 of the RIFF image is the low byte of the format tag. Changing it gives a source
    // whose tag isn't PCM while its samples stay the same.
    raw[20] = 3;  // format tag 3
    CMemFile tagged(raw.data(), static_cast<UINT>(raw.size()));
    CWave source;
    source.Load(&tagged);
    ASSERT_EQ(source.GetFormat().wFormatTag, 3);
    wave.SetWave(source);
    // SetWave puts the tag back to 1 and takes the bytes over unconverted: 40 sample bytes plus 44
    // make a payload of 84.
    EXPECT_EQ(wave.GetFormat().wFormatTag, 1);
    EXPECT_EQ(SamplesOf(wave), samples);
    EXPECT_EQ(wave.GetFileSize(), 84);
}

TEST(VoiceWave, SetWaveFromItselfKeepsTheSamples) {
    COWave wave;
    wave.BuildFormat(2, 16000, 16);
    Bytes stereo = voicetest::SineBytes(16000, 200, 500, 3000, 2);
    wave.SetBufferFrames(stereo.data(), 200, true);
    // Source and target are the same object, so clearing the target before reading the source
    // would lose the samples.
    wave.SetWave(wave);
    EXPECT_EQ(SamplesOf(wave), stereo);
    EXPECT_EQ(wave.GetFormat().nChannels, 2);
    EXPECT_EQ(wave.GetFormat().nSamplesPerSec, 16000u);
    EXPECT_EQ(wave.GetFileSize(), int(stereo.size() + 44));
}
