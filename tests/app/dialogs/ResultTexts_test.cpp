// What the result dialogs write, without windows: the comment tables of the
// overall, timing, intensity and pitch dialogs, the Japanese tips-page names,
// and the word-and-phoneme rich text read back by our reader and by unrtf.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "app/dialogs/AllDlg.h"
#include "app/dialogs/DimensionDlgs.h"
#include "app/dialogs/KanaName.h"
#include "app/dialogs/PronDlg.h"
#include "app/dialogs/WordnPhoneme.h"
#include "engine/records/WordGrade.h"
#include "platform/CodePage.h"
#include "platform/RtfReader.h"
#include "tests/app/dialogs/ResultFixture.h"

namespace {

// The expected ids fit one block per row with the tens digit of the score added. PRON gives 815
// for 59 and 820 for 100, so its block starts at 810, and a full score takes the eleventh id.
// TIMING 9 has tens digit 0 and gives the first id of its block, 850. A score of -1 gives the same
// id as 0, so a negative score does not reach below the block.
TEST(AllDlgTexts, TensDigitPicksTheCommentOfEveryDimension) {
    struct Case {
        int row, score;
        UINT id;
    } cases[] = {
        {CAllDlg::ROW_PRON, 100, 820},     {CAllDlg::ROW_PITCH, 100, 880}, {CAllDlg::ROW_TIMING, 100, 860},
        {CAllDlg::ROW_INTENSITY, 100, 900}, {CAllDlg::ROW_ALL, 100, 790},  {CAllDlg::ROW_ALL, 0, 780},
        {CAllDlg::ROW_ALL, -1, 780},        {CAllDlg::ROW_PRON, 59, 815},  {CAllDlg::ROW_TIMING, 9, 850},
    };
    for (const Case& c : cases) EXPECT_EQ(CAllDlg::CommentId(c.row, c.score), c.id) << c.row << " " << c.score;
}

// Each row is compared with its own box in language 1, so the test pins the shift against that box
// and not a separate table of coordinates.
TEST(AllDlgTexts, KoreanAndJapaneseCommentBoxesStartHigherAndAreTaller) {
    for (int row = 0; row < 5; ++row) {
        const RECT plain = CAllDlg::CommentRect(row, 1);
        for (int language : {4, 5}) {
            const RECT tall = CAllDlg::CommentRect(row, language);
            EXPECT_EQ(tall.top, plain.top - 1);
            // The top moves up by 1 and the height grows by 6, so the bottom moves down by 5. For
            // ROW_ALL, whose bottom is 308 in language 1, that makes 313.
            EXPECT_EQ(tall.bottom - tall.top, plain.bottom - plain.top + 6);
            EXPECT_EQ(tall.left, 163);
            EXPECT_EQ(tall.right, 337);
        }
    }
    // These two fixed values anchor the comparison above, which would still hold if the boxes of
    // all languages moved together.
    EXPECT_EQ(CAllDlg::CommentRect(CAllDlg::ROW_PRON, 1).top, 103);
    EXPECT_EQ(CAllDlg::CommentRect(CAllDlg::ROW_ALL, 1).bottom, 278 + 30);
}

// The sign of the grade picks one id of a neighbouring pair and its size picks the pair: -15 gives
// 832 and 15 gives 833, while 0 counts with the positive side and gives 831. In these cases sizes
// up to 60 are red, 65 and 70 orange, and 71 and above dark. Id 0 stands for no comment and goes
// with the dark colour.
TEST(DimensionTexts, TimingCommentsAndColours) {
    struct Case {
        int grade;
        UINT id;
        COLORREF colour;
    } cases[] = {
        {0, 831, result::kRed},     {-5, 830, result::kRed},     {-15, 832, result::kRed},  {15, 833, result::kRed},
        {-60, 840, result::kRed},   {60, 841, result::kRed},     {-65, 842, result::kOrange},
        {65, 843, result::kOrange}, {70, 843, result::kOrange},  {-70, 842, result::kOrange},
        {71, 0, result::kDark},     {-1000, 0, result::kDark},  {1000, 0, result::kDark},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CTimingDlg::CommentOf(c.grade), c.id) << c.grade;
        EXPECT_EQ(CTimingDlg::ColourOf(c.grade), c.colour) << c.grade;
    }
}

