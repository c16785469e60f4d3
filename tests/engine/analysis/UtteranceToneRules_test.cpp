// The tone rules of a Mandarin reference: which reading a word keeps, third-tone sandhi and the
// neutral tone, on hand-made words and tone scores, and once on a real analysis.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/analysis/Utterance.h"
#include "tests/engine/analysis/AnalysisFixture.h"

// The rules are private members of the utterance.
struct UtteranceToneRulesPeer {
    static void DetermineTonesByScoring(CUtterance& u) { u.DetermineTonesByScoring(); }
    static void AdjustTonesForTone0(CUtterance& u) { u.AdjustTonesForTone0(); }
    static void ApplyRules(CUtterance& u) {
        u.DetermineTonesByScoring();
        u.AdjustTonesForTone0();
    }
    static size_t NumCreatedWords(const CUtterance& u) { return u.m_CreatedWords.size(); }
    static bool IsCreatedWord(const CUtterance& u, const CWord* word) {
        for (const auto& created : u.m_CreatedWords)
            if (created.get() == word) return true;
        return false;
    }
};

namespace {

using Peer = UtteranceToneRulesPeer;
using Scores = std::array<int, 5>;  // a syllable's scores of tones 0 to 4

// A dictionary word in the dictionary's version-1 form: Big5 name, count, then per reading
// "? syllables tones starts phonemes".
std::unique_ptr<CWord> MakeWord(const std::string& text) {
    auto word = std::make_unique<CWord>();
    std::istringstream in(text);
    EXPECT_EQ(word->LoadFromFile_v1(in), 0) << text;
    return word;
}

// The words of the tests (Big5 names).
struct Words {
    std::unique_ptr<CWord> ni = MakeWord("\xA7\x41 1 ? 1 3 0 ni");                 // 你 ni3
    std::unique_ptr<CWord> hao = MakeWord("\xA6\x6E 2 ? 1 3 0 hW ? 1 4 0 hW");      // 好 hao3 / hao4
    std::unique_ptr<CWord> nihao = MakeWord("\xA7\x41\xA6\x6E 1 ? 2 33 0 2 nihW");  // 你好 as one word
    std::unique_ptr<CWord> laohu = MakeWord("\xA6\xD1\xAA\xEA 1 ? 2 33 0 2 lWhu");  // 老虎
    std::unique_ptr<CWord> bu = MakeWord("\xA4\xA3 2 ? 1 2 0 bu ? 1 4 0 bu");       // 不 bu2 / bu4
    std::unique_ptr<CWord> di = MakeWord("\xAA\xBA 2 ? 1 2 0 di ? 1 4 0 di");       // 的 di2 / di4
    std::unique_ptr<CWord> ba = MakeWord("\xAA\xA8 1 ? 1 4 0 ba");                  // 爸
    std::unique_ptr<CWord> dong = MakeWord("\xAA\x46 1 ? 1 1 0 dI");                // 東
    std::unique_ptr<CWord> xi = MakeWord("\xA6\xE8 1 ? 1 1 0 xi");                  // 西
    std::unique_ptr<CWord> dongxi = MakeWord("\xAA\x46\xA6\xE8 2 ? 2 11 0 2 dIxi ? 2 10 0 2 dIxi");  // 東西
    // 搘 (bytes DD A5): the second byte of 爺 and the first of 奶 in the kinship list.
    std::unique_ptr<CWord> straddle = MakeWord("\xDD\xA5 1 ? 1 1 0 ji");
};

const Words& W() {
    static const Words words;
    return words;
}

// One word of a hand-made sentence: its reading, frames and the scores of its syllables.
struct WordCase {
    const CWord* word;
    int reading;
    DWORD start, end;
    std::vector<Scores> syllables;
    std::vector<int> lowestTone3Pitch = {};  // per syllable, when given
    int escapedType = 0;                     // 1: readings given in the sentence text
};

// The records of the words, each with tone records carrying the scores (expected tones unset).
void Fill(CUtterance& utt, const std::vector<WordCase>& cases) {
    CWordAlignInfoArray& records = utt.GetWordAlignInfoArray();
    records.SetNumWordAlignInfo(static_cast<DWORD>(cases.size()));
    for (DWORD r = 0; r < cases.size(); ++r) {
        const WordCase& wc = cases[r];
        CWordAlignInfo& w = records[r];
        w.Init(wc.word, wc.reading, 3, false, wc.escapedType);
        const DWORD states = static_cast<DWORD>(w.GetNumStates());
        for (DWORD s = 0; s < states; ++s) w.SetStateStartFrame(s, wc.start + s * (wc.end - wc.start) / states);
        w.SetStateStartFrame(states, wc.end);
        for (size_t j = 0; j < wc.syllables.size(); ++j) {
            CToneInformation info;
            for (int t = 0; t < 5; ++t) info.GetMatchToneInfo(t)->m_nScore = wc.syllables[j][static_cast<size_t>(t)];
            if (j < wc.lowestTone3Pitch.size()) info.GetMatchTone3Info().m_nMinGoodSegPitch = wc.lowestTone3Pitch[j];
            w.GetWordToneInfo().push_back(info);
        }
    }
    records.CountActualWordsAndPhonemes();
}

std::vector<int> ExpectedTones(const CUtterance& utt) {
    std::vector<int> tones;
    const CWordAlignInfoArray& records = utt.GetWordAlignInfoArray();
    for (DWORD r = 0; r < records.GetNumWordAlignInfo(); ++r)
        for (const CToneInformation& t : records[r].GetWordToneInfo()) tones.push_back(t.GetExpectedTone());
    return tones;
}

std::string ToneString(const CWordAlignInfo& w) { return w.GetSelectedWordInfo()->GetStress().GetString(); }

const Scores kSaid2 = {0, 10, 85, 60, 10};   // heard as tone 2 (a third tone changed by sandhi)
const Scores kSaid3 = {0, 10, 50, 90, 10};   // a full third tone
const Scores kSaid4 = {0, 10, 20, 30, 90};
const Scores kTied23 = {0, 0, 70, 70, 0};    // tone 2 and tone 3 equally likely
const Scores kAny = {0, 0, 0, 0, 0};

// A hand-made sentence and the expected tones of its syllables after the rules; a neutral tone
// comes with a created word.
struct SentenceCase {
    const char* name;
    std::vector<WordCase> words;
    std::vector<int> expected;
};

void ExpectTones(const SentenceCase& c) {
    CUtterance utt;
    Fill(utt, c.words);
    Peer::ApplyRules(utt);
    EXPECT_EQ(ExpectedTones(utt), c.expected) << c.name;
    const size_t neutral = static_cast<size_t>(std::count(c.expected.begin(), c.expected.end(), 0));
    EXPECT_EQ(Peer::NumCreatedWords(utt), neutral) << c.name;
}

TEST(UtteranceToneRules, ThirdToneSandhi) {
    const Words& w = W();
    const SentenceCase cases[] = {
        // 你好 read ni2 hao3: a third tone before a third tone, said rising.
        {"ni hao as two words", {{w.ni.get(), 0, 0, 20, {kSaid2}}, {w.hao.get(), 0, 20, 40, {kSaid3}}}, {2, 3}},
        {"ni hao as one word", {{w.nihao.get(), 0, 0, 40, {kSaid2, kSaid3}}}, {2, 3}},
        {"lao hu inside a word", {{w.laohu.get(), 0, 0, 40, {kSaid2, kSaid3}}}, {2, 3}},
        // The speaker kept the low tone: no sandhi is expected of the learner either.
        {"said without sandhi", {{w.ni.get(), 0, 0, 20, {kSaid3}}, {w.hao.get(), 0, 20, 40, {kSaid3}}}, {3, 3}},
        // A pause of 6 frames or more ends the phrase: the tone stays 3.
        {"pause of 6 frames", {{w.ni.get(), 0, 0, 20, {kSaid2}}, {w.hao.get(), 0, 26, 46, {kSaid3}}}, {3, 3}},
        {"gap of 5 frames", {{w.ni.get(), 0, 0, 20, {kSaid2}}, {w.hao.get(), 0, 25, 45, {kSaid3}}}, {2, 3}},
        // Overlapping words (the next starts before this one ends) are adjacent.
        {"overlap", {{w.ni.get(), 0, 0, 20, {kSaid2}}, {w.hao.get(), 0, 15, 40, {kSaid3}}}, {2, 3}},
        // 好 said hao4: its reading changes and 你 keeps its third tone.
        {"hao said as tone 4", {{w.ni.get(), 0, 0, 20, {kSaid2}}, {w.hao.get(), 0, 20, 40, {kSaid4}}}, {3, 4}},
        {"sentence end", {{w.ni.get(), 0, 0, 20, {kSaid2}}}, {3}},
        // Equal scores: the rise shows in a start at least 11 above the following low point.
        {"tied, high start", {{w.nihao.get(), 0, 0, 40, {kTied23, kSaid3}, {60, 45}}}, {2, 3}},
        {"tied, low start", {{w.nihao.get(), 0, 0, 40, {kTied23, kSaid3}, {55, 45}}}, {3, 3}},
        {"tied, no low point", {{w.nihao.get(), 0, 0, 40, {kTied23, kSaid3}, {60, 0}}}, {3, 3}},
    };
    for (const SentenceCase& c : cases) ExpectTones(c);
}

TEST(UtteranceToneRules, TheReadingHeardIsSelected) {
    const Words& w = W();
    struct Case {
        const char* name;
        const CWord* word;
        std::vector<Scores> syllables;
        int reading;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"hao heard as tone 3", w.hao.get(), {kSaid3}, 0, {3}},
        {"hao heard as tone 4", w.hao.get(), {kSaid4}, 1, {4}},
        // 東西 "thing" ends neutral: a tone-0 second syllable selects the dong1 xi0 reading.
        {"dongxi heard with a neutral end", w.dongxi.get(), {{0, 90, 0, 0, 0}, {90, 30, 0, 0, 0}}, 1, {1, 0}},
        {"dongxi heard as 1 1", w.dongxi.get(), {{0, 90, 0, 0, 0}, {30, 90, 0, 0, 0}}, 0, {1, 1}},
        // Tones 2 and 4 tied above 60: only 不 takes its tone-4 reading; other words keep the first.
        {"bu tied", w.bu.get(), {{0, 0, 70, 0, 70}}, 1, {4}},
        {"de tied", w.di.get(), {{0, 0, 70, 0, 70}}, 0, {2}},
        {"bu tied at 60", w.bu.get(), {{0, 0, 60, 0, 60}}, 0, {2}},
        {"bu heard as tone 2", w.bu.get(), {{0, 0, 80, 0, 70}}, 0, {2}},
    };
    for (const Case& c : cases) {
        CUtterance utt;
        Fill(utt, {{c.word, 0, 0, 30, c.syllables}});
        Peer::DetermineTonesByScoring(utt);
        EXPECT_EQ(utt.GetWordAlignInfoArray()[0].GetPronunciationSelected(), c.reading) << c.name;
        EXPECT_EQ(ExpectedTones(utt), c.expected) << c.name;
    }
}

