/*
 * These tests hand MP3 and Ogg streams to the holder classes and compare what is held, saved and
 * loaded again with expected bytes. Files are built in memory as a bare stream or as a header
 * followed by a scrambled stream, and a save has to reproduce the loaded image. The setter tests
 * fix which pointer and size pairs are accepted and what stays held after a refusal. The last test
 * starts from wave samples, converts them to MP3 and follows the result through both kinds of
 * file.
 */
#include <gtest/gtest.h>

#include <string>

#include "audio/VoiceMP3.h"
#include "audio/VoiceOgg.h"
#include "audio/VoiceWave.h"
#include "platform/File.h"
#include "tests/support/VoiceTestUtil.h"

using voicetest::Bytes;
using voicetest::Mp3Bytes;

namespace {

// Byte i is i * 13 + 1 cut to eight bits, so a shifted or shortened copy shows up in a comparison.
// The magic is laid over the start and ends at its first zero byte; it must not be longer than n,
// since the second loop doesn't check.
Bytes Stream(size_t n, const char* magic) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<BYTE>(i * 13 + 1);
    for (size_t i = 0; magic[i]; ++i) b[i] = static_cast<BYTE>(magic[i]);
    return b;
}

// The size field is taken from the stored bytes, so a caller that wants a scrambled payload has to
// scramble it before the call.
Bytes StoredVoiceFile(uint8_t type, const Bytes& stored) {
    Bytes image =
        voicetest::MakeHeader("Maker", type, "A sentence.", 20230405, static_cast<uint32_t>(stored.size()));
    voicetest::Append(image, stored);
    return image;
}

// An empty holder gives an empty vector, because a null pointer plus a size of 0 is a valid empty
// range.
Bytes OggBytes(const COgg& ogg) {
    const BYTE* p = reinterpret_cast<const BYTE*>(ogg.GetOggDataBuffer());
    return Bytes(p, p + ogg.GetOggDataBufferSize());
}

const Bytes kMp3 = Stream(10000, "\xFF\xFB");
const Bytes kOgg = Stream(5000, "OggS");

}  // namespace

TEST(VoiceMP3, LoadUnscramblesAndSaveWritesTheSameFile) {
    voicetest::TempDir dir;
    const std::pair<const char*, Bytes> files[] = {
        {"scrambled.owv", StoredVoiceFile(2, voicetest::Scrambled(kMp3))},
        {"bare.mp3", kMp3},
    };
    for (const auto& [name, image] : files) {
        const std::string in = dir.Path(name), out = dir.Path(std::string("copy-") + name);
        voicetest::WriteFile(in, image);
        COMP3 mp3;
        ASSERT_EQ(mp3.Load(CString(in.c_str())), 1) << name;
        EXPECT_EQ(Mp3Bytes(mp3), kMp3) << name;
        // The stream now lives in the MP3 holder, and the payload size of the audio base is back
        // to 0.
        EXPECT_EQ(mp3.GetFileSize(), 0) << name;
        // Saving twice shows that Save leaves the held stream plain. If it scrambled the stream in
        // place and left it so, the second round would write different bytes.
        for (int round = 0; round < 2; ++round) {
            ASSERT_EQ(mp3.Save(CString(out.c_str())), 1) << name;
            EXPECT_EQ(voicetest::ReadFile(out), image) << name << " round " << round;
        }
        EXPECT_EQ(Mp3Bytes(mp3), kMp3) << name;
    }
}

TEST(VoiceMP3, PlainHeaderOptionWritesHeaderAndStream) {
    COMP3 mp3;
    ASSERT_EQ(mp3.SetMP3DataBuffer(kMp3.data(), 300), 300);
    mp3.SetFileHeaderOption(COAudio::HEADER_PLAIN);
    CMemFile out;
    ASSERT_EQ(mp3.Save(&out), 1);
    // Nothing was loaded, so the header carries defaults: no maker, no sentence and the date
    // 20020101. Type 2 and size 300 come from the stream.
    Bytes expected = voicetest::MakeHeader("", 2, "", 20020101, 300);
    voicetest::Append(expected, Bytes(kMp3.begin(), kMp3.begin() + 300));
    EXPECT_EQ(Bytes(out.GetData(), out.GetData() + out.GetLength()), expected);
}

