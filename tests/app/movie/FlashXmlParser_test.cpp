/*
 * Checks how the movie's messages are turned into action codes, plain text, index lists and
 * sentence addresses. The parser functions are called without an object, so each check hands in a
 * text and compares what comes back. Refused messages are reported through special codes, and a
 * missing index list through an empty text; the tests pin these next to the good results.
 */
#include "app/movie/FlashXmlParser.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(FlashXmlParser, RecognisesTheActionByTheFirstKeywordInItsName) {
    struct Case {
        const char* message;
        int code;
    };
    // Keywords are found anywhere in the name, so MYADDITION counts as ADD. PRELOADLOOP also
    // contains PRELOAD and must still get its own code, so the longer keyword has to win. The last
    // three rows keep apart an unknown name, a missing Action attribute and a value without
    // quotes.
    const Case cases[] = {
        {"<FlashGame Action=\"STARTREC\" />", kFlashStartRec},
        {"<FlashGame Action=\"STOPREC\" />", kFlashStopRec},
        {"<FlashGame Action=\"PRELOAD\"><Sentences></Sentences></FlashGame>", kFlashPreload},
        {"<FlashGame Action=\"PRELOADLOOP\" />", kFlashPreloadLoop},
        {"<FlashGame Action=\"ADD\" SentenceIdxArray=\"1\" />", kFlashAdd},
        {"<FlashGame Action=\"MYADDITION\" />", kFlashAdd},
        {"<FlashGame Action=\"RENEW\" />", kFlashRenew},
        {"<FlashGame Action=\"CLEAR\" />", kFlashClear},
        {"<FlashGame Action=\"PLAYOWV\" />", kFlashPlayOwv},
        {"<FlashGame Action=\"UPLOAD_TEST_SCORE\" />", kFlashUploadTestScore},
        {"<FlashGame Action=\"SetSentenceFormat\" />", kFlashSetSentenceFormat},
        {"<FlashGame Action=\"SetPhonemeFormat\" />", kFlashSetPhonemeFormat},
        {"<FlashGame Action=\"REQUIRE_AUTO_REDIRECT\" />", kFlashRequireAutoRedirect},
        {"<FlashGame Action=\"UPLOAD_STUDENT_AUDIO\" />", kFlashUploadStudentAudio},
        {"<FlashGame Action=\"START_KEEP_RECORDING\" />", kFlashStartKeepRecording},
        {"<FlashGame Action=\"STOP_KEEP_RECORDING\" />", kFlashStopKeepRecording},
        {"<FlashGame Action=\"ANALYSE_KEEP_REC_AUDIO\" />", kFlashAnalyseKeepRecAudio},
        {"<FlashGame Action=\"GET_PROGRESS_OF_ANALYZING_KEEP_REC_AUDIO\" />", kFlashGetProgress},
        {"<FlashGame Action=\"JUMP\" />", kFlashActionUndefined},
        {"<FlashGame Act=\"STARTREC\" />", kFlashNoAction},
        {"<FlashGame Action=STARTREC />", kFlashActionUnquoted},
    };
    for (const Case& c : cases) EXPECT_EQ(CFlashXmlParser::GetFlashAction(c.message), c.code) << c.message;
}

TEST(FlashXmlParser, DecodesTheFiveReferencesInAnyCase) {
    struct Case {
        const char* in;
        const char* out;
    };
    // An unknown reference, a bare ampersand and a reference cut off at the end of the text all
    // stay as they are.
    const Case cases[] = {
        {"a &AMP; b", "a & b"},
        {"&lt;x&gt;", "<x>"},
        {"it&apos;s &QUOT;so&quot;", "it's \"so\""},
        {"&amp;lt;", "&lt;"},  // decoded once: the ampersand it made is not read again
        {"&nbsp; & &am", "&nbsp; & &am"},
        {"ends with &Gt;", "ends with >"},
    };
    for (const Case& c : cases) {
        // The text is decoded in place, so each row works on its own copy.
        CString text = c.in;
        CFlashXmlParser::RestoreEncodedSymbols(text);
        EXPECT_STREQ(text, c.out) << c.in;
    }
}

