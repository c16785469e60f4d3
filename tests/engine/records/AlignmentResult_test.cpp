/*
 * Checks how word alignments are gathered from an analysed utterance and how they convert to other
 * phoneme sets. Some tests run the real analyser and then overwrite its word timings with
 * hand-filled spans, so exact frames can be expected; others build a single word directly and need
 * no speech. Either way the alignment then goes through grading, conversion or flattening into one
 * phoneme string, and the results are compared as boundary lists. Boundaries follow one convention
 * throughout: N items have N + 1 starts, the last being the end.
 */
#include "engine/records/AlignmentResult.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/PhonemeSet/DisplayPhonemeSets.h"
#include "engine/analysis/Utterance.h"
#include "tests/engine/analysis/AnalysisFixture.h"
#include "tests/engine/analysis/HandFilledWords.h"

using analysisfixture::kEnglish;
using analysisfixture::kMandarin;

namespace {

const CPhonemeSet* Set(PhonemeSetType type) { return CPhonemeSet::GetPhonemeSet(type); }

// The loop includes the phoneme count itself, because the entry after the last phoneme holds the
// end of the word. Two phonemes over frames 0 to 20 therefore give three values, such as 0, 10,
// 20.
std::vector<DWORD> StartFrames(const CWordAlignment& word) {
    std::vector<DWORD> frames;
    for (DWORD i = 0; i <= word.GetNumPhonemes(); ++i) frames.push_back(word.GetPhonemeStartFrame(i));
    return frames;
}

// Syllable starts are phoneme indexes, not frames. The closing entry equals the phoneme count, so
// two syllables of two phonemes each read 0, 2, 4.
std::vector<DWORD> SyllableStarts(const CWordAlignment& word) {
    std::vector<DWORD> starts;
    for (DWORD s = 0; s <= word.GetNumSyllables(); ++s) starts.push_back(word.GetSyllableStartPhoneme(s));
    return starts;
}

// One word of these phonemes (one syllable per `syllables` start, closed by the phoneme count)
// over the given start frames, in an alignment of `frames` frames.
void OneWord(CUtteranceAlignment& alignment, PhonemeSetType type, const char* phonemes,
             const std::vector<DWORD>& starts, const std::vector<DWORD>& syllables, DWORD frames) {
    // The order matters: Init creates the word that is then filled, the phonemes are set before
    // the start frames because that call allocates their array, and the phoneme count used to
    // close the syllables is known only after that. `starts` must hold one value more than there
    // are phonemes.
    alignment.Init(1, Set(type), frames, CWaveFrameDef(), nullptr);
    CWordAlignment& word = alignment[0];
    word.SetWord("word");
    word.SetPhonemesAndAllocPhonemeStartFrameArray(phonemes);
    for (DWORD i = 0; i < starts.size(); ++i) word.SetPhonemeStartFrame(i, starts[i]);
    std::vector<DWORD> closed(syllables);
    closed.push_back(word.GetNumPhonemes());
    word.AllocAndSetSyllableStartPhonemeArray(static_cast<DWORD>(syllables.size()), closed.data(), nullptr);
}

// "我12歲": 我, delimiter, 十 and 2 (the written "12"), delimiter, 歲. Spans of the four entries.
const handfilled::Spans kMandarinSpans{{5, 20}, {20, 30}, {30, 40}, {45, 60}};

// Fixture with one alignment built from fixed spans. The spans touch at frames 20 and 30 but leave
// a gap from 40 to 45, so the tests see both joined words and a pause.
class MandarinAlignment : public ::testing::Test {
protected:
    void SetUp() override {
        handfilled::AnalyseAndFill(utt, kMandarin, "我12歲", kMandarinSpans);
        // The last span ends at 60, so the utterance must be longer for the spans to fit and for a
        // closing silence to exist.
        ASSERT_GT(utt.GetNumFrames(), 60u);
        ASSERT_TRUE(utt.GetAlignment(alignment));
    }
    CUtterance utt;
    CUtteranceAlignment alignment;
};

}  // namespace

