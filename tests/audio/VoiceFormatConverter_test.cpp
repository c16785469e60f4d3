/*
 * Converts voice objects between wave, MP3, Ogg and plain form and judges the outcome by result
 * codes, lengths, header fields and, for sound, likeness to the input. The helpers form a chain: a
 * generated tone fills a wave, the wave is encoded to MP3, and the MP3 is decoded back to bytes.
 * ConvertFormat returns 1 on success, and the failures tested here have their own codes. The
 * threaded tests compare their output with that of a conversion run alone. The encoding bit rate
 * is shared by the whole process, so a test that changes it affects those that run after it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "audio/VoiceFormatConverter.h"
#include "audio/VoiceMP3.h"
#include "audio/VoiceOgg.h"
#include "audio/VoiceWave.h"
#include "platform/File.h"
#include "tests/support/VoiceTestUtil.h"

using voicetest::Bytes;
using voicetest::Mp3Bytes;

namespace {

constexpr uint32_t kSourceRateHz = 22050;
// Counted in samples per channel. At 22050 Hz an MPEG-2 Layer III frame carries 576, so this
// length spans two of them.
constexpr int kMp3Frame = 1152;

void FillWave(COWave& wave, uint16_t channels, const Bytes& samples) {
    wave.BuildFormat(channels, kSourceRateHz, 16);
    Bytes copy = samples;
    // Bytes become frames through 2 bytes per sample times the channels: 400 bytes of stereo are
    // 100 frames. The buffer passed in is a local that dies on return, so the wave must not go on
    // pointing to it.
    wave.SetBufferFrames(copy.data(), static_cast<DWORD>(samples.size() / (2u * channels)), true);
}

// An MP3 object holding `frames` frames of a tone.
COMP3 EncodedTone(uint16_t channels, uint32_t frames, double frequency) {
    COWave wave;
    FillWave(wave, channels, voicetest::SineBytes(kSourceRateHz, frames, frequency, 9000, channels));
    COMP3 mp3;
    // EXPECT, because ASSERT returns without a value and cannot be used in a function that has a
    // result. After a failed encoding the object is still returned.
    EXPECT_EQ(wave.ConvertFormat(&mp3), 1);
    return mp3;
}

// The samples of a decoding of `mp3`; empty when it fails.
Bytes Decoded(const COMP3& mp3) {
    // Converts a private copy, so the caller's object takes no part in the conversion.
    COMP3 own(mp3);
    COWave wave;
    if (own.ConvertFormat(&wave) != 1) return {};
    return Bytes(wave.GetBuffer(), wave.GetBuffer() + wave.GetBufferSize());
}

// Normalised correlation of a and b over their common length.
double Correlation(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    const size_t n = std::min(a.size(), b.size());
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < n; ++i) {
        // Widened to double before multiplying, so that long sums of 16-bit products cannot
        // overflow.
        ab += double(a[i]) * b[i];
        aa += double(a[i]) * a[i];
        bb += double(b[i]) * b[i];
    }
    // 1 means the same shape at whatever volume, and 0 no likeness. Empty or silent input also
    // gives 0, which avoids a division by zero.
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

}  // namespace

// Calls the buffer decoder directly, since it takes the output bound as an argument and
// ConvertFormat does not. This lets a test place the bound exactly at the size of a stream.
class ConverterTestAccess {
public:
    // The MP3 buffer decoder with a chosen output bound: its result, and the samples in `pcm`.
    static int DecodeMp3(const Bytes& mp3, std::uint64_t maxOutputBytes, Bytes& pcm) {
        WAVEFORMATEX format{};
        // Starts as null so that the free below is valid even if the decoder allocates nothing.
        unsigned char* output = nullptr;
        const int size = COVoiceFormatConverter::VamloBufferConverterMP3ToWave(
            &format, mp3.data(), DWORD(mp3.size()), &output, maxOutputBytes);
        // Only a positive result is a byte count; negative ones are error codes. The samples are
        // copied before the decoder's buffer is freed.
        pcm = size > 0 ? Bytes(output, output + size) : Bytes();
        std::free(output);
        return size;
    }
};

TEST(VoiceFormatConverter, Mp3RoundTripKeepsLengthAndWaveform) {
    const Bytes sine = voicetest::SineBytes(kSourceRateHz, kSourceRateHz, 440, 12000);
    COWave wave;
    FillWave(wave, 1, sine);
    wave.SetFileHeaderOption(COAudio::HEADER_PLAIN);
    wave.GetOWVHeader().SetSentence("one second");

    COMP3 mp3;
    ASSERT_EQ(wave.ConvertFormat(&mp3), 1);
    EXPECT_GT(mp3.GetMP3DataBufferSize(), 0);
    EXPECT_EQ(mp3.GetFileSize(), mp3.GetMP3DataBufferSize());
    EXPECT_EQ(mp3.GetMP3DataStruct().stereo, 1);
    EXPECT_EQ(mp3.GetMP3DataStruct().samplerate, int(kSourceRateHz));
    // The header option is not carried over from the wave, which was HEADER_PLAIN, whereas the
    // sentence is: "one second" has 10 characters.
    EXPECT_EQ(mp3.GetFileHeaderOption(), COAudio::HEADER_SCRAMBLED);
    EXPECT_EQ(mp3.GetOWVHeader().GetSentenceLength(), 10);

    COWave decoded;
    ASSERT_EQ(mp3.ConvertFormat(&decoded), 1);
    const WAVEFORMATEX f = decoded.GetFormat();
    EXPECT_EQ(f.nChannels, 1);
    EXPECT_EQ(f.nSamplesPerSec, kSourceRateHz);
    EXPECT_EQ(f.wBitsPerSample, 16);
    EXPECT_EQ(decoded.GetFileHeaderOption(), COAudio::HEADER_PLAIN);
    // 44 bytes is the size of a plain RIFF/WAVE header in front of the samples.
    EXPECT_EQ(decoded.GetFileSize(), int(decoded.GetBufferSize() + 44));
    const auto in = voicetest::Samples(sine.data(), sine.size());
    const auto out = voicetest::Samples(decoded.GetBuffer(), decoded.GetBufferSize());
    // The codec works in whole frames, so the decoded length may differ a little from the input.
    EXPECT_LE(std::abs(int(out.size()) - int(in.size())), kMp3Frame);
    // The encoder and decoder delays are dropped, so the decoded wave lines up with the input.
    EXPECT_GT(Correlation(in, out), 0.95);
}

TEST(VoiceFormatConverter, StereoDecodesToTwoChannels) {
    const Bytes sine = voicetest::SineBytes(kSourceRateHz, kSourceRateHz / 2, 300, 9000, 2);
    COWave wave;
    FillWave(wave, 2, sine);
    COMP3 mp3;
    ASSERT_EQ(wave.ConvertFormat(&mp3), 1);
    EXPECT_EQ(mp3.GetMP3DataStruct().stereo, 2);
    COWave decoded;
    ASSERT_EQ(mp3.ConvertFormat(&decoded), 1);
    EXPECT_EQ(decoded.GetFormat().nChannels, 2);
    // Two channels of 2 bytes each make 4 bytes per frame.
    EXPECT_EQ(decoded.GetFormat().nBlockAlign, 4);
    EXPECT_EQ(decoded.GetFileSize(), int(decoded.GetBufferSize() + 44));
}

TEST(VoiceFormatConverter, ConcurrentEncodingsGiveTheSameStream) {
    const Bytes sine = voicetest::SineBytes(kSourceRateHz, kSourceRateHz / 4, 700, 8000);
    COWave wave;
    FillWave(wave, 1, sine);
    COMP3 alone;
    ASSERT_EQ(wave.ConvertFormat(&alone), 1);
    const Bytes expected = Mp3Bytes(alone);

    constexpr int kThreads = 4;
    std::vector<Bytes> results(kThreads);
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Each thread converts its own wave into its own MP3, so the only things the encodings
            // can share are inside the converter.
            COWave own(wave);
            COMP3 mp3;
            // Holds the threads until all four are ready, so that the encodings overlap.
            start.arrive_and_wait();
            // The vector has its full size from the start and each thread writes only its own
            // entry, so no lock is needed. A failed encoding leaves its entry empty, which the
            // comparison below reports.
            if (own.ConvertFormat(&mp3) == 1) results[t] = Mp3Bytes(mp3);
        });
    }
    for (auto& th : threads) th.join();
    for (const Bytes& r : results) EXPECT_EQ(r, expected);
}

TEST(VoiceFormatConverter, DecodingsAtOnceGiveTheBytesOfLoneDecodings) {
    // The streams differ in channel count and pitch, so decoder state leaking from one into the
    // other would change the bytes.
    const COMP3 streams[2] = {EncodedTone(1, kSourceRateHz / 2, 440), EncodedTone(2, kSourceRateHz / 2, 300)};
    const Bytes alone[2] = {Decoded(streams[0]), Decoded(streams[1])};
    ASSERT_FALSE(alone[0].empty());
    ASSERT_FALSE(alone[1].empty());

    // Interference depends on timing, so one clean round would prove little.
    constexpr int kRounds = 20;
    int mixedRounds = 0;
    for (int round = 0; round < kRounds; ++round) {
        Bytes together[2];
        std::latch start(2);
        std::vector<std::thread> threads;
        for (int t = 0; t < 2; ++t) {
            threads.emplace_back([&, t] {
                start.arrive_and_wait();
                together[t] = Decoded(streams[t]);
            });
        }
        for (auto& th : threads) th.join();
        if (together[0] != alone[0] || together[1] != alone[1]) ++mixedRounds;
    }
    EXPECT_EQ(mixedRounds, 0) << "of " << kRounds << " rounds";
}

TEST(VoiceFormatConverter, DecodingPastTheOutputBoundIsRefused) {
    const Bytes mp3 = Mp3Bytes(EncodedTone(1, kSourceRateHz, 440));
    Bytes pcm;
    // Learns the full size under the regular bound; the calls below then place the bound at that
    // size and one byte under it. Exactly reaching the bound is allowed.
    const int whole = ConverterTestAccess::DecodeMp3(mp3, COVoiceFormatConverter::kMaxOutputBytes, pcm);
    ASSERT_GT(whole, 0);
    EXPECT_EQ(ConverterTestAccess::DecodeMp3(mp3, std::uint64_t(whole), pcm), whole) << "up to the bound";
    EXPECT_EQ(ConverterTestAccess::DecodeMp3(mp3, std::uint64_t(whole) - 1, pcm),
              COVoiceFormatConverter::ERR_TOO_LONG);
    EXPECT_TRUE(pcm.empty());
}

// A voice file whose sound lasts longer than a sentence can (61 copies of a 10-second stream) is
// refused as soon as its decoding passes the bound: the wave never gets its samples.
TEST(VoiceFormatConverter, DecodingPastTheLongestSentenceIsRefused) {
    const Bytes tenSeconds = Mp3Bytes(EncodedTone(1, 10 * kSourceRateHz, 440));
    Bytes stream;
    // An MP3 stream is a sequence of frames, so copies placed end to end play one after another:
    // 61 of them last about 610 seconds.
    for (int i = 0; i < 61; ++i) stream.insert(stream.end(), tenSeconds.begin(), tenSeconds.end());
    COMP3 mp3;
    mp3.SetMP3DataBuffer(stream.data(), int(stream.size()));
    COWave wave;
    EXPECT_EQ(mp3.ConvertFormat(&wave), COVoiceFormatConverter::ERR_SENTENCE_TOO_LONG);
    EXPECT_EQ(wave.GetBufferSize(), 0u);
    // Just under the bound it decodes whole.
    stream.resize(59 * tenSeconds.size());
    // The object must be given the shortened stream again, with its new size.
    mp3.SetMP3DataBuffer(stream.data(), int(stream.size()));
    ASSERT_EQ(mp3.ConvertFormat(&wave), 1);
    // In bytes, 590 seconds * 22050 samples * 2. Each copy is filled up to whole frames and so
    // lasts slightly over 10 seconds, which puts 59 copies above this figure.
    EXPECT_GT(wave.GetBufferSize(), 590u * kSourceRateHz * 2);
    EXPECT_LE(wave.GetBufferSize(), COVoiceFormatConverter::kMaxSentenceSec * kSourceRateHz * 2);
}

TEST(VoiceFormatConverter, UndecodableInputs) {
    // No frame header anywhere in the input.
    COMP3 mp3;
    // An MPEG frame header starts with the byte 0xFF, which does not occur in this input.
    Bytes noise(103, 0x11);
    mp3.SetMP3DataBuffer(noise.data(), int(noise.size()));
    COWave wave;
    EXPECT_EQ(mp3.ConvertFormat(&wave), -1);
    EXPECT_EQ(wave.GetBufferSize(), 0u);
    COMP3 empty;
    EXPECT_EQ(empty.ConvertFormat(&wave), -1);

    // Only 16-bit mono or stereo samples can be encoded: other widths would come out as noise.
    struct Case {
        WORD channels, bits;
    };
    for (Case c : {Case{3, 16}, Case{1, 8}, Case{1, 24}, Case{2, 24}, Case{1, 32}, Case{2, 32}}) {
        COWave odd;
        odd.BuildFormat(c.channels, kSourceRateHz, c.bits);
        // 27648 bytes make whole frames in every case below. Even at 8 bytes per frame (two
        // channels of 32 bits) there are 3456 of them, so a refusal comes from the format and not
        // from too little input.
        Bytes samples(6 * kMp3Frame * 4, 0x40);
        odd.SetBufferBytes(samples.data(), DWORD(samples.size()), true);
        COMP3 refused;
        EXPECT_EQ(odd.ConvertFormat(&refused), -1) << c.channels << " channels of " << c.bits << " bits";
        EXPECT_EQ(refused.GetMP3DataBufferSize(), 0);
    }
    // A wave that was never given a format or samples.
    COWave closed;
    EXPECT_EQ(closed.ConvertFormat(&mp3), -1);
}

TEST(VoiceFormatConverter, PairsWithoutAConversion) {
    COWave a, b;
    COMP3 mp3;
    COOgg ogg;
    EXPECT_EQ(a.ConvertFormat(&b), COVoiceFormatConverter::ERR_NO_CONVERSION);
    EXPECT_EQ(mp3.ConvertFormat(&ogg), COVoiceFormatConverter::ERR_NO_CONVERSION);
    EXPECT_EQ(ogg.ConvertFormat(&mp3), COVoiceFormatConverter::ERR_NO_CONVERSION);
    COAudio plain;
    // A plain object is refused as a target, though it can be a source.
    EXPECT_EQ(a.ConvertFormat(&plain), COVoiceFormatConverter::ERR_NO_CONVERSION);

    // Every way into or out of Ogg ends at the missing codec.
    FillWave(a, 1, voicetest::SineBytes(kSourceRateHz, 100, 100, 100));
    EXPECT_EQ(a.ConvertFormat(&ogg), COVoiceFormatConverter::ERR_NO_OGG_CODEC);
    EXPECT_EQ(ogg.ConvertFormat(&b), COVoiceFormatConverter::ERR_NO_OGG_CODEC);
}

TEST(VoiceFormatConverter, PlainObjectsConvertByTheirPayload) {
    const Bytes riff = voicetest::MakeRiff(1, 8000, voicetest::SineBytes(8000, 80, 200, 5000));
    Bytes image = voicetest::MakeHeader("Teach", 1, "Hello", 20100101, uint32_t(riff.size()));
    voicetest::Append(image, riff);

    COAudio plain;
    CMemFile file(image.data(), UINT(image.size()));
    ASSERT_EQ(plain.Load(&file), 1);
    COWave viaPlain;
    ASSERT_EQ(plain.ConvertFormat(&viaPlain), 1);
    COWave direct;
    // Loading moves the position of the first file, so the second load gets a fresh one over the
    // same image.
    CMemFile again(image.data(), UINT(image.size()));
    ASSERT_EQ(direct.Load(&again), 1);
    EXPECT_EQ(Bytes(viaPlain.GetBuffer(), viaPlain.GetBuffer() + viaPlain.GetBufferSize()),
              Bytes(direct.GetBuffer(), direct.GetBuffer() + direct.GetBufferSize()));
    // The date comes from the voice header in front of the RIFF data, so the conversion carries
    // over the header as well as the samples.
    EXPECT_EQ(viaPlain.GetOWVHeader().GetDate(), 20100101u);
    EXPECT_EQ(viaPlain.GetFileHeaderOption(), COAudio::HEADER_PLAIN);

    // A plain object holding nothing converts to an unchanged wave.
    COAudio none;
    COWave untouched;
    EXPECT_EQ(none.ConvertFormat(&untouched), 1);
    EXPECT_EQ(untouched.GetBufferSize(), 0u);

    // An Ogg payload is copied into an Ogg object, and cannot become a wave.
    Bytes ogg(300, 0x42);
    // "OggS" is the pattern that opens an Ogg page. The other 296 bytes are filler: the payload is
    // recognised by its start and is not decoded here.
    std::copy_n("OggS", 4, ogg.begin());
    CMemFile oggFile(ogg.data(), UINT(ogg.size()));
    COAudio oggPlain;
    ASSERT_EQ(oggPlain.Load(&oggFile), 1);
    COOgg oggObject;
    ASSERT_EQ(oggPlain.ConvertFormat(&oggObject), 1);
    EXPECT_EQ(oggObject.GetOggDataBufferSize(), 300);
    EXPECT_EQ(oggPlain.ConvertFormat(&untouched), COVoiceFormatConverter::ERR_NO_OGG_CODEC);
}

TEST(VoiceFormatConverter, BitRateIsProcessWide) {
    // The setter returns the previous rate. Expecting 128 here requires that no earlier test in
    // the process has left another rate behind.
    EXPECT_EQ(COVoiceFormatConverter::SetMp3ConverterBitRate(64), 128);
    EXPECT_EQ(COVoiceFormatConverter::SetMp3ConverterBitRate(32), 64);
    COWave wave;
    FillWave(wave, 1, voicetest::SineBytes(kSourceRateHz, kSourceRateHz, 440, 8000));
    COMP3 low;
    ASSERT_EQ(wave.ConvertFormat(&low), 1);
    // Also puts back the rate the test began with, for whatever runs later.
    EXPECT_EQ(COVoiceFormatConverter::SetMp3ConverterBitRate(128), 32);
    COMP3 high;
    ASSERT_EQ(wave.ConvertFormat(&high), 1);
    // The rates differ by a factor of 4; asking only for more than 3 leaves room for bytes that do
    // not scale with the rate.
    EXPECT_LT(low.GetMP3DataBufferSize() * 3, high.GetMP3DataBufferSize());
}