TEST(UtteranceToneRules, RepeatedKinshipWordEndsNeutral) {
    const Words& w = W();
    CUtterance utt;
    // 爸 爸 爸: the second 爸 turns neutral whatever its pitch; the third keeps tone 4.
    Fill(utt, {{w.ba.get(), 0, 0, 20, {kSaid4}}, {w.ba.get(), 0, 20, 40, {kAny}}, {w.ba.get(), 0, 40, 60, {kSaid4}}});
    Peer::ApplyRules(utt);
    EXPECT_EQ(ExpectedTones(utt), (std::vector<int>{4, 0, 4}));
    const CWordAlignInfoArray& records = utt.GetWordAlignInfoArray();
    EXPECT_EQ(ToneString(records[0]), "4");
    EXPECT_EQ(ToneString(records[1]), "0");
    EXPECT_EQ(ToneString(records[2]), "4");
    // The neutral reading lives in a copy of the word that keeps the earlier tone as its last reading.
    ASSERT_EQ(Peer::NumCreatedWords(utt), 1u);
    const CWord* created = records[1].GetWord();
    EXPECT_TRUE(Peer::IsCreatedWord(utt, created));
    EXPECT_EQ(created->GetWord(), w.ba->GetWord());
    ASSERT_EQ(created->GetNumPronunciations(), 2u);
    EXPECT_EQ(created->GetWordInfo(1).GetStress(), "4");
    EXPECT_EQ(w.ba->GetWordInfo(0).GetStress(), "4");  // the dictionary's word is untouched
    EXPECT_EQ(records[0].GetWord(), w.ba.get());
    EXPECT_EQ(records[2].GetWord(), w.ba.get());
}

