/*
 * Builds a cleaned pitch track for the frames of a Chinese utterance and cuts each syllable's
 * final into pieces of roughly one pitch direction. The frames' tone pitch is the state the passes
 * share: 0 means unvoiced, and each pass rewrites what the one before it left. Close steps decide
 * first which perceived pitches are kept, then spikes go, gaps inside finals are filled, and
 * creaky finals without pitch get a low one. Only after that are the finals read and split, so the
 * segments depend on the whole smoothing having run. The word alignment supplies the syllable
 * bounds throughout.
 */
#include "engine/analysis/ToneRecog.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/analysis/Utterance.h"

namespace {

// Shortest piece that may be split at its turn points.
constexpr DWORD kMinFramesToPartition = 6;
// Frames over which the back slope of a piece is taken.
constexpr int kBackSlopeFrames = 5;
// The most steps between neighbouring frames that a left or right slope averages; fewer are used
// near the ends of a stretch.
constexpr int kSlopeWidth = 3;
// Voiced frames after a voiceless initial that belong to neither the initial nor the tone.
constexpr DWORD kVoicedOnsetFrames = 5;
// The longest a voiced initial (m n l r) or the onset of a syllable without one may last before
// the final starts (the aligned boundary is later as a rule); chosen on native word recordings.
constexpr DWORD kVoicedInitialFrames = 14;

// A creaky final (HoldCreakLow) is said clearly when its syllable peaks at this share of the energy
// of the voiced syllable beside it or more (10 dB below it: a whisper or a breath stays further
// below); its frames at the second share or more (20 dB below) are spoken.
constexpr float kCreakPeakShare = 0.1f;
constexpr float kCreakSpokenShare = 0.01f;

// Signed and 64 bits wide, so that the difference of two pitches can go below 0 instead of
// wrapping as unsigned values would.
long long P(const CWaveFrame* frames, DWORD k) { return static_cast<long long>(frames[k].GetTonePitch()); }

// Both limits are inclusive and the two sides have their own, so the order of the arguments
// matters: the earlier frame comes first.
bool IsCloseStep(long long previous, long long next) {
    const long long d = next - previous;
    return d >= CToneRecog::kCloseStepBelow && d <= CToneRecog::kCloseStepAbove;
}

void ZeroRun(CWaveFrame* frames, DWORD start, DWORD end) {
    for (DWORD k = start; k < end; ++k) frames[k].SetTonePitch(0);
}

// A split chosen for the current piece: `at` is the last frame that stays in it, and `rule`
// numbers the test that chose it.
struct SSplit {
    bool split = false;
    DWORD at = 0;
    int rule = 0;
};

}  // namespace

// False means the utterance is not Chinese and nothing was touched. True does not promise
// segments: without frames the smoothing is skipped, yet the words still get their tone records.
bool CToneRecog::ComputeToneInfo(CUtterance& utt) {
    if (!utt.IsAnalyzingChinese()) return false;
    m_pUtterance = &utt;
    if (utt.GetNumFrames() > 0 && utt.GetWaveFrameArray() != nullptr) SetSmoothedTonePitch(utt);
    IdentifyToneSegments(utt);
    return true;
}

// Judges by the first actual word alone, which suffices after IdentifyToneSegments, as that gives
// each actual word one record per syllable in the same run. Without an actual word the answer is
// false.
bool CToneRecog::WordToneInfoIsAvailable(const CWordAlignInfoArray& words) {
    for (DWORD w = 0; w < words.GetNumWordAlignInfo(); ++w) {
        const CWordAlignInfo& word = words[w];
        if (!word.IsActualWord()) continue;
        return word.GetWordToneInfo().size() == word.GetNumSyllables();
    }
    return false;
}

// The order matters. Outliers must go before the gaps are filled, or a spike would serve as an end
// point of the filling; creaky finals come last, as they are the ones still without a voiced frame
// after it.
void CToneRecog::SetSmoothedTonePitch(CUtterance& utt) {
    SetReliableTonePitch(utt);
    RemoveTonePitchOutliers(utt);
    InterpolatePitchGapsForFinals(utt);
    HoldCreakyFinalsLow(utt);
}

