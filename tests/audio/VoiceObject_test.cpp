/*
 * These tests load small voice file images into the general audio object and check how it detects
 * the kind of payload, unscrambles it and writes it back. Detection looks at the first bytes, the
 * header's voice type and its size field, and the result is read back as a header option combined
 * with a format. Loading leaves a plain payload in the object, and saving scrambles it again where
 * the header option asks for it. Further tests cover refusals with their log lines and message
 * boxes, the buffer and flag setters, and ownership of copies.
 */
#include <gtest/gtest.h>

#include <string>

#include "audio/VoiceObject.h"
#include "platform/File.h"
#include "tests/support/VoiceTestUtil.h"

using voicetest::Bytes;

namespace {

// Exposes the scrambling steps.
class TestAudio : public COAudio {
public:
    using COAudio::Decode;
    using COAudio::Encode;
};

// The image is passed by value because CMemFile wants writable memory. File and bytes are gone on
// return, so the object has to keep its own copy of what it needs.
int LoadImage(COAudio& audio, Bytes image) {
    CMemFile file(image.data(), static_cast<UINT>(image.size()));
    return audio.Load(&file);
}

// Puts both settings in one number. The high hex digit is the header option (1 plain, 2 none, 3
// scrambled) and the low digit the format (1 wave, 2 MP3, 3 Ogg), so 0x33 is a scrambled Ogg voice
// file.
int Flags(const COAudio& audio) { return audio.GetFileHeaderOption() | audio.GetVoiceFormat(); }

Bytes Payload(const COAudio& audio) {
    return Bytes(audio.GetDataBuffer(), audio.GetDataBuffer() + audio.GetDataBufferSize());
}

// Values step by 7 and wrap at 256. Different seeds keep the payloads of the different kinds
// apart.
Bytes Pattern(size_t n, BYTE seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<BYTE>(seed + i * 7);
    return b;
}

// The payload goes in as given, and its length fills the size field. Scrambling is left to the
// caller, which lets a test store a plain payload where a scrambled one is expected.
Bytes VoiceFile(uint8_t type, const Bytes& storedPayload, const std::string& sentence = "Hi there") {
    Bytes image = voicetest::MakeHeader("Tester", type, sentence, 20240612,
                                        static_cast<uint32_t>(storedPayload.size()));
    voicetest::Append(image, storedPayload);
    return image;
}

const Bytes kRiff = voicetest::MakeRiff(1, 8000, Bytes{1, 2, 3, 4, 5, 6});

}  // namespace

TEST(VoiceObject, DetectionGivesTheFlagsOfEachKind) {
    Bytes ogg = Pattern(300, 1);
    std::copy_n("OggS", 4, ogg.begin());
    Bytes id3 = Pattern(50, 2);
    std::copy_n("ID3", 3, id3.begin());
    Bytes sync = Pattern(50, 3);
    sync[0] = 0xFF;
    sync[1] = 0xFB;
    // A block of 276 zero bytes in front of a wave has to be accepted as a header too and reported
    // like a plain one.
    Bytes legacy(276, 0);
    voicetest::Append(legacy, kRiff);

    struct Case {
        const char* name;
        Bytes image;
        int flags;
        int voiceType;
        Bytes payload;
    };
    const Case cases[] = {
        {"bare wave", kRiff, 0x21, 1, kRiff},
        {"bare ogg", ogg, 0x23, 3, ogg},
        {"bare mp3 id3", id3, 0x22, 2, id3},
        {"bare mp3 sync", sync, 0x22, 2, sync},
        {"voice file wave", VoiceFile(1, kRiff), 0x11, 1, kRiff},
        {"voice file ogg", VoiceFile(3, voicetest::Scrambled(ogg)), 0x33, 3, ogg},
        {"voice file mp3", VoiceFile(2, voicetest::Scrambled(sync)), 0x32, 2, sync},
        {"voice type 0 takes the payload's", VoiceFile(0, voicetest::Scrambled(ogg)), 0x33, 3, ogg},
        {"legacy header", legacy, 0x11, 1, kRiff},
    };
    for (const Case& c : cases) {
        COAudio audio;
        ASSERT_EQ(LoadImage(audio, c.image), 1) << c.name;
        EXPECT_EQ(Flags(audio), c.flags) << c.name;
        EXPECT_EQ(audio.GetObjectType(), COAudio::OBJECT_AUDIO) << c.name;
        EXPECT_EQ(audio.GetOWVHeader().GetVoiceType(), c.voiceType) << c.name;
        EXPECT_EQ(Payload(audio), c.payload) << c.name;
        // The file size counts the payload alone: the legacy case gives the size of the wave
        // without the 276 bytes before it.
        EXPECT_EQ(audio.GetFileSize(), static_cast<int>(c.payload.size())) << c.name;
    }
}

