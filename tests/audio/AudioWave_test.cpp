/*
 * Checks that a recording survives the way through a file: samples, creator, sentence, date and
 * audio kind are written by Save and read back by Load, as PCM or MP3, with or without the voice
 * header. The tests share Recording(), which builds half a second of tone with known header
 * fields, and they write into a temporary folder. Several of them read the saved bytes directly,
 * where a 28-byte header is followed by the sentence and then the audio. Others cover refused
 * types, creator rules and copying.
 */
#include <gtest/gtest.h>

#include <string>

#include "audio/AudioWave.h"
#include "audio/VoiceFormatConverter.h"
#include "tests/support/VoiceTestUtil.h"

using voicetest::Bytes;

namespace {

constexpr uint32_t kRate = 22050;

// A facade holding half a second of a tone, with header fields set.
COAudioWave Recording(const char* creator = "LearnerTW") {
    COAudioWave facade;
    // Half a second is 11025 samples, which at 16 bits and one channel make 22050 bytes.
    // SetBufferFrames takes the count in frames, not in bytes.
    Bytes samples = voicetest::SineBytes(kRate, kRate / 2, 330, 9000);
    facade.GetWave().BuildFormat(1, kRate, 16);
    facade.GetWave().SetBufferFrames(samples.data(), kRate / 2, true);
    facade.SetCreator(creator);
    facade.SetSentence("Where is the station?");
    facade.SetDate(20240615);
    return facade;
}

}  // namespace

TEST(AudioWave, LoadsWaveFileAsPcmWithDefaults) {
    voicetest::TempDir dir;
    const Bytes pcm = voicetest::SineBytes(8000, 100, 250, 4000);
    voicetest::WriteFile(dir.Path("plain.wav"), voicetest::MakeRiff(1, 8000, pcm));
    COAudioWave facade;
    ASSERT_EQ(facade.Load(dir.Path("plain.wav").c_str()), 1);
    EXPECT_EQ(facade.GetOriginalAudioType(), COAudio::AUDIO_WAVE);
    EXPECT_EQ(facade.GetCreator(), "");
    EXPECT_EQ(facade.GetSentence(), "");
    // A plain wave file has no voice header, so the creator and sentence are empty and the date is
    // this fixed default.
    EXPECT_EQ(facade.GetDate(), 20020101u);
    EXPECT_EQ(
        Bytes(facade.GetWave().GetBuffer(), facade.GetWave().GetBuffer() + facade.GetWave().GetBufferSize()),
        pcm);
}

TEST(AudioWave, PcmVoiceFileRoundTrip) {
    voicetest::TempDir dir;
    COAudioWave facade = Recording();
    const std::string path = dir.Path("pcm.owv");
    ASSERT_EQ(facade.Save(path.c_str(), COAudio::AUDIO_WAVE, true), 1);
    const Bytes file = voicetest::ReadFile(path);
    const uint32_t samples = facade.GetWave().GetBufferSize();
    // The parts are the 28-byte voice header, the 21 characters of the sentence without an ending
    // zero, the 44-byte wave header and the samples: 28 + 21 + 44 + 22050 = 22143.
    ASSERT_EQ(file.size(), 28 + 21 + 44 + samples);
    EXPECT_EQ(file[13], 1);  // voice type
    // The payload size is stored low byte first and includes the wave header: 22050 + 44 = 22094,
    // or 0x564E, gives the bytes 4E 56 00.
    EXPECT_EQ(file[24] | file[25] << 8 | file[26] << 16, int(samples + 44));

    COAudioWave loaded;
    ASSERT_EQ(loaded.Load(path.c_str()), 1);
    EXPECT_EQ(loaded.GetOriginalAudioType(), COAudio::AUDIO_WAVE);
    EXPECT_EQ(loaded.GetCreator(), "LearnerTW");
    EXPECT_EQ(loaded.GetSentence(), "Where is the station?");
    EXPECT_EQ(loaded.GetDate(), 20240615u);
    EXPECT_EQ(loaded.GetSubL2Type(), 1);
    EXPECT_EQ(loaded.GetWave().GetBufferSize(), samples);

    // This Save names no audio kind and uses the one found on loading, so the second file must
    // equal the first byte for byte.
    ASSERT_EQ(loaded.Save(dir.Path("again.owv").c_str(), true), 1);
    EXPECT_EQ(voicetest::ReadFile(dir.Path("again.owv")), file);
    ASSERT_EQ(loaded.Save(dir.Path("bare.wav").c_str(), COAudio::AUDIO_WAVE, false), 1);
    const Bytes bare = voicetest::ReadFile(dir.Path("bare.wav"));
    // The payload starts at 28 + 21 = 49. Saved without the voice header, the file is exactly that
    // payload, a complete wave file.
    EXPECT_EQ(bare, Bytes(file.begin() + 49, file.end()));
}