void CToneRecog::SetReliableTonePitch(CUtterance& utt) {
    SetReliableTonePitch(utt.GetWaveFrameArray(), utt.GetNumFrames());
}

// Keeps a voiced frame only if a close step joins it to a neighbour; the others become 0. The copy
// at the start discards earlier smoothing, so a rerun begins from the perceived pitch again.
void CToneRecog::SetReliableTonePitch(CWaveFrame* frames, DWORD count) {
    if (frames == nullptr) return;
    for (DWORD k = 0; k < count; ++k) frames[k].SetTonePitch(frames[k].GetPerceptedPitch());
    const auto perceived = [frames](DWORD k) { return static_cast<long long>(frames[k].GetPerceptedPitch()); };
    for (DWORD k = 0; k < count; ++k) {
        if (P(frames, k) == 0) continue;
        // Joined to the voiced frame before it (as decided in this pass) by a close step.
        if (k > 0 && P(frames, k - 1) != 0 && IsCloseStep(perceived(k - 1), perceived(k))) continue;
        // Else the next frame decides, while it still holds its perceived pitch.
        const bool nextVoiced = k + 1 < count && perceived(k + 1) != 0;
        // A frame at the end of the array, or before an unvoiced one, has no later neighbour to
        // vouch for it and is dropped.
        if (!nextVoiced || !IsCloseStep(perceived(k), perceived(k + 1))) frames[k].SetTonePitch(0);
    }
}

void CToneRecog::RemoveTonePitchOutliers(CUtterance& utt) {
    RemoveTonePitchOutliers(utt.GetWaveFrameArray(), utt.GetNumFrames());
}

// Works on runs, stretches of voiced frames joined by close steps, in two passes: the first clears
// very short runs wherever they stand, the second clears short ones that stick out above both
// sides.
void CToneRecog::RemoveTonePitchOutliers(CWaveFrame* frames, DWORD count) {
    if (frames == nullptr) return;
    // A frame continues the current run when it is voiced and a close step joins it to the run.
    const auto continues = [frames](DWORD k, DWORD run) {
        // A run above 0 implies that frame k - 1 exists and is voiced, so the look back is valid
        // even for k = 0.
        return P(frames, k) != 0 && run > 0 && IsCloseStep(P(frames, k - 1), P(frames, k));
    };
    // Runs of one or two frames.
    DWORD run = 0;
    for (DWORD k = 0; k < count; ++k) {
        if (continues(k, run)) {
            ++run;
            continue;
        }
        // The run that just ended covers [k - run, k): with k = 10 and a run of 2, frames 8 and 9
        // are cleared. Frame k itself is untouched and may open the next run.
        if (run == 1 || run == 2) ZeroRun(frames, k - run, k);
        run = P(frames, k) != 0 ? 1 : 0;
    }
    // The loop handles a run only when a later frame breaks it, so one that reaches the end is
    // tested here.
    if (run == 1 || run == 2) ZeroRun(frames, count - run, count);
    // Spikes of one to three frames; a run that reaches the end is not tested.
    run = 0;
    for (DWORD k = 0; k < count; ++k) {
        if (continues(k, run)) {
            ++run;
            continue;
        }
        // IsTonePitchHill reads the frame before the run and the one after it: k - run > 0 ensures
        // the first, and k < count the second.
        if (run >= 1 && run <= 3 && k - run > 0 && IsTonePitchHill(frames, k - run, k)) ZeroRun(frames, k - run, k);
        run = P(frames, k) != 0 ? 1 : 0;
    }
}

// Needs start of at least 1, a non-empty range, and end as a valid index. The sides differ: an
// unvoiced frame before the run counts as pitch 0, so the jump up can start from silence, while
// the frame after must be voiced.
bool CToneRecog::IsTonePitchHill(const CWaveFrame* frames, DWORD start, DWORD end) {
    const bool jumpsUp = P(frames, start - 1) + kSpikeStep < P(frames, start);
    const bool fallsBack = P(frames, end) != 0 && P(frames, end) + kSpikeStep < P(frames, end - 1);
    return jumpsUp && fallsBack;
}