TEST(VoiceMP3, FailedStreamWriteGivesTheStreamHoldersCode) {
    voicetest::LogCapture log;
    voicetest::BoxCounter boxes;
    COMP3 mp3;
    ASSERT_EQ(mp3.SetMP3DataBuffer(kMp3.data(), 300), 300);
    mp3.DisableHeader();
    CFile notOpen;  // every write fails with a file exception
    // The code comes from the inner CMP3::Save. Both classes add a log line, but the user sees a
    // single message box.
    EXPECT_EQ(mp3.Save(&notOpen), CMP3::ERR_FILE_EXCEPTION);
    EXPECT_EQ(boxes.count(), 1);
    EXPECT_TRUE(log.Contains("<CMP3::Save(CFile*)> <!> MFC File Error-->"));
    EXPECT_TRUE(log.Contains("<COMP3::Save(CFile *)> Error raised in CMP3::Save()."));
    // A failed save must leave the stream as it was, so the caller can try another file.
    EXPECT_EQ(Mp3Bytes(mp3), Bytes(kMp3.begin(), kMp3.begin() + 300));
}

TEST(VoiceMP3, DataBufferRulesAndEmptyLoads) {
    CMP3 mp3;
    // A null pointer is accepted only with size 0, which clears the buffer as shown further down.
    EXPECT_EQ(mp3.SetMP3DataBuffer(nullptr, 5), CMP3::ERR_BUFFER);
    EXPECT_EQ(mp3.SetMP3DataBuffer(kMp3.data(), 100), 100);
    unsigned char* held = mp3.GetMP3DataBuffer();
    // Passing the held pointer with a smaller size shortens the stream in place, so the address
    // stays the same.
    EXPECT_EQ(mp3.SetMP3DataBuffer(held, 40), 40);
    EXPECT_EQ(mp3.GetMP3DataBuffer(), held);
    // Growing through the held pointer would read past the block: 101 is more than the 100 bytes
    // first stored. The refusal keeps the current size of 40.
    EXPECT_EQ(mp3.SetMP3DataBuffer(held, 101), CMP3::ERR_BUFFER);
    EXPECT_EQ(mp3.GetMP3DataBufferSize(), 40);
    CMP3 copy(mp3);
    EXPECT_EQ(Mp3Bytes(copy), Bytes(kMp3.begin(), kMp3.begin() + 40));
    EXPECT_EQ(mp3.SetMP3DataBuffer(nullptr, 0), 0);
    EXPECT_EQ(mp3.GetMP3DataBuffer(), nullptr);

    Bytes bytes = kMp3;
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    // Load reads from the current position, so a file standing at its end counts as empty even
    // though it has 10000 bytes. The 10 bytes held before are dropped.
    file.SeekToEnd();
    mp3.SetMP3DataBuffer(kMp3.data(), 10);
    EXPECT_EQ(mp3.Load(&file), CMP3::ERR_EMPTY_FILE);
    EXPECT_EQ(mp3.GetMP3DataBufferSize(), 0);
    EXPECT_EQ(mp3.GetMP3DataBuffer(), nullptr);

    COMP3 closed;
    closed.SetMP3DataBuffer(kMp3.data(), 10);
    // Close drops the stream but keeps the object an MP3 object, so it can be used again.
    EXPECT_EQ(closed.Close(), 1);
    EXPECT_EQ(closed.GetObjectType(), COAudio::OBJECT_MP3);
    EXPECT_EQ(closed.GetVoiceFormat(), COAudio::AUDIO_MP3);
    COMP3 copyOfClosed(closed);
    EXPECT_EQ(copyOfClosed.GetMP3DataBuffer(), nullptr);
    EXPECT_EQ(copyOfClosed.GetMP3DataStruct().samplerate, 0);
}

