/*
 * Checks the first aligned word of a recording with tests that don't depend on each other: one
 * walks phoneme lengths, the other walks perceived energy outwards from the word's edges. Each
 * test clears its own result member before any early return, so the getters never show a result
 * left from a previous call. FindSecondContour leaves its values in a shared buffer, which the
 * energy test logs straight after each hit because the next scan clears it.
 */
#include "engine/grading/VocabErrorDetect.h"

#include <algorithm>

#include "audio/ErrorReport.h"
#include "engine/analysis/Utterance.h"
#include "engine/records/AlignmentResult.h"

namespace {

// The run touching the word ends at the lowest level, while a separate contour must rise above the
// middle one, so frames between 0.01 and 0.1 lengthen a run but never form a second contour.
constexpr float kSilentEnergy = 0.01f;
constexpr float kContourEnergy = 0.1f;
constexpr float kLoudWordEnergy = 0.3f;

// Frames of phoneme i; the last phoneme runs through the word's end frame.
long PhonemeLength(const CWordAlignment& word, DWORD i) {
    // Starts at 10 and 16 with end frame 25 give lengths 16 - 10 = 6 and 25 - 16 + 1 = 10, as the
    // end frame itself belongs to the word.
    const long start = static_cast<long>(word.GetPhonemeStartFrame(i));
    if (i + 1 < word.GetNumPhonemes()) return static_cast<long>(word.GetPhonemeStartFrame(i + 1)) - start;
    return static_cast<long>(word.GetWordEndFrame()) - start + 1;
}

// Reads phoneme 0, so the word must have one; the caller returns earlier when it doesn't.
long WordLength(const CWordAlignment& word) {
    return static_cast<long>(word.GetWordEndFrame()) - static_cast<long>(word.GetPhonemeStartFrame(0)) + 1;
}

}  // namespace