// Gives the final as [start, end), from the syllable's second phoneme to the next syllable's
// start, cut to the frames there are. On false the range must not be used, though start and end
// may already have been written.
bool CToneRecog::GetSyllableFinalFrameRange(const CWordAlignInfo& word, unsigned s, DWORD frameCount, DWORD& start,
                                            DWORD& end) {
    const CWordInfo* info = word.GetSelectedWordInfo();
    if (info == nullptr || s >= info->GetNumSyllables()) return false;
    const DWORD finalPhoneme = info->GetSyllableStartPhoneme(s) + 1;
    if (finalPhoneme >= word.GetNumPhonemes()) return false;
    start = word.GetPhonemeStartFrame(finalPhoneme);
    end = std::min(word.GetSyllableStartFrame(s + 1), frameCount);
    return start < end;
}

bool CToneRecog::IsVoicelessInitial(char phoneme) {
    static constexpr char kVoiceless[] = "bpfdtgkhjqxZCSzcs";
    // The length leaves out the array's terminator. Case counts: z and Z are separate entries.
    return phoneme != '\0' && std::char_traits<char>::find(kVoiceless, sizeof kVoiceless - 1, phoneme) != nullptr;
}

// Moves the start of the final back to where its pitch is taken to begin, and never past
// finalStart. With a syllable at 100 and a final at 120, a voiced initial gives min(120, 114) =
// 114. With a voiceless one and voicing from frame 108 on, the walk back stops at 108 and the
// result is 113. finalStart must be a valid frame index.
DWORD CToneRecog::VoicedFinalStart(const CWaveFrame* frames, const CWordAlignInfo& word, unsigned s,
                                   DWORD finalStart) {
    const CWordInfo* info = word.GetSelectedWordInfo();
    if (info == nullptr || s >= info->GetNumSyllables()) return finalStart;
    const unsigned initial = info->GetSyllableStartPhoneme(s);
    const CString phonemes = info->GetPhonemes();
    if (initial >= static_cast<unsigned>(phonemes.GetLength())) return finalStart;
    const DWORD syllableStart = word.GetSyllableStartFrame(s);
    // A voiced initial (m n l r) or none carries the tone's start; the alignment gives it more than
    // half of the syllable as a rule.
    if (!IsVoicelessInitial(phonemes[static_cast<int>(initial)]))
        return std::min(finalStart, syllableStart + kVoicedInitialFrames);
    if (finalStart <= syllableStart) return finalStart;
    // The voiced stretch that runs into the final or, when the final's first frame is unvoiced, the
    // last one inside the initial: a third tone's low often goes creaky (unvoiced to the tracker)
    // before the aligned final starts, and its vowel is that stretch.
    DWORD k = finalStart;
    while (k > syllableStart && P(frames, k) == 0) --k;
    // The search back ended at the syllable's first frame without meeting a voiced one, so there
    // is nothing to move to.
    if (P(frames, k) == 0) return finalStart;
    while (k > syllableStart && P(frames, k - 1) != 0) --k;
    // No unvoiced frame inside the initial: whose voicing this is cannot be told.
    if (k <= syllableStart) return finalStart;
    // The first frames of the vowel carry the initial's disturbance of the pitch, not the tone.
    return std::min(finalStart, k + kVoicedOnsetFrames);
}