// Six lookup entries become three written words: the text, not the dictionary, decides where a
// word ends, so 十 and 2 end up together under "12".
TEST_F(MandarinAlignment, WrittenWordsGatherTheirDictionaryEntries) {
    ASSERT_EQ(alignment.GetNumWordAlignments(), 3u);
    EXPECT_EQ(alignment.GetPhonemeSetType(), CPhonemeSet::PS_QCP);
    EXPECT_EQ(alignment.GetUttTotalNumFrames(), utt.GetNumFrames());
    EXPECT_EQ(alignment[0].GetWord(), analysisfixture::Sentence(kMandarin, "我"));
    EXPECT_EQ(alignment[1].GetWord(), "12");
    EXPECT_EQ(alignment[2].GetWord(), analysisfixture::Sentence(kMandarin, "歲"));

    // "12" is 十 (S) tone 2) and 2 (#R tone 4): two syllables, each phoneme at its first state.
    const CWordAlignment& twelve = alignment[1];
    EXPECT_EQ(twelve.GetPhonemes(), "S)#R");
    EXPECT_EQ(twelve.GetStress(), "24");
    EXPECT_EQ(SyllableStarts(twelve), (std::vector<DWORD>{0, 2, 4}));
    // A span is split between its two phonemes in halves: 20 to 30 breaks at 25. An odd span
    // rounds down, so 45 to 60 breaks at 52.
    EXPECT_EQ(StartFrames(twelve), (std::vector<DWORD>{20, 25, 30, 35, 40}));
    EXPECT_EQ(twelve.GetSyllableStartFrame(1), 30u);
    // With two syllables, index 2 is still valid as the end of the word and index 3 is the first
    // one out of range. The same holds for phoneme index 5 in a word of four.
    EXPECT_EQ(twelve.GetSyllableStartFrame(3), CWordAlignment::kNoIndex);
    EXPECT_EQ(twelve.GetPhonemeStartFrame(5), CWordAlignment::kNoIndex);

    // The delimiters close the words; the last is closed by the end of the lookup.
    const int expected[3][2] = {{0, 1}, {2, 4}, {5, 6}};
    for (DWORD w = 0; w < 3; ++w) {
        EXPECT_EQ(alignment[w].GetWordAlignInfoStartIndex(), expected[w][0]) << "word " << w;
        EXPECT_EQ(alignment[w].GetWordAlignInfoEndIndex(), expected[w][1]) << "word " << w;
    }
    EXPECT_EQ(alignment.GetTotalNumSyllables(), 4u);
    // Only frames inside words count, so the pause from 40 to 45 is left out and the total is 50.
    EXPECT_EQ(alignment.GetTotalNumSpeechFrames(), 15u + 20u + 15u);
}

// A silence appears only where there is a gap in frames. Words one and two meet at frame 20 and
// get none between them, so the eight phonemes gain three silences and make eleven.
TEST_F(MandarinAlignment, PausesAreSilencesBeforeBetweenAndAfterWords) {
    // Speech starts at frame 5, a pause 40..45 before 歲, and speech ends at 60.
    EXPECT_EQ(alignment.GetAllPhonemes(), "_#[S)#R_s}_");
    EXPECT_EQ(alignment.GetTotalNumPhonemes(true), 11u);
    EXPECT_EQ(alignment.GetTotalNumPhonemes(false), 8u);
    CString phonemes;
    DWORD* starts = nullptr;
    ASSERT_TRUE(alignment.GetAllPhonemesAndStartFrame(phonemes, starts, true));
    // The call hands over an array made with new[], which the caller must release; the owner is
    // attached as soon as the call has succeeded.
    std::unique_ptr<DWORD[]> owned(starts);
    const std::vector<DWORD> got(starts, starts + phonemes.GetLength() + 1);
    // Eleven phonemes need twelve values: the last is the frame count of the whole utterance,
    // which closes the final silence.
    EXPECT_EQ(got, (std::vector<DWORD>{0, 5, 12, 20, 25, 30, 35, 40, 45, 52, 60, utt.GetNumFrames()}));
}