bool VocabErrorDetect::VocabBadAlignment(const CUtteranceAlignment& reference, const CUtteranceAlignment& learner) {
    m_nAlignmentErrorCode = 0;
    if (reference.GetNumWordAlignments() == 0 || learner.GetNumWordAlignments() == 0) return false;
    const CWordAlignment& ref = reference[0];
    const CWordAlignment& lrn = learner[0];
    const DWORD n = std::min(ref.GetNumPhonemes(), lrn.GetNumPhonemes());
    if (n == 0) return false;
    const long refFrames = WordLength(ref);
    const long lrnFrames = WordLength(lrn);
    long run = 0;
    long longest = 0;
    for (DWORD i = 0; i < n; ++i) {
        const long refLength = PhonemeLength(ref, i);
        const long lrnLength = PhonemeLength(lrn, i);
        // Compares shares of the word, so overall speaking speed cancels out: 10 of 50 learner
        // frames against 10 of 100 reference frames gives 0.2 / 0.1 = 2. The rate is only logged
        // and doesn't affect the result.
        if (refLength > 3 && refFrames > 0 && lrnFrames > 0) {
            const double rate = (static_cast<double>(lrnLength) / lrnFrames) / (static_cast<double>(refLength) / refFrames);
            dLog(5, "Teacher's length: %ld, Student's length: %ld, rate: %f", refLength, lrnLength, rate);
        } else {
            dLog(5, "Teacher's length: %ld, Student's length: %ld", refLength, lrnLength);
        }
        // A phoneme of 6 frames or more breaks the run: lengths 4, 5, 8, 3 give a longest run of
        // 2.
        run = lrnLength < 6 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    // The halving is a whole-number division, so 4 or 5 phonemes need a run of at least 3, and 7
    // need 4.
    if (n > 3 && longest > static_cast<long>(n / 2)) {
        m_nAlignmentErrorCode = kShortPhonemeRunCode;
        dLog(5, "<VocabErrorDetect::VocabBadAlignment> Consecutive Extreme Short Phoneme Length Detected");
        return true;
    }
    return false;
}

bool VocabErrorDetect::FindSecondContour(const CUtterance& learner, long first, long last) {
    m_ContourValues.clear();
    const long step = first <= last ? 1 : -1;
    bool inContour = false;
    // The index is signed because a downward scan to frame 0 ends only when it reaches -1.
    for (long f = first; step > 0 ? f <= last : f >= last; f += step) {
        const float e = learner.GetWaveFrame(static_cast<DWORD>(f)).GetPerceptedEnergy();
        if (e > kContourEnergy) {
            inContour = true;
            m_ContourValues.push_back(e);
        } else if (inContour) {
            if (m_ContourValues.size() > 3) return true;
            m_ContourValues.clear();
            inContour = false;
        }
    }
    // A contour still open at the end of the scan is not judged.
    return false;
}

bool VocabErrorDetect::VocabBadEnergyStartnEnd(const CUtterance& learner, const CUtteranceAlignment& alignment,
                                               char firstPhoneme, char lastPhoneme) {
    m_nEnergyErrorPattern = 0;
    const long frames = static_cast<long>(learner.GetNumFrames());
    if (alignment.GetNumWordAlignments() == 0 || frames == 0) return false;
    const CWordAlignment& word = alignment[0];
    if (word.GetNumPhonemes() == 0) return false;
    // Clamping to the frame count keeps start - 1 and end - 1 from going past the last frame in
    // the walks below.
    const long start = std::min(static_cast<long>(word.GetPhonemeStartFrame(0)), frames);
    const long end = std::min(static_cast<long>(word.GetWordEndFrame()), frames);
    auto energy = [&](long f) { return learner.GetWaveFrame(static_cast<DWORD>(f)).GetPerceptedEnergy(); };

    if (firstPhoneme != 'S' && firstPhoneme != 't') {
        // The lead run: frames just before the word above silence (none for a word at frame 0).
        std::vector<float> lead;
        long stop = start - 1;
        while (stop >= 0 && energy(stop) > kSilentEnergy) lead.push_back(energy(stop--));
        // Frame stop is already known to be silent, so the scan begins one beyond it. Without the
        // bound check, a stop of 0 would pass -1 as the first frame, turn the scan upwards and
        // read frame -1.
        if (stop - 1 >= 0 && FindSecondContour(learner, stop - 1, 0)) {
            m_nEnergyErrorPattern += MoreContoursBefore;
            dLog(5, "<VocabErrorDetect::VocabBadEnergyStartnEnd> More than 1 energy contour in the beginning!!");
            for (float v : m_ContourValues) dLog(5, "<Energy Beginning> Another Energy data: %f", v);
        }
        if (lead.size() > 10) {
            m_nEnergyErrorPattern += LeadRunTooLong;
            dLog(5, "<VocabErrorDetect::VocabBadEnergyStartnEnd> Energy Contour is too long in the beginning!!");
        }
        bool logged = false;
        // Logs the run in walking order, before the sort changes it. A pattern of exactly 1 waits
        // for the later block, which prints the values sorted.
        if (m_nEnergyErrorPattern > 1) {
            for (float v : lead) dLog(5, "1st Energy data: %f", v);
            logged = true;
        }
        // Sorting puts the maximum at the back; the size test must come first, since back() needs
        // a non-empty run.
        std::sort(lead.begin(), lead.end());
        if (lead.size() > 4 && lead.back() > kLoudWordEnergy) {
            m_nEnergyErrorPattern += LoudLeadRun;
            dLog(5, "<VocabErrorDetect::VocabBadEnergyStartnEnd> Energy Abnormal Contour (Maximum>0.3) in the beginning!! ");
        }
        if (m_nEnergyErrorPattern >= 1 && !logged) {
            for (float v : lead) dLog(5, "1st Energy data: %f", v);
        }
    }

    if (lastPhoneme != 'p' && lastPhoneme != 't' && lastPhoneme != 'k') {
        // The trail run: from the word's last frame on while above silence.
        long stop = std::max(end - 1, 0L);
        while (stop < frames && energy(stop) > kSilentEnergy) ++stop;
        // The check also keeps first from exceeding last, which would make the scan run backwards
        // into the word. Bits add up: an extra contour before and after gives 1 + 16 = 17.
        if (stop + 1 <= frames - 2 && FindSecondContour(learner, stop + 1, frames - 2)) {
            m_nEnergyErrorPattern += MoreContoursAfter;
            dLog(5, "<VocabErrorDetect::VocabBadEnergyStartnEnd> More than 1 energy contour in the end!!");
            for (float v : m_ContourValues) dLog(5, "<Energy End> Another Energy data: %f", v);
        }
    }
    return m_nEnergyErrorPattern > 0;
}