TEST(VoiceMP3, DataBufferFromInsideTheHeldBlockIsCopiedBeforeTheBlockGoes) {
    CMP3 mp3;
    ASSERT_EQ(mp3.SetMP3DataBuffer(kMp3.data(), 100), 100);
    // The source lies inside the block being replaced. Bytes 30 to 79 must be copied out before
    // that block is freed, or the copy would read released memory.
    EXPECT_EQ(mp3.SetMP3DataBuffer(mp3.GetMP3DataBuffer() + 30, 50), 50);
    EXPECT_EQ(Mp3Bytes(mp3), Bytes(kMp3.begin() + 30, kMp3.begin() + 80));
}

TEST(VoiceOgg, DataBufferFromInsideTheHeldBlockIsCopiedBeforeTheBlockGoes) {
    COgg ogg;
    ASSERT_EQ(ogg.SetOggDataBuffer(reinterpret_cast<const char*>(kOgg.data()), 40), 40);
    // Same rule as for MP3: offset 10 and size 20 have to give original bytes 10 to 29.
    EXPECT_EQ(ogg.SetOggDataBuffer(ogg.GetOggDataBuffer() + 10, 20), 20);
    EXPECT_EQ(OggBytes(ogg), Bytes(kOgg.begin() + 10, kOgg.begin() + 30));
}

TEST(VoiceOgg, LoadUnscramblesAndSaveWritesTheSameFile) {
    voicetest::TempDir dir;
    const std::pair<const char*, Bytes> files[] = {
        {"scrambled.owv", StoredVoiceFile(3, voicetest::Scrambled(kOgg))},
        {"bare.ogg", kOgg},
    };
    for (const auto& [name, image] : files) {
        // CMemFile needs writable memory and works on this copy, which therefore has to outlive
        // it.
        Bytes bytes = image;
        CMemFile in(bytes.data(), static_cast<UINT>(bytes.size()));
        COOgg ogg;
        ASSERT_EQ(ogg.Load(&in), 1) << name;
        EXPECT_EQ(OggBytes(ogg), kOgg) << name;
        const std::string out = dir.Path(name);
        for (int round = 0; round < 2; ++round) {
            ASSERT_EQ(ogg.Save(CString(out.c_str())), 1) << name;
            EXPECT_EQ(voicetest::ReadFile(out), image) << name << " round " << round;
        }
    }
}

TEST(VoiceOgg, PathLoadTakesTheWholeFile) {
    voicetest::TempDir dir;
    const Bytes image = StoredVoiceFile(3, voicetest::Scrambled(kOgg));
    voicetest::WriteFile(dir.Path("v.owv"), image);
    COOgg ogg;
    ASSERT_EQ(ogg.Load(CString(dir.Path("v.owv").c_str())), 1);
    // Loading by path neither strips the header nor unscrambles, unlike loading through a CFile
    // pointer. The held bytes are the complete image.
    EXPECT_EQ(OggBytes(ogg), image);
    // A path that can't be opened ends in an exception here, not in a return code.
    EXPECT_THROW(ogg.Load(CString(dir.Path("missing.ogg").c_str())), CFileException);
}

TEST(VoiceOgg, PlainHeaderOptionWritesHeaderAndStream) {
    COOgg ogg;
    ogg.SetOggDataBuffer(reinterpret_cast<const char*>(kOgg.data()), 64);
    ogg.SetFileHeaderOption(COAudio::HEADER_PLAIN);
    CMemFile out;
    ASSERT_EQ(ogg.Save(&out), 1);
    Bytes expected = voicetest::MakeHeader("", 3, "", 20020101, 64);
    voicetest::Append(expected, Bytes(kOgg.begin(), kOgg.begin() + 64));
    EXPECT_EQ(Bytes(out.GetData(), out.GetData() + out.GetLength()), expected);
}

