// Word edges after the forced alignment: first phonemes moved back to an energy burst or to the
// frames the models call speech, last phonemes moved on likewise, and Mandarin word ends pulled in
// over trailing silence. Every walk reads only frames 0 .. numFrames - 1.
#include <algorithm>
#include <cmath>

#include "engine/analysis/Utterance.h"

namespace {

using CFrameSummary = CUttViterbiSummary::CFrameViterbiSummary;

constexpr double kEnergyFloor = 0.0005;     // frames at or below it are not averaged
constexpr double kNoEnergyMean = 0.002;     // the mean assumed when no frame qualifies
constexpr unsigned long kFirstMargin = 15;  // frames after the lower bound a start is trusted
constexpr unsigned long kLastMargin = 15;   // frames before the upper bound an end is trusted
constexpr unsigned long kLowLastMargin = 10;

// Mean of the energies above the floor over frames [from, to) (bounded by the frames); 0 for none.
double MeanAbove(const CWaveFrame* frames, unsigned long numFrames, unsigned long from, unsigned long to) {
    double sum = 0.0;
    unsigned count = 0;
    for (unsigned long i = from; i < to && i < numFrames; ++i) {
        const double e = frames[i].GetEnergy();
        if (e > kEnergyFloor) {
            sum += e;
            ++count;
        }
    }
    return count > 0 ? sum / count : 0.0;
}

// A frame beyond the recording reads as 0, which the walks below take as quiet.
double Energy(const CWaveFrame* frames, unsigned long numFrames, unsigned long i) {
    return i < numFrames ? frames[i].GetEnergy() : 0.0;
}

bool IsPhonemeFrame(const CFrameSummary& s) {
    return s.bestModel != nullptr && s.bestModel->GetName() != "sil" && s.bestModel->GetName() != "sp";
}

bool IsSilModel(const CFrameSummary& s) { return s.bestModel != nullptr && s.bestModel->GetName() == "sil"; }

}  // namespace

// Averages up to count frames louder than floor, walking from `from` (included) towards `to`
// (excluded) in the direction of step. The index is signed so that a backward walk can pass below
// frame 0 and stop there. The result is 0 when no frame is loud enough.
double CUtterance::SearchForAvgEnergy(const CWaveFrame* frames, unsigned long numFrames, unsigned long from,
                                      unsigned long to, int step, unsigned count, float floor) {
    double sum = 0.0;
    unsigned found = 0;
    for (long i = static_cast<long>(from); found < count && (step > 0 ? i < static_cast<long>(to) : i > static_cast<long>(to));
         i += step) {
        if (i < 0 || static_cast<unsigned long>(i) >= numFrames) break;
        const double e = frames[i].GetEnergy();
        if (e > floor) {
            sum += e;
            ++found;
        }
    }
    return found > 0 ? sum / found : 0.0;
}

// Estimates how loud a pause is, for the gap [from, to) next to a word. It blends a ten-frame
// window in the middle of the gap with one at the edge farther from the word: fromEnd is true when
// the gap follows the word, so that edge is at `to`, and otherwise it is at `from`.
double CUtterance::ComputePauseEnergyThreshold(const CWaveFrame* frames, unsigned long numFrames, unsigned long from,
                                               unsigned long to, bool fromEnd) {
    const unsigned long between = to > from ? to - from : 0;
    // Too short for a ten-frame window, so the whole gap is averaged.
    if (between < 10) {
        const double mean = MeanAbove(frames, numFrames, from, to);
        return mean > 0.0 ? mean : kNoEnergyMean;
    }
    double middle = 0.0;
    if (between > 20) {
        // Centres the window: a gap from 0 to 40 gives 15, so frames 15 to 24 are averaged.
        const unsigned long window = (to - 10 + from) / 2;
        middle = MeanAbove(frames, numFrames, window, window + 10);
        if (middle <= 0.0) {
            // The middle window held nothing above the floor. The search leaves it on the side
            // towards the word and takes the first five louder frames it finds.
            middle = fromEnd ? SearchForAvgEnergy(frames, numFrames, window - 1, from, -1, 5, static_cast<float>(kEnergyFloor))
                             : SearchForAvgEnergy(frames, numFrames, window + 11, to, 1, 5, static_cast<float>(kEnergyFloor));
            if (middle < kEnergyFloor) middle = kNoEnergyMean;
        }
    }
    double edge = fromEnd ? MeanAbove(frames, numFrames, to - 10, to) : MeanAbove(frames, numFrames, from, from + 10);
    if (edge <= 0.0) edge = kNoEnergyMean;
    // Only gaps of 10 to 20 frames get here with no middle value; the edge alone then sets the
    // threshold.
    if (middle < 1e-6) return 1.05 * edge;
    // Leans towards the quieter window, so that a noise in one of them raises the threshold only a
    // little. Edge 0.002 and middle 0.01 give 1.05 * (0.002 + 0.0016) = 0.00378.
    return 1.05 * (0.2 * std::max(edge, middle) + 0.8 * std::min(edge, middle));
}