TEST(FlashXmlParser, IndexesReadLikeAtoiButHeldAtThe32BitLimits) {
    // Leading blanks are skipped and reading stops at the first character that is not a digit; a
    // text without a number gives 0.
    EXPECT_EQ(CFlashXmlParser::ParseIndex(" 42x"), 42);
    EXPECT_EQ(CFlashXmlParser::ParseIndex("x"), 0);
    EXPECT_EQ(CFlashXmlParser::ParseIndex("-7"), -7);
    EXPECT_EQ(CFlashXmlParser::ParseIndex("99999999999999999999"), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(CFlashXmlParser::ParseIndex("-99999999999999999999"), std::numeric_limits<std::int32_t>::min());

    using List = std::vector<std::int32_t>;
    // The flag decides what an empty first entry means: with true the leading comma is skipped,
    // with false it yields a 0, as in ",2" giving 0 and 2. A trailing comma adds nothing, and an
    // empty text gives an empty list rather than a single 0.
    EXPECT_EQ(CFlashXmlParser::ParseIndexList("2,0,1", true), (List{2, 0, 1}));
    EXPECT_EQ(CFlashXmlParser::ParseIndexList(",2,0", true), (List{2, 0}));
    EXPECT_EQ(CFlashXmlParser::ParseIndexList(",2", false), (List{0, 2}));
    EXPECT_EQ(CFlashXmlParser::ParseIndexList("3,4,", false), (List{3, 4}));
    EXPECT_EQ(CFlashXmlParser::ParseIndexList("", false), List{});
}

// Wraps the given elements in a complete PRELOAD message, so a test spells out only the sentences
// it is about.
CString SentenceList(const char* elements) {
    return CString("<FlashGame Action=\"PRELOAD\"><Sentences>") + elements + "</Sentences></FlashGame>";
}

TEST(FlashXmlParser, PlacesEachSentenceAtItsIndex) {
    std::vector<CString> list;
    const CString xml = SentenceList(
        "<Sentence Index=\"1\" OWVUrl=\"http://h/b.owv\"></Sentence>"
        "<Sentence Index=\"0\" OWVUrl=\"http://h/a.owv\"></Sentence>"
        "<Sentence Index=\"3\" OWVUrl=\"http://h/d.owv\"></Sentence>");
    // The result is the highest index plus one, not the number of elements: three sentences with
    // top index 3 give 4. The order in the message does not matter, and the unused place 2 holds
    // an empty text.
    ASSERT_EQ(CFlashXmlParser::GetFlashDownLoadFile(xml, list), 4);
    EXPECT_STREQ(list[0], "http://h/a.owv");
    EXPECT_STREQ(list[1], "http://h/b.owv");
    EXPECT_STREQ(list[2], "");
    EXPECT_STREQ(list[3], "http://h/d.owv");
}

TEST(FlashXmlParser, RefusesAListWithAnIndexBeyondThreeDigitNames) {
    struct Case {
        const char* index;
        int result;
    };
    // Index 998 is the largest one accepted and makes a list of 999 entries. The last row does not
    // fit in 32 bits and must be refused like the others, not wrapped round to a small valid
    // index.
    const Case cases[] = {
        {"998", 999},
        {"999", kSentenceIndexOutOfRange},
        {"-1", kSentenceIndexOutOfRange},
        {"2000000000", kSentenceIndexOutOfRange},
        {"99999999999999", kSentenceIndexOutOfRange},
    };
    for (const Case& c : cases) {
        std::vector<CString> list;
        const CString xml = SentenceList((CString("<Sentence Index=\"") + c.index + "\" OWVUrl=\"u\"/Sentence>"));
        EXPECT_EQ(CFlashXmlParser::GetFlashDownLoadFile(xml, list), c.result) << c.index;
        // A refused index must not size the list either: 2,000,000,000 would otherwise ask for
        // that many entries.
        EXPECT_LE(list.size(), 999u) << c.index;
    }
    std::vector<CString> list;
    // A missing opening tag and a missing closing tag have separate codes, so the caller can tell
    // which part of the message is absent.
    EXPECT_EQ(CFlashXmlParser::GetFlashDownLoadFile("<FlashGame Action=\"PRELOAD\"/>", list), kSentencesOpenMissing);
    EXPECT_EQ(CFlashXmlParser::GetFlashDownLoadFile("<Sentences><Sentence", list), kSentencesCloseMissing);
}

TEST(FlashXmlParser, TakesTheIndexTextOfSentenceIdxArray) {
    EXPECT_STREQ(CFlashXmlParser::GetSentenceIdxArray("<FlashGame Action=\"RENEW\" SentenceIdxArray=\"3,4\" />"),
                 "3,4");
    // Without the attribute the result is an empty text, which ParseIndexList turns into an empty
    // list.
    EXPECT_STREQ(CFlashXmlParser::GetSentenceIdxArray("<FlashGame Action=\"RENEW\" />"), "");
}

}  // namespace