TEST(UtteranceToneRules, PairsTurnNeutralOnlyWhenHeard) {
    const Words& w = W();
    const SentenceCase cases[] = {
        // 東西 as two words: 西 turns neutral when tone 0 beats its tone 1 by more than 10.
        {"xi heard neutral", {{w.dong.get(), 0, 0, 20, {kSaid4}}, {w.xi.get(), 0, 20, 40, {{85, 70, 0, 0, 0}}}}, {1, 0}},
        {"xi by 10 only", {{w.dong.get(), 0, 0, 20, {kSaid4}}, {w.xi.get(), 0, 20, 40, {{80, 70, 0, 0, 0}}}}, {1, 1}},
        // A reading given in the text stands as written.
        {"escaped xi", {{w.dong.get(), 0, 0, 20, {kSaid4}}, {w.xi.get(), 0, 20, 40, {{95, 10, 0, 0, 0}}, {}, 1}}, {1, 1}},
        // A sentence-initial 西 has no 東 before it, however neutral it sounds.
        {"initial xi", {{w.xi.get(), 0, 0, 20, {{95, 10, 0, 0, 0}}}}, {1}},
        {"xi after another word", {{w.ni.get(), 0, 0, 20, {kSaid3}}, {w.xi.get(), 0, 20, 40, {{95, 10, 0, 0, 0}}}}, {3, 1}},
        // 搘 is made of the second byte of 爺 and the first of 奶: not a kinship word.
        {"straddling text", {{w.straddle.get(), 0, 0, 20, {kAny}}, {w.straddle.get(), 0, 20, 40, {kAny}}}, {1, 1}},
    };
    for (const SentenceCase& c : cases) ExpectTones(c);
}

