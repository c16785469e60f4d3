/*
 * Turns wave frames into prosody records and runs the pitch fit over a whole utterance or over
 * stretches of words between pauses. Both analyses free and reallocate the arrays first, then go
 * through Fit, which hands interpolation the part of the per-frame arrays that belongs to its
 * frames. Stretches thus fill separate parts of the same arrays, while commands are collected one
 * after another and the target list is overwritten by each fit.
 */
#include "engine/prosody/Intonation.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "audio/ErrorReport.h"
#include "engine/prosody/Interpolation.h"

// The largest energy must be known before any amplitude, hence two passes. Energies 4 and 16 give
// sqrt(4 x 16) = 8 and sqrt(16 x 16) = 16, so the loudest frame's amplitude equals its energy.
void FillProsodyFromWaveFrames(Prosody* prosody, int frameCount, const CWaveFrame* frames) {
    if (prosody == nullptr || frames == nullptr || frameCount <= 0) return;
    float largest = FLT_MIN;
    for (int i = 0; i < frameCount; ++i) largest = std::max(largest, frames[i].GetEnergy());
    for (int i = 0; i < frameCount; ++i) {
        const CWaveFrame& frame = frames[i];
        prosody[i].f0 = static_cast<float>(frame.GetPitch());
        prosody[i].voiced = frame.GetPitch() > 0 ? 1.0f : 0.0f;
        prosody[i].amplitude = std::sqrt(frame.GetEnergy() * largest);
        prosody[i].weight = 1.0f;
    }
}

// Frees the arrays but leaves the counts alone; Init, which follows in both analyses, sets them to
// 0.
void CIntonation::ClearData() {
    m_pPitch.reset();
    m_pQSPPitch.reset();
    m_pHighPitch.reset();
    m_pLowPitch.reset();
    m_pEstPitch.reset();
    m_pXRed.reset();
    m_pYRed.reset();
    m_pAccents.reset();
    m_pAccCmd.reset();
    m_pAccEst.reset();
    m_pPhrases.reset();
    m_pPhrCmd.reset();
    m_pPhrEst.reset();
}

// A negative n is treated as 0, giving arrays of no elements instead of a huge size after the
// cast.
void CIntonation::Init(int n) {
    const size_t count = static_cast<size_t>(std::max(n, 0));
    for (std::unique_ptr<float[]>* array : {&m_pPitch, &m_pQSPPitch, &m_pHighPitch, &m_pLowPitch, &m_pEstPitch,
                                            &m_pXRed, &m_pYRed, &m_pAccCmd, &m_pAccEst, &m_pPhrCmd, &m_pPhrEst})
        *array = std::make_unique<float[]>(count);  // value-initialised: all 0
    m_pAccents = std::make_unique<ACCENT[]>(kMaxAccents);
    m_pPhrases = std::make_unique<PHRASE[]>(kMaxPhrases);
    m_nAccCnt = m_nPhrCnt = 0;
    m_nCib = 0;
    m_fFMin = 0.0f;
}

int CIntonation::Fit(Prosody* prosody, int start, int length, int entry, int exit) {
    char name[] = "interpolation", mode[] = "0", subMode[] = "0", threshold[] = "1e-0006", base[] = "auto",
         alpha[] = "2.0";
    char* argv[] = {name, nullptr, mode, subMode, threshold, base, alpha};
    // The fit may write as many commands as an array holds: it gets its own arrays, and what
    // fits is appended to those already found.
    std::unique_ptr<ACCENT[]> accents = std::make_unique<ACCENT[]>(kMaxAccents);
    std::unique_ptr<PHRASE[]> phrases = std::make_unique<PHRASE[]>(kMaxPhrases);
    int nAccents = 0, nPhrases = 0;
    // Per-frame arrays are shifted by the start frame, but the target arrays are passed from their
    // beginning. After several stretches they and m_nCib describe the last fit, while m_fFMin
    // carries its value from one fit into the next.
    const size_t at = static_cast<size_t>(start);
    const int result =
        interpolation(7, argv, prosody + at, length, entry, exit, m_pPitch.get() + at, m_pQSPPitch.get() + at,
                      m_pHighPitch.get() + at, m_pLowPitch.get() + at, m_pEstPitch.get() + at, m_pXRed.get(),
                      m_pYRed.get(), m_nCib, accents.get(), nAccents, m_pAccCmd.get() + at, m_pAccEst.get() + at,
                      phrases.get(), nPhrases, m_pPhrCmd.get() + at, m_pPhrEst.get() + at, m_fFMin);
    // The counts never exceed the array sizes, so the upper bound stays at 0 or more, as clamp
    // requires. Commands beyond the remaining room are dropped.
    const int newAccents = std::clamp(nAccents, 0, kMaxAccents - m_nAccCnt);
    const int newPhrases = std::clamp(nPhrases, 0, kMaxPhrases - m_nPhrCnt);
    std::copy(accents.get(), accents.get() + newAccents, m_pAccents.get() + m_nAccCnt);
    std::copy(phrases.get(), phrases.get() + newPhrases, m_pPhrases.get() + m_nPhrCnt);
    m_nAccCnt += newAccents;
    m_nPhrCnt += newPhrases;
    return result;
}

