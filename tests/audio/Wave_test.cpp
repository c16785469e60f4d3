/*
 * Checks how waves are read from and written to RIFF images, and how their sample buffers are
 * owned, copied and reversed. Small helpers put images together byte by byte, so a test can
 * declare a wrong size or reorder chunks; loadImage and saveImage pass them through memory files.
 * Results are compared as byte strings. Failed loads are followed by a look at the old contents,
 * since a wave must survive them untouched.
 */
#include "audio/Wave.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/platform_TempFolder.h"

namespace {

using ByteString = std::string;

// Low byte first, as RIFF numbers are stored: 22050 is 0x5622 and gives 22 56.
ByteString le16(unsigned v) {
    return ByteString{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}
ByteString le32(unsigned v) { return le16(v & 0xFFFF) + le16(v >> 16); }
// The declared size is separate from the body so that a test can make the two disagree. No pad
// byte is added after an odd body; the caller has to append it.
ByteString chunk(const char* id, const ByteString& body, unsigned declared) {
    return ByteString(id, 4) + le32(declared) + body;
}
ByteString chunk(const char* id, const ByteString& body) {
    return chunk(id, body, static_cast<unsigned>(body.size()));
}

// 16 format bytes: PCM, mono, 22,050 Hz, 16 bits.
ByteString fmtBody() { return le16(1) + le16(1) + le32(22050) + le32(44100) + le16(2) + le16(16); }

// The RIFF size leaves out its own 8-byte header but counts "WAVE", hence the + 4.
ByteString riff(const ByteString& chunks) {
    return "RIFF" + le32(static_cast<unsigned>(chunks.size() + 4)) + "WAVE" + chunks;
}

// Starts 1, 8, 15, and the first zero comes only at byte 73, so short data cannot be mistaken for
// zero filling.
ByteString samples(size_t n) {
    ByteString s;
    for (size_t i = 0; i < n; ++i) s += static_cast<char>(i * 7 + 1);
    return s;
}

// Loads an image through a memory file.
void loadImage(CWave& wave, ByteString image) {
    // The file is laid over the string's own bytes, so the string is taken by value: that gives
    // writable storage which outlives the file.
    CMemFile file(reinterpret_cast<BYTE*>(image.data()), static_cast<UINT>(image.size()));
    wave.Load(&file);
    file.Detach();
}

ByteString saveImage(CWave& wave) {
    CMemFile file;
    wave.Save(&file);
    return ByteString(reinterpret_cast<const char*>(file.GetData()), static_cast<size_t>(file.GetLength()));
}

ByteString bufferOf(const CWave& wave) {
    // An empty wave can have a null buffer, which must not be passed to the string constructor.
    return wave.GetBufferSize()
               ? ByteString(reinterpret_cast<const char*>(wave.GetBuffer()), wave.GetBufferSize())
               : ByteString();
}

}  // namespace

TEST(CWave, NewWaveAndBuildFormat) {
    CWave wave;
    WAVEFORMATEX f = wave.GetFormat();
    EXPECT_EQ(f.wFormatTag, 1);
    // The OR is 0 only if each of the six fields is 0.
    EXPECT_EQ(
        f.nChannels | f.nSamplesPerSec | f.nAvgBytesPerSec | f.nBlockAlign | f.wBitsPerSample | f.cbSize, 0u);
    EXPECT_EQ(wave.GetBuffer(), nullptr);

    wave.SetBufferBytes(reinterpret_cast<BYTE*>(samples(10).data()), 10, true);
    wave.BuildFormat(1, 22050, 16);
    f = wave.GetFormat();
    EXPECT_EQ(f.nBlockAlign, 2);
    EXPECT_EQ(f.nAvgBytesPerSec, 44100u);
    // Building a format after the bytes were set leaves a sample count of 0, so the format has to
    // come first and the bytes after it.
    EXPECT_EQ(wave.GetNumSamples(), 0u);

    wave.BuildFormat(2, 22050, 16);
    // With false the wave takes over the block itself and releases it later, so the test does not
    // delete it.
    wave.SetBufferBytes(new BYTE[88200](), 88200, false);
    EXPECT_EQ(wave.GetNumSamples(), 88200u);
    EXPECT_EQ(wave.GetBufferSize(), 88200u);
}

TEST(CWave, SaveWritesTheCanonicalImageAndLoadReadsItBack) {
    CWave empty;
    empty.BuildFormat(1, 22050, 16);
    ByteString image = saveImage(empty);
    // 36 is 4 for "WAVE", 8 + 16 for the format chunk and 8 for the empty data chunk's header.
    EXPECT_EQ(image, "RIFF" + le32(36) + "WAVEfmt " + le32(16) + fmtBody() + "data" + le32(0));

    CWave wave;
    wave.BuildFormat(2, 8000, 8);
    ByteString odd = samples(7);  // odd size: no pad byte follows
    wave.SetBufferBytes(reinterpret_cast<BYTE*>(odd.data()), 7, true);
    image = saveImage(wave);
    ASSERT_EQ(image.size(), 44u + 7u);
    // 44 header bytes and 7 samples make 51, less the 8 of the RIFF header.
    EXPECT_EQ(image.substr(4, 4), le32(43));

    CWave loaded;
    loadImage(loaded, image);
    EXPECT_EQ(bufferOf(loaded), odd);
    EXPECT_EQ(loaded.GetFormat().cbSize, 0);
    EXPECT_EQ(saveImage(loaded), image);  // byte for byte
}

TEST(CWave, FileRoundTripByPath) {
    testsupport::TempFolder dir;
    CWave wave;
    wave.BuildFormat(1, 16000, 16);
    ByteString s = samples(320);
    wave.SetBufferBytes(reinterpret_cast<BYTE*>(s.data()), 320, true);
    wave.Save(dir.file("a.wav").c_str());
    ByteString written = testsupport::ReadWholeFile(dir.file("a.wav"));
    EXPECT_EQ(written.size(), 364u);
    CWave back;
    back.Load(dir.file("a.wav").c_str());
    EXPECT_EQ(bufferOf(back), s);

    try {
        back.Load(dir.file("missing.wav").c_str());
        FAIL() << "no exception";
    } catch (CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::fileNotFound);
    }
    // The failed open must not have cleared the samples loaded before it.
    EXPECT_EQ(bufferOf(back), s);
}

