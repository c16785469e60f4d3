// Phone times for recordings that come without them, for a timed start of training: each
// recording is aligned with existing models (the best of its pronunciations), and the boundary
// between a Mandarin voiceless initial and its final is then put where the voicing of the final
// starts, as the pitch tracker finds it (models started flat put that boundary late, inside the
// vowel).
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "engine/frontend/WaveFrame.h"
#include "tools/train/Network.h"
#include "tools/train/TrainModel.h"

namespace train {

// Per frame of numFrames (the window centre of frame f lies at def.FrameBoundarySec(f + 0.5)),
// whether the engine's autocorrelation pitch tracker (75 to 450 Hz) finds a voiced pitch there.
std::vector<bool> VoicedFrames(const std::vector<short>& samples, const CWaveFrameDef& def, int numFrames);

// A phone's frames [first, end).
struct FrameSpan {
    int first = 0, end = 0;
};

// Moves the boundary between every voiceless initial of pron and the phoneme after it (its
// final) to the voicing onset: the first frame of at least kOnsetRun voiced frames that follows
// an unvoiced frame of the syllable's initial-to-final span. Left alone when the span has no
// unvoiced frame before such a run (the voicing may be the previous syllable's), or when the
// move would leave either phone fewer than kMinPhoneFrames frames (a model's three states).
// spans holds one span per phoneme of pron. Returns the number of boundaries moved.
constexpr int kOnsetRun = 3;
constexpr int kMinPhoneFrames = 3;
int MoveInitialsToVoicingOnset(const std::string& pron, std::vector<FrameSpan>& spans, const std::vector<bool>& voiced);

struct TimingStats {
    long lines = 0, timed = 0, failures = 0;
    long initials = 0, moved = 0, movedEarlier = 0;
    double shiftFramesSum = 0.0;  // signed (new minus aligned boundary), over the moved ones
    std::string Report() const;
};

// kelo-train times: aligns every line of listPath ("wav<TAB>transcript") with the database and
// writes "wav<TAB>chosen pronunciations<TAB>start:end ..." to out, the voiceless initials' ends
// moved to the voicing onsets when onsets is set. At most kMaxCombinations pronunciation
// combinations of a line are tried (the best likelihood wins). Failures go to errors.
constexpr int kMaxCombinations = 16;
TimingStats TimeList(const std::string& listPath, const ModelSet& models, const DatabaseHeader& header, bool onsets,
                     std::ostream& out, std::ostream& errors);

int TimesCommand(const std::string& dbPath, const std::string& listPath, const std::string& outPath, bool onsets,
                 std::ostream& report, std::ostream& errors);

}  // namespace train