TEST(AudioWave, Mp3VoiceFileLoadsAsPcmAndSavesScrambledAgain) {
    voicetest::TempDir dir;
    COAudioWave facade = Recording("JPlearner");
    const std::string path = dir.Path("mp3.owv");
    ASSERT_EQ(facade.Save(path.c_str(), COAudio::AUDIO_MP3, true), 1);
    const Bytes file = voicetest::ReadFile(path);
    // The payload must hold more than the four bytes of one MP3 frame header, which also makes
    // reading file[49] valid.
    ASSERT_GT(file.size(), 49u + 4u);
    EXPECT_EQ(file[13], 2);
    // The exclusive or is computed as an int, so it is cast back to a byte before it is compared
    // with the first byte of a frame sync.
    EXPECT_EQ(BYTE(file[49] ^ COAudio::kScramblingByte), 0xFF);  // frame sync under the scrambling

    COAudioWave loaded;
    ASSERT_EQ(loaded.Load(path.c_str()), 1);
    EXPECT_EQ(loaded.GetOriginalAudioType(), COAudio::AUDIO_MP3);
    EXPECT_EQ(loaded.GetCreator(), "JPlearner");
    EXPECT_EQ(loaded.GetSentence(), "Where is the station?");
    EXPECT_EQ(loaded.GetDate(), 20240615u);
    EXPECT_EQ(loaded.GetL2Type(), 3);
    EXPECT_EQ(loaded.GetSubL2Type(), 3);
    EXPECT_EQ(loaded.GetWave().GetFormat().nSamplesPerSec, kRate);
    // MP3 holds whole frames and adds delay and padding, so the length is not exact. The margin of
    // 1152 samples is two frames at this sample rate, around the original 11025.
    EXPECT_NEAR(double(loaded.GetWave().GetNumOWVWaveSamples()), kRate / 2.0, 1152);

    // The two-argument save keeps the original kind: an MP3 voice file again.
    ASSERT_EQ(loaded.Save(dir.Path("again.owv").c_str(), true), 1);
    const Bytes again = voicetest::ReadFile(dir.Path("again.owv"));
    EXPECT_EQ(again[13], 2);
    // Same header fields and sentence; only the payload size follows the new stream.
    EXPECT_EQ(Bytes(again.begin(), again.begin() + 24), Bytes(file.begin(), file.begin() + 24));
    // Bytes 24 to 27 are left out of the comparison because the size lies there; 28 to 48 are the
    // sentence.
    EXPECT_EQ(Bytes(again.begin() + 28, again.begin() + 49), Bytes(file.begin() + 28, file.begin() + 49));
    EXPECT_EQ(BYTE(again[49] ^ COAudio::kScramblingByte), 0xFF);

    // A bare MP3 stream loads too.
    ASSERT_EQ(loaded.Save(dir.Path("bare.mp3").c_str(), COAudio::AUDIO_MP3, false), 1);
    // Without the voice header the stream is written unscrambled, so its first byte is the plain
    // sync byte.
    EXPECT_EQ(voicetest::ReadFile(dir.Path("bare.mp3"))[0], 0xFF);
    COAudioWave bare;
    ASSERT_EQ(bare.Load(dir.Path("bare.mp3").c_str()), 1);
    EXPECT_EQ(bare.GetOriginalAudioType(), COAudio::AUDIO_MP3);
    EXPECT_EQ(bare.GetCreator(), "");
}