// The pairs run the other way round than for timing: here zero and positive grades take the even
// id and negative ones the odd id, so 65 gives 772 and -65 gives 773. A size of 1000 is a case of
// its own. Both signs give 761 in red, although 71 is already dark and without a comment.
TEST(DimensionTexts, IntensityCommentsAndColours) {
    struct Case {
        int grade;
        UINT id;
        COLORREF colour;
    } cases[] = {
        {5, 760, result::kRed},       {-5, 761, result::kRed},       {60, 770, result::kRed},
        {-60, 771, result::kRed},     {65, 772, result::kOrange},    {-65, 773, result::kOrange},
        {70, 772, result::kOrange},   {71, 0, result::kDark},        {1000, 761, result::kRed},
        {-1000, 761, result::kRed},   {0, 760, result::kRed},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CIntensityDlg::CommentOf(c.grade), c.id) << c.grade;
        EXPECT_EQ(CIntensityDlg::ColourOf(c.grade), c.colour) << c.grade;
    }
}

// A grade of -1000 in each result view: the pronunciation view shows it as failed (red, the
// lowest band's comment); the pitch and timing views band its size, 1000, dark and without a
// comment, as the panels shade it; the intensity view shows it as much too soft, in red.
TEST(DimensionTexts, GradeOfMinusThousandInEveryView) {
    // The grade comes from the engine's own function, so these cases follow the marker that
    // grading uses for a failed sound.
    const int failed = CWordGrade::GetNegativeZero();
    const struct Case {
        const char* view;
        // Colours and comments are computed while the table is built, and the loop below only
        // compares them. Pitch has no comment lookup in this table, so its row holds 0 on both
        // sides and checks the colour alone.
        COLORREF colour, expectedColour;
        UINT comment, expected;  // 0: no comment
    } cases[] = {
        {"pronunciation, threshold 60", CPronDlg::RowOf(failed, 60).colour, result::kRed,
         CPronDlg::RowOf(failed, 60).comment, 800},  // "This is the wrong sound!"
        {"pronunciation, threshold 80", CPronDlg::RowOf(failed, 80).colour, result::kRed,
         CPronDlg::RowOf(failed, 80).comment, 800},
        {"timing", CTimingDlg::ColourOf(failed), result::kDark, CTimingDlg::CommentOf(failed), 0},
        {"intensity", CIntensityDlg::ColourOf(failed), result::kRed, CIntensityDlg::CommentOf(failed),
         761},  // "much too softly"
        {"pitch", CPitchDlg::ColourOf(failed), result::kDark, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.colour, c.expectedColour) << c.view;
        EXPECT_EQ(c.comment, c.expected) << c.view;
    }
    // The pronunciation view shows the failed phoneme's score as 0, not as a number of its own.
    EXPECT_EQ(CPronDlg::RowOf(failed, 60).score, 0);
    // With a threshold of 60, a score of 65 lies above it but still in the orange band, and 71 has
    // passed the last band that carries a comment, so its id is 0.
    EXPECT_EQ(CPronDlg::RowOf(65, 60).colour, result::kOrange);
    EXPECT_EQ(CPronDlg::RowOf(71, 60).comment, 0u);
}

// Orange starts at 60 itself here, while the timing and intensity views still show 60 in red. The
// band goes by size, so -70 is orange like 70, and 71 is the first dark grade.
TEST(DimensionTexts, PitchBandsAndRemarks) {
    EXPECT_EQ(CPitchDlg::ColourOf(59), result::kRed);
    EXPECT_EQ(CPitchDlg::ColourOf(60), result::kOrange);
    EXPECT_EQ(CPitchDlg::ColourOf(-70), result::kOrange);
    EXPECT_EQ(CPitchDlg::ColourOf(71), result::kDark);
    CPitchDlg::Remark r{};
    // The fields of r mean something only when RemarkOf returns true, so a false result ends the
    // test before they are read.
    ASSERT_TRUE(CPitchDlg::RemarkOf(3, r));
    EXPECT_STREQ(r.marker, ">>");
    EXPECT_EQ(r.comment, 915u);
    EXPECT_TRUE(r.phonemeFont);
    // The same r is filled again, so this also shows that a remark without the phoneme font resets
    // the flag that the one before had set.
    ASSERT_TRUE(CPitchDlg::RemarkOf(22, r));
    EXPECT_STREQ(r.marker, "!");
    EXPECT_EQ(r.comment, 914u);
    EXPECT_FALSE(r.phonemeFont);
    // The return value tells that a number has no remark. 23 is the direct neighbour of 22, which
    // has one.
    EXPECT_FALSE(CPitchDlg::RemarkOf(0, r));
    EXPECT_FALSE(CPitchDlg::RemarkOf(23, r));
}