// Valid files that the fixed-offset reading of the canonical layout misreads.
TEST(CWave, LoadWalksChunksBySize) {
    ByteString data = samples(12);
    struct Case {
        const char* name;
        ByteString image;
    };
    // The LIST body has 7 bytes and declares 7, followed by a pad byte outside that size. A reader
    // that skips only the declared size lands one byte early and misses the data chunk.
    const Case cases[] = {
        {"18-byte format, then data", riff(chunk("fmt ", fmtBody() + le16(0)) + chunk("data", data))},
        {"18-byte format, fact, data",
         riff(chunk("fmt ", fmtBody() + le16(0)) + chunk("fact", le32(6)) + chunk("data", data))},
        {"LIST between format and data", riff(chunk("fmt ", fmtBody()) + chunk("LIST", "INFOabc") +
                                              ByteString(1, '\0') + chunk("data", data))},
        {"JUNK before format",
         riff(chunk("JUNK", ByteString(28, '\0')) + chunk("fmt ", fmtBody()) + chunk("data", data))},
        {"trailing chunk after data",
         riff(chunk("fmt ", fmtBody()) + chunk("data", data) + chunk("id3 ", "xx"))},
    };
    for (const Case& c : cases) {
        CWave wave;
        loadImage(wave, c.image);
        EXPECT_EQ(bufferOf(wave), data) << c.name;
        EXPECT_EQ(wave.GetFormat().nSamplesPerSec, 22050u) << c.name;
        EXPECT_EQ(wave.GetFormat().nBlockAlign, 2) << c.name;
    }
}

TEST(CWave, ShortDataChunkIsPaddedOnlyWithinWhatTheFileHolds) {
    ByteString present = samples(600);
    CWave cut;
    // Declares 1000 bytes and holds 600, so the last 400 must read as zeros.
    loadImage(cut, riff(chunk("fmt ", fmtBody()) + chunk("data", present, 1000)));
    ASSERT_EQ(cut.GetBufferSize(), 1000u);
    EXPECT_EQ(bufferOf(cut).substr(0, 600), present);
    EXPECT_EQ(bufferOf(cut).substr(600), ByteString(400, '\0'));

    // A size far beyond the file never sizes the block: the wave holds what is there.
    CWave huge;
    loadImage(huge, riff(chunk("fmt ", fmtBody()) + chunk("data", samples(10), 0xFFFFFFF0u)));
    EXPECT_EQ(bufferOf(huge), samples(10));
}