// Walks back from the start while the frames stay loud. Two quiet frames with fewer than three
// loud ones between them end the walk, and the earlier of the two becomes the new start. With
// start 50, frames 49 to 46 loud and 45 and 44 quiet, the result is 44.
unsigned long CUtterance::AdjustFirstPhonemeByEnergyBurst(char, const CWaveFrame* frames, unsigned long numFrames,
                                                          unsigned long start, unsigned long lower) {
    if ((start > 0 && start < lower + kFirstMargin) || start <= lower) return start;
    const double threshold = ComputePauseEnergyThreshold(frames, numFrames, lower, start, false);
    // Starts at 3 so that the first quiet frame cannot end the walk on its own.
    int run = 3;
    for (unsigned long i = start; i-- > lower;) {
        if (Energy(frames, numFrames, i) < threshold) {
            if (run < 3) return i;
            run = 0;
        } else {
            ++run;
        }
    }
    // No such pair of quiet frames in the gap: the word takes all of it back to the lower bound.
    return lower;
}

// Looks back at most 15 frames for five phoneme frames in a row, then follows that run to its
// beginning. With start 40, frames 39 and 38 silent, 37 to 30 phonemes and 29 silent, the search
// stops at 33 and the extension reaches 30, which is returned.
unsigned long CUtterance::AdjustFirstPhonemeByMaxLogProb(char, const CFrameSummary* summaries, unsigned long numFrames,
                                                         unsigned long start, unsigned long lower) {
    // The margin applies only when lower is above 0; the first word, whose lower bound is 0, may
    // be moved even from an early start.
    if (summaries == nullptr || (lower > 0 && start < lower + kFirstMargin) || start <= lower) return start;
    // Keeps the first summary read, at start - 1, inside the array.
    start = std::min(start, numFrames);
    unsigned long i = start, count = 0;
    for (unsigned steps = 0; steps < 15 && i > lower && count < 5; ++steps) {
        --i;
        count = IsPhonemeFrame(summaries[i]) ? count + 1 : 0;
    }
    // The last frame looked at was no phoneme, so there is no run to extend. A run of one to four
    // frames cut off by the step limit goes on and may still reach five below.
    if (count == 0) return start;
    // i is the earliest frame of the run; keep going back while the models call it speech.
    while (i > lower && IsPhonemeFrame(summaries[i - 1])) {
        --i;
        ++count;
    }
    return count >= 5 ? i : start;
}

// The forward counterpart of AdjustFirstPhonemeByEnergyBurst, with an exclusive end. The second
// quiet frame i gives i - 1, so one quiet frame is left out of the word or, if the two are
// adjacent, none is added after the loud part. With end 50, frames 50 to 53 loud and 54 and 55
// quiet, the result is 54.
unsigned long CUtterance::AdjustLastPhonemeByEnergyBurst(char c, const CWaveFrame* frames, unsigned long numFrames,
                                                         unsigned long end, unsigned long upper) {
    // The margin matters only when another word follows; for the last word upper equals numFrames
    // and the test is skipped.
    if (upper < numFrames && end + kLastMargin > upper) return end;
    const double threshold = ComputePauseEnergyThreshold(frames, numFrames, end, upper, true);
    int run = 3;
    unsigned long result = upper;
    for (unsigned long i = end; i < upper && i < numFrames; ++i) {
        if (Energy(frames, numFrames, i) < threshold) {
            if (run < 3) {
                result = i > 0 ? i - 1 : 0;
                break;
            }
            run = 0;
        } else {
            ++run;
        }
    }
    // Only an "s" or "z" that gained less than two frames goes on to the fricative rule.
    if (result >= end + 2 || (c != 's' && c != 'z') || end == 0) return result;
    // A weak fricative tail: the second frame that falls below 85 % of the frame before the result.
    const double reference = 0.85 * Energy(frames, numFrames, result > 0 ? result - 1 : 0);
    int below = 0;
    // Starts again at the old end and looks at five frames at most. If the bound comes first, the
    // word takes the whole gap; if fewer than two frames fall off, it gets all five.
    for (unsigned long i = end; i < end + 5; ++i) {
        if (i >= upper || i >= numFrames) return upper;
        if (Energy(frames, numFrames, i) < reference && ++below == 2) return i > 0 ? i - 1 : 0;
    }
    return end + 5;
}