// Lists the syllables of the actual words in order. A syllable without a usable final is left out,
// so neighbours in the list need not be neighbours in the word.
std::vector<CToneRecog::SSyllableFrames> CToneRecog::GetSyllableFrames(const CUtterance& utt) {
    const CWaveFrame* frames = utt.GetWaveFrameArray();
    const CWordAlignInfoArray& words = utt.GetWordAlignInfoArray();
    std::vector<SSyllableFrames> syllables;
    if (frames == nullptr) return syllables;
    for (DWORD w = 0; w < words.GetNumWordAlignInfo(); ++w) {
        const CWordAlignInfo& word = words[w];
        if (!word.IsActualWord()) continue;
        for (unsigned s = 0; s < word.GetNumSyllables(); ++s) {
            DWORD start = 0, end = 0;
            if (!GetSyllableFinalFrameRange(word, s, utt.GetNumFrames(), start, end)) continue;
            SSyllableFrames syllable;
            // Keeps the syllable's start from lying after its final, whatever the alignment says.
            syllable.start = std::min(word.GetSyllableStartFrame(s), start);
            syllable.alignedFinalStart = start;
            syllable.finalStart = VoicedFinalStart(frames, word, s, start);
            syllable.end = end;
            // The first syllable always gets false, which lets HoldCreakyFinalsLow look at entry i
            // - 1 without a further check.
            syllable.withPrevious = !syllables.empty() && syllable.start <= syllables.back().end + kSaidTogetherFrames;
            syllables.push_back(syllable);
        }
    }
    return syllables;
}

// The low filling takes the gaps that begin before or at the aligned start. InterpolatePitchGaps
// could not fill one lying across that start, since its left voiced frame is outside the range it
// is given.
void CToneRecog::InterpolatePitchGapsForFinals(CUtterance& utt) {
    CWaveFrame* frames = utt.GetWaveFrameArray();
    for (const SSyllableFrames& syllable : GetSyllableFrames(utt)) {
        if (syllable.finalStart < syllable.alignedFinalStart)
            FillPitchGapsLow(frames, syllable.finalStart, syllable.alignedFinalStart, syllable.end);
        InterpolatePitchGaps(frames, syllable.alignedFinalStart, syllable.end);
    }
}

// Fills a gap flat with the lower of the pitches beside it, for gaps that begin no later than
// finalStart. Between 200 and 150 the missing frames all get 150. Unvoiced frames before the first
// voiced one and after the last stay 0.
void CToneRecog::FillPitchGapsLow(CWaveFrame* frames, DWORD voicedStart, DWORD finalStart, DWORD finalEnd) {
    DWORD last = finalEnd;
    while (last > voicedStart && P(frames, last - 1) == 0) --last;
    DWORD g = voicedStart;
    while (g < last && P(frames, g) == 0) ++g;
    // g starts on a voiced frame, so a gap found here has a voiced frame g - 1 to its left.
    for (; g < last && g <= finalStart; ++g) {
        if (P(frames, g) != 0) continue;
        DWORD h = g;
        while (P(frames, h) == 0) ++h;  // frame last - 1 is voiced
        const long long low = std::min(P(frames, g - 1), P(frames, h));
        for (DWORD k = g; k < h; ++k) frames[k].SetTonePitch(static_cast<DWORD>(low));
        g = h;
    }
}

void CToneRecog::HoldCreakyFinalsLow(CUtterance& utt) {
    HoldCreakyFinalsLow(utt.GetWaveFrameArray(), GetSyllableFrames(utt));
}

// Gives a low pitch to finals without any, if a voiced neighbour shows that they were spoken
// loudly enough. The voicing is noted for all syllables beforehand, so a final held low here
// cannot serve as the voiced neighbour of the next one.
void CToneRecog::HoldCreakyFinalsLow(CWaveFrame* frames, const std::vector<SSyllableFrames>& syllables) {
    std::vector<bool> voiced;
    for (const SSyllableFrames& syllable : syllables) {
        bool any = false;
        for (DWORD k = syllable.finalStart; k < syllable.end && !any; ++k) any = P(frames, k) != 0;
        voiced.push_back(any);
    }
    // The peak is taken over the whole syllable, initial included, for the neighbours just as
    // HoldCreakLow takes it for the syllable itself.
    const auto peakEnergy = [frames](const SSyllableFrames& syllable) {
        float peak = 0.0f;
        for (DWORD k = syllable.start; k < syllable.end; ++k) peak = std::max(peak, frames[k].GetEnergy());
        return peak;
    };
    for (size_t i = 0; i < syllables.size(); ++i) {
        if (voiced[i]) continue;
        // The louder of the voiced syllables said together with this one.
        float reference = 0.0f;
        if (syllables[i].withPrevious && voiced[i - 1]) reference = peakEnergy(syllables[i - 1]);
        if (i + 1 < syllables.size() && syllables[i + 1].withPrevious && voiced[i + 1])
            reference = std::max(reference, peakEnergy(syllables[i + 1]));
        // With no voiced neighbour the reference is still 0, and HoldCreakLow then leaves the
        // syllable unvoiced.
        HoldCreakLow(frames, syllables[i].start, syllables[i].finalStart, syllables[i].end, reference);
    }
}