TEST(CWave, MalformedImagesAreRejectedAndLeaveTheWaveAsItWas) {
    ByteString good = riff(chunk("fmt ", fmtBody()) + chunk("data", samples(4)));
    std::vector<std::pair<std::string, ByteString>> bad;
    // The header of this 48-byte image ends at 44, so these cuts stop short of the samples. A cut
    // from 44 on would only shorten the data, which is not an error.
    for (size_t n = 0; n < 44; ++n) bad.emplace_back("cut at " + std::to_string(n), good.substr(0, n));
    bad.emplace_back("not RIFF", "RIFX" + good.substr(4));
    bad.emplace_back("not WAVE", good.substr(0, 8) + "AVI " + good.substr(12));
    // Format sizes 16 and 18 load in the tests above; 20 and 14 lie just outside them.
    bad.emplace_back("format size 20", riff(chunk("fmt ", fmtBody() + le32(0)) + chunk("data", samples(4))));
    bad.emplace_back("format size 14",
                     riff(chunk("fmt ", fmtBody().substr(0, 14)) + chunk("data", samples(4))));
    bad.emplace_back("data before format", riff(chunk("data", samples(4)) + chunk("fmt ", fmtBody())));
    bad.emplace_back("no data chunk", riff(chunk("fmt ", fmtBody())));
    bad.emplace_back("chunk larger than the file",
                     riff(chunk("fmt ", fmtBody()) + chunk("LIST", "ab", 0x7FFFFFFF)));

    CWave wave;
    // The rate differs from the 22050 of the bad images, so a format taken over before the
    // rejection would show.
    wave.BuildFormat(2, 44100, 16);
    ByteString mine = samples(8);
    wave.SetBufferBytes(reinterpret_cast<BYTE*>(mine.data()), 8, true);
    for (auto& [name, image] : bad) {
        // Keeps the reader's messages out of the test log. The capture must be ended in each
        // round, because googletest allows only one at a time.
        testing::internal::CaptureStderr();
        try {
            loadImage(wave, image);
            ADD_FAILURE() << name << ": no exception";
        } catch (CFileException& e) {
            EXPECT_EQ(e.m_cause, CFileException::invalidFile) << name;
            EXPECT_EQ(e.m_lOsError, -1) << name;
        }
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(bufferOf(wave), mine) << name;
        EXPECT_EQ(wave.GetFormat().nSamplesPerSec, 44100u) << name;
    }
}

TEST(CWave, RejectionMessagesGoToStandardError) {
    CWave wave;
    testing::internal::CaptureStderr();
    EXPECT_THROW(loadImage(wave, "RIFX" + le32(4) + "WAVE"), CFileException);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "RIFF is not <RIFX>\n");
    testing::internal::CaptureStderr();
    EXPECT_THROW(loadImage(wave, "RIFF" + le32(4) + "AVI "), CFileException);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "WAVEfmt is not <AVI >\n");
}

TEST(CWaveBuffer, ReverseIsFrameWiseAndUndoesItself) {
    struct Case {
        ByteString in;
        UINT frame;
        ByteString out;
    };
    // Only whole frames trade places, and bytes inside a frame keep their order. A frame size of 0
    // works like 1, as the last case shows.
    const Case cases[] = {
        {"ABCD", 1, "DCBA"},
        {"AaBbCc", 2, "CcBbAa"},      // 16-bit samples keep their byte order
        {"AaBbCcX", 2, "CcBbAaX"},    // a last incomplete frame stays at the end
        {"LlRrMmSs", 4, "MmSsLlRr"},  // stereo 16-bit frames
        {"A", 1, "A"},
        {"", 2, ""},
        {"AB", 0, "BA"},
    };
    for (const Case& c : cases) {
        CWaveBuffer b;
        b.CopyBuffer(c.in.data(), static_cast<DWORD>(c.in.size()));
        b.Reverse(c.frame);
        ByteString got = c.in.empty() ? ByteString()
                                      : ByteString(reinterpret_cast<char*>(b.GetBuffer()), b.GetBytesCount());
        EXPECT_EQ(got, c.out) << c.in;
        b.Reverse(c.frame);
        got = c.in.empty() ? ByteString()
                           : ByteString(reinterpret_cast<char*>(b.GetBuffer()), b.GetBytesCount());
        EXPECT_EQ(got, c.in) << c.in;
    }

    CWave wave;
    wave.BuildFormat(1, 8000, 16);
    ByteString s = "AaBbCc";
    wave.SetBufferBytes(reinterpret_cast<BYTE*>(s.data()), 6, true);
    // The wave is reversed in place, so a second call brings back the original order. Callers need
    // to pair their calls.
    EXPECT_EQ(ByteString(reinterpret_cast<char*>(wave.GetReverseBuffer()), 6), "CcBbAa");
    EXPECT_EQ(ByteString(reinterpret_cast<char*>(wave.GetReverseBuffer()), 6), "AaBbCc");
}