TEST_F(MandarinAlignment, ConvertsToBpmfAndPinyinKeepingSyllableSpans) {
    alignment.InitGrade();
    CWordGrade& grade = alignment[1].GetWordGrade();
    // The third grade is negative on purpose: only its size enters the mean. 3 x 70 + 100 = 310,
    // and a quarter of that is 77.5, rounded to 78; with the sign kept the result would be below
    // zero.
    for (auto [i, g] : {std::pair{0, 40}, {1, 90}, {2, -70}, {3, 100}}) grade.SetPronunciationGrade(i, g);
    alignment.GetUtteranceGrade().SetOverallGrade(66);

    struct Target {
        PhonemeSetType type;
        std::string twelve;  // the codes of shi (bare initial) and er
    };
    for (const Target& target : {Target{CPhonemeSet::PS_BPMF, "\x45\x24"}, Target{CPhonemeSet::PS_PINYIN, "\x5C\x26"}}) {
        CUtteranceAlignment converted;
        ASSERT_TRUE(alignment.ConvertPhonemeSet(target.type, converted)) << target.type;
        ASSERT_EQ(converted.GetNumWordAlignments(), 3u);
        EXPECT_EQ(converted.GetPhonemeSetType(), target.type);
        const CWordAlignment& twelve = converted[1];
        EXPECT_EQ(twelve.GetPhonemes().str(), target.twelve);
        // Each run of two source phonemes became one target phoneme over the whole syllable.
        EXPECT_EQ(StartFrames(twelve), (std::vector<DWORD>{20, 30, 40}));
        // With one target phoneme per syllable, phoneme and syllable indexes coincide, and the
        // closing value drops from 4 to 2.
        EXPECT_EQ(SyllableStarts(twelve), (std::vector<DWORD>{0, 1, 2}));
        for (DWORD w = 0; w < 3; ++w)
            for (DWORD s = 0; s <= alignment[w].GetNumSyllables(); ++s)
                EXPECT_EQ(converted[w].GetSyllableStartFrame(s), alignment[w].GetSyllableStartFrame(s))
                    << "word " << w << " syllable " << s;
        // Weak phonemes weigh most: (5 x 40 + 90) / 6 and (3 x 70 + 100) / 4, rounded.
        EXPECT_EQ(twelve.GetWordGrade().GetPronunciationGrade(0), 48);
        EXPECT_EQ(twelve.GetWordGrade().GetPronunciationGrade(1), 78);
        EXPECT_EQ(twelve.GetWord(), "12");
        EXPECT_EQ(twelve.GetStress(), "24");
        EXPECT_EQ(converted.GetUtteranceGrade().GetOverallGrade(), 66);
        // 歲: initial and final convert one to one.
        EXPECT_EQ(StartFrames(converted[2]), (std::vector<DWORD>{45, 52, 60}));
    }
}

TEST_F(MandarinAlignment, EntriesWithoutAPronunciationAddNoPhonemes) {
    // Equal sharing selects no pronunciation: every word has its text and nothing else.
    utt.GetWordAlignInfoArray().Init(utt.GetWordsLookedup());
    ASSERT_TRUE(utt.GetAlignment(alignment));
    ASSERT_EQ(alignment.GetNumWordAlignments(), 3u);
    EXPECT_EQ(alignment[1].GetWord(), "12");
    for (DWORD w = 0; w < 3; ++w) {
        EXPECT_EQ(alignment[w].GetNumPhonemes(), 0u);
        EXPECT_EQ(alignment[w].GetNumSyllables(), 0u);
        EXPECT_FALSE(alignment[w].IsSilentWord());  // no silence energy: nothing is marked
    }
    // Records that stop short of the lookup: the entries past them add nothing either.
    handfilled::FillWords(utt, kMandarinSpans);
    // The record is copied out by value before the array is resized and written back afterwards,
    // so the test does not rely on resizing to preserve it.
    CWordAlignInfo first = utt.GetWordAlignInfoArray()[0];
    utt.GetWordAlignInfoArray().SetNumWordAlignInfo(1);
    utt.GetWordAlignInfoArray()[0] = first;
    // The alignment object is reused while already filled: each call replaces the former contents.
    // The text still yields three words, though only the first has a record.
    ASSERT_TRUE(utt.GetAlignment(alignment));
    EXPECT_EQ(alignment[0].GetPhonemes(), "#[");
    EXPECT_EQ(alignment[1].GetNumPhonemes(), 0u);
    EXPECT_EQ(alignment[2].GetNumPhonemes(), 0u);
}