TEST(VoiceObject, DetectionRefusals) {
    voicetest::LogCapture log;
    voicetest::BoxCounter boxes;
    Bytes plainOgg = Pattern(40, 9);
    std::copy_n("OggS", 4, plainOgg.begin());
    Bytes unknown = Pattern(50, 3);
    unknown[0] = 0xFF;
    // The sync case above has 0xFF 0xFB and is taken for MP3; with 0xE3 as the second byte the
    // file is unknown.
    unknown[1] = 0xE3;

    struct Case {
        const char* name;
        Bytes image;
        int code;
        const char* line;
    };
    const Case cases[] = {
        {"two bytes", Bytes{'R', 'I'}, COAudio::ERR_FILE_EXCEPTION, "Read creator information error"},
        {"unknown sync", unknown, COAudio::ERR_UNKNOWN_FILE, "Load OWV header fail"},
        {"wave under mp3 type", VoiceFile(2, kRiff), COAudio::ERR_VOICE_TYPE, "Check wave voice type error"},
        {"plain ogg under ogg type", VoiceFile(3, plainOgg), COAudio::ERR_VOICE_TYPE,
         "Check MP3 voice type error"},
        {"header without payload", voicetest::MakeHeader("x", 2, "", 20020101, 0),
         COAudio::ERR_FILE_EXCEPTION, "Load first 4 bytes after OWV header fails."},
    };
    // One log collects the lines of all cases, so each case needs a line of its own, or an earlier
    // case could satisfy a later check.
    for (const Case& c : cases) {
        COAudio audio;
        EXPECT_EQ(LoadImage(audio, c.image), c.code) << c.name;
        EXPECT_TRUE(log.Contains(c.line)) << c.name;
    }
    EXPECT_EQ(boxes.count(), 2);  // the two end-of-file exceptions were shown

    // A plain Ogg payload under voice type 0 is taken for MP3.
    COAudio audio;
    ASSERT_EQ(LoadImage(audio, VoiceFile(0, plainOgg)), 1);
    EXPECT_EQ(Flags(audio), 0x32);
}

TEST(VoiceObject, PayloadSizeFieldMustMatchTheFile) {
    Bytes image = VoiceFile(1, kRiff);
    // Bytes 24 to 27 hold the payload size. Zero is accepted, and the size is then taken from the
    // file itself.
    image[24] = image[25] = image[26] = image[27] = 0;
    COAudio audio;
    ASSERT_EQ(LoadImage(audio, image), 1);
    EXPECT_EQ(audio.GetFileSize(), static_cast<int>(kRiff.size()));

    // Any other value must match exactly: one byte too many, one too few and the largest 32-bit
    // number are all refused.
    for (uint32_t wrong :
         {static_cast<uint32_t>(kRiff.size() + 1), static_cast<uint32_t>(kRiff.size() - 1), 0xFFFFFFFFu}) {
        Bytes bad = image;
        // The field is stored low byte first; 300, for example, becomes 2C 01 00 00.
        for (int i = 0; i < 4; ++i) bad[24 + i] = static_cast<BYTE>(wrong >> (8 * i));
        COAudio other;
        EXPECT_EQ(LoadImage(other, bad), COAudio::ERR_FILE_LENGTH) << wrong;
    }
}