// Moves an end forward in two stages: first it collects enough speech frames after the end, then
// it follows the speech until three non-speech frames come in a row. isShort lets the first stage
// jump over gaps; low shrinks the margin and also accepts some "sil" frames, but asks for one more
// frame. If the evidence is too thin, the result is the end of the speech directly attached to the
// old end.
unsigned long CUtterance::AdjustLastPhonemeByMaxLogProb(char, const CFrameSummary* summaries, unsigned long numFrames,
                                                        unsigned long end, unsigned long upper, bool isShort, bool low) {
    const unsigned long margin = low ? kLowLastMargin : kLastMargin;
    if (summaries == nullptr || (upper < numFrames && end + margin > upper)) return end;
    const unsigned need = low ? 5 : 4;
    // With the low threshold a "sil" frame at its middle state counts as speech.
    auto speech = [&](unsigned long i) {
        const CFrameSummary& s = summaries[i];
        if (IsPhonemeFrame(s)) return true;
        return low && IsSilModel(s) && s.bestState != nullptr && s.bestState->GetStateIndex() == 2;
    };
    // Stricter about what ends the word when low is set: an "sp" frame then does not count as
    // non-speech, although speech() rejects it too.
    auto nonSpeechInContinuation = [&](unsigned long i) {
        const CFrameSummary& s = summaries[i];
        if (!low) return !IsPhonemeFrame(s);
        return s.bestModel == nullptr || (IsSilModel(s) && (s.bestState == nullptr || s.bestState->GetStateIndex() != 2));
    };
    const unsigned long limit = std::min(upper, numFrames);
    end = std::min(end, limit);

    unsigned count = 0;
    bool realSpeech = false;  // a counted frame whose best model is not "sil" since the last gap
    // A long phoneme is credited with up to three speech frames just before its end, so with need
    // 4 a single speech frame after it can be enough.
    if (!isShort) {
        for (unsigned long i = end; i > 0 && count < 3 && speech(i - 1); --i) {
            ++count;
            realSpeech = realSpeech || !IsSilModel(summaries[i - 1]);
        }
    }
    unsigned long candidate = end, position = end;
    bool gap = false, reached = false;
    for (unsigned long steps = 0; steps < 25 && position < limit; ++steps) {
        const unsigned long i = position++;
        if (speech(i)) {
            ++count;
            realSpeech = realSpeech || !IsSilModel(summaries[i]);
            // The fallback grows only until the first gap; speech found beyond a gap counts only
            // if the full number is reached.
            if (!gap) candidate = i + 1;
            // With low set, "sil" frames alone can fill the count, so at least one frame of
            // another model is required as well.
            if (count >= need && (!low || realSpeech)) {
                reached = true;
                // Passes over one more frame unseen. With speech in 50 to 53 and need 4, position
                // becomes 55.
                if (position < limit) ++position;
                break;
            }
        } else if (!isShort) {
            // A long phoneme must continue without a break, while a short one starts counting
            // afresh after the gap.
            break;
        } else {
            count = 0;
            gap = true;
            realSpeech = false;
        }
    }
    if (count == 0) return candidate;
    if (position >= limit) return reached ? position : candidate;
    // Up to two non-speech frames in a row are bridged, because any speech frame resets the run.
    unsigned quietRun = 0;
    while (position < limit && quietRun < 3) {
        if (nonSpeechInContinuation(position)) {
            ++quietRun;
        } else {
            quietRun = 0;
            ++count;
        }
        ++position;
    }
    if (count < need) return candidate;
    // Takes back the quiet run and adds one frame. In the example above, quiet frames 55 to 57
    // bring position to 58, and the result is 58 - 3 + 1 = 56.
    return position - quietRun + 1;
}