// The kana functions work on Shift-JIS bytes while the literals in these tests are UTF-8, so every
// word passes through here first.
CString Sjis(const char* utf8) { return platform::Utf8ToCodePage(platform::CP_SHIFT_JIS, utf8); }

// Three outcomes have to stay apart: a word shortened by a rule, a word of kana returned whole in
// hiragana, and an empty result for a word with kanji. Only a final long mark or small tsu is
// dropped, so コーヒー keeps its inner mark and becomes こーひ. In きょうと everything after the leading long
// syllable goes.
TEST(KanaName, LongVowelRuleOnTheWordsOfALesson) {
    struct Case {
        const char* word;
        const char* reduced;  // UTF-8, "" for none
    } cases[] = {
        {"かあさん", "かあさん"},  // the pair table is for two-kana words only
        {"きょうと", "きょう"},    // begins with a long syllable of the table
        {"コーヒー", "こーひ"},    // katakana: final long mark dropped, then hiragana
        {"東京", ""},              // kanji
        {"かあ", "か"},            {"いい", "い"},  {"きっ", "き"},  {"いえ", "いえ"},
        {"ねこっ", "ねこ"},        {"ア", "あ"},    {"ムン", "むん"},
    };
    // The result is turned back into UTF-8 before comparing, so a failure prints readable kana.
    for (const Case& c : cases)
        EXPECT_EQ(platform::CodePageToUtf8(platform::CP_SHIFT_JIS, kana::CheckChouonSokuon(Sjis(c.word)).str()).str(),
                  std::string(c.reduced))
            << c.word;
}

// The name is the Shift-JIS bytes of the reduced word in upper-case hex, four digits for each
// kana. きょうと is first cut to きょう, which gives 82AB, 82E5 and 82A4. は read as "wa" and へ read as
// "e" get a lower-case letter behind the hex. A kanji word has no reduced form, so its name is
// empty.
TEST(KanaName, PageNamesInHexWithTheParticleRule) {
    EXPECT_EQ(kana::TipsName(Sjis("きょうと"), "kyoto"), "82AB82E582A4");
    EXPECT_EQ(kana::TipsName(Sjis("「は」"), "wa"), "82CDw");  // punctuation stripped, particle
    EXPECT_EQ(kana::TipsName(Sjis("へ"), "e"), "82D6e");
    EXPECT_EQ(kana::TipsName(Sjis("東京"), "toukyou"), "");
}

// ---- word-and-phoneme view ----

struct GivenWord {
    // Bytes in Windows-1252, not UTF-8: the test with special characters passes é as the single
    // byte E9.
    const char* text;
    const char* phonemes;  // analysis alphabet
    // Index of the phoneme that opens each syllable. Each phoneme is one character here, so {0, 2,
    // 4} splits "b@n{n@" into b@, n{ and n@.
    std::vector<DWORD> syllableStarts;
    const char* stress;  // one digit per syllable
};

// Builds an aligned English utterance without audio, one frame for each phoneme. The phonemes of a
// word must be set before its start frames and syllables, because both steps use GetNumPhonemes.
CUtteranceAlignment EnglishAlignment(const std::vector<GivenWord>& words) {
    CUtteranceAlignment alignment;
    alignment.Init(static_cast<DWORD>(words.size()), CPhonemeSet::GetPhonemeSet(CPhonemeSet::PS_QEP), 100,
                   CWaveFrameDef(), nullptr);
    for (size_t i = 0; i < words.size(); ++i) {
        CWordAlignment& w = alignment[static_cast<DWORD>(i)];
        w.SetWord(words[i].text);
        w.SetPhonemesAndAllocPhonemeStartFrameArray(words[i].phonemes);
        // The loop runs one past the last phoneme, because the extra start frame marks where that
        // phoneme ends. "k{t" has three phonemes and gets the frames 0 to 3.
        for (DWORD p = 0; p <= w.GetNumPhonemes(); ++p) w.SetPhonemeStartFrame(p, p);
        // The flags are all false, so the stress of a syllable comes only from the digit string
        // passed along with them.
        const std::vector<bool> stressed(words[i].syllableStarts.size(), false);
        w.IncreaseNumSyllables(static_cast<DWORD>(words[i].syllableStarts.size()), words[i].syllableStarts.data(),
                               stressed, w.GetNumPhonemes(), 0, words[i].stress);
    }
    return alignment;
}