// Two tests against the reference: the syllable's peak must be high enough, then the spoken part
// of its final long enough. With a reference of 1000 the peak must reach 100, and frames below 10
// are trimmed off both ends of the final. False means no frame was changed.
bool CToneRecog::HoldCreakLow(CWaveFrame* frames, DWORD syllableStart, DWORD finalStart, DWORD finalEnd,
                              float reference) {
    if (reference <= 0.0f) return false;
    float peak = 0.0f;
    for (DWORD k = syllableStart; k < finalEnd; ++k) peak = std::max(peak, frames[k].GetEnergy());
    if (peak < kCreakPeakShare * reference) return false;
    const float spoken = kCreakSpokenShare * reference;
    DWORD first = finalStart;
    while (first < finalEnd && frames[first].GetEnergy() < spoken) ++first;
    DWORD last = finalEnd;
    while (last > first && frames[last - 1].GetEnergy() < spoken) --last;
    // The length is that of the span from the first spoken frame to the last, so quieter frames
    // between them count and get the low pitch too.
    if (last - first < kCreakSpokenFrames) return false;
    for (DWORD k = first; k < last; ++k) frames[k].SetTonePitch(kToneRangeBottom);
    return true;
}

// Draws a straight line across each unvoiced gap between two voiced frames. Unvoiced frames at the
// ends of the range have no second end point and stay 0.
void CToneRecog::InterpolatePitchGaps(CWaveFrame* frames, DWORD finalStart, DWORD finalEnd) {
    DWORD first = finalStart;
    while (first < finalEnd && P(frames, first) == 0) ++first;
    DWORD last = finalEnd;
    while (last > first && P(frames, last - 1) == 0) --last;
    if (first >= last) return;
    for (DWORD g = first + 1; g < last; ++g) {
        if (P(frames, g) != 0) continue;
        DWORD h = g;
        while (P(frames, h) == 0) ++h;  // frame last - 1 is voiced
        const double left = static_cast<double>(P(frames, g - 1));
        // A gap of n frames is crossed in n + 1 steps: between 100 and 130 with two frames
        // missing, the step is 30 / 3 = 10 and the frames get 110 and 120.
        const double step = (static_cast<double>(P(frames, h)) - left) / static_cast<double>(h - g + 1);
        double value = left;
        for (DWORD k = g; k < h; ++k) {
            // The running value keeps its fraction and only the stored pitch is cut to a whole
            // number, so the cuts do not add up along the gap.
            value = std::max(0.0, value + step);
            frames[k].SetTonePitch(static_cast<DWORD>(value));
        }
        g = h;
    }
}