// Handles the sets other than PS_QCP, which AdjustAlignmentForSilenceForTW takes, so an utterance
// is changed by one of the two at most. Locals carry the frames because the helper takes unsigned
// long references and the members are DWORD.
void CUtterance::AdjustPhonemeBoundary(float /*silenceEnergySum*/, unsigned long /*silenceFrames*/,
                                       const CFrameSummary* summaries) {
    const CPhonemeSet* set = m_pPhonemeDB != nullptr ? m_pPhonemeDB->GetPhonemeSet() : nullptr;
    if (set == nullptr || set->GetPhonemeSetType() == CPhonemeSet::PS_QCP) return;
    unsigned long first = m_dwFirstFrame, last = m_dwLastFrame;
    AdjustWordAlignment(m_WordAlignInfoArray, GetWaveFrameArray(), summaries, m_dwNumFrames, first, last);
    m_dwFirstFrame = static_cast<DWORD>(first);
    m_dwLastFrame = static_cast<DWORD>(last);
}

// Goes through the words in time order, moving each start and then each end. The order matters: a
// word's lower bound uses the end just set for the word before it, while its upper bound uses the
// next word's start, which has not moved yet. first and last follow the outer edges, last being
// the last frame itself and not one past it.
void CUtterance::AdjustWordAlignment(CWordAlignInfoArray& records, const CWaveFrame* frames,
                                     const CFrameSummary* summaries, unsigned long numFrames, unsigned long& first,
                                     unsigned long& last) {
    if (frames == nullptr || numFrames == 0) return;
    std::vector<DWORD> words;  // actual words with frames
    for (DWORD i = 0; i < records.GetNumWordAlignInfo(); ++i)
        if (records[i].IsActualWord() && records[i].GetWordStartFrame() < records[i].GetWordEndFrame() &&
            records[i].GetNumPhonemes() > 0)
            words.push_back(i);
    bool havePrevious = false;
    unsigned long previousEnd = 0;
    for (size_t k = 0; k < words.size(); ++k) {
        CWordAlignInfo& info = records[words[k]];
        const CString& phonemes = info.GetPhonemes();
        const unsigned long start = info.GetWordStartFrame();
        // Half of the gap belongs to each neighbour: a previous end at 100 and a start at 140 give
        // 120.
        const unsigned long lower = havePrevious ? (previousEnd + start) / 2 : 0;
        const char c0 = phonemes[0];
        const DWORD firstLength = info.GetNumPhonemeFrames(0);
        unsigned long newStart = start;
        if ((c0 == 'g' || c0 == 'k') && firstLength < 10)
            newStart = AdjustFirstPhonemeByMaxLogProb(c0, summaries, numFrames, start, lower);
        else if (c0 == 's')
            newStart = AdjustFirstPhonemeByEnergyBurst(c0, frames, numFrames, start, lower);
        // The first state must keep at least one frame, so its start has to stay before that of
        // the second state.
        if (newStart != start && newStart < info.GetStateStartFrame(1)) {
            info.SetStateStartFrame(0, static_cast<DWORD>(newStart));
            if (k == 0) first = newStart;
        }

        const unsigned long end = info.GetWordEndFrame();
        const unsigned long upper =
            k + 1 < words.size() ? (records[words[k + 1]].GetWordStartFrame() + end) / 2 : numFrames;
        const DWORD n = info.GetNumPhonemes();
        const char cl = phonemes[static_cast<int>(n) - 1];
        const DWORD lastLength = info.GetNumPhonemeFrames(n - 1);
        unsigned long newEnd = end;
        switch (cl) {
            case '@': case 'f': case 'm': case 'n': case 's': case 'z':
                if (lastLength < 11) newEnd = AdjustLastPhonemeByEnergyBurst(cl, frames, numFrames, end, upper);
                break;
            case 'C': case 'D': case 'J': case 'T': case 'b': case 'd': case 'g': case 'p': case 't': case 'v':
                newEnd = AdjustLastPhonemeByMaxLogProb(cl, summaries, numFrames, end, upper, lastLength < 11, false);
                break;
            case 'k':
                // The energy walk that follows begins where the model walk ended, so a "k" can be
                // lengthened twice.
                newEnd = lastLength >= 11 ? AdjustLastPhonemeByMaxLogProb(cl, summaries, numFrames, end, upper, false, false)
                                          : AdjustLastPhonemeByMaxLogProb(cl, summaries, numFrames, end, upper, true, true);
                newEnd = AdjustLastPhonemeByEnergyBurst(cl, frames, numFrames, newEnd, upper);
                break;
            default:
                break;
        }
        // The model walk can return one frame past its limit, which for the last word would lie
        // beyond the recording.
        newEnd = std::min(newEnd, numFrames);
        // An end at or before the last phoneme's start would leave that phoneme without frames.
        if (newEnd != end && newEnd > info.GetPhonemeStartFrame(n - 1)) {
            // The index one past the last state holds the word's end.
            info.SetStateStartFrame(static_cast<DWORD>(info.GetNumStates()), static_cast<DWORD>(newEnd));
            const DWORD stop = k + 1 < words.size() ? words[k + 1] : records.GetNumWordAlignInfo();
            // The records up to the next word lose their frames: their states, and the end
            // boundary too, are set to newEnd, so none of them still begins inside the lengthened
            // word.
            for (DWORD j = words[k] + 1; j < stop; ++j)
                for (DWORD s = 0; s <= static_cast<DWORD>(records[j].GetNumStates()); ++s)
                    records[j].SetStateStartFrame(s, static_cast<DWORD>(newEnd));
            if (k + 1 == words.size()) last = newEnd - 1;
        }
        // Read again because the end may have moved just above.
        previousEnd = info.GetWordEndFrame();
        havePrevious = true;
    }
}

