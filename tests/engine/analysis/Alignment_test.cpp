// Forced alignment by token passing: network shapes, the compact back-trace against a direct
// form that keeps every token, frames made from model means, whole analyses of espeak-ng speech.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>
#include <sstream>
#include <unistd.h>
#include <memory>
#include <string>
#include <vector>

#include "engine/analysis/Network.h"
#include "engine/analysis/UttPhonemeLabeling.h"
#include "engine/analysis/Utterance.h"
#include "engine/records/AlignmentResult.h"
#include "tests/engine/analysis/AlignmentOracle.h"
#include "tests/engine/analysis/AnalysisFixture.h"

namespace {

using namespace analysisfixture;

// The frames, lookup and records of a reference analysis of espeak-ng speech.
struct Analysed {
    // Tests read this after checking that result is 0, the value AnalyzeUtterance returns on
    // success.
    CUtterance utt;
    int result = 0;
};

// Speaks the text, then analyses the samples with the teacher's default options. A return code
// other than 0 is kept in result and not checked here, so each caller asserts it. The learner
// voices ("+f3", "+f2", "+m3") also come through here when a test needs their frames: the voice is
// then analysed as a reference of its own.
std::unique_ptr<Analysed> AnalyseReference(const Language& language, const std::string& utf8, int speed = 160,
                                           const std::string& variant = "") {
    auto out = std::make_unique<Analysed>();
    const std::vector<short>& speech = Speech(language, utf8, speed, variant);
    // Held in a local so that the pointer from GetString stays valid for the whole
    // AnalyzeUtterance call.
    const CString sentence = Sentence(language, utf8);
    CUtterance::CAnalyzeUttOptions options;
    CUtterance::SetTeacherDefaultUttOptions(options);
    out->result = out->utt.AnalyzeUtterance(speech.data(), static_cast<DWORD>(speech.size()), 22050, 16,
                                            Database(language), sentence.GetString(), Dictionary(language), options);
    return out;
}

// One row is one way to build and prune a network. The flags and the beam go unchanged into
// BuildNetwork and PassTokens, so a new row tests a new combination without new code.
struct OracleCase {
    const char* name;
    const Language* language;
    std::string text;
    // The early-end rows use 90 instead of 160: the slower speech lifts the recording over the 500
    // frames that those rows expect.
    int speed;
    std::string learnerVariant;  // non-empty: a learner network from the reference's choices
    // Width of the pruning beam in log probability; 0.0 means no pruning.
    double beam;
    bool wordSkips;
    bool earlyEnd;
};

// Compares pronunciation and state borders of two record arrays entry by entry. The ASSERT macros
// leave this helper only, so the calling test goes on after a failure here.
void ExpectSameRecords(const CWordAlignInfoArray& a, const CWordAlignInfoArray& b, const char* name) {
    ASSERT_EQ(a.GetNumWordAlignInfo(), b.GetNumWordAlignInfo()) << name;
    for (DWORD i = 0; i < a.GetNumWordAlignInfo(); ++i) {
        EXPECT_EQ(a[i].GetPronunciationSelected(), b[i].GetPronunciationSelected()) << name << " entry " << i;
        ASSERT_EQ(a[i].GetNumStates(), b[i].GetNumStates()) << name << " entry " << i;
        // The bound is inclusive: a word of N states has N + 1 start frames, and the one at index
        // N is the frame where the word ends. Nine states give ten comparisons.
        for (DWORD s = 0; s <= static_cast<DWORD>(a[i].GetNumStates()); ++s)
            EXPECT_EQ(a[i].GetStateStartFrame(s), b[i].GetStateStartFrame(s)) << name << " entry " << i << " state " << s;
    }
}

// Both algorithms run over the same CNetwork object: first its own PassTokens and TraceBack, then
// DirectPassing, which walks the same nodes. The paths must agree in node, frame and score at each
// step, and so must the word records derived from them. Any change to the order of additions or to
// tie-breaking in one form shows up here as a difference.
TEST(Alignment, CompactBackTraceEqualsTheDirectFormThatKeepsEveryToken) {
    const std::string english = kWeatherSentence;
    const std::string mandarin = "今天天氣很好";
    const OracleCase cases[] = {
        {"English reference, beam 300", &kEnglish, english, 160, "", 300.0, false, false},
        {"English reference, no beam", &kEnglish, english, 160, "", 0.0, false, false},
        {"English reference, word skips", &kEnglish, english, 160, "", 300.0, true, false},
        {"English reference, early end past 5 s", &kEnglish, english, 90, "", 300.0, false, true},
        {"English learner, beam 300", &kEnglish, english, 90, "+f3", 300.0, false, true},
        {"English learner, tight beam", &kEnglish, english, 90, "+m3", 20.0, true, true},
        {"Mandarin reference", &kMandarin, mandarin, 160, "", 300.0, true, false},
        {"Mandarin learner", &kMandarin, mandarin, 160, "+f2", 0.0, false, false},
    };
    for (const OracleCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The words looked up always come from this analysis, also in the learner rows; it also
        // supplies the pronunciations a learner network is limited to.
        auto reference = AnalyseReference(*c.language, c.text, c.speed);
        ASSERT_EQ(reference->result, 0);
        // Points at the utterance whose frames are passed through the network: the reference
        // itself, or the learner once one is analysed below.
        const CUtterance* frames = &reference->utt;
        std::unique_ptr<Analysed> learner;
        if (!c.learnerVariant.empty()) {
            // Analysed like a reference, but used for its frames alone; the alignment this gives
            // the learner takes no part in the comparison.
            learner = AnalyseReference(*c.language, c.text, c.speed, c.learnerVariant);
            ASSERT_EQ(learner->result, 0);
            frames = &learner->utt;
        }
        // Null lets BuildNetwork offer the pronunciations of the lookup. Otherwise the reference's
        // records fix one choice per word, which is how a learner network is made.
        const CWordAlignInfoArray* chosen = learner ? &reference->utt.GetWordAlignInfoArray() : nullptr;
        CPhonemeDB& db = Database(*c.language);
        const DWORD numFrames = frames->GetNumFrames();
        // 500 frames are 5 s, so a frame step is about 10 ms. Without this check a shorter
        // recording could let the row pass with no early-end link in the network.
        if (c.earlyEnd) {
            EXPECT_GT(numFrames, 500u) << "early end needs more than 5 s";
        }

        CNetwork network(db.GetPhonemeSet(), 1000);
        ASSERT_TRUE(network.BuildNetwork(reference->utt.GetWordsLookedup(), db, numFrames, chosen, c.wordSkips, c.earlyEnd));
        // A pass over part of the frames first, with another beam: nothing of it may reach the next.
        network.PassTokens(frames->GetWaveFrameArray(), numFrames / 2 + 1, 10.0);
        // The pass under test. TraceBack below reads the state this call leaves in the network, so
        // no other pass may come between them.
        network.PassTokens(frames->GetWaveFrameArray(), numFrames, c.beam);
        CWordAlignInfoArray compactRecords;
        // A learner's records start as a copy of the reference's choices, because the
        // pronunciations are settled before the alignment. A reference starts from the bare lookup
        // and learns its pronunciations from the path.
        if (chosen) {
            compactRecords.Init(*chosen);
        } else {
            compactRecords.Init(reference->utt.GetWordsLookedup());
        }
        CToken finalToken;
        // Returns 0 when a token has reached the exit and -1 when none has. The best path can be
        // fetched from the network after this call.
        ASSERT_EQ(network.TraceBack(reference->utt.GetWordsLookedup(), compactRecords, reference->utt, 5, chosen != nullptr,
                                    true, finalToken), 0);
        const std::vector<CPathStep> compact = network.GetBestPath();

        // Built on the same network, so its steps hold pointers to the same nodes and can be
        // compared by address below. The network must outlive it.
        alignmentoracle::DirectPassing direct(network);
        direct.Pass(frames->GetWaveFrameArray(), numFrames, c.beam);
        alignmentoracle::Token directFinal;
        const std::vector<CPathStep> expected = direct.TraceBack(directFinal);

        // Has to stop the test on a mismatch, since the loop indexes compact up to the size of
        // expected.
        ASSERT_EQ(compact.size(), expected.size());
        for (size_t k = 0; k < expected.size(); ++k) {
            ASSERT_EQ(compact[k].node, expected[k].node) << "step " << k;
            ASSERT_EQ(compact[k].frame, expected[k].frame) << "step " << k;
            // Bit-identical: the same additions in the same order.
            ASSERT_EQ(compact[k].logProb, expected[k].logProb) << "step " << k;
        }
        // The final token also carries sums gathered along the path. They are compared exactly,
        // because both forms should have added the same frames in the same order.
        EXPECT_EQ(finalToken.logProb, directFinal.logProb);
        EXPECT_EQ(finalToken.quietSilenceFrames, directFinal.quietFrames);
        EXPECT_EQ(finalToken.quietSilenceEnergySum, directFinal.quietSum);

        // The records of the two paths.
        CWordAlignInfoArray directRecords;
        // Repeats by hand the starting point of compactRecords, so that a difference found later
        // comes from the paths and not from the set-up.
        if (chosen) {
            directRecords.Init(*chosen);
        } else {
            directRecords.Init(reference->utt.GetWordsLookedup());
            // The pronunciation a reference's word start entered.
            for (size_t k = 0; k + 1 < expected.size(); ++k) {
                const CNetNode* node = expected[k].node;
                // Keeps only word starts: a word boundary with a negative entryIndex belongs to no
                // lookup entry and has no record to fill.
                if (node->type != CNetNode::WordBoundary || node->entryIndex < 0) continue;
                const CNetNode* next = expected[k + 1].node;
                const auto entry = static_cast<DWORD>(node->entryIndex);
                const CWordsLookedup& words = reference->utt.GetWordsLookedup();
                // The node after a word start tells which pronunciation was entered. If the path
                // goes from the start straight to another null node, as it does over a word skip,
                // no pronunciation was spoken and -1 is recorded. This is why the loop stops one
                // step before the end.
                directRecords[entry].Init(node->word, next->IsEmitting() ? next->pronunciation : -1, 4,
                                          words[entry].ShowFirstPhonemeInUpperCase(), words[entry].GetEscapedType());
            }
        }
        // Turns the direct path into records with the network's own FillRecords, given the same 5
        // and the same learner flag as TraceBack above. Different arguments would make the records
        // differ even for equal paths.
        network.FillRecords(expected, reference->utt.GetWordsLookedup(), directRecords, &db, 5, chosen != nullptr);
        ExpectSameRecords(compactRecords, directRecords, c.name);
        // Guards against an agreement of two empty results: at least one word must have been
        // aligned.
        EXPECT_GE(compactRecords.GetNumActualWords(), 1u);
    }
}

// Looks up an English sentence without any audio, for tests that need just words and
// pronunciations. The 100 appears as the capacity of words, as the size of texts and as the limit
// given to LookupSentence; the three must stay equal, or the lookup could be told of room that is
// not there.
CWordsLookedup Lookup(const char* sentence) {
    CWordsLookedup words;
    words.Init(100);
    std::vector<CString> texts(100);
    Dictionary(kEnglish).LookupSentence(sentence, words, texts.data(), 100);
    return words;
}

// Counts of null nodes and of links that arrive at a word boundary. ShapeOf fills them so a
// network's structure can be checked without passing a frame through it.
struct Shape {
    DWORD wordBoundaries = 0, phonemeBoundaries = 0, skipLinks = 0, earlyEndLinks = 0, plosiveLinks = 0;
    // Weight of the early-end link met last; it stays 0.0 when there is none.
    double earlyEndLogWeight = 0.0;
};

Shape ShapeOf(const CWordsLookedup& words, DWORD numFrames, const CWordAlignInfoArray* reference, bool skips,
              bool earlyEnd) {
    CPhonemeDB& db = Database(kEnglish);
    CNetwork network(db.GetPhonemeSet(), 1000);
    // EXPECT and not ASSERT, since the ASSERT macros need a function that returns void.
    EXPECT_TRUE(network.BuildNetwork(words, db, numFrames, reference, skips, earlyEnd));
    Shape shape;
    for (DWORD i = 0; i < network.GetNumNullNodes(); ++i) {
        const CNetNode* node = network.GetNullNode(i);
        (node->type == CNetNode::WordBoundary ? shape.wordBoundaries : shape.phonemeBoundaries)++;
        // linkTargets and linkLogWeights run in parallel: index j names one link in both.
        for (size_t j = 0; j < node->linkTargets.size(); ++j) {
            const CNetNode* to = node->linkTargets[j];
            // Every kind of link counted here ends at a word boundary, so links to emitting nodes
            // and phoneme boundaries drop out first.
            if (to->type != CNetNode::WordBoundary) continue;
            const double logWeight = node->linkLogWeights[j];
            // Boundary-to-boundary links of weight 1: skips from a word start; plosive releases
            // from inside a word; early-end links weigh less.
            if (node->type == CNetNode::WordBoundary && node->entryIndex >= 0 && logWeight == 0.0) ++shape.skipLinks;
            // A link from a word boundary to the exit counts as an early end only if it costs
            // something. With log weight 0.0 it may be a skip of the last word, which the line
            // above has counted.
            if (node->type == CNetNode::WordBoundary && to == network.GetExitNode() && logWeight < 0.0) {
                ++shape.earlyEndLinks;
                shape.earlyEndLogWeight = logWeight;
            }
            // A target entryIndex of 0 or more means the link goes into the start of a word. The
            // ordinary end of a pronunciation at the exit is left out by that test.
            if (node->type == CNetNode::PhonemeBoundary && to->entryIndex >= 0 && logWeight == 0.0) ++shape.plosiveLinks;
        }
    }
    return shape;
}

// The state scores a network keeps are those of the frames it last passed, to the bit, and none
// is kept past them: the rank reads them for the same states and frames. Without keeping, the
// path is the same.
TEST(Alignment, KeptStateScoresAreThoseOfTheFramesLastPassed) {
    // The network is built from the reference's words but scored on the learner's frames, as in a
    // real attempt. Each score found afterwards is compared with one computed afresh from the
    // state and the frame.
    const std::string text = "今天天氣很好";
    auto reference = AnalyseReference(kMandarin, text);
    auto learner = AnalyseReference(kMandarin, text, 120, "+f2");
    ASSERT_EQ(reference->result, 0);
    ASSERT_EQ(learner->result, 0);
    CPhonemeDB& db = Database(kMandarin);
    const DWORD numFrames = learner->utt.GetNumFrames();
    // Different lengths make sure the two passes below really work on different frames; with equal
    // recordings, leftover scores from the first could not be told from right ones.
    ASSERT_NE(numFrames, reference->utt.GetNumFrames());
    CNetwork network(db.GetPhonemeSet(), 1000);
    ASSERT_TRUE(network.BuildNetwork(reference->utt.GetWordsLookedup(), db, numFrames, nullptr, false, false));
    // Another recording's frames first: none of their scores may be read after the next pass.
    network.PassTokens(reference->utt.GetWaveFrameArray(), reference->utt.GetNumFrames(), 300.0);
    // The scores and the path checked below belong to this second pass.
    network.PassTokens(learner->utt.GetWaveFrameArray(), numFrames, 300.0);
    // A state's position in this list is the id that FindScore expects.
    const std::vector<const CHMMState*>& states = network.GetScoreStates();
    ASSERT_FALSE(states.empty());
    size_t kept = 0;
    for (DWORD t = 0; t < numFrames; ++t) {
        size_t keptHere = 0;
        for (size_t id = 0; id < states.size(); ++id) {
            // Null is a normal answer here: it means that the state was not scored in that frame,
            // because no token entered it.
            const double* score = network.FindScore(id, t);
            if (score == nullptr) continue;
            ++keptHere;
            const double direct = states[id]->GetEmittingLogProb(learner->utt.GetWaveFrameArray()[t].GetFeatures());
            // Compares bytes instead of using ==, which would accept 0.0 and -0.0 as the same
            // score.
            ASSERT_EQ(std::memcmp(score, &direct, sizeof direct), 0) << "frame " << t << " state " << id;
        }
        EXPECT_GT(keptHere, 0u) << "frame " << t;  // some token entered a state in every frame
        kept += keptHere;
    }
    EXPECT_LT(kept, numFrames * states.size());  // states no token reached yet were not scored
    // numFrames is one past the last frame, so for every state this must give null and not a
    // leftover or a read outside the table. The next check does the same for an id one past the
    // last state.
    for (size_t id = 0; id < states.size(); ++id) EXPECT_EQ(network.FindScore(id, numFrames), nullptr);
    EXPECT_EQ(network.FindScore(states.size(), 0), nullptr);

    // A network that may keep none (a pass too long to keep) keeps none and finds the same path,
    // to the bit.
    CNetwork rolling(db.GetPhonemeSet(), 1000, 0);
    ASSERT_TRUE(rolling.BuildNetwork(reference->utt.GetWordsLookedup(), db, numFrames, nullptr, false, false));
    rolling.PassTokens(learner->utt.GetWaveFrameArray(), numFrames, 300.0);
    for (DWORD t = 0; t < numFrames; ++t) ASSERT_EQ(rolling.FindScore(0, t), nullptr) << "frame " << t;
    // Index 0 holds the path of the network that keeps scores, index 1 that of the rolling one;
    // the comparison n == &rolling supplies the index as 0 or 1.
    std::vector<CPathStep> paths[2];
    for (CNetwork* n : {&network, &rolling}) {
        CWordAlignInfoArray records;
        records.Init(reference->utt.GetWordsLookedup());
        CToken finalToken;
        // The utterance passed is the learner's, because the path runs over the learner's frames,
        // while the lookup remains the reference's.
        ASSERT_EQ(n->TraceBack(reference->utt.GetWordsLookedup(), records, learner->utt, 5, false, true, finalToken), 0);
        paths[n == &rolling] = n->GetBestPath();
    }
    ASSERT_EQ(paths[0].size(), paths[1].size());
    // Null nodes are steps of the path too but use up no frame, so a path has more steps than
    // there are frames.
    ASSERT_GT(paths[0].size(), numFrames);
    for (size_t k = 0; k < paths[0].size(); ++k) {
        // The networks own separate nodes, so addresses differ even for the same place. Both were
        // built from the same input in the same order, which makes creationIndex the common name
        // of a node.
        EXPECT_EQ(paths[0][k].node->creationIndex, paths[1][k].node->creationIndex) << "step " << k;
        EXPECT_EQ(paths[0][k].frame, paths[1][k].frame) << "step " << k;
        EXPECT_EQ(std::memcmp(&paths[0][k].logProb, &paths[1][k].logProb, sizeof(double)), 0) << "step " << k;
    }
}

// Builds networks from looked-up sentences and checks the counts from ShapeOf. The frame count
// given to BuildNetwork matters only for the early-end cases, where 600 is used in place of 100.
TEST(Alignment, NetworkShapes) {
    const CWordsLookedup one = Lookup("Nice.");
    const Shape single = ShapeOf(one, 100, nullptr, false, false);
    // A, B, the word's end (the exit) and F; E and the boundaries inside the pronunciations.
    EXPECT_EQ(single.wordBoundaries, 4u);
    // A lower bound, as the number of inner boundaries depends on the pronunciations the
    // dictionary lists for the word.
    EXPECT_GE(single.phonemeBoundaries, 1u);
    EXPECT_EQ(single.skipLinks, 0u);

    // A final 't' followed by a word starting with 'd' may be released into it.
    EXPECT_GE(ShapeOf(Lookup("Eat dinner."), 100, nullptr, false, false).plosiveLinks, 1u);
    // The counter-example: an 'l' does not take the release of the 't', so the same first word
    // gets no such link.
    EXPECT_EQ(ShapeOf(Lookup("Eat lunch."), 100, nullptr, false, false).plosiveLinks, 0u);

    // Word skips: every word of more than one phoneme may be skipped.
    const CWordsLookedup six = Lookup("The weather is very nice today.");
    // One link per word, so six words give exactly six.
    EXPECT_EQ(ShapeOf(six, 100, nullptr, true, false).skipLinks, 6u);

    // Early end: only with 5 or more known words, from the end of the second word to the start
    // of the second-last; the log weight stays exact where e^(-1.5 x frames) is 0.
    EXPECT_EQ(ShapeOf(Lookup("The weather is nice."), 600, nullptr, false, true).earlyEndLinks, 0u);
    // With six words the allowed boundaries are the ends of words 2, 3 and 4, the last of which is
    // also the start of word 5: three links. The weight is -1.5 x 600 = -900. As a probability,
    // e^-900 is smaller than any double and becomes 0, whose logarithm is minus infinity, so the
    // weight has to be kept as a logarithm from the start.
    const Shape early = ShapeOf(six, 600, nullptr, false, true);
    EXPECT_EQ(early.earlyEndLinks, 3u);
    EXPECT_EQ(early.earlyEndLogWeight, -900.0);

    // A learner's network holds only the reference's choices: fewer boundaries than all
    // pronunciations need.
    const Shape all = ShapeOf(six, 100, nullptr, false, false);
    // Stands in for a reference's result without audio: each known word gets pronunciation 0, and
    // entries of other types stay as Init left them.
    CWordAlignInfoArray chosen;
    chosen.Init(six);
    for (DWORD i = 0; i < chosen.GetNumWordAlignInfo(); ++i)
        if (six.GetWordType(i) == CWordsLookedup::WORD_KNOWN) chosen[i].Init(six[i].GetWordPointer(), 0, 4, false, 0);
    const Shape learner = ShapeOf(six, 100, &chosen, false, false);
    // Word boundaries depend on the words and not on the number of pronunciations, so limiting the
    // choice leaves them unchanged.
    EXPECT_EQ(learner.wordBoundaries, all.wordBoundaries);
    EXPECT_LT(learner.phonemeBoundaries, all.phonemeBoundaries);
}

// An empty recording is accepted by BuildNetwork and PassTokens, where the null frame pointer must
// not be read. The failure is reported by TraceBack, which returns -1 because no token has reached
// the exit.
TEST(Alignment, NoFrameFailsTheBackTrace) {
    CPhonemeDB& db = Database(kEnglish);
    const CWordsLookedup words = Lookup("Nice.");
    CNetwork network(db.GetPhonemeSet(), 1000);
    ASSERT_TRUE(network.BuildNetwork(words, db, 0, nullptr, false, false));
    network.PassTokens(nullptr, 0, 300.0);
    CWordAlignInfoArray records;
    records.Init(words);
    CToken final;
    CUtterance utt;
    EXPECT_EQ(network.TraceBack(words, records, utt, 5, false, true, final), -1);
}

// Pins the limits of AcceptByRank from both sides: 0 accepts, -7 rejects. The limits depend on the
// number of phonemes and on the phoneme set passed in. The Japanese rows can therefore use records
// of English words, of which just the phoneme count matters here.
TEST(Alignment, AcceptanceByRank) {
    const CPhonemeSet* english = Database(kEnglish).GetPhonemeSet();
    const CPhonemeSet* japanese = Database(kJapanese).GetPhonemeSet();
    // Makes records with a known phoneme count and no audio by giving each known word its first
    // pronunciation.
    auto records = [](const char* sentence) {
        const CWordsLookedup words = Lookup(sentence);
        CWordAlignInfoArray a;
        a.Init(words);
        for (DWORD i = 0; i < a.GetNumWordAlignInfo(); ++i)
            if (words.GetWordType(i) == CWordsLookedup::WORD_KNOWN) a[i].Init(words[i].GetWordPointer(), 0, 4, false, 0);
        // Comes after the loop, so that the counts take in the pronunciations just set.
        a.CountActualWordsAndPhonemes();
        return a;
    };
    // 2 + 4 + 2 + 4 = 12 phonemes, the longest English utterance that still gets the looser limit.
    // One more word moves the next record over the border, where rank 20 is no longer accepted.
    const CWordAlignInfoArray twelve = records("The weather is very.");  // D@ wEDR Iz vEri
    const CWordAlignInfoArray thirteen = records("The weather is very nice.");
    const CWordAlignInfoArray four = records("Is the.");
    const CWordAlignInfoArray five = records("Is nice.");
    // The rows below depend on these counts. If a dictionary change alters them, the test stops
    // here and not with a puzzling row.
    ASSERT_EQ(twelve.GetNumPhonemes(), 12u);
    ASSERT_GT(thirteen.GetNumPhonemes(), 12u);
    ASSERT_EQ(four.GetNumPhonemes(), 4u);
    ASSERT_EQ(five.GetNumPhonemes(), 5u);
    // The Japanese rows show that the comparison itself changes with length: rank 14 is rejected
    // at 4 phonemes but accepted at 5, where 14.1 is the first value tried that fails. The
    // mismatch limit differs by language as well: 0.3 passes in the English row and fails in the
    // Japanese one.
    const struct {
        const char* what;
        const CWordAlignInfoArray& records;
        double rank, mismatch;
        const CPhonemeSet* set;
        int expected;
    } rows[] = {
        {"English 12 phonemes, rank 20", twelve, 20.0, 0.0, english, 0},
        {"English 12 phonemes, rank 24.5", twelve, 24.5, 0.0, english, -7},
        {"English 13+ phonemes, rank 20", thirteen, 20.0, 0.0, english, -7},
        {"English 13+ phonemes, rank 15, mismatch 0.35", thirteen, 15.0, 0.35, english, -7},
        {"English 13+ phonemes, rank 15, mismatch 0.3", thirteen, 15.0, 0.3, english, 0},
        {"Japanese 4 phonemes, rank 14", four, 14.0, 0.0, japanese, -7},
        {"Japanese 4 phonemes, rank 13.9", four, 13.9, 0.0, japanese, 0},
        {"Japanese 5 phonemes, rank 14", five, 14.0, 0.0, japanese, 0},
        {"Japanese 5 phonemes, rank 14.1", five, 14.1, 0.0, japanese, -7},
        {"Japanese 5 phonemes, rank 9, mismatch 0.3", five, 9.0, 0.3, japanese, -7},
    };
    for (const auto& row : rows)
        EXPECT_EQ(CUtterance::AcceptByRank(row.records, row.rank, row.mismatch, row.set), row.expected) << row.what;
}

// Runs the usual sequence: a teacher is analysed against the database, then two learners against
// the teacher's result. It then checks counters, alignment, rank and the dump formats. The teacher
// must come first, as the learner overload takes the analysed reference in place of a database,
// sentence and dictionary.
TEST(Alignment, ReferenceAndLearnersAreCountedAndLabelled) {
    const std::vector<short>& teacher = Speech(kEnglish, kWeatherSentence);
    const std::vector<short>& learnerA = Speech(kEnglish, kWeatherSentence, 150, "+f3");
    const std::vector<short>& learnerB = Speech(kEnglish, kWeatherSentence, 170, "+m3");
    // The counters are static and shared by all utterances, so analyses made by earlier tests have
    // to be cleared before counting.
    CUtterance::ResetAnalyzeUtteranceTimingCount();
    CUtterance reference;
    ASSERT_EQ(reference.AnalyzeUtterance(teacher.data(), static_cast<DWORD>(teacher.size()), 22050, 16,
                                         Database(kEnglish), kWeatherSentence, Dictionary(kEnglish), true, false, false),
              0);
    CUtterance a, b;
    ASSERT_EQ(a.AnalyzeUtterance(learnerA.data(), static_cast<DWORD>(learnerA.size()), 22050, 16, reference, true,
                                 false, false),
              0)
        << a.GetAlignmentErrorString();
    ASSERT_EQ(b.AnalyzeUtterance(learnerB.data(), static_cast<DWORD>(learnerB.size()), 22050, 16, reference, false,
                                 false, false),
              0);
    // Of the three analyses, one is expected in this counter, while phoneme assignment is counted
    // once for each of the three utterances.
    EXPECT_EQ(CUtterance::GetAnalyzeUtteranceCount(), 1u);
    EXPECT_EQ(CUtterance::GetAssignPhonemeCount(), 3u);

    for (const CUtterance* utt : {&reference, &a, &b}) {
        // Every word of the sentence is spoken, in order, inside the recording; the rank of a
        // fluent speaker passes and every ranked frame has a best state (scores are negative).
        const CWordAlignInfoArray& records = utt->GetWordAlignInfoArray();
        EXPECT_EQ(records.GetNumActualWords(), 13u);
        // Carries the end of one word to the next. A word may start on the very frame where the
        // one before ended, but not earlier; pauses between words are passed over.
        DWORD previousEnd = 0;
        for (DWORD i = 0; i < records.GetNumWordAlignInfo(); ++i) {
            if (!records[i].IsActualWord()) continue;
            EXPECT_GE(records[i].GetWordStartFrame(), previousEnd);
            EXPECT_GT(records[i].GetWordEndFrame(), records[i].GetWordStartFrame());
            previousEnd = records[i].GetWordEndFrame();
        }
        EXPECT_LE(previousEnd, utt->GetNumFrames());
        const CUttViterbiSummary& summary = utt->GetViterbiSummary();
        EXPECT_GE(summary.GetAvgPerFrameLogProbRank(), 0.0);
        EXPECT_LT(summary.GetAvgPerFrameLogProbRank(), 17.5);
        DWORD ranked = 0;
        for (DWORD f = 0; f < summary.GetNumFrames(); ++f) {
            const auto& frame = summary.GetFrameViterbi(f);
            // A frame without an aligned model was not ranked, and its other fields are not looked
            // at.
            if (frame.alignedModel == nullptr) continue;
            ++ranked;
            EXPECT_NE(frame.bestModel, nullptr);
            EXPECT_LT(frame.bestLogProb, 0.0);
            // The aligned state is among the states the best one is chosen from, so the best score
            // cannot be lower.
            EXPECT_GE(frame.bestLogProb, frame.alignedLogProb);
        }
        // Without this the loop above would also pass if nearly all frames were unranked.
        EXPECT_GT(ranked, summary.GetNumFrames() / 2);
        EXPECT_LT(summary.GetLogProbSum(), 0.0);
    }
    EXPECT_STREQ(reference.GetAlignmentErrorString(), "No error");

    // The alignment as a ".plb" file reads back as the utterance's labelling.
    const std::string plb = (std::filesystem::temp_directory_path() / ("kelo-align-" + std::to_string(::getpid()) + ".plb")).string();
    ASSERT_EQ(reference.WriteAlignmentToFile(plb.c_str(), "teacher.wav"), 0);
    CUttPhonemeLabeling labeling;
    ASSERT_EQ(labeling.LoadFromFile(plb.c_str()), 0);
    std::remove(plb.c_str());
    EXPECT_EQ(labeling.GetComment(), "Filename= teacher.wav");
    EXPECT_EQ(labeling.GetORNUVersion(), 55u);
    EXPECT_EQ(labeling.GetPhonemes(), reference.GetPhonemes());
    // The index one past the last phoneme gives the end of the labelling, which must fall on the
    // end of the recording.
    EXPECT_EQ(labeling.GetPhonemeStartFrame(labeling.GetNumPhonemes()), reference.GetNumFrames());

    // The frame dump: a header, then one line of 39 features per frame.
    ASSERT_EQ(reference.WriteFramesToFile(plb.c_str()), 0);
    std::ifstream framesIn(plb);
    std::string header, first;
    std::getline(framesIn, header);
    std::getline(framesIn, first);
    std::remove(plb.c_str());
    // rfind with position 0 can match at the start of the string alone, so a result of 0 means
    // that the line begins with this text.
    EXPECT_EQ(header.rfind(std::to_string(reference.GetNumFrames()) + " ", 0), 0u) << header;
    EXPECT_NE(header.find(std::string(" [") + reference.GetPrettyPhonemes().GetString() + "]"), std::string::npos);
    EXPECT_EQ(first.rfind("39 ", 0), 0u);
    // The count "39" and 39 values make 40 fields, separated by 39 spaces, with none at the end of
    // the line.
    EXPECT_EQ(std::count(first.begin(), first.end(), ' '), 39);

    // The summary dump: a threshold below every word's average gives the one summary line.
    std::ostringstream dump;
    // -1e9 lies below any average a word can reach here, so no word is listed and the line for
    // "take" stands alone.
    EXPECT_EQ(reference.GetViterbiSummary().WriteToFile(dump, "take", -1e9), 0);
    const std::string one = dump.str();
    EXPECT_EQ(std::count(one.begin(), one.end(), '\n'), 1);
    EXPECT_NE(one.find("\t\t\ttake\n"), std::string::npos);
    std::ostringstream all;
    reference.GetViterbiSummary().WriteToFile(all, nullptr, 0.0);
    const std::string every = all.str();
    // With the threshold at 0.0 the negative averages all fall below it: 13 lines, as many as the
    // sentence has words.
    EXPECT_EQ(std::count(every.begin(), every.end(), '\n'), 13);

    // Speech that ends at the last frame gets no trailing pause label.
    reference.SetFirstLastNonSilenceFrames(reference.GetFirstFrame(), reference.GetNumFrames() - 1);
    reference.SetUttLabeling();
    const CString& labels = reference.GetPhonemes();
    // An empty string would make the index on the next line -1.
    ASSERT_FALSE(labels.IsEmpty());
    EXPECT_NE(labels[labels.GetLength() - 1], '_');
}

// A database of well-separated single-Gaussian states: state k's mean is 30 x (1 + k / 39) in
// dimension k mod 39 and 0 elsewhere, unit variances. Three-state left-to-right phonemes, a
// three-state "sil" and a one-state "sp" with a tee.
std::string SeparatedModel(const std::string& name, unsigned states, unsigned& next, bool tee) {
    // Writes one model as HTK text. The caller's counter next numbers the states across all
    // models, so no two share a mean: state 0 has 30 in dimension 0, state 40 has 60 in dimension
    // 1. With unit variances, a frame placed on one state's mean scores at least 30 x 30 / 2 = 450
    // lower in log probability on any other state.
    std::ostringstream s;
    // HTK counts an entry and an exit state that emit nothing, hence the + 2; the emitting states
    // are numbered from 2.
    s << "~h \"" << name << "\"\n<BEGINHMM>\n<NUMSTATES> " << states + 2 << "\n";
    // The constant term of a Gaussian, 39 x ln(2 pi), about 71.68. The determinant adds nothing,
    // as the logarithm of a product of ones is 0.
    const double gconst = 39.0 * std::log(2.0 * std::numbers::pi);
    for (unsigned i = 0; i < states; ++i, ++next) {
        s << "<STATE> " << i + 2 << "\n<MEAN> 39\n";
        for (unsigned d = 0; d < 39; ++d) s << ' ' << (d == next % 39 ? 30.0 * (1 + next / 39) : 0.0);
        s << "\n<VARIANCE> 39\n";
        for (unsigned d = 0; d < 39; ++d) s << " 1";
        s << "\n<GCONST> " << gconst << "\n";
    }
    s << "<TRANSP> " << states + 2 << "\n";
    for (unsigned r = 0; r < states + 2; ++r) {
        for (unsigned c = 0; c < states + 2; ++c) {
            // Row 0 enters the first state, each emitting state stays with 0.6 or moves on with
            // 0.4, and the exit row is all zeros. A tee splits the entry: 0.7 into the model and
            // 0.3 straight to the exit, so a pause may take no frames. For "sp" the rows are 0 0.7
            // 0.3, then 0 0.6 0.4, then 0 0 0.
            double p = 0.0;
            if (r == 0 && c == 1) p = tee ? 0.7 : 1.0;
            if (r == 0 && c == states + 1 && tee) p = 0.3;
            if (r >= 1 && r <= states && c == r) p = 0.6;
            if (r >= 1 && r <= states && c == r + 1) p = 0.4;
            s << ' ' << p;
        }
        s << '\n';
    }
    s << "<ENDHMM>\n";
    return s.str();
}

// Here the right answer is known by construction: each frame is the exact mean of a chosen state,
// so the alignment must recover the chosen sequence. No speech and no second algorithm is needed.
TEST(Alignment, FramesMadeFromStateMeansAlignToTheirStates) {
    const char* sentence = "Nice weather today, we walk to the park.";
    const CWordsLookedup words = Lookup(sentence);
    // Collects each phoneme character once, over all pronunciations and not just the first,
    // because the network built without a reference offers them all and needs a model for each.
    CString phonemeChars;
    for (unsigned i = 0; i < words.GetNumWordsLookedup(); ++i) {
        if (words.GetWordType(i) != CWordsLookedup::WORD_KNOWN) continue;
        const CWord* word = words[i].GetWordPointer();
        for (unsigned p = 0; p < word->GetNumPronunciations(); ++p)
            for (char c : std::string(word->GetPhonemes(p).GetString()))
                if (phonemeChars.Find(c) < 0) phonemeChars += c;
    }
    unsigned next = 0;
    // C++ leaves open which of the two calls runs first, and so which model gets the lower state
    // numbers. Nothing depends on it: the frames are made from means read back out of the loaded
    // database.
    std::string models = SeparatedModel("sil", 3, next, false) + SeparatedModel("sp", 1, next, true);
    for (char c : std::string(phonemeChars.GetString())) models += SeparatedModel(std::string(1, c), 3, next, false);
    // The + 2 counts "sil" and "sp" beside the phoneme models.
    const std::string text = "0 " + std::to_string(phonemeChars.GetLength() + 2) + " EN_QEP4 22050 16 551 220 -ne-nm-zs-\n" + models;
    const std::string path = (std::filesystem::temp_directory_path() / ("kelo-separated-" + std::to_string(::getpid()) + ".txt")).string();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the database reads it.
    std::ofstream(path) << text;
    CPhonemeDB db;
    ASSERT_EQ(db.LoadFromFile(path.c_str()), 0);
    std::remove(path.c_str());

    // Frames: silence, each word's first pronunciation with 3, 5, 4, 3, 5, ... frames per state,
    // a short pause of 6 frames after the third word, silence.
    std::vector<const CHMMState*> states;
    // One list for each known word: the first frame of each state, then the frame where the word
    // ends.
    std::vector<std::vector<DWORD>> expectedStarts;
    auto add = [&](const CHMMDef& model, DWORD framesPerState) {
        for (DWORD s = 0; s < model.GetNumEmittingStates(); ++s)
            for (DWORD k = 0; k < framesPerState; ++k) states.push_back(&model.GetEmittingState(s));
    };
    // Three states of 8 frames, so the first word starts at frame 24.
    add(*db.GetSilenceHMM(), 8);
    DWORD length = 3;
    unsigned known = 0;
    for (unsigned i = 0; i < words.GetNumWordsLookedup(); ++i) {
        if (words.GetWordType(i) != CWordsLookedup::WORD_KNOWN) continue;
        const CString phonemes = words[i].GetWordPointer()->GetPhonemes(0);
        std::vector<DWORD> starts;
        for (int k = 0; k < phonemes.GetLength(); ++k) {
            const CHMMDef* model = db.LookupPhoneme(phonemes, static_cast<unsigned>(k));
            ASSERT_NE(model, nullptr);
            for (DWORD s = 0; s < model->GetNumEmittingStates(); ++s) {
                starts.push_back(static_cast<DWORD>(states.size()));
                for (DWORD f = 0; f < length; ++f) states.push_back(&model->GetEmittingState(s));
                // Cycles 3, 5, 4 and carries on across phonemes and words. The first three states
                // start at frames 24, 27 and 32, and the next thing starts at 36. Uneven lengths
                // keep an alignment that merely divides the time evenly from passing.
                length = length == 3 ? 5 : length - 1;
            }
        }
        starts.push_back(static_cast<DWORD>(states.size()));
        expectedStarts.push_back(starts);
        // Added after the word's end has been noted, so the pause frames belong to neither
        // neighbour.
        if (++known == 3) add(*db.GetShortPauseHMM(), 6);
    }
    add(*db.GetSilenceHMM(), 8);

    const DWORD numFrames = static_cast<DWORD>(states.size());
    std::vector<float> features(static_cast<size_t>(numFrames) * 39);
    std::vector<CWaveFrame> frames(numFrames);
    for (DWORD f = 0; f < numFrames; ++f) {
        for (unsigned k = 0; k < 39; ++k) features[f * 39 + k] = static_cast<float>(states[f]->GetWeightedMean(k));
        frames[f].Init(&features[f * 39], 39);
    }

    CNetwork network(db.GetPhonemeSet(), 1000);
    ASSERT_TRUE(network.BuildNetwork(words, db, numFrames, nullptr, false, false));
    network.PassTokens(frames.data(), numFrames, 300.0);
    CWordAlignInfoArray records;
    records.Init(words);
    CToken finalToken;
    // TraceBack wants an utterance; one that has analysed nothing is enough here.
    CUtterance owner;
    ASSERT_EQ(network.TraceBack(words, records, owner, 5, false, true, finalToken), 0);

    // Used again as an index into expectedStarts, which was filled in the same order of known
    // words.
    known = 0;
    for (DWORD i = 0; i < records.GetNumWordAlignInfo(); ++i) {
        if (words.GetWordType(i) != CWordsLookedup::WORD_KNOWN) continue;
        const std::vector<DWORD>& starts = expectedStarts.at(known++);
        const CWordAlignInfo& info = records[i];
        SCOPED_TRACE(info.GetPhonemes().GetString());
        EXPECT_EQ(info.GetPronunciationSelected(), 0);
        ASSERT_EQ(static_cast<size_t>(info.GetNumStates()) + 1, starts.size());
        for (DWORD s = 0; s < starts.size(); ++s) {
            // Subtracts as signed numbers, since the difference of two DWORDs would wrap round
            // when the found start is too early. A border may be off by one frame either way.
            const long error = static_cast<long>(info.GetStateStartFrame(s)) - static_cast<long>(starts[s]);
            EXPECT_LE(std::labs(error), 1) << "state " << s;
        }
    }
    // Makes sure that no expected word was left unvisited by the loop.
    EXPECT_EQ(known, expectedStarts.size());
    // Every frame of the path went through the state that made it.
    DWORD f = 0;
    // Walks the path with f as the frame counter; null nodes are passed over without advancing it.
    // Comparing state addresses works because the network's nodes refer to the states of the same
    // database.
    for (const CPathStep& step : network.GetBestPath()) {
        if (step.node->IsEmitting()) {
            EXPECT_EQ(step.node->state, states[f]) << "frame " << f;
            ++f;
        }
    }
    EXPECT_EQ(f, numFrames - 1);  // the last frame's token is the final node's
}

TEST(Alignment, AlignmentOnlyAnalysisReportsProgress) {
    const std::vector<short>& speech = Speech(kEnglish, kWeatherSentence);
    // A global shared by the whole process, so an earlier alignment may have left a value in it.
    _progress_of_part_c = 0.0;
    CUtterance other;
    ASSERT_EQ(other.AnalyzeUtterance(speech.data(), static_cast<DWORD>(speech.size()), 22050, 16, Database(kEnglish),
                                     kWeatherSentence, Dictionary(kEnglish), false, false, false),
              0);
    EXPECT_EQ(_progress_of_part_c.load(), 0.0);  // only the alignment-only path reports
    CUtterance utt;
    ASSERT_EQ(utt.AlignUtterance(speech.data(), static_cast<DWORD>(speech.size()), 22050, 16, Database(kEnglish),
                                 kWeatherSentence, Dictionary(kEnglish), false, true, false, false),
              0);
    // The value after a finished alignment lies just under 0.8, so this part does not report a
    // full 1.0 by itself.
    EXPECT_GT(_progress_of_part_c.load(), 0.79);
    EXPECT_LT(_progress_of_part_c.load(), 0.8);
    EXPECT_FALSE(GetAlignmentProgressFlag());
    EXPECT_EQ(utt.GetWordAlignInfoArray().GetNumActualWords(), 13u);
}

// A beam so narrow that every path but the best of each frame dies: no token reaches the end.
// With the retry flag the alignment runs once more without a beam and equals an unpruned one.
TEST(Alignment, RetryWithoutBeam) {
    // One analysed utterance serves for the whole test: AssignPhonemes can be called again on its
    // frames, which leaves the beam and the retry flag as the things that change.
    auto reference = AnalyseReference(kEnglish, kWeatherSentence);
    ASSERT_EQ(reference->result, 0);
    CUtterance& utt = reference->utt;
    CUtterance::CAnalyzeUttOptions options;
    CUtterance::SetTeacherDefaultUttOptions(options);
    options.dBeam = 1e-9;
    options.bRetryWithoutBeam = false;
    EXPECT_EQ(utt.AssignPhonemes(Database(kEnglish), nullptr, options, false), -1);
    EXPECT_EQ(utt.GetAlignmentError(), -1);
    EXPECT_STREQ(utt.GetAlignmentErrorString(), "No token reaches network exit node");

    options.bRetryWithoutBeam = true;
    ASSERT_EQ(utt.AssignPhonemes(Database(kEnglish), nullptr, options, false), 0);
    // A copy and not a reference, because the next AssignPhonemes call writes new records into the
    // utterance.
    const CWordAlignInfoArray retried = utt.GetWordAlignInfoArray();
    const double retriedSum = utt.GetViterbiSummary().GetLogProbSum();
    // Switches pruning off from the start, which gives the result the retry should have reached.
    options.dBeam = 0.0;
    ASSERT_EQ(utt.AssignPhonemes(Database(kEnglish), nullptr, options, false), 0);
    ExpectSameRecords(retried, utt.GetWordAlignInfoArray(), "retry");
    EXPECT_EQ(retriedSum, utt.GetViterbiSummary().GetLogProbSum());
}

// The rank as first described: every state of the database scored for every aligned frame. The
// engine skips states it can bound below the aligned one and the three best; the results must not
// change by a bit.
void LiteralRank(const CPhonemeDB& db, DWORD numFrames, const CWaveFrame* frames,
                 std::vector<CUttViterbiSummary::CFrameViterbiSummary>& s, double& avgRank, double& mismatch) {
    const CPhonemeSet* set = db.GetPhonemeSet();
    // For this phoneme set, models whose one-character name is a consonant do not compete at all,
    // neither for the rank nor for the best state.
    const bool mandarin = set->GetPhonemeSetType() == CPhonemeSet::PS_QCP;
    double sum = 0.0;
    DWORD speech = 0, mismatches = 0;
    for (DWORD f = 0; f < numFrames; ++f) {
        // The caller hands in s as a copy of the engine's summary. The aligned model and its score
        // are taken from it as given; the best state, its score and the rank are overwritten.
        if (s[f].alignedModel == nullptr) continue;
        // Number of states that score strictly higher than the aligned one.
        int better = 0;
        // top holds the three best scores in falling order, and topVowel tells for each whether it
        // came from a vowel model. A state that scores -10000 or less does not enter the list.
        double best = -std::numeric_limits<double>::infinity(), top[3] = {-10000.0, -10000.0, -10000.0};
        bool topVowel[3] = {false, false, false};
        const CHMMState* bestState = nullptr;
        const CHMMDef* bestModel = nullptr;
        for (DWORD m = 0; m < db.GetNumHMMs(); ++m) {
            const CHMMDef& model = db.GetHMM(m);
            if (mandarin && model.GetName().GetLength() == 1 && set->IsConsonant(model.GetName()[0])) continue;
            for (DWORD i = 0; i < model.GetNumEmittingStates(); ++i) {
                const double lp = model.GetEmittingState(i).GetEmittingLogProb(frames[f].GetFeatures());
                better += lp > s[f].alignedLogProb;
                // Strictly greater, so of two equal scores the state that comes first in the
                // database wins. The test compares bestState by address and depends on this order.
                if (lp > best) {
                    best = lp;
                    bestState = &model.GetEmittingState(i);
                    bestModel = &model;
                }
                for (int k = 0; k < 3; ++k) {
                    // Inserts the score at its place and moves the lower ones down, the vowel
                    // flags with them. With -50, -60, -70 in the list, -55 goes to place 1: -60
                    // moves to place 2 and -70 drops out. The break keeps one score from being
                    // entered twice.
                    if (lp > top[k]) {
                        for (int j = 2; j > k; --j) {
                            top[j] = top[j - 1];
                            topVowel[j] = topVowel[j - 1];
                        }
                        top[k] = lp;
                        topVowel[k] = set->IsVowel(model.GetName()[0]);
                        break;
                    }
                }
            }
        }
        s[f].bestLogProb = best;
        s[f].bestState = bestState;
        s[f].bestModel = bestModel;
        // If the best state belongs to the aligned model the rank is 0, even when several states
        // beat the aligned one. Otherwise it is their number: an aligned score of -60 against -50
        // and -55 from other models gives rank 2.
        s[f].rank = bestModel == s[f].alignedModel ? 0 : better;
        const CString& name = s[f].alignedModel->GetName();
        // Pause frames keep the rank just stored but count neither in the average nor in the
        // mismatch ratio.
        if (name == "sil" || name == "sp") continue;
        sum += s[f].rank;
        ++speech;
        const int vowels = topVowel[0] + topVowel[1] + topVowel[2];
        const bool alignedVowel = set->IsVowel(name[0]);
        // A mismatch is a majority of the three best against the aligned phoneme: a vowel with at
        // most one vowel among them, or a non-vowel with two or three.
        mismatches += (vowels <= 1 && 3 - vowels >= 2 && alignedVowel) || (vowels >= 2 && !alignedVowel);
    }
    // Without any speech frame both results are 0 and the division is avoided.
    avgRank = speech ? sum / speech : 0.0;
    mismatch = speech ? static_cast<double>(mismatches) / speech : 0.0;
}

// A learner who says the first three words of eight and stops: every word of the alignment, and
// of what the program is given of it, lies in order inside the recording; the words not said are
// empty at the alignment's end.
TEST(Alignment, LearnerWhoStopsEarlyLeavesNoWordOutsideTheRecording) {
    // The teacher says all eight words, the learner three. The analysis must still succeed and
    // return all eight, with the unsaid ones squeezed to nothing at the end.
    const char* sentence = "one two three four five six seven eight";
    const std::vector<short>& teacher = Speech(kEnglish, sentence);
    const std::vector<short>& learner = Speech(kEnglish, "one two three", 160, "+f3");
    CUtterance reference;
    ASSERT_EQ(reference.AnalyzeUtterance(teacher.data(), static_cast<DWORD>(teacher.size()), 22050, 16,
                                         Database(kEnglish), sentence, Dictionary(kEnglish), true, false, false),
              0);
    CUtterance attempt;
    ASSERT_EQ(attempt.AnalyzeUtterance(learner.data(), static_cast<DWORD>(learner.size()), 22050, 16, reference,
                                       false, false, false),
              0);
    const DWORD frames = attempt.GetNumFrames();
    EXPECT_LT(attempt.GetLastFrame(), frames);
    CUtteranceAlignment alignment;
    ASSERT_TRUE(attempt.GetAlignment(alignment));
    // Must hold before the fixed indexes up to 7 are used below.
    ASSERT_EQ(alignment.GetNumWordAlignments(), 8u);
    // Runs on across word borders, so a word that starts before the previous one ends fails as
    // well as phonemes out of order.
    DWORD previousEnd = 0;
    for (DWORD w = 0; w < alignment.GetNumWordAlignments(); ++w) {
        const CWordAlignment& word = alignment[w];
        // The inclusive bound takes in the word's end, stored one past its last phoneme.
        for (DWORD p = 0; p <= word.GetNumPhonemes(); ++p) {
            EXPECT_GE(word.GetPhonemeStartFrame(p), previousEnd) << "word " << w << " phoneme " << p;
            EXPECT_LE(word.GetPhonemeStartFrame(p), frames) << "word " << w << " phoneme " << p;
            previousEnd = word.GetPhonemeStartFrame(p);
        }
    }
    // The three words said take time; the last word ends where the alignment does.
    for (DWORD w = 0; w < 3; ++w) EXPECT_GT(alignment[w].GetWordEndFrame(), alignment[w].GetWordStartFrame()) << w;
    EXPECT_EQ(alignment[7].GetWordStartFrame(), alignment[7].GetWordEndFrame());
}

// Recomputes the rank of each frame with LiteralRank and compares it with what the engine stored.
// A bound in the engine that skips a state too many would change a rank, a best state or the
// mismatch ratio. The Mandarin case also covers the rule that leaves consonant models out.
TEST(Alignment, RankSkipsNothingThatCounts) {
    const struct {
        const Language* language;
        std::string text;
    } cases[] = {{&kEnglish, kWeatherSentence}, {&kMandarin, "今天天氣很好"}, {&kJapanese, "今日はとても良い天気です。"}};
    for (const auto& c : cases) {
        auto reference = AnalyseReference(*c.language, c.text);
        ASSERT_EQ(reference->result, 0);
        const CUttViterbiSummary& summary = reference->utt.GetViterbiSummary();
        const DWORD n = summary.GetNumFrames();
        // A copy, because LiteralRank writes its results over the fields it is given while the
        // engine's own must stay for the comparison.
        std::vector<CUttViterbiSummary::CFrameViterbiSummary> literal(summary.GetFrameViterbiArray(),
                                                                     summary.GetFrameViterbiArray() + n);
        double avgRank = 0.0, mismatch = 0.0;
        LiteralRank(Database(*c.language), n, reference->utt.GetWaveFrameArray(), literal, avgRank, mismatch);
        // Exact equality is fair here: ranks and mismatches are whole numbers, which a double adds
        // without rounding, and a single division follows.
        EXPECT_EQ(avgRank, summary.GetAvgPerFrameLogProbRank());
        EXPECT_EQ(mismatch, summary.GetVCMismatchRatio());
        for (DWORD f = 0; f < n; ++f) {
            const auto& got = summary.GetFrameViterbi(f);
            ASSERT_EQ(got.rank, literal[f].rank) << "frame " << f;
            ASSERT_EQ(got.bestLogProb, literal[f].bestLogProb) << "frame " << f;
            ASSERT_EQ(got.bestState, literal[f].bestState) << "frame " << f;
        }
    }
}

}  // namespace