// The last word gets the span 45 to 45, no frames at all. That alone does not make it silent; the
// array must also hold silence frames with energy. A word that has frames stays unmarked in both
// cases.
TEST_F(MandarinAlignment, AnEmptyWordIsSilentOnlyWithSilenceEnergy) {
    handfilled::FillWords(utt, {{5, 20}, {20, 30}, {30, 40}, {45, 45}});
    CWordAlignInfoArray& words = utt.GetWordAlignInfoArray();
    ASSERT_TRUE(utt.GetAlignment(alignment));
    EXPECT_FALSE(alignment[2].IsSilentWord());
    words.SetNumSilenceFrames(10);
    words.SetSilenceFrameNormalizedEnergySum(0.5f);
    ASSERT_TRUE(utt.GetAlignment(alignment));
    EXPECT_TRUE(alignment[2].IsSilentWord());
    EXPECT_FALSE(alignment[1].IsSilentWord());
}

// The unknown word gets no alignment, but its text must still be passed over. Otherwise the
// phonemes of the third word would be paired with "qzxwv".
TEST(UtteranceAlignment, AnUnknownWordConsumesItsTextWord) {
    CUtterance utt;
    const std::vector<short>& speech = analysisfixture::Speech(kEnglish, "hello world");
    // The lookup is kept when it names an unknown word.
    ASSERT_EQ(utt.AnalyzeUtterance(speech.data(), static_cast<DWORD>(speech.size()), 22050, 16,
                                   analysisfixture::Database(kEnglish), "hello qzxwv world.",
                                   analysisfixture::Dictionary(kEnglish), false, false, true),
              -3);
    handfilled::FillWords(utt, {{0, 40}, {60, 90}});
    CUtteranceAlignment alignment;
    ASSERT_TRUE(utt.GetAlignment(alignment));
    ASSERT_EQ(alignment.GetNumWordAlignments(), 2u);
    EXPECT_EQ(alignment[0].GetWord(), "hello");
    // The word text is taken as written, so the full stop stays, while the phonemes hold only
    // sounds.
    EXPECT_EQ(alignment[1].GetWord(), "world.");
    EXPECT_EQ(alignment[1].GetPhonemes(), "w3ld");
    // The index refers to the full lookup, so the entries between the two known words are counted
    // although they produce no alignment.
    EXPECT_EQ(alignment[1].GetWordAlignInfoStartIndex(), 4);
}

// English uses no extra weight for weak phonemes: (40 + 90) / 2 = 65, where the Mandarin weighting
// of the same two grades gives 48. The inner boundary at frame 10 disappears because both phonemes
// merge into one.
TEST(UtteranceAlignment, ConvertsEnglishWithAPlainMean) {
    CUtteranceAlignment alignment;
    OneWord(alignment, CPhonemeSet::PS_QEP4, "Ac", {0, 10, 20}, {0}, 20);
    alignment.InitGrade();
    alignment[0].GetWordGrade().SetPronunciationGrade(0, 40);
    alignment[0].GetWordGrade().SetPronunciationGrade(1, -90);
    CUtteranceAlignment dj;
    ASSERT_TRUE(alignment.ConvertPhonemeSet(CPhonemeSet::PS_DJ, dj));
    ASSERT_EQ(dj[0].GetNumPhonemes(), 1u);  // the r-coloured vowel
    EXPECT_EQ(dj[0].GetWordGrade().GetPronunciationGrade(0), 65);
    EXPECT_EQ(StartFrames(dj[0]), (std::vector<DWORD>{0, 20}));
}

