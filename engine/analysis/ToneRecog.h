// CToneRecog: prepares the pitch of a Mandarin recording for tone grading and cuts every syllable
// final into pitch pieces. ComputeToneInfo writes every frame's tone pitch (from its perceived
// pitch: unreliable frames, short runs and spikes removed, gaps inside finals filled, creaky finals
// without voice held at the bottom of the voice) and gives each word with a selected pronunciation
// one fresh CToneInformation per syllable: the syllable's frames, the pieces of its final, and the
// word's duration ratios to its neighbours.
//
// Tone pitch is unsigned; every step between frames is taken as next - previous, signed. A step is
// "close" when it lies in -25..+20; a voiced stretch breaks at a step of more than 15; a spike
// stands more than 20 above both neighbours.
//
// The recogniser points at the utterance it analyses (not owned). It runs under the engine lock,
// inside the utterance's analysis.
#pragma once

#include <vector>

#include "engine/frontend/WaveFrame.h"
#include "engine/records/ToneInformation.h"
#include "engine/records/WordAlignInfo.h"
#include "platform/Types.h"

class CUtterance;

class CToneRecog {
public:
    static constexpr int kCloseStepBelow = -25;  // a close step lies in -25 .. +20
    static constexpr int kCloseStepAbove = 20;
    static constexpr int kBreakStep = kToneBreakStep;  // a voiced stretch breaks at a larger step
    static constexpr int kSpikeStep = 20;
    static constexpr DWORD kSaidTogetherFrames = kToneSaidTogetherFrames;
    // The least spoken frames of a creaky final held low (HoldCreakLow); chosen on every other
    // one-reading word after the first 1000 of the native word recordings.
    static constexpr DWORD kCreakSpokenFrames = 10;

    CToneRecog() = default;
    CToneRecog(const CToneRecog&) = default;
    CToneRecog& operator=(const CToneRecog&) = default;
    virtual ~CToneRecog() = default;

    // False (nothing done) for an utterance that is not Mandarin; else prepares the tone pitch
    // (when there are frames), identifies the pieces and returns true.
    bool ComputeToneInfo(CUtterance& utt);