TEST(VoiceOgg, DataBufferRules) {
    COgg ogg;
    const char* bytes = reinterpret_cast<const char*>(kOgg.data());
    EXPECT_EQ(ogg.SetOggDataBuffer(nullptr, 7), COgg::ERR_BUFFER);
    // Size 0 is refused with a real pointer; only null with 0 clears the buffer.
    EXPECT_EQ(ogg.SetOggDataBuffer(bytes, 0), COgg::ERR_BUFFER);
    EXPECT_EQ(ogg.SetOggDataBuffer(nullptr, 0), 0);
    EXPECT_EQ(ogg.SetOggDataBuffer(bytes, 20), 20);
    // The buffer holds 20 bytes, so 21 from its own pointer is refused, while 8 shortens it.
    EXPECT_EQ(ogg.SetOggDataBuffer(ogg.GetOggDataBuffer(), 21), COgg::ERR_BUFFER);
    EXPECT_EQ(ogg.SetOggDataBuffer(ogg.GetOggDataBuffer(), 8), 8);
    COgg copy;
    copy = ogg;
    EXPECT_EQ(OggBytes(copy), Bytes(kOgg.begin(), kOgg.begin() + 8));

    Bytes file = kOgg;
    CMemFile at(file.data(), static_cast<UINT>(file.size()));
    at.SeekToEnd();
    // Here an empty rest of the file is a success that clears the buffer, whereas CMP3 reports
    // ERR_EMPTY_FILE.
    EXPECT_EQ(copy.Load(&at), 1);
    EXPECT_EQ(copy.GetOggDataBuffer(), nullptr);
    EXPECT_EQ(copy.GetOggDataBufferSize(), 0);
}

TEST(VoiceMP3, EncodedStreamCarriesItsTagAndRoundTrips) {
    voicetest::TempDir dir;
    COWave wave;
    Bytes samples = voicetest::SineBytes(22050, 11025, 523, 10000);
    wave.BuildFormat(1, 22050, 16);
    wave.SetBufferFrames(samples.data(), 11025, true);
    wave.SetFileHeaderOption(COAudio::HEADER_PLAIN);
    wave.GetOWVHeader().SetSentence("Encoded by the converter");
    COMP3 encoded;
    ASSERT_EQ(wave.ConvertFormat(&encoded), 1);
    const Bytes stream = Mp3Bytes(encoded);
    // The encoder's information tag sits in the first frame.
    const std::string head(stream.begin(), stream.begin() + std::min<size_t>(stream.size(), 200));
    EXPECT_NE(head.find("Info"), std::string::npos);

    for (bool header : {true, false}) {
        header ? encoded.EnableHeader() : encoded.DisableHeader();
        const std::string path = dir.Path(header ? "enc.owv" : "enc.mp3");
        ASSERT_EQ(encoded.Save(CString(path.c_str())), 1);
        const Bytes file = voicetest::ReadFile(path);
        // The header is 28 fixed bytes plus the 24 characters of the sentence, which shows that
        // the conversion carried the sentence over from the wave.
        EXPECT_EQ(file.size(), stream.size() + (header ? 28u + 24u : 0u));

        COMP3 mp3;
        ASSERT_EQ(mp3.Load(CString(path.c_str())), 1);
        // 0x32 combines a scrambled header (0x30) with MP3 (0x02); 0x22 is the same format with no
        // header (0x20).
        EXPECT_EQ(mp3.GetFileHeaderOption() | mp3.GetVoiceFormat(), header ? 0x32 : 0x22);
        EXPECT_EQ(Mp3Bytes(mp3), stream);
        ASSERT_EQ(mp3.Save(CString(dir.Path("copy").c_str())), 1);
        EXPECT_EQ(voicetest::ReadFile(dir.Path("copy")), file);

        // The general audio class has to copy the same file without the MP3 holder.
        COAudio plain;
        ASSERT_EQ(plain.Load(CString(path.c_str())), 1);
        ASSERT_EQ(plain.Save(CString(dir.Path("plain-copy").c_str())), 1);
        EXPECT_EQ(voicetest::ReadFile(dir.Path("plain-copy")), file);
    }
}