// A failed grade (-1000) counts as no score in the mean of a run, never as 1000.
TEST(UtteranceAlignment, ConversionMeanCountsAFailedGradeAsNoScore) {
    // The failed phoneme adds nothing but still counts in the divisor: 40 and -1000 give (40 + 0)
    // / 2 = 20, not 40. Two failures give 0, so the failure mark itself does not survive the
    // merge. The last case is an ordinary pair for comparison.
    const struct Case {
        int first, second, merged;
    } cases[] = {{40, -1000, 20}, {-1000, -1000, 0}, {-1000, 90, 45}, {100, 90, 95}};
    for (const Case& c : cases) {
        CUtteranceAlignment alignment;
        OneWord(alignment, CPhonemeSet::PS_QEP4, "Ac", {0, 10, 20}, {0}, 20);
        alignment.InitGrade();
        alignment[0].GetWordGrade().SetPronunciationGrade(0, c.first);
        alignment[0].GetWordGrade().SetPronunciationGrade(1, c.second);
        CUtteranceAlignment dj;
        ASSERT_TRUE(alignment.ConvertPhonemeSet(CPhonemeSet::PS_DJ, dj));
        ASSERT_EQ(dj[0].GetNumPhonemes(), 1u);
        EXPECT_EQ(dj[0].GetWordGrade().GetPronunciationGrade(0), c.merged) << c.first << " " << c.second;
    }
}

TEST(UtteranceAlignment, ARunSharesItsFramesInEqualIntegerParts) {
    CUtteranceAlignment alignment;
    OneWord(alignment, CPhonemeSet::PS_QCP, "ab", {0, 10, 20}, {0}, 20);
    // Every source phoneme becomes three target phonemes.
    const PhonemeSetConvertFunc tripling = [](const CString& source, CString& target, CPhonemeSetConversionOp* ops) {
        target.Empty();
        for (int i = 0; i < source.GetLength(); ++i) {
            target += "xyz";
            ops[i].SetSubOp(1, 3);
        }
        return source.GetLength();
    };
    CWordAlignment out;
    // The word-level conversion returns 0 on success, unlike the utterance-level one, which
    // returns true.
    ASSERT_EQ(alignment[0].ConvertPhonemeSet(tripling, CPhonemeSet::PS_KK, out), 0);
    EXPECT_EQ(out.GetPhonemes(), "xyzxyz");
    // A run of 10 frames gives parts of 10 / 3 = 3 frames, and the remainder goes to the last
    // part: 0, 3, 6, then 10. The next run starts at its own source boundary, so rounding does not
    // build up across runs.
    EXPECT_EQ(StartFrames(out), (std::vector<DWORD>{0, 3, 6, 10, 13, 16, 20}));
}

// Converting to the set already in use succeeds and must keep everything, which is checked by
// comparing the written text of both alignments.
TEST(UtteranceAlignment, SameSetCopiesAndAFailedWordLeavesNothing) {
    CUtteranceAlignment alignment;
    OneWord(alignment, CPhonemeSet::PS_QCP, "niabc", {0, 4, 8, 12, 16, 20}, {0, 2}, 30);
    CUtteranceAlignment copy;
    ASSERT_TRUE(alignment.ConvertPhonemeSet(CPhonemeSet::PS_QCP, copy));
    std::ostringstream original, copied;
    alignment.WriteToFile(original);
    copy.WriteToFile(copied);
    EXPECT_EQ(copied.str(), original.str());

    // "abc" is no QCP syllable: the whole conversion fails and leaves no word behind.
    CUtteranceAlignment bpmf = copy;
    EXPECT_FALSE(alignment.ConvertPhonemeSet(CPhonemeSet::PS_BPMF, bpmf));
    EXPECT_EQ(bpmf.GetNumWordAlignments(), 0u);
    EXPECT_EQ(bpmf.GetPhonemeSet(), nullptr);
    EXPECT_FALSE(alignment.ConvertPhonemeSet(CPhonemeSet::PS_ROMAJI, bpmf));  // no such conversion
    // An alignment that was never initialised has nothing to convert from, and this too is
    // reported as failure.
    EXPECT_FALSE(CUtteranceAlignment().ConvertPhonemeSet(CPhonemeSet::PS_BPMF, bpmf));
}