// Makes one tone record per syllable of each actual word. A syllable without a usable final keeps
// an empty segment list but still gets its frame bounds and ratios.
void CToneRecog::IdentifyToneSegments(CUtterance& utt) {
    CWordAlignInfoArray& words = utt.GetWordAlignInfoArray();
    const CWaveFrame* frames = utt.GetWaveFrameArray();
    for (DWORD w = 0; w < words.GetNumWordAlignInfo(); ++w) {
        CWordAlignInfo& word = words[w];
        if (!word.IsActualWord()) continue;
        double toPrev = 0.0, toNext = 0.0;
        // The ratios belong to the word, so all its syllables receive the same pair.
        GetContinousWordDurationRatios(words, w, toPrev, toNext);
        // Fresh records: a second run gives what the first gave.
        std::vector<CToneInformation>& tones = word.GetWordToneInfo();
        tones.assign(word.GetNumSyllables(), CToneInformation());
        for (unsigned s = 0; s < tones.size(); ++s) {
            DWORD start = 0, end = 0;
            if (frames != nullptr && GetSyllableFinalFrameRange(word, s, utt.GetNumFrames(), start, end)) {
                FindSegments(frames, VoicedFinalStart(frames, word, s, start), end, tones[s]);
                tones[s].SetAlignedFinalStartFrame(start);
            }
            tones[s].SetSylStartFrame(word.GetSyllableStartFrame(s));
            tones[s].SetSylEndFrame(word.GetSyllableStartFrame(s + 1));
            tones[s].SetCurToPrevDurRatio(toPrev);
            tones[s].SetCurToNextDurRatio(toNext);
        }
    }
}

// Trims the unvoiced ends, breaks the rest at pitch jumps, then splits each stretch at its turn
// points. Returns the number of segments added; 0 means no voiced frame was found, and info is
// left as it was.
int CToneRecog::FindSegments(const CWaveFrame* frames, DWORD finalStart, DWORD finalEnd, CToneInformation& info) {
    DWORD a = finalStart;
    while (a < finalEnd && P(frames, a) == 0) ++a;
    DWORD b = finalEnd;
    while (b > a && P(frames, b - 1) == 0) --b;
    if (a >= b) return 0;
    int added = 0;
    for (const CToneSegmentRange& stretch : FindContinuousSegments(frames, a, b)) {
        CToneSegmentRangeVector pieces;
        PartitionSegmentByTurnPoints(frames, stretch.m_nStart, stretch.m_nEnd, pieces);
        for (const CToneSegmentRange& piece : pieces) {
            CToneSegmentInformation segment;
            // The pieces are measured against the trimmed final, its length b - a and its first
            // voiced frame a, not against the aligned one.
            segment.ComputeInformation(frames, piece, b - a, a);
            info.GetSegmentInfoVector().push_back(segment);
            ++added;
        }
    }
    info.SetNumFinalFrames(b - a);
    return added;
}

// The ranges cover [start, end) in order, without gaps or overlaps. For frames 10 to 19 with a
// jump between 14 and 15 they are [10, 15) and [15, 20).
CToneSegmentRangeVector CToneRecog::FindContinuousSegments(const CWaveFrame* frames, DWORD start, DWORD end) {
    CToneSegmentRangeVector ranges;
    if (start >= end) return ranges;
    DWORD from = start;
    for (DWORD k = start; k + 1 < end; ++k) {
        if (std::llabs(P(frames, k) - P(frames, k + 1)) > kBreakStep) {
            ranges.emplace_back(from, k + 1);
            from = k + 1;
        }
    }
    ranges.emplace_back(from, end);
    return ranges;
}

// Averages up to three steps that end at i, reading no frame before start, and counts how many
// rise, fall or stay level. With no step to take the slope is 0.
CToneRecog::SSlope CToneRecog::ComputeLeftAvgSlope(const CWaveFrame* frames, DWORD start, DWORD i) {
    SSlope s;
    int steps = 0;
    double sum = 0.0;
    for (int j = 0; j < kSlopeWidth && i - j > start; ++j) {
        const long long d = P(frames, i - j) - P(frames, i - j - 1);
        sum += static_cast<double>(d);
        ++steps;
        (d > 0 ? s.rising : d < 0 ? s.falling : s.flat)++;
    }
    if (steps > 0) s.slope = sum / steps;
    return s;
}

// The first step taken is the one from i - 1 into i, which the left slope has too, so i must be at
// least 1. Pitches 100, 98, 97, 97 from i - 1 on give steps -2, -1 and 0: slope -1, two falling,
// one flat.
CToneRecog::SSlope CToneRecog::ComputeRightAvgSlope(const CWaveFrame* frames, DWORD end, DWORD i) {
    SSlope s;
    int steps = 0;
    double sum = 0.0;
    for (DWORD j = 0; j < static_cast<DWORD>(kSlopeWidth) && i + j < end; ++j) {
        const long long d = P(frames, i + j) - P(frames, i + j - 1);
        sum += static_cast<double>(d);
        ++steps;
        (d > 0 ? s.rising : d < 0 ? s.falling : s.flat)++;
    }
    if (steps > 0) s.slope = sum / steps;
    return s;
}