// The arguments are the stress digit, the number of syllables and the index of the syllable. A
// word of one syllable gets no mark even when stressed. An unstressed syllable gets "#" only when
// it is not the first, where it parts the syllable from the one before. An unknown digit gives no
// mark.
TEST(WordnPhoneme, StressMarksBySyllable) {
    EXPECT_EQ(GetEnglishStressMarker('1', 1, 0, nullptr), "");
    EXPECT_EQ(GetEnglishStressMarker('1', 3, 0, nullptr), "'");
    EXPECT_EQ(GetEnglishStressMarker('0', 3, 1, nullptr), "#");
    EXPECT_EQ(GetEnglishStressMarker('0', 3, 0, nullptr), "");
    EXPECT_EQ(GetEnglishStressMarker('2', 3, 2, nullptr), "`");
    EXPECT_EQ(GetEnglishStressMarker('x', 3, 2, nullptr), "");
}

TEST(WordnPhoneme, EntriesCycleThreeColoursAndCarryStressMarks) {
    // The stress "102" covers all three marks in one word: ' before b@, # before n{ and ` before
    // n@. Four words are needed to see the colours start again, since the fourth has index 3 and 3
    // modulo 3 is 0.
    const CUtteranceAlignment a = EnglishAlignment({{"banana", "b@n{n@", {0, 2, 4}, "102"},
                                                    {"cat", "k{t", {0}, "1"},
                                                    {"dog", "dOg", {0}, "1"},
                                                    {"hat", "h{t", {0}, "1"}});
    const std::string body = GetWordnPhonemeString(a, CPhonemeSet::PS_KK).str();
    // Searching backwards from position 0 can only match at the very start, so this tests that the
    // body begins with the entry.
    EXPECT_EQ(body.rfind("\\cf0\\f0 banana /\\f60 '", 0), 0u) << body;
    EXPECT_NE(body.find("\\cf1\\f0 cat /\\f60 "), std::string::npos);
    EXPECT_NE(body.find("\\cf2\\f0 dog /"), std::string::npos);
    EXPECT_NE(body.find("\\cf0\\f0 hat /"), std::string::npos) << "the fourth word is coloured like the first";
    // Read back, the marks stand before their syllables.
    const std::string text = platform::RtfPlainText(platform::ReadRtf(GetWordnPhonemeRTF(a, CPhonemeSet::PS_KK).str()));
    const size_t open = text.find("banana /");
    ASSERT_NE(open, std::string::npos) << text;
    // "banana /" has 8 characters, so the transcription starts at open + 8 and runs up to the
    // closing slash.
    const std::string banana = text.substr(open + 8, text.find('/', open + 8) - open - 8);
    EXPECT_EQ(banana.find('\''), 0u) << banana;
    EXPECT_LT(banana.find('#'), banana.find('`')) << banana;
    // The DJ alphabet uses font 61 where KK uses 60. The font change stands at offset 16, right
    // behind the 16 characters of "\cf0\f0 banana /".
    EXPECT_EQ(GetWordnPhonemeString(a, CPhonemeSet::PS_DJ).str().find("\\f61 "), 16u);
}