TEST(VoiceObject, LoadThenSaveReproducesEveryKindByteForByte) {
    voicetest::TempDir dir;
    Bytes ogg = Pattern(6000, 11);
    std::copy_n("OggS", 4, ogg.begin());
    Bytes mp3 = Pattern(10000, 5);
    mp3[0] = 0xFF;
    mp3[1] = 0xFB;
    // With an empty sentence the payload follows the fixed part of the header directly.
    Bytes legacyFree = VoiceFile(1, kRiff, "");
    const std::pair<const char*, Bytes> files[] = {
        {"bare.wav", kRiff},
        {"wave.owv", VoiceFile(1, kRiff)},
        {"wave-no-sentence.owv", legacyFree},
        {"mp3.owv", VoiceFile(2, voicetest::Scrambled(mp3))},
        {"bare.mp3", mp3},
        {"ogg.owv", VoiceFile(3, voicetest::Scrambled(ogg))},
        {"bare.ogg", ogg},
    };
    for (const auto& [name, image] : files) {
        const std::string in = dir.Path(name), out = dir.Path(std::string("copy-") + name);
        voicetest::WriteFile(in, image);
        COAudio audio;
        ASSERT_EQ(audio.Load(CString(in.c_str())), 1) << name;
        ASSERT_EQ(audio.Save(CString(out.c_str())), 1) << name;
        EXPECT_EQ(voicetest::ReadFile(out), image) << name;
        // The object keeps its plain payload: a second save writes the same file.
        ASSERT_EQ(audio.Save(CString(out.c_str())), 1) << name;
        EXPECT_EQ(voicetest::ReadFile(out), image) << name;
    }
}

TEST(VoiceObject, ScramblingTouchesAtMostTheLeadingBytes) {
    TestAudio audio;
    // The option has to be set first, because Encode changes nothing under a plain header, as the
    // end of this test shows.
    audio.SetFileHeaderOption(COAudio::HEADER_SCRAMBLED);
    const Bytes small = Pattern(100, 1);
    ASSERT_EQ(audio.SetDataBuffer(small.data(), 100), 100);
    // Encode works in place and returns the number of bytes it treated. Decode must be given the
    // same size to undo it.
    EXPECT_EQ(audio.Encode(audio.GetDataBuffer(), 100), 100);
    EXPECT_EQ(Payload(audio), voicetest::Scrambled(small));
    EXPECT_EQ(audio.Decode(audio.GetDataBuffer(), 100), 100);
    EXPECT_EQ(Payload(audio), small);

    const Bytes large = Pattern(10000, 2);
    audio.SetDataBuffer(large.data(), 10000);
    // Only the first 4096 of the 10000 bytes are scrambled; the remaining 5904 stay as they are.
    EXPECT_EQ(audio.Encode(audio.GetDataBuffer(), 10000), 4096);
    EXPECT_EQ(Payload(audio), voicetest::Scrambled(large));
    EXPECT_EQ(Bytes(audio.GetDataBuffer() + 4096, audio.GetDataBuffer() + 10000),
              Bytes(large.begin() + 4096, large.end()));
    audio.Decode(audio.GetDataBuffer(), 10000);
    EXPECT_EQ(Payload(audio), large);

    // One byte more than the buffer holds is an error and must leave the payload alone. A null
    // pointer just gives 0.
    EXPECT_EQ(audio.Encode(audio.GetDataBuffer(), 10001), COAudio::ERR_BUFFER);
    EXPECT_EQ(Payload(audio), large);
    EXPECT_EQ(audio.Encode(nullptr, 5), 0);
    audio.SetFileHeaderOption(COAudio::HEADER_PLAIN);
    EXPECT_EQ(audio.Encode(audio.GetDataBuffer(), 10000), 0);
    EXPECT_EQ(Payload(audio), large);
}