TEST(UtteranceToneRules, MissingOrBadToneDigitsIndexNothing) {
    // Tone strings shorter than the syllables, and characters that are no tone.
    auto shortTones = MakeWord("\xA7\x41\xA6\x6E 1 ? 2 3x 0 2 nihW");
    auto noTones = MakeWord("\xAA\xBA 2 ? 1 x 0 di ? 1 9 0 di");
    CUtterance utt;
    Fill(utt, {{shortTones.get(), 0, 0, 40, {kSaid2, kSaid3}}, {noTones.get(), 0, 40, 60, {{90, 90, 90, 90, 90}}}});
    Peer::ApplyRules(utt);
    // No tone: nothing to expect; a tone 3 before no tone keeps 3.
    EXPECT_EQ(ExpectedTones(utt), (std::vector<int>{3, -1, -1}));
    EXPECT_EQ(utt.GetWordAlignInfoArray()[1].GetPronunciationSelected(), 0);
    // Fewer tone records than syllables: only the recorded syllables are read.
    CUtterance fewer;
    Fill(fewer, {{W().nihao.get(), 0, 0, 40, {kSaid2}}});
    Peer::ApplyRules(fewer);
    EXPECT_EQ(ExpectedTones(fewer), (std::vector<int>{2}));
}

// Twenty-four 爸 make twelve neutral copies; copies of the utterance keep their own.
TEST(UtteranceToneRules, CreatedWordsStayValid) {
    const Words& w = W();
    std::vector<WordCase> cases;
    for (DWORD k = 0; k < 24; ++k) cases.push_back({w.ba.get(), 0, 20 * k, 20 * k + 20, {kSaid4}});
    auto original = std::make_unique<CUtterance>();
    Fill(*original, cases);
    Peer::ApplyRules(*original);
    ASSERT_EQ(Peer::NumCreatedWords(*original), 12u);
    const CWord* first = original->GetWordAlignInfoArray()[1].GetWord();

    CUtterance copy;
    copy = *original;
    // The first created words did not move when more were made.
    EXPECT_EQ(original->GetWordAlignInfoArray()[1].GetWord(), first);
    for (DWORD r = 0; r < 24; ++r) {
        const CWordAlignInfo& mine = copy.GetWordAlignInfoArray()[r];
        const bool neutral = r % 2 == 1;
        EXPECT_EQ(Peer::IsCreatedWord(copy, mine.GetWord()), neutral) << r;
        EXPECT_FALSE(Peer::IsCreatedWord(*original, mine.GetWord())) << r;
    }
    original.reset();  // the copy reads its own words only (the address sanitizer checks)
    for (DWORD r = 0; r < 24; ++r) EXPECT_EQ(ToneString(copy.GetWordAlignInfoArray()[r]), r % 2 ? "0" : "4") << r;

    // A new analysis (here a file read) starts without them and leaves no record pointing at them.
    analysisfixture::LoadFrames(copy, std::vector<analysisfixture::FrameValues>(5));
    EXPECT_EQ(Peer::NumCreatedWords(copy), 0u);
    EXPECT_EQ(copy.GetWordAlignInfoArray().GetNumWordAlignInfo(), 0u);
}