void CUtterance::AdjustAlignmentForSilenceForTW(float avgSilenceEnergy) {
    const CPhonemeSet* set = m_pPhonemeDB != nullptr ? m_pPhonemeDB->GetPhonemeSet() : nullptr;
    if (set == nullptr || set->GetPhonemeSetType() != CPhonemeSet::PS_QCP) return;
    const int version = m_pPhonemeDB->GetVersion();
    if (version != 28 && version != 30 && version != 31) return;
    unsigned long first = m_dwFirstFrame, last = m_dwLastFrame;
    AdjustWordAlignmentForSilenceForTW(m_WordAlignInfoArray, GetWaveFrameArray(), avgSilenceEnergy, m_dwNumFrames,
                                       first, last);
    m_dwFirstFrame = static_cast<DWORD>(first);
    m_dwLastFrame = static_cast<DWORD>(last);
}

// Walks back from each word's end through its last state, looking for seven loud frames in a row,
// and cuts off the quiet frames behind them.
void CUtterance::AdjustWordAlignmentForSilenceForTW(CWordAlignInfoArray& records, const CWaveFrame* frames,
                                                    float avgSilenceEnergy, unsigned long numFrames,
                                                    unsigned long& /*first*/, unsigned long& last) {
    if (frames == nullptr) return;
    // Three times the silence average but at least 0.0005, so that a nearly silent background does
    // not make every frame loud.
    const double threshold = std::max(0.0005, 3.0 * avgSilenceEnergy);
    for (DWORD w = 0; w < records.GetNumWordAlignInfo(); ++w) {
        CWordAlignInfo& info = records[w];
        const int states = info.GetNumStates();
        if (!info.IsActualWord() || states <= 0 || info.GetWordStartFrame() >= info.GetWordEndFrame()) continue;
        const DWORD end = info.GetWordEndFrame();
        const DWORD lastStart = info.GetStateStartFrame(static_cast<DWORD>(states - 1));
        // A last state of ten frames or fewer has nothing to give away, and an end beyond the
        // recording would make the walk read past the frames.
        if (end - lastStart <= 10 || end > numFrames) continue;
        double previous = threshold;
        int loud = 0;
        unsigned long i = end - 1;
        for (; i > lastStart + 3; --i) {
            const double e = frames[i].GetEnergy();
            // previous is the later neighbour. A frame also counts as loud when it is more than
            // five times louder than that one: after 0.0002, an energy of 0.0015 is loud even
            // under a threshold of 0.003.
            if (e <= threshold && e <= 5.0 * previous) {
                loud = 0;
            } else if (++loud == 7) {
                break;
            }
            previous = e;
        }
        // The walk ended on a quiet frame without finding seven loud ones, so the end stays.
        if (loud <= 0) continue;
        // After a full run, i is its earliest frame and one quiet frame is kept behind it. With
        // end 100, frames 99 to 90 quiet and 89 to 83 loud, i is 83 and the new end is 91.
        const unsigned long candidate = i + 1 + static_cast<unsigned long>(loud);
        if (candidate >= end) continue;
        info.SetStateStartFrame(static_cast<DWORD>(states), static_cast<DWORD>(candidate));
        if (end == last + 1) {
            last = candidate - 1;
        }
    }
}