TEST(VoiceObject, DataBufferAndFlagSetters) {
    COAudio audio;
    EXPECT_EQ(audio.SetDataBuffer(nullptr, 5), COAudio::ERR_BUFFER);
    const Bytes bytes = Pattern(10, 0);
    EXPECT_EQ(audio.SetDataBuffer(bytes.data(), 10), 10);
    EXPECT_EQ(audio.GetFileSize(), 10);
    // The object's own pointer with a smaller size shortens the payload. Asking for 11 bytes is
    // refused, as only 10 were ever stored.
    EXPECT_EQ(audio.SetDataBuffer(audio.GetDataBuffer(), 4), 4);
    EXPECT_EQ(audio.SetDataBuffer(audio.GetDataBuffer(), 11), COAudio::ERR_BUFFER);
    EXPECT_EQ(audio.SetDataBuffer(nullptr, 0), 0);
    EXPECT_EQ(audio.GetDataBuffer(), nullptr);
    EXPECT_EQ(audio.GetFileSize(), 0);

    EXPECT_EQ(audio.SetVoiceFormat(COAudio::AUDIO_MP3), 0x102);
    // EnableHeader picks the option from the current format: scrambled for MP3, plain for a wave.
    // Set the format before calling it.
    audio.EnableHeader();
    EXPECT_EQ(audio.GetFileHeaderOption(), 0x30);
    audio.SetVoiceFormat(COAudio::AUDIO_WAVE);
    audio.EnableHeader();
    EXPECT_EQ(audio.GetFileHeaderOption(), 0x10);
    audio.DisableHeader();
    EXPECT_EQ(audio.GetFileHeaderOption(), 0x20);
    EXPECT_EQ(audio.Close(), 1);
    // Closing the general object clears its type as well, while the MP3 and wave classes keep
    // theirs.
    EXPECT_EQ(audio.GetObjectType(), 0);
}

TEST(VoiceObject, CopiesOwnTheirPayload) {
    COAudio a;
    ASSERT_EQ(LoadImage(a, VoiceFile(1, kRiff)), 1);
    COAudio b(a);
    COAudio c;
    c = a;
    // The source is closed before the copies are read, so a copy that shared its buffer would be
    // caught here.
    a.Close();
    for (const COAudio* copy : {&b, &c}) {
        EXPECT_EQ(Payload(*copy), kRiff);
        EXPECT_EQ(Flags(*copy), 0x11);
        EXPECT_EQ(copy->GetOWVHeader().GetDate(), 20240612u);
    }
}

TEST(VoiceObject, WavePayloadIsNeverSavedScrambled) {
    COAudio audio;
    ASSERT_EQ(LoadImage(audio, VoiceFile(1, kRiff)), 1);
    audio.SetFileHeaderOption(COAudio::HEADER_SCRAMBLED);
    CMemFile out;
    // The check comes before any output, so a refused save leaves the target file empty.
    EXPECT_EQ(audio.Save(&out), COAudio::ERR_SCRAMBLED_WAVE);
    EXPECT_EQ(out.GetLength(), 0u);
}

TEST(VoiceObject, MissingFileIsReportedAndLogged) {
    voicetest::LogCapture log;
    voicetest::BoxCounter boxes;
    COAudio audio;
    EXPECT_EQ(audio.Load(CString("/nonexistent/folder/voice.owv")), COAudio::ERR_OPEN_FILE);
    EXPECT_EQ(boxes.count(), 1);
    EXPECT_TRUE(log.Contains("<COAudio::Load(const CString &)> <!> MFC File Error-->"));
    // A constructor has no return value, so the failure arrives as a thrown int.
    EXPECT_THROW(COAudio(CString("/nonexistent/folder/voice.owv")), int);
}