// A Mandarin word of two syllables (yi4 liao3) in the learner's Pinyin or BPMF: each syllable
// shows its own tone, in the per-syllable rows and on the last phoneme of each syllable.
TEST(ResultSyllables, EachSyllableShowsItsOwnTone) {
    resultfixture::Word yiliao = resultfixture::Pron("yi liao", "#ilw", {}, "43");
    // The second syllable starts at phoneme 2, so "#i" carries tone 4 and "lw" carries tone 3.
    // Different tones make a swapped or repeated one visible.
    yiliao.syllables = {0, 2};
    const CUtteranceAlignment qcp = resultfixture::Alignment(CPhonemeSet::PS_QCP, {yiliao});
    for (const PhonemeSetType target : {CPhonemeSet::PS_PINYIN, CPhonemeSet::PS_BPMF}) {
        SCOPED_TRACE(target == CPhonemeSet::PS_PINYIN ? "Pinyin" : "BPMF");
        CUtteranceAlignment shown;
        ASSERT_TRUE(qcp.ConvertPhonemeSet(target, shown));
        const CPhonemeSet* set = shown.GetPhonemeSet();
        ASSERT_EQ(shown[0].GetNumSyllables(), 2u);
        for (DWORD k = 0; k < 2; ++k) {
            // The target set itself writes the expected tone, so the same check serves both
            // alphabets.
            const CString tone = set->StressToString(k == 0 ? '4' : '3');
            const std::string text = result::SyllableText(shown, shown[0], k).str();
            // A text shorter than the tone would make the unsigned subtraction below wrap round
            // and substr throw.
            ASSERT_GE(text.size(), tone.str().size()) << k;
            EXPECT_EQ(text.substr(text.size() - tone.str().size()), tone.str()) << "syllable " << k << ": " << text;
        }
    }
}

TEST(WordnPhoneme, MandarinAndUnknownTargetsGiveTheirNotices) {
    CUtteranceAlignment mandarin;
    // The one word stays unfilled, since the notice depends on the phoneme set of the alignment
    // and not on its words.
    mandarin.Init(1, CPhonemeSet::GetPhonemeSet(CPhonemeSet::PS_QCP), 10, CWaveFrameDef(), nullptr);
    const std::string rtf = GetWordnPhonemeRTF(mandarin, CPhonemeSet::PS_KK).str();
    EXPECT_NE(rtf.find("(does not support Chinese)"), std::string::npos);
    // The notice still comes as a complete RTF document, with the usual header and the closing
    // brace.
    EXPECT_EQ(rtf.rfind("{\\rtf1\\ansi\\ansicpg1252", 0), 0u);
    EXPECT_EQ(rtf.substr(rtf.size() - 2), " }");
    const CUtteranceAlignment english = EnglishAlignment({{"cat", "k{t", {0}, "1"}});
    // The message prints the numeric values of the two sets, so renumbering the phoneme sets
    // changes this text.
    EXPECT_NE(GetWordnPhonemeString(english, CPhonemeSet::PS_BPMF).str().find(
                  "Cannot convert from phoneme set 1 to target phoneme set 8!"),
              std::string::npos);
}

TEST(WordnPhoneme, LinesHoldWholeEntriesAndALongEntryGoesAlone) {
    std::vector<GivenWord> words;
    // Twelve short entries are more than one line holds, so a break has to fall between them. The
    // long entry comes next, and "cat" follows it to show that a break comes after the long entry
    // too.
    for (int i = 0; i < 12; ++i) words.push_back({"word", "w3d", {0}, "1"});
    words.push_back({"Pneumonoultramicroscopicsilicovolcanoconiosis-and-more-and-more-and-more-and-more-and-more-and-"
                     "more-and-more-and-more",
                     "nud", {0}, "1"});
    words.push_back({"cat", "k{t", {0}, "1"});
    const std::string body = GetWordnPhonemeString(EnglishAlignment(words), CPhonemeSet::PS_KK).str();
    // The body has no document around it, so a minimal RTF group is added for the reader.
    const std::string text = platform::RtfPlainText(platform::ReadRtf("{\\rtf1 " + body + "}"));
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    // The last line has no line end behind it and is not collected by the loop.
    lines.push_back(text.substr(start));
    ASSERT_GE(lines.size(), 3u) << text;
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        EXPECT_EQ(lines[i].back(), '/') << "a line ends after a whole entry: " << lines[i];
    // Stays false when no line starts with the long word, so an entry that begins in the middle of
    // a line fails too.
    bool alone = false;
    for (const std::string& line : lines)
        if (line.rfind("Pneumono", 0) == 0) alone = line.find("cat") == std::string::npos && line.find("word") == std::string::npos;
    EXPECT_TRUE(alone) << text;
}

