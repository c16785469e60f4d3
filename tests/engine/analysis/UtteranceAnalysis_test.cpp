// Whole analyses of espeak-ng speech with the shipped models, frames shared equally among the
// phonemes (the forced alignment is not part of the engine yet).
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "engine/analysis/Utterance.h"
#include "tests/engine/analysis/AnalysisFixture.h"

namespace {

using namespace analysisfixture;

const std::string kJapaneseSentence = "今日はとても良い天気です。";

// Starts from the teacher preset and changes one option, so the rest of the analysis runs as it
// does for a reference recording, while the phonemes are spread evenly and no alignment is run.
CUtterance::CAnalyzeUttOptions EqualSharing() {
    CUtterance::CAnalyzeUttOptions options;
    CUtterance::SetTeacherDefaultUttOptions(options);
    options.bAssignEqually = true;
    return options;
}

// Returns the code of AnalyzeUtterance, 0 on success, so that callers can assert on it. The length
// passed is a number of 16-bit samples, not bytes, and the recording is taken to be at 22050 Hz.
int AnalyzeReference(CUtterance& utt, const Language& language, const std::string& utf8,
                     const std::vector<short>& speech) {
    const CString sentence = Sentence(language, utf8);
    return utt.AnalyzeUtterance(speech.data(), static_cast<DWORD>(speech.size()), 22050, 16, Database(language),
                                sentence.GetString(), Dictionary(language), EqualSharing());
}

// The learner gets no sentence, database or dictionary of its own; they come from the reference,
// which must therefore have been analysed successfully before this call.
int AnalyzeLearner(CUtterance& utt, CUtterance& reference, const std::vector<short>& speech) {
    return utt.AnalyzeUtterance(speech.data(), static_cast<DWORD>(speech.size()), 22050, 16, reference, false,
                                false, true);
}

// What a listener would accept of any analysed recording of speech.
void ExpectSpeechFrames(const CUtterance& utt, size_t sampleCount, const char* what) {
    SCOPED_TRACE(what);
    const DWORD frames = utt.GetNumFrames();
    // A frame covers 551 samples and the next one starts 220 later; a rest too short for a whole
    // window gets no frame. One second, 22050 samples, gives 21499 / 220 + 1 = 98 frames. The
    // subtraction is unsigned, so the recording must hold at least 551 samples.
    EXPECT_EQ(frames, (sampleCount - 551) / 220 + 1);
    EXPECT_GT(utt.GetMaxFrameEnergy(), 400000.0f);  // not silence
    EXPECT_FALSE(utt.IsSilence());
    float largest = 0.0f, largestPerceived = 0.0f;
    int peaks = 0, valleys = 0, voiced = 0, pitched = 0, formantsInRange = 0;
    std::vector<DWORD> pitches;
    for (DWORD i = 0; i < frames; ++i) {
        const CWaveFrame& f = utt.GetWaveFrame(i);
        largest = std::max(largest, f.GetEnergy());
        largestPerceived = std::max(largestPerceived, f.GetPerceptedEnergy());
        peaks += f.GetEnergyContourType() == CWaveFrame::ContourPeak;
        valleys += f.GetEnergyContourType() == CWaveFrame::ContourValley ||
                   f.GetEnergyContourType() == CWaveFrame::ContourFallEnd;
        if (f.IsVoiced()) {
            ++voiced;
            // Formants are tallied here rather than asserted, because a tracker may miss on single
            // frames of real speech. The check after the loop asks for plausible values in more
            // than half of the voiced frames.
            formantsInRange += f.GetF1() > 150.0 && f.GetF1() < 1200.0 && f.GetF2() > f.GetF1() && f.GetF3() > f.GetF2();
        }
        // A pitch of 0 means that none was found. Such frames stay out of the list, so the median
        // and the minimum taken from it later describe pitched frames alone.
        if (f.GetPitch() > 0) {
            ++pitched;
            pitches.push_back(f.GetPitch());
            EXPECT_GE(f.GetPitch(), 75u);
            EXPECT_LE(f.GetPitch(), 450u);
        }
        EXPECT_EQ(f.GetNumOfFeatures(), 39u);
    }
    // Frame energies are relative to the loudest frame, which therefore reads 1, while
    // GetMaxFrameEnergy keeps the unscaled value; this is why it can be compared with 400000
    // above. Perceived energy is scaled in the same way, by its own maximum.
    EXPECT_FLOAT_EQ(largest, 1.0f);
    EXPECT_FLOAT_EQ(largestPerceived, 1.0f);
    EXPECT_GT(utt.GetAvgFrameEnergy(), 0.0f);
    EXPECT_LT(utt.GetAvgFrameEnergy(), utt.GetMaxFrameEnergy());
    // Syllables rise and fall: several energy peaks, and a dip between them.
    EXPECT_GE(peaks, 2);
    EXPECT_GE(valleys, 1);
    // Most voiced frames have formants in the ranges of speech.
    EXPECT_GT(voiced, static_cast<int>(frames) / 4);
    EXPECT_GT(formantsInRange, voiced / 2);
    // espeak-ng speaks at about 100-200 Hz.
    EXPECT_GT(pitched, static_cast<int>(frames) / 4);
    // The median is judged instead of the mean because a few octave errors of the pitch tracker
    // would not move it far. The call reorders the list, which does no harm to the minimum and
    // maximum taken below.
    std::nth_element(pitches.begin(), pitches.begin() + pitches.size() / 2, pitches.end());
    EXPECT_GE(pitches[pitches.size() / 2], 80u);
    EXPECT_LE(pitches[pitches.size() / 2], 250u);
    // The utterance's own extremes must be those of the pitched frames; if unpitched frames were
    // counted, the minimum would be 0.
    EXPECT_EQ(utt.GetMaxFramePitch(), *std::max_element(pitches.begin(), pitches.end()));
    EXPECT_EQ(utt.GetMinFramePitch(), *std::min_element(pitches.begin(), pitches.end()));
    // Only Mandarin sets the tone-normalisation range.
    EXPECT_EQ(utt.GetMinFramePitchForToneNorm(), 0u);
    EXPECT_EQ(utt.GetMaxFramePitchForToneNorm(), 0u);
}

// The labelling of equal sharing: silences at the ends, phonemes of equal length between them,
// the last start the frame count.
void ExpectEqualShares(const CUtterance& utt, const char* what) {
    SCOPED_TRACE(what);
    const CPhonemeLabeling& labels = utt.GetPhonemeLabeling();
    const DWORD n = labels.GetNumPhonemes();
    // Stops here on a short labelling. With at least three labels, and at most one silence at each
    // end, one or more spoken phonemes remain, so the division below cannot be by zero.
    ASSERT_GT(n, 2u);
    // The labelling holds one start more than it has phonemes; the extra entry closes the last
    // phoneme.
    EXPECT_EQ(labels.GetPhonemeStartFrame(n), utt.GetNumFrames());
    for (DWORD i = 0; i < n; ++i) EXPECT_LE(labels.GetPhonemeStartFrame(i), labels.GetPhonemeStartFrame(i + 1));
    const DWORD first = utt.GetFirstFrame(), last = utt.GetLastFrame();
    const char silence = utt.GetPhonemeDB()->GetPhonemeSet()->GetSilence();
    // A silence label is expected at an end only where frames lie outside first .. last, and last
    // is itself a speech frame. With 100 frames and speech in 10 .. 89, both ends get one.
    const DWORD head = first > 0 ? 1 : 0, tail = last + 1 < utt.GetNumFrames() ? 1 : 0;
    EXPECT_EQ(labels.GetPhonemes()[0] == silence, head == 1);
    const DWORD spoken = n - head - tail;
    // Integer division: 83 speech frames over 8 phonemes give shares of 10, so starts run first,
    // first + 10, up to first + 70. Where no silence follows, the last phoneme takes the 3 frames
    // left over, since its end is the frame count.
    const DWORD share = (last - first + 1) / spoken;
    for (DWORD k = 0; k < spoken; ++k) EXPECT_EQ(labels.GetPhonemeStartFrame(head + k), first + k * share) << k;
}

TEST(UtteranceAnalysis, EnglishReferenceAndLearner) {
    // The timing counters are static and shared by all utterances of the process, so tests that
    // ran earlier would otherwise show up in the count checked at the end. With a count of 0 the
    // average is 0, not a division by zero.
    CUtterance::ResetAnalyzeUtteranceTimingCount();
    EXPECT_EQ(CUtterance::GetAnalyzeUtteranceAvgTime(), 0.0);
    const std::vector<short>& teacher = Speech(kEnglish, kWeatherSentence, 150);
    const std::vector<short>& learner = Speech(kEnglish, kWeatherSentence, 190, "+f3");
    CUtterance reference, attempt;
    // Records of an earlier analysis must not survive an equal sharing.
    reference.GetWordAlignInfoArray().SetNumWordAlignInfo(3);
    reference.GetWordAlignInfoArray()[1].Init(&Dictionary(kEnglish).GetWord(0), 0, 3, false, 0);
    ASSERT_EQ(AnalyzeReference(reference, kEnglish, kWeatherSentence, teacher), 0);
    // The three planted records have to give way to one record per looked-up word, none of them
    // filled in, because equal sharing aligns phonemes and not words.
    EXPECT_EQ(reference.GetWordAlignInfoArray().GetNumWordAlignInfo(), reference.GetWordsLookedup().GetNumWordsLookedup());
    EXPECT_EQ(reference.GetWordAlignInfoArray().GetNumActualWords(), 0u);
    EXPECT_EQ(reference.GetSentence(), kWeatherSentence);
    EXPECT_EQ(reference.GetNumTextWords(), 13u);
    EXPECT_EQ(reference.GetAlignmentError(), 0);
    ExpectSpeechFrames(reference, teacher.size(), "reference");
    ExpectEqualShares(reference, "reference");

    ASSERT_EQ(AnalyzeLearner(attempt, reference, learner), 0);
    ExpectSpeechFrames(attempt, learner.size(), "learner");
    ExpectEqualShares(attempt, "learner");
    // The same database object is expected, not an equal copy, so the reference's database has to
    // outlive the learner's analysis.
    EXPECT_EQ(attempt.GetPhonemeDB(), reference.GetPhonemeDB());
    EXPECT_EQ(attempt.GetDictionary(), reference.GetDictionary());
    EXPECT_EQ(attempt.GetNumTextWords(), reference.GetNumTextWords());
    // The same sentence, so the same phonemes between the silences.
    CString a = attempt.GetPhonemes(), r = reference.GetPhonemes();
    // Silence labels are dropped before comparing because one recording may have a silent end that
    // the other lacks.
    a.Remove('_');
    r.Remove('_');
    EXPECT_EQ(a, r);
    // The female voice is higher.
    EXPECT_GT(attempt.GetMaxFramePitch() + attempt.GetMinFramePitch(),
              reference.GetMaxFramePitch() + reference.GetMinFramePitch());

    // One analysis counted: the learner adds no analysis time.
    EXPECT_EQ(CUtterance::GetAnalyzeUtteranceCount(), 1u);
    EXPECT_GE(CUtterance::GetAnalyzeUtteranceAvgTime(), 0.0);
    // Index 5 lies past the analysis steps, which fill 0 to 4, and 99 and -1 lie outside the
    // table. All of them read as 0 instead of reaching beyond it.
    EXPECT_EQ(CUtterance::GetAUBreakdownTime(5), 0.0);
    EXPECT_EQ(CUtterance::GetAUBreakdownTime(99), 0.0);
    EXPECT_EQ(CUtterance::GetVIBreakdownTime(-1), 0.0);
}

TEST(UtteranceAnalysis, PerceivedPitchFromTheSpline) {
    // One word: the lookup holds one entry, and the whole contour is fitted.
    const std::vector<short>& speech = Speech(kEnglish, "Wonderful", 140);
    CUtterance utt;
    ASSERT_EQ(AnalyzeReference(utt, kEnglish, "Wonderful", speech), 0);
    // The checks below hold only while the contour is fitted as a whole, which needs fewer than
    // two word records; otherwise the test stops here.
    ASSERT_LT(utt.GetWordAlignInfoArray().GetNumWordAlignInfo(), 2u);
    DWORD firstVoiced = CUtterance::kNoFrame, lastVoiced = 0, largest = 0;
    for (DWORD i = 0; i < utt.GetNumFrames(); ++i) {
        if (utt.GetWaveFrame(i).GetPitch() == 0) continue;
        // kNoFrame is larger than any frame index, so the first pitched frame replaces it. If it
        // is still there after the loop, no pitch was found and the assertion below ends the test.
        firstVoiced = std::min(firstVoiced, i);
        lastVoiced = i;
    }
    ASSERT_NE(firstVoiced, CUtterance::kNoFrame);
    for (DWORD i = 0; i < utt.GetNumFrames(); ++i) {
        const DWORD perceived = utt.GetWaveFrame(i).GetPerceptedPitch(), pitch = utt.GetWaveFrame(i).GetPitch();
        largest = std::max(largest, perceived);
        // With pitched frames from 20 to 60, frames before 20 and after 60 must read 1, and frames
        // 30 to 50 are compared with their pitch. The margin is added to i rather than taken from
        // lastVoiced, because an unsigned subtraction could wrap. Unpitched gaps inside the
        // stretch are not compared.
        if (i < firstVoiced || i > lastVoiced) {
            EXPECT_EQ(perceived, 1u) << i;  // exp(0) outside the voiced stretch
        } else if (pitch > 0 && i >= firstVoiced + 10 && i + 10 <= lastVoiced) {
            // Inside the voiced stretch (the spline rises from its edge target over the first
            // frames) the stylised contour stays near the pitch it smooths.
            EXPECT_GT(perceived, pitch * 2 / 3) << i;
            // For a pitch of 120 the stylised value must lie strictly between 80 and 180.
            // Multiplying before dividing keeps the integer bounds from collapsing.
            EXPECT_LT(perceived, pitch * 3 / 2) << i;
        }
    }
    EXPECT_EQ(utt.GetMaxFramePerceptedPitch(), largest);

    // Several words shared equally: no word is aligned, so no stretch is fitted and no word is
    // stressed.
    const std::vector<short>& sentence = Speech(kEnglish, kWeatherSentence, 150);
    // The same object is analysed again, so the contour fitted for the single word must be gone as
    // well.
    ASSERT_EQ(AnalyzeReference(utt, kEnglish, kWeatherSentence, sentence), 0);
    for (DWORD i = 0; i < utt.GetNumFrames(); ++i) EXPECT_EQ(utt.GetWaveFrame(i).GetPerceptedPitch(), 1u) << i;
    for (bool stressed : utt.GetWordAlignInfoArray().GetSentenceStress()) EXPECT_FALSE(stressed);
}

TEST(UtteranceAnalysis, SilenceAfterSpeechKeepsNothingOfIt) {
    const std::vector<short>& speech = Speech(kEnglish, kWeatherSentence, 150);
    CUtterance utt;
    ASSERT_EQ(AnalyzeReference(utt, kEnglish, kWeatherSentence, speech), 0);
    const std::vector<short> silence(22050, 0);
    // Digital silence is no error: the analysis returns 0 and reports what it found through
    // IsSilence. Reusing the object is the point of the test, as anything not reset would still
    // hold the speech values.
    ASSERT_EQ(AnalyzeReference(utt, kEnglish, kWeatherSentence, silence), 0);
    EXPECT_TRUE(utt.IsSilence());
    EXPECT_EQ(utt.GetMaxFrameEnergy(), 0.0f);
    EXPECT_EQ(utt.GetAvgFrameEnergy(), 0.0f);
    EXPECT_EQ(utt.GetMaxFramePerceptedEnergy(), 0.0f);
    EXPECT_EQ(utt.GetMaxFramePitch(), 0u);
    for (DWORD i = 0; i < utt.GetNumFrames(); ++i) {
        EXPECT_EQ(utt.GetWaveFrame(i).GetEnergyContourType(), CWaveFrame::ContourNone) << i;
        EXPECT_EQ(utt.GetWaveFrame(i).GetPitch(), 0u) << i;
    }
}

TEST(UtteranceAnalysis, MandarinSetsTheToneNormalisationRange) {
    const std::string sentence = "今天天氣很好。";
    const std::vector<short>& speech = Speech(kMandarin, sentence, 150);
    CUtterance utt;
    ASSERT_EQ(AnalyzeReference(utt, kMandarin, sentence, speech), 0);
    ASSERT_TRUE(utt.IsAnalyzingChinese());
    const DWORD low = utt.GetMinFramePitchForToneNorm(), high = utt.GetMaxFramePitchForToneNorm();
    EXPECT_GE(low, 50u);
    EXPECT_GT(high, low);
    EXPECT_GE(static_cast<double>(high) / low, 1.5);  // a narrow range is widened
    // Perceived pitch is the log position in that range, from 20 at its bottom.
    int placed = 0;
    for (DWORD i = 0; i < utt.GetNumFrames(); ++i) {
        const DWORD pitch = utt.GetWaveFrame(i).GetPitch(), perceived = utt.GetWaveFrame(i).GetPerceptedPitch();
        // Frames without a usable pitch get 0, which cannot be mistaken for a tone position
        // because those start at 20. A pitch of 50 or more outside low .. high is not checked.
        if (pitch < 50) {
            EXPECT_EQ(perceived, 0u) << i;
        } else if (pitch >= low && pitch <= high) {
            EXPECT_GE(perceived, 20u) << i;
            EXPECT_LE(perceived, 120u) << i;
            ++placed;
        }
    }
    // Makes sure that the range checks above really ran on a fair number of frames.
    EXPECT_GT(placed, 20);
}

TEST(UtteranceAnalysis, CopyIsDeep) {
    const std::vector<short>& teacher = Speech(kEnglish, kWeatherSentence, 150);
    CUtterance reference;
    ASSERT_EQ(AnalyzeReference(reference, kEnglish, kWeatherSentence, teacher), 0);
    CUtterance copy;
    copy = reference;
    ASSERT_EQ(copy.GetNumFrames(), reference.GetNumFrames());
    // Compares the addresses of the two feature buffers; a shared buffer would pass the comparison
    // of values that follows.
    EXPECT_NE(copy.GetWaveFrame(5).GetFeatures(), reference.GetWaveFrame(5).GetFeatures());
    for (DWORD k = 0; k < 39; ++k) EXPECT_EQ(copy.GetWaveFrame(5).GetFeature(k), reference.GetWaveFrame(5).GetFeature(k));
    EXPECT_EQ(copy.GetWaveFrame(40).GetPitch(), reference.GetWaveFrame(40).GetPitch());
    EXPECT_EQ(copy.GetPhonemes(), reference.GetPhonemes());
    EXPECT_EQ(copy.GetWordsLookedup().GetNumWordsLookedup(), reference.GetWordsLookedup().GetNumWordsLookedup());
    // The copy's learner analysis works from the copy alone.
    reference.GetWaveFrame(5).GetFeatures()[0] += 1.0f;
    // The values were equal a few lines above, so a difference after changing the reference shows
    // that the copy did not follow.
    EXPECT_NE(copy.GetWaveFrame(5).GetFeature(0), reference.GetWaveFrame(5).GetFeature(0));
}

TEST(UtteranceAnalysis, JapaneseLearnerTrimsSilentEnds) {
    const std::vector<short>& teacher = Speech(kJapanese, kJapaneseSentence, 150);
    CUtterance reference;
    ASSERT_EQ(AnalyzeReference(reference, kJapanese, kJapaneseSentence, teacher), 0);
    ExpectSpeechFrames(reference, teacher.size(), "reference");
    // The reference is never trimmed.
    EXPECT_EQ(reference.GetFirstFrame(), 0u);
    EXPECT_EQ(reference.GetLastFrame(), reference.GetNumFrames() - 1);

    // The learner's speech between 0.5 s of silence on each side.
    const std::vector<short>& speech = Speech(kJapanese, kJapaneseSentence, 180);
    std::vector<short> padded(11025, 0);
    padded.insert(padded.end(), speech.begin(), speech.end());
    padded.insert(padded.end(), 11025, 0);
    CUtterance attempt;
    ASSERT_EQ(AnalyzeLearner(attempt, reference, padded), 0);
    // The frame count of the whole padded recording. The attempt reports fewer, so its own count
    // cannot serve for the check at the far end.
    const DWORD allFrames = (padded.size() - 551) / 220 + 1;
    const DWORD first = attempt.GetFirstFrame(), last = attempt.GetLastFrame();
    // Speech starts after the padding's 50 frames and ends before the last 50.
    EXPECT_GE(first, 45u);
    // Padding of 11025 samples is about 50 steps of 220, but a window is 551 long: frame 48 covers
    // samples 10560 to 11110 and already touches the speech. The bounds leave room for that and
    // for a quiet onset.
    EXPECT_LE(first, 70u);
    EXPECT_LT(last, allFrames - 45);
    // The two ends are treated differently: silent frames after the speech are cut from the count,
    // while those before it stay, so a frame index still gives its place in the recording.
    EXPECT_EQ(attempt.GetNumFrames(), last + 1);
    // Frames keep their places: the first speech frame is loud, the one before the first is quiet.
    EXPECT_GT(attempt.GetWaveFrame(first).GetEnergy(), 0.0f);
    EXPECT_EQ(attempt.GetWaveFrame(first - 10).GetEnergy(), 0.0f);
    // The leading silence is labelled, the phonemes share first .. last.
    ExpectEqualShares(attempt, "trimmed learner");
    EXPECT_EQ(attempt.GetPhonemeLabeling().GetPhonemeStartFrame(1), first);
}

TEST(UtteranceAnalysis, TwoThreadsGetTheResultsOfAnalysingInTurn) {
    const std::vector<short>& a = Speech(kEnglish, kWeatherSentence, 150);
    const std::vector<short>& b = Speech(kEnglish, "Please open the window.", 170, "+f2");
    CUtterance inTurnA, inTurnB;
    ASSERT_EQ(AnalyzeReference(inTurnA, kEnglish, kWeatherSentence, a), 0);
    ASSERT_EQ(AnalyzeReference(inTurnB, kEnglish, "Please open the window.", b), 0);

    CUtterance atOnceA, atOnceB;
    // Neither value is a success code, so a thread that stored no result would fail the assertions
    // below.
    int resultA = -100, resultB = -100;
    std::thread first([&] { resultA = AnalyzeReference(atOnceA, kEnglish, kWeatherSentence, a); });
    std::thread second([&] { resultB = AnalyzeReference(atOnceB, kEnglish, "Please open the window.", b); });
    // Both joins must come before the results are read: they order the threads' writes before the
    // comparisons, and the lambdas refer to locals of this test.
    first.join();
    second.join();
    ASSERT_EQ(resultA, 0);
    ASSERT_EQ(resultB, 0);
    for (auto [inTurn, atOnce] : {std::pair{&inTurnA, &atOnceA}, std::pair{&inTurnB, &atOnceB}}) {
        ASSERT_EQ(inTurn->GetNumFrames(), atOnce->GetNumFrames());
        for (DWORD i = 0; i < inTurn->GetNumFrames(); ++i) {
            const CWaveFrame &x = inTurn->GetWaveFrame(i), &y = atOnce->GetWaveFrame(i);
            // Exact equality is meant, even for floats: the same code on the same samples must
            // give the same values, so the smallest difference points to state shared between the
            // threads.
            ASSERT_EQ(x.GetEnergy(), y.GetEnergy()) << i;
            ASSERT_EQ(x.GetPitch(), y.GetPitch()) << i;
            ASSERT_EQ(x.GetPerceptedPitch(), y.GetPerceptedPitch()) << i;
            ASSERT_EQ(x.GetF1(), y.GetF1()) << i;
            ASSERT_EQ(x.IsVoiced(), y.IsVoiced()) << i;
            for (DWORD k = 0; k < 39; ++k) ASSERT_EQ(x.GetFeature(k), y.GetFeature(k)) << i << ' ' << k;
        }
        EXPECT_EQ(inTurn->GetPhonemes(), atOnce->GetPhonemes());
    }
}

}  // namespace
