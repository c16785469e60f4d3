/*
 * Feeds VocabErrorDetect words and recordings whose right verdict can be counted by hand. Word
 * turns phoneme lengths into alignments, and LoadLearnerEnergies builds a recording from one
 * perceived energy per frame. One check compares phoneme lengths of a learner and a reference
 * word, the other looks for energy before and after the word. Both return a bool and leave the
 * detail in the detector, to be read afterwards as an error code or an energy pattern.
 */
#include "engine/grading/VocabErrorDetect.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/analysis/Utterance.h"
#include "tests/engine/analysis/AnalysisFixture.h"
#include "tests/engine/grading/GradingFixture.h"

namespace {

using gradingfixture::MakeAlignment;

// One word whose phonemes last the given numbers of frames, starting at frame `start`. The
// last phoneme's length counts the word's end frame, so its bound is one frame short.
CUtteranceAlignment Word(const std::vector<DWORD>& lengths, DWORD start = 0) {
    std::vector<DWORD> bounds{start};
    for (DWORD l : lengths) bounds.push_back(bounds.back() + l);
    // Bounds hold one entry more than there are phonemes. Lengths {5, 6} from frame 20 give 20,
    // 25, 31, and the last drops to 30. The list must not be empty: the subtraction would then hit
    // the start frame, and 0 would wrap.
    bounds.back() -= 1;
    return MakeAlignment({{"W", bounds}});
}

TEST(VocabErrorDetect, LongRunsOfShortPhonemesAreFound) {
    const struct {
        const char* what;
        std::vector<DWORD> learner;
        bool bad;
    } cases[] = {
        {"5, 5, 5, 7: a run of 3 over 4 phonemes", {5, 5, 5, 7}, true},
        {"three phonemes never", {2, 2, 2}, false},
        {"runs of 2, 2 and 3 over nine phonemes", {5, 5, 7, 5, 5, 7, 5, 5, 5}, false},
        {"all long", {8, 9, 10, 11}, false},
        {"five of six short", {7, 1, 2, 3, 4, 5}, true},
    };
    for (const auto& c : cases) {
        VocabErrorDetect detect;
        // The reference has as many phonemes as the learner word, all 10 frames long, so no
        // phoneme drops out of the comparison for lack of a partner.
        const CUtteranceAlignment reference = Word(std::vector<DWORD>(c.learner.size(), 10));
        EXPECT_EQ(detect.VocabBadAlignment(reference, Word(c.learner)), c.bad) << c.what;
        EXPECT_EQ(detect.GetAlignmentErrorCode(), c.bad ? 5 : 0) << c.what;
    }
}

TEST(VocabErrorDetect, OnlyPhonemesBothWordsHaveAreWalked) {
    VocabErrorDetect detect;
    // The learner has two phonemes more than the reference; none of them is read past its word.
    EXPECT_FALSE(detect.VocabBadAlignment(Word({10, 10}), Word({1, 1, 1, 1})));
    // An empty alignment on either side leaves no pair to walk, which counts as no error.
    EXPECT_FALSE(detect.VocabBadAlignment(CUtteranceAlignment(), Word({1, 1, 1, 1})));
    EXPECT_FALSE(detect.VocabBadAlignment(Word({1, 1, 1, 1}), CUtteranceAlignment()));
}

// A learner utterance of the given perceived energies.
void LoadLearnerEnergies(CUtterance& utt, const std::vector<float>& energies) {
    std::vector<analysisfixture::FrameValues> frames;
    for (float e : energies) frames.push_back({e, 0});
    analysisfixture::LoadFrames(utt, frames);
    // Runs after LoadFrames, which creates the frames, and sets the perceived energy directly, so
    // the level does not hang on how loading fills it.
    for (DWORD i = 0; i < utt.GetNumFrames(); ++i) utt.GetWaveFrame(i).SetPerceptedEnergy(energies[i]);
}

std::vector<float> Concat(std::initializer_list<std::vector<float>> parts) {
    std::vector<float> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<float> Flat(std::size_t n, float e) { return std::vector<float>(n, e); }

TEST(VocabErrorDetect, StrayEnergyAroundTheWord) {
    // Word frames are 20 to 29 (end frame 30); the utterance has 50 frames.
    const std::vector<float> word = Flat(10, 0.5f);
    // The expected pattern is a sum of flags: a long lead run gives 2, and the same run at 0.4
    // instead of 0.05 gives 10, which is 2 + 8. Each row adds up to 50 frames, for instance 8 + 12
    // + 10 + 20.
    const struct {
        const char* what;
        std::vector<float> energies;
        char first, last;
        int pattern;
    } cases[] = {
        {"clean", Concat({Flat(20, 0.0f), word, Flat(20, 0.0f)}), 'a', 'a', 0},
        {"another contour before", Concat({Flat(5, 0.0f), Flat(5, 0.2f), Flat(10, 0.0f), word, Flat(20, 0.0f)}), 'a', 'a',
         1},
        {"... skipped for a first S", Concat({Flat(5, 0.0f), Flat(5, 0.2f), Flat(10, 0.0f), word, Flat(20, 0.0f)}), 'S',
         'a', 0},
        {"a contour of 3 frames is no contour",
         Concat({Flat(7, 0.0f), Flat(3, 0.2f), Flat(10, 0.0f), word, Flat(20, 0.0f)}), 'a', 'a', 0},
        {"long lead run", Concat({Flat(8, 0.0f), Flat(12, 0.05f), word, Flat(20, 0.0f)}), 'a', 'a', 2},
        {"long loud lead run", Concat({Flat(8, 0.0f), Flat(12, 0.4f), word, Flat(20, 0.0f)}), 'a', 'a', 10},
        {"another contour after", Concat({Flat(20, 0.0f), word, Flat(5, 0.0f), Flat(5, 0.2f), Flat(10, 0.0f)}), 'a', 'a',
         16},
        {"... skipped for a last k", Concat({Flat(20, 0.0f), word, Flat(5, 0.0f), Flat(5, 0.2f), Flat(10, 0.0f)}), 'a',
         'k', 0},
        {"a contour open at the end is not judged", Concat({Flat(20, 0.0f), word, Flat(10, 0.0f), Flat(10, 0.2f)}), 'a',
         'a', 0},
    };
    for (const auto& c : cases) {
        VocabErrorDetect detect;
        CUtterance utt;
        LoadLearnerEnergies(utt, c.energies);
        EXPECT_EQ(detect.VocabBadEnergyStartnEnd(utt, Word({5, 6}, 20), c.first, c.last), c.pattern != 0) << c.what;
        EXPECT_EQ(detect.GetEnergyErrorPattern(), c.pattern) << c.what;
    }
}

TEST(VocabErrorDetect, WordsAtTheEdgesOfTheRecordingReadNoFrameOutsideIt) {
    VocabErrorDetect detect;
    // A word from frame 0 to the last frame, loud throughout: no lead run, no trail.
    CUtterance utt;
    // Word({6, 6}, 0) has bounds 0, 6 and 11, so the word ends on the last of the 12 frames and
    // nothing lies before or after it.
    LoadLearnerEnergies(utt, Flat(12, 0.5f));
    EXPECT_FALSE(detect.VocabBadEnergyStartnEnd(utt, Word({6, 6}, 0), 'a', 'a'));
    EXPECT_FALSE(detect.VocabBadEnergyStartnEnd(utt, CUtteranceAlignment(), 'a', 'a'));
    EXPECT_EQ(detect.GetEnergyErrorPattern(), 0);
}

}  // namespace