// Whether a code means silence depends on the phoneme set of the alignment. Pinyin uses the
// character '_' for a real syllable, so its silence needs a separate code; comparing with '_'
// directly would turn "chi" into a pause.
TEST(UtteranceAlignment, APinyinChiIsNoSilence) {
    CUtteranceAlignment alignment;
    OneWord(alignment, CPhonemeSet::PS_QCP, "C(", {5, 10, 20}, {0}, 30);
    CUtteranceAlignment pinyin;
    ASSERT_TRUE(alignment.ConvertPhonemeSet(CPhonemeSet::PS_PINYIN, pinyin));
    ASSERT_EQ(pinyin[0].GetPhonemes(), "_");  // code 95, "chi"
    EXPECT_EQ(Set(CPhonemeSet::PS_PINYIN)->PhonemeToString('_'), "chi");
    EXPECT_FALSE(pinyin.IsSilence('_'));
    EXPECT_TRUE(pinyin.IsSilence(CCodedPhonemeSet::kSilenceCode));
    // The word covers frames 5 to 20 of 30, so there is silence on both sides and the string holds
    // the real silence code and the look-alike next to each other.
    const std::string expected{CCodedPhonemeSet::kSilenceCode, '_', CCodedPhonemeSet::kSilenceCode};
    EXPECT_EQ(pinyin.GetAllPhonemes().str(), expected);
    // Silence is still displayed as "_", so only the code, not the displayed text, can be used to
    // recognise it.
    EXPECT_EQ(Set(CPhonemeSet::PS_PINYIN)->PhonemeToString(CCodedPhonemeSet::kSilenceCode), "_");
    // The QCP alignment keeps its own silence.
    EXPECT_EQ(alignment.GetAllPhonemes(), "_C(_");
    EXPECT_TRUE(alignment.IsSilence('_'));
}

// The same clash for the unknown mark: '?' means unknown in the QCP alignment but is an ordinary
// phoneme in the two converted ones, which have their own code for it.
TEST(UtteranceAlignment, APinyinIuIsNoUnknownPhoneme) {
    CUtteranceAlignment alignment;
    OneWord(alignment, CPhonemeSet::PS_QCP, "#V", {0, 10, 20}, {0}, 20);  // you
    CUtteranceAlignment bpmf, pinyin;
    ASSERT_TRUE(alignment.ConvertPhonemeSet(CPhonemeSet::PS_BPMF, bpmf));
    ASSERT_TRUE(alignment.ConvertPhonemeSet(CPhonemeSet::PS_PINYIN, pinyin));
    ASSERT_EQ(pinyin[0].GetPhonemes(), "\x3E");  // code 62, "you"
    EXPECT_TRUE(pinyin.IsUnknown(CCodedPhonemeSet::kUnknownCode));
    EXPECT_TRUE(alignment.IsUnknown('?'));
    // "?" is the code of Pinyin "iu" and of BPMF "yue".
    EXPECT_EQ(Set(CPhonemeSet::PS_PINYIN)->PhonemeToString('?'), "iu");
    EXPECT_FALSE(pinyin.IsUnknown('?'));
    EXPECT_FALSE(bpmf.IsUnknown('?'));
}

// Reset drops the words and the phoneme set but not the frame definition or the utterance grade,
// so an object that is reused still carries those two until they are set again.
TEST(UtteranceAlignment, ResetKeepsFrameDefinitionAndGrade) {
    CUtteranceAlignment alignment;
    const bool stress[2] = {true, false};
    CWaveFrameDef def;
    def.SetNumSamplesBetweenFrames(440);
    alignment.Init(2, Set(CPhonemeSet::PS_QCP), 50, def, stress);
    alignment.GetUtteranceGrade().SetTimingGrade(70);
    EXPECT_EQ(alignment.GetSentenceStress(), (std::vector<bool>{true, false}));
    // Both words sit at frame 0 with no length, so nothing lies before or between them; the 50
    // frames after them form the single silence.
    EXPECT_EQ(alignment.GetTotalNumPhonemes(true), 1u);  // two empty words at frame 0, then a pause
    alignment.Reset();
    EXPECT_EQ(alignment.GetNumWordAlignments(), 0u);
    EXPECT_EQ(alignment.GetPhonemeSetType(), CPhonemeSet::PS_NONE);
    EXPECT_EQ(alignment.GetAllPhonemes(), "");
    EXPECT_EQ(alignment.GetWaveFrameDef().GetNumSamplesBetweenFrames(), 440u);
    EXPECT_EQ(alignment.GetUtteranceGrade().GetTimingGrade(), 70);
    EXPECT_EQ(alignment.GetTotalNumPhonemes(true), 0u);
}

