/*
 * Checks the header record of a voice file down to its bytes, by writing it to and reading it from
 * files in memory. The current layout is a 28-byte record followed by the sentence without a
 * terminator; the legacy layout is a fixed 276 bytes. Written and ReadFrom do the file work, and
 * SentenceOf turns the stored sentence into a string for comparison. Other tests cut images short
 * to get each error code, or check what the setters and copies leave behind.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "audio/VoiceHeader.h"
#include "platform/File.h"
#include "tests/support/VoiceTestUtil.h"

using voicetest::Bytes;

namespace {

Bytes Written(DSOWVHEAD& header) {
    CMemFile file;
    EXPECT_EQ(header.WriteHeader(&file), 1);
    return Bytes(file.GetData(), file.GetData() + file.GetLength());
}

// Reads a header from an in-memory image; returns the result and leaves `position` at the file position.
int ReadFrom(DSOWVHEAD& header, Bytes image, ULONGLONG* position = nullptr) {
    // The file works on the by-value copy of the image, so the caller's bytes stay as they were
    // and can be compared later.
    CMemFile file(image.data(), static_cast<UINT>(image.size()));
    const int result = header.ReadHeader(&file);
    if (position) *position = file.GetPosition();
    return result;
}

std::string SentenceOf(const DSOWVHEAD& header) {
    // One byte more than the sentence, because GetSentence insists on room for the terminator; the
    // extra byte is cut off again below.
    std::string text(header.GetSentenceLength() + 1u, '\0');
    const int n = header.GetSentence(text.data(), static_cast<int>(text.size()));
    return n < 0 ? std::string("<error>") : text.substr(0, static_cast<size_t>(n));
}

}  // namespace

TEST(VoiceHeader, NewRecordWritesTheDefaultRecord) {
    DSOWVHEAD header;
    // Four different bytes make the byte order visible: the value ends the record as 04 03 02 01.
    header.SetFileSize(0x01020304);
    // The bytes 85 7B 31 01 are 0x01317B85, which is 20020101, the date of a new record.
    const Bytes expected = {0, 0, 0, 0, 0, 0, 0,    0,    0,    0,    'Q',  'V',  'M',  0,
                            0, 0, 0, 0, 0, 0, 0x85, 0x7B, 0x31, 0x01, 0x04, 0x03, 0x02, 0x01};
    EXPECT_EQ(Written(header), expected);
}

TEST(VoiceHeader, SentenceFollowsTheRecordWithoutTerminator) {
    DSOWVHEAD header;
    EXPECT_EQ(header.SetSentence("hello"), 5);
    const Bytes b = Written(header);
    ASSERT_EQ(b.size(), 33u);
    // The sentence length is at offset 16, low byte first; the text itself starts at offset 28.
    EXPECT_EQ(Bytes(b.begin() + 16, b.begin() + 20), (Bytes{5, 0, 0, 0}));
    EXPECT_EQ(std::string(b.begin() + 28, b.end()), "hello");
}

TEST(VoiceHeader, CurrentHeaderReadsBackAndIgnoresPaddingBytes) {
    Bytes image = voicetest::MakeHeader("Teacher", 2, "How are you?", 20050101, 3, 0x0102);
    // Bytes 18 and 19 follow the two-byte length. If they were read as part of it, the length 12
    // would become 0xAA55000C.
    image[18] = 0x55;
    image[19] = 0xAA;
    voicetest::Append(image, Bytes{1, 2, 3});
    DSOWVHEAD header;
    ULONGLONG position = 0;
    ASSERT_EQ(ReadFrom(header, image, &position), 1);
    // Reading stops right after the sentence, with the file positioned on the first of the three
    // payload bytes.
    EXPECT_EQ(position, 28u + 12u);
    EXPECT_EQ(SentenceOf(header), "How are you?");
    EXPECT_EQ(header.GetDate(), 20050101u);
    EXPECT_EQ(header.GetFileSize(), 3u);
    EXPECT_EQ(header.GetVoiceType(), 2);
    char lead[16];
    header.GetCreator(lead);
    EXPECT_EQ(std::string(lead), "Teacher");
    EXPECT_EQ(std::memcmp(lead + 10, "QVM", 3), 0);

    // Written again, the record is the same apart from the padding bytes (always 0).
    image[18] = image[19] = 0;
    EXPECT_EQ(Written(header), Bytes(image.begin(), image.begin() + 40));
}

TEST(VoiceHeader, EmptySentenceLeavesNone) {
    DSOWVHEAD header;
    ASSERT_EQ(ReadFrom(header, voicetest::MakeHeader("", 1, "", 20020101, 0)), 1);
    char buffer[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(header.GetSentence(buffer, 4), 0);
    // The whole buffer is cleared, not just its first byte.
    EXPECT_EQ(Bytes(buffer, buffer + 4), Bytes(4, 0));
}

TEST(VoiceHeader, ShortAndTruncatedHeadersFailWithTheirCodes) {
    voicetest::LogCapture log;
    DSOWVHEAD header;
    // One byte short of the 16-byte lead. The 20-byte image below gets past the lead but ends
    // inside the 28-byte record, and gives the same code.
    EXPECT_EQ(ReadFrom(header, Bytes(15, 'a')), DSOWVHEAD::ERR_HEADER_TOO_SHORT);
    EXPECT_TRUE(log.Contains("[ERR] <DSOWVHEAD::ReadHeader> <!> Load the owv szCreator error!"));

    Bytes record = voicetest::MakeHeader("x", 1, "", 20020101, 0);
    record.resize(20);
    EXPECT_EQ(ReadFrom(header, record), DSOWVHEAD::ERR_HEADER_TOO_SHORT);

    // A sentence length larger than the bytes present.
    Bytes cut = voicetest::MakeHeader("x", 1, "complete sentence", 20020101, 0);
    // The record announces 17 characters but only 14 follow.
    cut.resize(cut.size() - 3);
    EXPECT_EQ(ReadFrom(header, cut), DSOWVHEAD::ERR_SENTENCE_INCOMPLETE);
    // A failed read leaves no sentence at all, rather than the part that was present.
    EXPECT_EQ(header.GetSentenceLength(), 0);
    EXPECT_EQ(SentenceOf(header), "");
    EXPECT_TRUE(log.Contains("DSOHEAD 11 Read sentence content error"));
    EXPECT_TRUE(log.Contains("Program Error-->Error Code NO:104"));
}

Bytes LegacyImage(const std::string& sentence, uint32_t date, size_t payload) {
    // Builds the legacy layout: a 16-byte lead with "Old" at offset 10, where current records have
    // "QVM", then a 256-byte sentence field, a 4-byte date and the payload.
    Bytes b(10, 0);
    voicetest::Append(b, "Old");
    b.resize(16, 0);
    Bytes field(256, 0);
    // At most the field width is copied, so a sentence of 256 characters fills the field and
    // leaves no terminator.
    std::memcpy(field.data(), sentence.data(), std::min<size_t>(sentence.size(), 256));
    voicetest::Append(b, field);
    voicetest::PutLE32(b, date);
    b.resize(b.size() + payload, 'p');
    return b;
}

TEST(VoiceHeader, LegacyHeaderIsReadWithDefaults) {
    DSOWVHEAD header;
    ULONGLONG position = 0;
    ASSERT_EQ(ReadFrom(header, LegacyImage("An old sentence", 19991231, 100), &position), 1);
    // 16 + 256 + 4 = 276, whatever the length of the sentence.
    EXPECT_EQ(position, 276u);
    EXPECT_EQ(SentenceOf(header), "An old sentence");
    // The stored 19991231 is replaced by the default date, while the later 20100102 further down
    // is kept.
    EXPECT_EQ(header.GetDate(), 20020101u);
    EXPECT_EQ(header.GetVoiceType(), 0);
    // The legacy layout has no size field, so the size is what remains of the file after the
    // header.
    EXPECT_EQ(header.GetFileSize(), 100u);
    char lead[16];
    header.GetCreator(lead);
    EXPECT_EQ(std::memcmp(lead + 10, "QVM", 3), 0);

    ASSERT_EQ(ReadFrom(header, LegacyImage("later", 20100102, 0)), 1);
    EXPECT_EQ(header.GetDate(), 20100102u);
}

TEST(VoiceHeader, LegacySentenceWithoutTerminatorStaysInItsField) {
    DSOWVHEAD header;
    ASSERT_EQ(ReadFrom(header, LegacyImage(std::string(256, 'w'), 20030303, 8)), 1);
    // Reading ends at the field's edge instead of running on into the date.
    EXPECT_EQ(header.GetSentenceLength(), 256);
    EXPECT_EQ(SentenceOf(header), std::string(256, 'w'));
}

TEST(VoiceHeader, LegacyFieldsCutShortFail) {
    DSOWVHEAD header;
    Bytes image = LegacyImage("s", 20030303, 0);
    // 100 bytes end inside the sentence field, and 274 end halfway through the date at 272 to 275.
    EXPECT_EQ(ReadFrom(header, Bytes(image.begin(), image.begin() + 100)), DSOWVHEAD::ERR_FILE_EXCEPTION);
    EXPECT_EQ(ReadFrom(header, Bytes(image.begin(), image.begin() + 274)), DSOWVHEAD::ERR_FILE_EXCEPTION);
    EXPECT_EQ(header.GetSentenceLength(), 0);
}

TEST(VoiceHeader, GetSentenceNeedsRoomForTheTerminator) {
    DSOWVHEAD header;
    header.SetSentence("abcdef");
    char buffer[7];
    std::memset(buffer, 'x', sizeof buffer);
    // Six characters need seven bytes. The refused call clears the buffer instead of leaving part
    // of the text or the old contents in it.
    EXPECT_EQ(header.GetSentence(buffer, 6), DSOWVHEAD::ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(Bytes(buffer, buffer + 6), Bytes(6, 0));
    EXPECT_EQ(header.GetSentence(buffer, 7), 6);
    EXPECT_STREQ(buffer, "abcdef");
}

TEST(VoiceHeader, SettersKeepTheirRules) {
    DSOWVHEAD header;
    EXPECT_EQ(header.SetVoiceType(3), 1);
    EXPECT_EQ(header.SetVoiceType(4), DSOWVHEAD::ERR_INVALID_VOICE_TYPE);
    // A refused type leaves the previous one in place.
    EXPECT_EQ(header.GetVoiceType(), 3);
    EXPECT_EQ(header.SetVoiceType(0), 1);
    // SetDate and SetFileSize return the value they were given, so a 0 here is not an error.
    EXPECT_EQ(header.SetDate(0), 0);
    EXPECT_EQ(header.SetFileSize(1234), 1234);

    EXPECT_EQ(header.SetSentence("kept"), 4);
    // Null removes the sentence and counts as length 0, just like an empty string.
    EXPECT_EQ(header.SetSentence(nullptr), 0);
    EXPECT_EQ(header.GetSentenceLength(), 0);
    EXPECT_EQ(header.SetSentence(""), 0);
    EXPECT_EQ(SentenceOf(header), "");
}

TEST(VoiceHeader, SentenceLongerThanItsLengthFieldIsRefused) {
    DSOWVHEAD header;
    header.SetSentence("old");
    // 65535 is the largest length that fits the two-byte field; one more would wrap to 0.
    const std::string longest(65535, 's');
    EXPECT_EQ(header.SetSentence(longest.c_str()), 65535);
    EXPECT_EQ(header.SetSentence(std::string(65536, 't').c_str()), DSOWVHEAD::ERR_SENTENCE_TOO_LONG);
    // The refused sentence has not touched the one stored before it.
    EXPECT_EQ(SentenceOf(header), longest);
    EXPECT_EQ(Written(header).size(), 28u + 65535u);
}

TEST(VoiceHeader, CopiesAreDeepAndSelfAssignmentChangesNothing) {
    DSOWVHEAD a;
    a.SetSentence("first");
    a.SetDate(20200202);
    DSOWVHEAD b(a);
    // Changing the source after the copy shows whether the two share their sentence.
    a.SetSentence("second");
    EXPECT_EQ(SentenceOf(b), "first");
    EXPECT_EQ(b.GetDate(), 20200202u);
    b = a;
    EXPECT_EQ(SentenceOf(b), "second");
    DSOWVHEAD& same = b;
    // Assigning through an alias: an operator that released its own sentence before copying would
    // lose the text here.
    b = same;
    EXPECT_EQ(SentenceOf(b), "second");
    EXPECT_EQ(Written(a), Written(b));
}