// Whole-number division drops the fraction towards 0: over the five frames a change of 4 gives 0,
// of 9 gives 1 and of -9 gives -1. i must be at least 5.
int CToneRecog::ComputeSegAvgSlopeBack(const CWaveFrame* frames, DWORD i) {
    return static_cast<int>((P(frames, i) - P(frames, i - kBackSlopeFrames)) / kBackSlopeFrames);
}

// Walks back from i - 1 to where the new direction set in, as the slope ahead shows the turn only
// some frames late. A rise counts from 1 a frame, a fall from anything below 0. The caller's i is
// at least five frames into the piece, so at least two frames remain in it.
DWORD CToneRecog::BackTrackTurnPoint(const CWaveFrame* frames, DWORD pieceStart, DWORD end, DWORD i, bool rise) {
    DWORD j = i - 1;
    while (j > pieceStart + 1) {
        const double f = ComputeRightAvgSlope(frames, end, j).slope;
        if (rise ? f < 1.0 : f >= 0.0) break;
        --j;
    }
    return j;
}

// Scans the stretch once a piece at a time, comparing slopes around each frame, and appends pieces
// that together cover [start, end) in order. A stretch under six frames is kept whole.
void CToneRecog::PartitionSegmentByTurnPoints(const CWaveFrame* frames, DWORD start, DWORD end,
                                              CToneSegmentRangeVector& out) {
    if (end - start < kMinFramesToPartition) {
        out.emplace_back(start, end);
        return;
    }
    DWORD pieceStart = start;
    bool hasBack = false;
    int back = 0;
    double drift = 0.0;
    DWORD i = start + 2;
    while (i + 1 < end) {
        // Bounded by the stretch, not the piece, so shortly after a split this slope still
        // includes the step out of the previous piece.
        const SSlope left = ComputeLeftAvgSlope(frames, start, i);
        const SSlope right = ComputeRightAvgSlope(frames, end, i);
        const double L = left.slope, R = right.slope;
        // The direction is taken once, five frames into the piece, and then stays fixed until the
        // next split. Before that only the peak and bend tests below can split.
        if (!hasBack && i - pieceStart == static_cast<DWORD>(kBackSlopeFrames)) {
            back = ComputeSegAvgSlopeBack(frames, i);
            hasBack = true;
        }
        const auto turn = [&](bool rise) { return BackTrackTurnPoint(frames, pieceStart, end, i, rise); };
        SSplit split;
        const auto splitAt = [&split](DWORD at, int rule) { split = SSplit{true, at, rule}; };
        // The piece's direction so far against the slope ahead.
        if (hasBack) {
            // The tolerance depends on how steep the piece is. A direction of 4 with 1 ahead
            // differs by 3 and splits by rule 8; a direction of 3 with 7 ahead differs by 4 but
            // does not, as a steepening slope needs 6.
            const double d = std::fabs(back - R);
            bool driftTest = false;
            if (back == 2 || back == -2) {
                if (d >= 2 && R * back <= 0) splitAt(i, 5);
            } else if (back == 1 || back == -1) {
                // A piece falling at 1 is cut at i when the slope ahead steepens to -3, but at the
                // traced turn point when it rises by 2 or more.
                if (d >= 2 && std::fabs(R) >= 2) {
                    if (back == -1) splitAt(R < 1 ? i : turn(true), 7);
                    else splitAt(R >= 0 ? i : turn(false), 7);
                }
            } else if (back == 0) {
                if (d >= 2) splitAt(R < 1 ? turn(false) : turn(true), 6);
            } else if (std::abs(back) < std::fabs(R) && d >= 6) {
                splitAt(i, 9);
            } else if (std::abs(back) >= std::fabs(R) && d >= 3) {
                splitAt(i, 8);
            }
            // Catches slow turns that no single frame shows. With a direction of 0 and a steady
            // 1.5 ahead, the drift goes 1.5, 3, 4.5, and the third frame passes the limit of 3 and
            // splits by rule 11.
            if (!split.split) {
                if (back == -1 && R >= 1) {
                    drift += 1;
                    driftTest = true;
                } else if (back == 1 && R < 0) {
                    drift -= 1;
                    driftTest = true;
                } else if (back == 0) {
                    driftTest = true;
                }
            }
            if (driftTest) {
                const double v = drift + R;
                if (v >= -3 && v <= 3)
                    drift = v;
                else if (v > 3)
                    splitAt(turn(true), 11);
                else
                    splitAt(turn(false), 12);
            }
        }
        // Peaks, valleys and sharp bends, when the direction test did not split.
        if (!split.split) {
            // Two of at most three steps must agree on each side. Pitches 100, 102, 104, 103, 101
            // with i at 104 have two rises up to it and two falls after it, so they split as a
            // peak.
            if ((left.rising > 1 && right.falling > 1) || (left.falling > 1 && right.rising > 1))
                splitAt(i, 15);
            else if (std::fabs(L) > 3 && std::fabs(L - R) >= 4)
                splitAt(i, 30);
            else if (std::fabs(L) <= 3 && std::fabs(L - R) >= 3 && L * R <= 0)
                splitAt(i, 20);
        }
        if (!split.split) {
            ++i;
            continue;
        }
        // The split frame closes the old piece and the next frame opens the new one.
        CToneSegmentRange piece(pieceStart, split.at + 1);
        piece.SetSegmentationRule(split.rule);
        out.push_back(piece);
        pieceStart = split.at + 1;
        hasBack = false;
        drift = 0.0;
        // Resumes two frames into the new piece, as at the start. After a traced turn this can lie
        // before the old i, so those frames are examined again; the scan still ends because each
        // split moves pieceStart forward.
        i = split.at + 3;
    }
    // Never empty, as a split lies at i at the latest and i + 1 < end. This last piece is given no
    // segmentation rule here.
    out.emplace_back(pieceStart, end);
}