TEST(WordnPhoneme, BracesBackslashesAndHighBytesInWordsShowAsText) {
    // In RTF a bare brace opens or closes a group and a backslash starts a control word, so
    // unescaped they would swallow text or end the document early. The byte E9 is é in
    // Windows-1252 and is read back as the UTF-8 bytes C3 A9.
    const CUtteranceAlignment a = EnglishAlignment({{"a}b\\c{d\xE9", "k{t", {0}, "1"}, {"cat", "k{t", {0}, "1"}});
    const auto runs = platform::ReadRtf(GetWordnPhonemeRTF(a, CPhonemeSet::PS_KK).str());
    const std::string text = platform::RtfPlainText(runs);
    EXPECT_NE(text.find("a}b\\c{d\xC3\xA9 /"), std::string::npos) << text;
    EXPECT_NE(text.find("cat /"), std::string::npos) << "the next word still has its own entry: " << text;
    // "cat" is the second word and takes colour 1. A COLORREF keeps red in its low byte, so
    // 0x0000C0 is red 192 without green or blue.
    bool catRed = false;
    // Its colour 1: a dark red, readable on white.
    for (const auto& run : runs)
        if (run.text.find("cat") != std::string::npos) catRed = !run.defaultColour && run.colour == 0x0000C0;
    EXPECT_TRUE(catRed);
}

// Runs unrtf on a document; empty when it is not installed.
std::string Unrtf(const std::string& rtf, const char* mode) {
    const std::string path = testing::TempDir() + "wordnphoneme.rtf";
    // The temporary stream closes at the end of this statement, so the whole document is on disk
    // before unrtf opens it.
    std::ofstream(path, std::ios::binary) << rtf;
    const std::string command = std::string("unrtf --nopict ") + mode + " " + path + " 2>/dev/null";
    // The deleter is pclose, which also waits for the command to end, on whichever path the
    // function returns.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    if (!pipe) return out;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) out.append(buffer, n);
    return out;
}

TEST(WordnPhoneme, OurReaderAgreesWithUnrtf) {
    // Without this check a missing unrtf would give empty output and show up as a disagreement
    // between the readers.
    if (std::system("command -v unrtf >/dev/null 2>&1") != 0) GTEST_SKIP() << "unrtf is not installed";
    const CUtteranceAlignment a = EnglishAlignment({{"banana", "b@n{n@", {0, 2, 4}, "102"},
                                                    {"cat", "k{t", {0}, "1"},
                                                    {"dog", "dOg", {0}, "1"},
                                                    {"x}y\\z", "h{t", {0}, "1"}});
    const std::string rtf = GetWordnPhonemeRTF(a, CPhonemeSet::PS_KK).str();
    const auto runs = platform::ReadRtf(rtf);
    // Text: unrtf's text output after its banner, blanks and line ends aside.
    std::string theirs = Unrtf(rtf, "--text");
    const size_t banner = theirs.find("-----------------\n");
    // When the dashed line is not found, the output is compared as it is.
    if (banner != std::string::npos) theirs = theirs.substr(banner + 18);
    const auto squeeze = [](std::string s) {
        std::string out;
        for (char c : s)
            if (c != ' ' && c != '\n' && c != '\r') out += c;
        return out;
    };
    EXPECT_EQ(squeeze(platform::RtfPlainText(runs)), squeeze(theirs));
    // Colours: every word's run colour as unrtf's HTML gives it.
    const std::string html = Unrtf(rtf, "--html");
    for (const auto& run : runs) {
        // Runs in the default colour or made of blanks alone have no colour of their own to look
        // for.
        if (run.defaultColour || run.text.find_first_not_of(' ') == std::string::npos) continue;
        char colour[16];
        // HTML wants red first while a COLORREF has it in the low byte, so the bytes are taken
        // from low to high: 0x0000C0 becomes "#c00000".
        std::snprintf(colour, sizeof colour, "#%02x%02x%02x", run.colour & 0xFF, (run.colour >> 8) & 0xFF,
                      (run.colour >> 16) & 0xFF);
        const size_t font = html.find(std::string("<font color=\"") + colour + "\">");
        EXPECT_NE(font, std::string::npos) << colour << " for " << run.text;
    }
}

}  // namespace