TEST(CWaveBuffer, CountChangesAndOwnership) {
    CWaveBuffer b;
    EXPECT_EQ(b.GetBuffer(), nullptr);
    EXPECT_EQ(b.GetBytesCount(), 0u);
    b.CopyBuffer("abcdef", 6);
    b.SetBytesCount(3);  // shrinking keeps the block and the leading bytes
    EXPECT_EQ(ByteString(reinterpret_cast<char*>(b.GetBuffer()), 3), "abc");
    b.SetBytesCount(8);  // growing gives zeros, the old bytes are not carried over
    EXPECT_EQ(ByteString(reinterpret_cast<char*>(b.GetBuffer()), 8), ByteString(8, '\0'));

    BYTE* block = new BYTE[4]{1, 2, 3, 4};
    b.SetBuffer(block, 4);
    // Setting the block already held must change only the count; releasing it first would leave
    // the buffer pointing at freed memory.
    b.SetBuffer(block, 2);  // the same block stays held
    EXPECT_EQ(b.GetBuffer(), block);
    EXPECT_EQ(b.GetBytesCount(), 2u);
    // The sanitizer build reports a leak or a double release if ownership is wrong.
}

TEST(CWave, CopiesAreIndependent) {
    CWave a;
    a.BuildFormat(2, 11025, 8);
    a.SetBufferBytes(reinterpret_cast<BYTE*>(const_cast<char*>("wxyz")), 4, true);
    CWave b(a);
    // Changes the source after the copy: b must still read "wxyz", while c, assigned later, gets
    // the capital W.
    a.GetBuffer()[0] = 'W';
    EXPECT_EQ(bufferOf(b), "wxyz");
    EXPECT_EQ(b.GetFormat().nSamplesPerSec, 11025u);
    CWave c;
    c = a;
    // Self-assignment must not release the buffer before copying from it.
    c = c;
    EXPECT_EQ(bufferOf(c), "Wxyz");
    EXPECT_NE(c.GetBuffer(), a.GetBuffer());
}

TEST(CWave, ArchiveCarriesTheWaveByClassName) {
    CWave wave;
    wave.BuildFormat(1, 22050, 16);
    ByteString s = samples(6);
    wave.SetBufferBytes(reinterpret_cast<BYTE*>(s.data()), 6, true);

    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        ar.WriteObject(&wave);
        ar << DWORD{0xC0FFEE};
    }
    ByteString stored(reinterpret_cast<const char*>(file.GetData()), static_cast<size_t>(file.GetLength()));
    // A new-class tag, schema 1, name length 5 and the name take 2 + 2 + 2 + 5 = 11 bytes. The
    // wave follows as a plain file image of 44 + 6 = 50 bytes.
    EXPECT_EQ(stored.substr(0, 11), le16(0xFFFF) + le16(1) + le16(5) + "CWave");
    EXPECT_EQ(stored.substr(11, 50), saveImage(wave));

    file.SeekToBegin();
    CArchive ar(&file, CArchive::load);
    CWave* back = nullptr;
    ar >> back;
    // Loading creates a new object that the caller owns.
    std::unique_ptr<CWave> owned(back);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(bufferOf(*back), s);
    EXPECT_EQ(back->GetFormat().nAvgBytesPerSec, 44100u);
    DWORD tail = 0;
    ar >> tail;
    // The number written after the wave reads back correctly only if loading consumed exactly the
    // wave's own bytes.
    EXPECT_EQ(tail, 0xC0FFEEu);
}