    // The first word with a selected pronunciation has one tone record per syllable; false when
    // no word has a pronunciation.
    static bool WordToneInfoIsAvailable(const CWordAlignInfoArray& words);
    static bool IsUnvoicedFrame(const CWaveFrame& frame) { return frame.GetTonePitch() == 0; }
    // A QCP initial pronounced without voice (b p f d t g k h j q x zh ch sh z c s).
    static bool IsVoicelessInitial(char phoneme);
    // a - b in -25 .. +20.
    static bool F0IsClose(int a, int b) { return a - b >= kCloseStepBelow && a - b <= kCloseStepAbove; }

protected:
    // The three preparation steps in order.
    static void SetSmoothedTonePitch(CUtterance& utt);
    // Tone pitch = perceived pitch, kept only where a close step joins it to a voiced neighbour.
    static void SetReliableTonePitch(CUtterance& utt);
    static void SetReliableTonePitch(CWaveFrame* frames, DWORD count);
    // Runs of 1 or 2 frames removed, then spikes of 1 to 3 frames.
    static void RemoveTonePitchOutliers(CUtterance& utt);
    static void RemoveTonePitchOutliers(CWaveFrame* frames, DWORD count);
    // Gaps between voiced frames inside every syllable final filled linearly; gaps from before the
    // aligned final, back to the final's voiced start, held low (FillPitchGapsLow).
    static void InterpolatePitchGapsForFinals(CUtterance& utt);
    static void InterpolatePitchGaps(CWaveFrame* frames, DWORD finalStart, DWORD finalEnd);
    // The gaps that start before the aligned final or at its first frame, between the final's voiced
    // start (VoicedFinalStart) and its last voiced frame, held at the lower of the two voiced frames
    // around them: voicing lost inside the vowel is creak at the bottom of the voice, a gap the
    // aligned final's linear bridge never reaches.
    static void FillPitchGapsLow(CWaveFrame* frames, DWORD voicedStart, DWORD finalStart, DWORD finalEnd);
    // A final without a voiced frame, said nearly as loud as a syllable beside it whose final is voiced
    // (within kSaidTogetherFrames), held at the bottom of the voice over its spoken frames
    // (HoldCreakLow): a third tone's low often goes creaky, which the tracker does not follow. Runs
    // after the gaps are filled; the frames' pitch and perceived pitch stay as tracked.
    static void HoldCreakyFinalsLow(CUtterance& utt);
    // One syllable's frames: [start, end), its final as aligned from alignedFinalStart and as the
    // pieces read it from finalStart (VoicedFinalStart).
    struct SSyllableFrames {
        DWORD start = 0, alignedFinalStart = 0, finalStart = 0, end = 0;
        bool withPrevious = false;  // said together with the syllable before (kSaidTogetherFrames)
    };
    // Every syllable with a final of the utterance's words with a selected pronunciation, in order;
    // none without frames.
    static std::vector<SSyllableFrames> GetSyllableFrames(const CUtterance& utt);
    static void HoldCreakyFinalsLow(CWaveFrame* frames, const std::vector<SSyllableFrames>& syllables);
    // The frames [finalStart, finalEnd) that are spoken against `reference` (the peak energy of the
    // voiced syllable beside it): from the first to the last frame of the final at a hundredth of it
    // or more, when they are kCreakSpokenFrames or more and the syllable [syllableStart, finalEnd)
    // peaks at a tenth of it or more, set to kToneRangeBottom; false (nothing set) otherwise.
    static bool HoldCreakLow(CWaveFrame* frames, DWORD syllableStart, DWORD finalStart, DWORD finalEnd,
                             float reference);
    // Frames [start, end) of syllable s's final (the phoneme after the initial to the next
    // syllable), bounded by frameCount; false when the word has no such final or it is empty.
    static bool GetSyllableFinalFrameRange(const CWordAlignInfo& word, unsigned s, DWORD frameCount, DWORD& start,
                                           DWORD& end);
    // The start of syllable s's final moved back to where its voicing starts, when the syllable's
    // initial is voiceless: the voiced frames that run without a break into the final from inside
    // the initial's frames, after an unvoiced frame there, are the final's vowel (the alignment's
    // initial often reaches into it); when the final's first frame is unvoiced, the last voiced
    // stretch inside the initial is (a third tone's low gone creaky before the aligned final).
    // Unchanged when no unvoiced frame lies in the initial before that voicing (it may be the
    // previous syllable's). After a voiced initial (m n l r) or none, the final starts at most 14
    // frames after the syllable (the voiced initial carries the tone's start).
    static DWORD VoicedFinalStart(const CWaveFrame* frames, const CWordAlignInfo& word, unsigned s, DWORD finalStart);
    // The spike test of a run [start, end) followed by frame `end` (end < count, start > 0).
    static bool IsTonePitchHill(const CWaveFrame* frames, DWORD start, DWORD end);

    void IdentifyToneSegments(CUtterance& utt);
    // Pieces of the voiced part of [finalStart, finalEnd) appended to info; the number added.
    static int FindSegments(const CWaveFrame* frames, DWORD finalStart, DWORD finalEnd, CToneInformation& info);
    // [start, end) cut where neighbouring frames differ by more than 15.
    static CToneSegmentRangeVector FindContinuousSegments(const CWaveFrame* frames, DWORD start, DWORD end);
    // [start, end) cut at its turn points, each piece with the rule that ended it.
    static void PartitionSegmentByTurnPoints(const CWaveFrame* frames, DWORD start, DWORD end,
                                             CToneSegmentRangeVector& out);

    struct SSlope {
        double slope = 0.0;  // mean step, 0 without steps
        int rising = 0, flat = 0, falling = 0;
    };
    // Up to three steps ending at frame i, not reaching before start.
    static SSlope ComputeLeftAvgSlope(const CWaveFrame* frames, DWORD start, DWORD i);
    // Up to three steps starting into frame i, not reaching end.
    static SSlope ComputeRightAvgSlope(const CWaveFrame* frames, DWORD end, DWORD i);
    // (p[i] - p[i - 5]) / 5, truncated.
    static int ComputeSegAvgSlopeBack(const CWaveFrame* frames, DWORD i);
    // Walks back from i - 1 (not below pieceStart + 1) while the slope ahead still rises (falls).
    static DWORD BackTrackTurnPoint(const CWaveFrame* frames, DWORD pieceStart, DWORD end, DWORD i, bool rise);

    static DWORD GetContinousWordDuration(const CWordAlignInfo& word);
    // The word's duration over the previous and next word's when they join it without a pause:
    // -1.0 when they do not, 0.0 for both when the word is empty.
    static void GetContinousWordDurationRatios(const CWordAlignInfoArray& words, DWORD w, double& toPrev,
                                               double& toNext);

private:
    CUtterance* m_pUtterance = nullptr;
};