TEST(AudioWave, OggAndUnknownFilesFail) {
    voicetest::TempDir dir;
    voicetest::LogCapture log;
    // The first four bytes alone mark this as Ogg; the rest is filler. The file is thus recognised
    // and fails for lack of a codec, whereas the junk file below fails because its kind is
    // unknown.
    Bytes ogg(200, 7);
    std::copy_n("OggS", 4, ogg.begin());
    voicetest::WriteFile(dir.Path("a.ogg"), ogg);
    COAudioWave facade;
    EXPECT_EQ(facade.Load(dir.Path("a.ogg").c_str()), COVoiceFormatConverter::ERR_NO_OGG_CODEC);
    EXPECT_TRUE(log.Contains("Error raised in COAudio.ConvertFormat()"));

    voicetest::WriteFile(dir.Path("junk.owv"), Bytes(100, 0x20));
    EXPECT_EQ(facade.Load(dir.Path("junk.owv").c_str()), COAudio::ERR_UNKNOWN_FILE);
    EXPECT_TRUE(log.Contains("Error raised in COAudio.Load()"));

    COAudioWave recording = Recording();
    EXPECT_EQ(recording.Save(dir.Path("x.ogg").c_str(), COAudio::AUDIO_OGG, true),
              COVoiceFormatConverter::ERR_NO_OGG_CODEC);
}

TEST(AudioWave, SaveNeedsAKnownOutputType) {
    voicetest::TempDir dir;
    COAudioWave facade = Recording();
    // The option is set to a known value so that the check after the failed Save can show that it
    // was left, or put back, as it was.
    facade.GetWave().SetFileHeaderOption(COAudio::HEADER_NONE);
    EXPECT_EQ(facade.Save(dir.Path("none").c_str(), COAudio::AUDIO_NONE, true), COAudioWave::ERR_OUTPUT_TYPE);
    EXPECT_FALSE(voicetest::FileExists(dir.Path("none")));
    EXPECT_EQ(facade.GetWave().GetFileHeaderOption(), COAudio::HEADER_NONE);

    // A facade that was never loaded saves its PCM as a wave.
    ASSERT_EQ(facade.Save(dir.Path("fresh.owv").c_str(), true), 1);
    EXPECT_EQ(voicetest::ReadFile(dir.Path("fresh.owv"))[13], 1);
}

TEST(AudioWave, CreatorRulesAndLanguageClasses) {
    voicetest::LogCapture log;
    COAudioWave facade;
    // SetCreator returns the length it stored. Nine characters are the longest allowed; the tenth
    // makes it fail, and the earlier creator stays in place.
    EXPECT_EQ(facade.SetCreator("ninechars"), 9);
    EXPECT_EQ(facade.SetCreator("tencharsxx"), COAudioWave::ERR_CREATOR_TOO_LONG);
    EXPECT_TRUE(log.Contains("The length of creator is too long."));
    EXPECT_EQ(facade.GetCreator(), "ninechars");
    char lead[16];
    facade.GetHeader().GetCreator(lead);
    // The mark "QVM" stands at bytes 10 to 12 of what the header copies out, behind the ten bytes
    // that leave room for nine characters and an ending zero.
    EXPECT_EQ(std::string(lead + 10, 3), "QVM");
    EXPECT_EQ(facade.SetDate(20050101), 20050101);

    struct Case {
        const char* creator;
        int l2;
        int sub;
    };
    // The class comes from capital letters found anywhere in the creator: "aTWb" matches and "tw"
    // does not. "JPTW" holds two marks; TW wins, and the conflict is logged.
    for (Case c : {Case{"aTWb", 1, 1}, Case{"xCNy", 1, 2}, Case{"JPn", 3, 3}, Case{"tw", 0, 0},
                   Case{"JPTW", 1, 1}, Case{"", 0, 0}}) {
        facade.SetCreator(c.creator);
        EXPECT_EQ(facade.GetL2Type(), c.l2) << c.creator;
        EXPECT_EQ(facade.GetSubL2Type(), c.sub) << c.creator;
    }
    EXPECT_TRUE(log.Contains("[ERR] <CString COAudioWave::GetSubL2Type()> <!> GetCreator() returns :JPTW"));
}

TEST(AudioWave, CopiesCarrySamplesHeaderAndType) {
    COAudioWave source = Recording();
    source.SetOriginalAudioType(COAudio::AUDIO_MP3);
    COAudioWave copy;
    copy = source;
    // After the move only moved and source are looked at; copy has been moved from and its content
    // is no longer relied on.
    COAudioWave moved(std::move(copy));
    for (const COAudioWave* c : {&moved, &source}) {
        EXPECT_EQ(c->GetOriginalAudioType(), COAudio::AUDIO_MP3);
        EXPECT_EQ(c->GetSentence(), "Where is the station?");
        EXPECT_EQ(c->GetWave().GetBufferSize(), kRate);
    }
    // A change in one object must not reach the other, which shows that the copy does not share
    // its sentence.
    moved.SetSentence("changed");
    EXPECT_EQ(source.GetSentence(), "Where is the station?");
}