int CIntonation::AnalyzeIntonation(Prosody* prosody, int n) {
    m_nFrames = n;
    ClearData();
    Init(n);
    // An empty contour or null records count as success, with the arrays allocated and zeroed.
    const int result = n > 0 && prosody != nullptr ? Fit(prosody, 0, n, -1, -1) : 0;
    if (result < 0) dLog(CErrorReport::LOG_ERROR, "AnalyzeIntonation Error %d", result);
    return result;
}

int CIntonation::AnalyzeIntonation(Prosody* prosody, int n, const CWordAlignInfoArray& words, unsigned numWords) {
    m_nFrames = n;
    ClearData();
    Init(n);
    // Keeps the indexing below within the array when the caller passes too large a count.
    numWords = std::min<unsigned>(numWords, words.GetNumWordAlignInfo());

    // Only entries with a selected pronunciation take part: the lookup's markers and unknown
    // words carry no frames.
    std::vector<unsigned> spoken;
    for (unsigned i = 0; i < numWords; ++i)
        if (words[i].IsActualWord()) spoken.push_back(i);
    m_nStretchStart = spoken.empty() ? -1 : static_cast<int>(words[spoken.front()].GetWordStartFrame());
    m_nStretchEnd = 0;
    if (numWords < 2 || prosody == nullptr) return 1;

    // Frames as signed numbers: an unset frame (all bits) never counts as inside the contour.
    auto frameOf = [](DWORD frame) -> long long {
        return frame == CWordAlignInfo::kUnsetFrame ? -1 : static_cast<long long>(frame);
    };
    // The end is exclusive. Frames 30 to 80 give start 30, length 50, entry 0 and exit 49, so the
    // fit spans the full stretch and does not search for voiced frames. An unset end arrives as
    // -1, is clamped to 0 and leaves nothing to fit.
    auto fitStretch = [&](long long from, long long to) {
        from = std::clamp<long long>(from, 0, n);
        to = std::clamp<long long>(to, 0, n);
        m_nStretchEnd = static_cast<int>(to);
        if (to > from) Fit(prosody, static_cast<int>(from), static_cast<int>(to - from), 0, static_cast<int>(to - from) - 1);
    };

    long long stretchStart = m_nStretchStart;
    for (size_t k = 1; k < spoken.size(); ++k) {
        const CWordAlignInfo& previous = words[spoken[k - 1]];
        const CWordAlignInfo& word = words[spoken[k]];
        // With the previous word ending at 100, a start at 120 gives gap 20 and the stretch goes
        // on; a start at 121 gives 21, which closes it at 100 and opens the next at 121.
        const long long gap = frameOf(word.GetWordStartFrame()) - frameOf(previous.GetWordEndFrame());
        const bool last = k + 1 == spoken.size();
        if (gap < kStretchGapFrames && !last) continue;
        if (last) {
            // The last spoken word closes the last stretch, after a long pause too.
            fitStretch(stretchStart, frameOf(word.GetWordEndFrame()));
        } else {
            fitStretch(stretchStart, frameOf(previous.GetWordEndFrame()));
            stretchStart = frameOf(word.GetWordStartFrame());
            // Overwritten at each break, so after the loop the start and end members describe the
            // last stretch.
            m_nStretchStart = static_cast<int>(stretchStart);
        }
    }
    return 1;
}