// 0 stands for a word whose end is unset or not after its start.
DWORD CToneRecog::GetContinousWordDuration(const CWordAlignInfo& word) {
    const DWORD start = word.GetWordStartFrame(), end = word.GetWordEndFrame();
    return end > start && end != CWordAlignInfo::kUnsetFrame ? end - start : 0;
}

// The word's length divided by that of the actual word adjoining it on each side: 30 frames after
// a word of 20 give 1.5. -1 means no such neighbour, and 0 on both sides that the word itself has
// no length.
void CToneRecog::GetContinousWordDurationRatios(const CWordAlignInfoArray& words, DWORD w, double& toPrev,
                                                double& toNext) {
    const CWordAlignInfo& word = words[w];
    const DWORD current = GetContinousWordDuration(word);
    if (current == 0) {
        toPrev = toNext = 0.0;
        return;
    }
    DWORD previous = 0, next = 0;
    for (DWORD k = w; k-- > 0;) {
        if (!words[k].IsActualWord()) continue;
        // Only the nearest actual word is considered, and it must end on the very frame where this
        // one starts; any pause between them leaves the length at 0 and so the ratio at -1.
        if (words[k].GetWordEndFrame() == word.GetWordStartFrame()) previous = GetContinousWordDuration(words[k]);
        break;
    }
    for (DWORD k = w + 1; k < words.GetNumWordAlignInfo(); ++k) {
        if (!words[k].IsActualWord()) continue;
        if (words[k].GetWordStartFrame() == word.GetWordEndFrame()) next = GetContinousWordDuration(words[k]);
        break;
    }
    toPrev = previous == 0 ? -1.0 : static_cast<double>(current) / previous;
    toNext = next == 0 ? -1.0 : static_cast<double>(current) / next;
}