// Six phonemes convert to six, so the syllable starts 0, 4, 6 must come through unchanged,
// including the long first syllable.
TEST(UtteranceAlignment, AJapaneseSyllableOfFourPhonemesShowsInRomaji) {
    // キャンプ: kjaN + pu.
    CUtteranceAlignment alignment;
    OneWord(alignment, CPhonemeSet::PS_QJP, "kjaNpu", {0, 2, 4, 6, 8, 10, 12}, {0, 4}, 12);
    CUtteranceAlignment romaji;
    ASSERT_TRUE(alignment.ConvertPhonemeSet(CPhonemeSet::PS_ROMAJI, romaji));
    EXPECT_EQ(romaji[0].GetPhonemes(), "kyanpu");
    EXPECT_EQ(SyllableStarts(romaji[0]), (std::vector<DWORD>{0, 4, 6}));
}

// Here the timings come from the analyser, so the test checks counts, order and limits instead of
// exact frames.
TEST(UtteranceAlignment, ARealMandarinAlignmentConvertsSyllableBySyllable) {
    CUtterance utt;
    const char* text = "我愛台灣";
    const std::vector<short>& speech = analysisfixture::Speech(kMandarin, text);
    ASSERT_EQ(utt.AnalyzeUtterance(speech.data(), static_cast<DWORD>(speech.size()), 22050, 16,
                                   analysisfixture::Database(kMandarin),
                                   analysisfixture::Sentence(kMandarin, text).GetString(),
                                   analysisfixture::Dictionary(kMandarin), false, false, false),
              0);
    CUtteranceAlignment alignment;
    ASSERT_TRUE(utt.GetAlignment(alignment));
    ASSERT_EQ(alignment.GetNumWordAlignments(), 4u);
    EXPECT_EQ(alignment.GetTotalNumSyllables(), 4u);
    for (DWORD w = 0; w < 4; ++w) {
        EXPECT_EQ(alignment[w].GetNumPhonemes(), 2u) << "word " << w;
        EXPECT_LE(alignment[w].GetWordStartFrame(), alignment[w].GetWordEndFrame()) << "word " << w;
        EXPECT_LE(alignment[w].GetWordEndFrame(), utt.GetNumFrames()) << "word " << w;
    }
    // Every aligned phoneme, pauses included, in time order up to the last frame.
    CString phonemes;
    DWORD* starts = nullptr;
    ASSERT_TRUE(alignment.GetAllPhonemesAndStartFrame(phonemes, starts, true));
    std::unique_ptr<DWORD[]> owned(starts);
    EXPECT_EQ(static_cast<DWORD>(phonemes.GetLength()), alignment.GetTotalNumPhonemes(true));
    // Equal neighbours are allowed, since a phoneme may have no frames. Reading i + 1 at the last
    // phoneme is valid because of the closing entry.
    for (int i = 0; i < phonemes.GetLength(); ++i) EXPECT_LE(starts[i], starts[i + 1]) << "phoneme " << i;
    EXPECT_EQ(starts[phonemes.GetLength()], utt.GetNumFrames());

    for (PhonemeSetType target : {CPhonemeSet::PS_BPMF, CPhonemeSet::PS_PINYIN}) {
        CUtteranceAlignment converted;
        ASSERT_TRUE(alignment.ConvertPhonemeSet(target, converted)) << target;
        for (DWORD w = 0; w < 4; ++w) {
            EXPECT_EQ(converted[w].GetWordStartFrame(), alignment[w].GetWordStartFrame());
            EXPECT_EQ(converted[w].GetWordEndFrame(), alignment[w].GetWordEndFrame());
            // Index 1 is the end of the first syllable, so conversion must keep this boundary even
            // where the phonemes inside have merged.
            EXPECT_EQ(converted[w].GetSyllableStartFrame(1), alignment[w].GetSyllableStartFrame(1));
        }
        // 我 has no initial ("#"): one code over the whole syllable.
        EXPECT_EQ(converted[0].GetNumPhonemes(), 1u);
        // Only the two outer boundaries remain after the merge; the one between the two source
        // phonemes is gone.
        EXPECT_EQ(StartFrames(converted[0]),
                  (std::vector<DWORD>{alignment[0].GetWordStartFrame(), alignment[0].GetWordEndFrame()}));
    }
}