// A teacher recording of espeak-ng speech of 你好嗎: read ni2 hao3 ma0, the rising 你 taken as
// third-tone sandhi and 嗎 in its neutral reading; the learner's analysis runs no rules of its own.
TEST(UtteranceToneRules, ReferenceAnalysisSetsExpectedTones) {
    using namespace analysisfixture;
    const char* text = "你好嗎？";
    const std::vector<short>& speech = Speech(kMandarin, text);
    CUtterance reference;
    ASSERT_EQ(reference.AnalyzeUtterance(speech.data(), static_cast<DWORD>(speech.size()), 22050, 16,
                                         Database(kMandarin), Sentence(kMandarin, text).GetString(),
                                         Dictionary(kMandarin), false, false, false),
              0);
    const CWordAlignInfoArray& records = reference.GetWordAlignInfoArray();
    int matched = 0;
    std::string readings;
    for (DWORD r = 0; r < records.GetNumWordAlignInfo(); ++r) {
        const CWordAlignInfo& w = records[r];
        if (!w.IsActualWord()) continue;
        ASSERT_EQ(w.GetWordToneInfo().size(), w.GetNumSyllables()) << r;
        readings += ToneString(w);
        for (const CToneInformation& t : w.GetWordToneInfo()) matched += t.GetMatchTone1Info().m_nReason != 3;
    }
    EXPECT_EQ(readings, "330");  // the dictionary tones of the readings kept
    EXPECT_EQ(ExpectedTones(reference), (std::vector<int>{2, 3, 0}));
    EXPECT_EQ(matched, 3);  // every syllable was matched against the tones

    CUtterance learner;
    ASSERT_EQ(learner.AnalyzeUtterance(speech.data(), static_cast<DWORD>(speech.size()), 22050, 16, reference, false,
                                       false, false),
              0);
    for (DWORD r = 0; r < learner.GetWordAlignInfoArray().GetNumWordAlignInfo(); ++r)
        for (const CToneInformation& t : learner.GetWordAlignInfoArray()[r].GetWordToneInfo())
            EXPECT_EQ(t.GetExpectedTone(), -1) << r;
}

}  // namespace
