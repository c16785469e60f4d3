/*
 * Turns per-word and per-frame alignment results into averages and a tab-separated text report.
 * Init sizes both arrays, other code fills the entries and the utterance sum, and the averages are
 * computed afresh at each call. Word totals come from the word entries, while the utterance
 * average divides the separately set sum by the frame count.
 */
#include "engine/records/UttViterbiSummary.h"

#include <locale>

void CUttViterbiSummary::Init(unsigned numWords, unsigned long numFrames) {
    m_Words.assign(numWords, CWordViterbiSummary{});
    m_Frames.assign(numFrames, CFrameViterbiSummary{});
    m_dLogProbSum = 0.0;
    m_dAvgRank = -1.0;
    m_dVCMismatchRatio = -1.0;
}

double CUttViterbiSummary::GetNonSilenceLogProbSum() const {
    double sum = 0.0;
    for (const CWordViterbiSummary& word : m_Words) sum += word.logProb;
    return sum;
}

DWORD CUttViterbiSummary::GetNumNonSilenceFrames() const {
    DWORD frames = 0;
    for (const CWordViterbiSummary& word : m_Words) frames += word.numFrames;
    return frames;
}

double CUttViterbiSummary::GetAvgNonSilenceLogProbPerFrame() const {
    const DWORD frames = GetNumNonSilenceFrames();
    // The test keeps an utterance without word frames at 0.0 instead of dividing by zero.
    return frames > 0 ? GetNonSilenceLogProbSum() / frames : 0.0;
}

double CUttViterbiSummary::GetAvgLogProbPerFrame() const {
    return m_Frames.empty() ? 0.0 : m_dLogProbSum / static_cast<double>(m_Frames.size());
}

// The first listed word's line opens with the utterance's two averages and ends with the label;
// later lines are indented. Without a listed word only the two averages (and the label) appear.
int CUttViterbiSummary::WriteToFile(std::ostream& out, const char* label, double threshold) const {
    bool first = true;
    for (const CWordViterbiSummary& word : m_Words) {
        const double average = word.numFrames > 0 ? word.logProb / word.numFrames : 0.0;
        // Low averages are the ones listed: with threshold -2.5, a word of -120 over 40 frames
        // averages -3 and is written, while one averaging -2 is skipped. A word without frames
        // counts as 0.
        if (average > threshold) continue;
        if (first) {
            out << GetAvgLogProbPerFrame() << '\t' << GetAvgNonSilenceLogProbPerFrame() << '\t' << average << '\t'
                << word.word.GetString();
            if (label != nullptr) out << '\t' << label;
            first = false;
        } else {
            out << "     \t\t" << average << '\t' << word.word.GetString();
        }
        out << '\n';
    }
    if (first) {
        out << GetAvgLogProbPerFrame() << '\t' << GetAvgNonSilenceLogProbPerFrame();
        if (label != nullptr) out << "\t\t\t" << label << '\n';
    }
    return 0;
}

int CUttViterbiSummary::WriteToFile(const char* path, const char* label, double threshold) const {
    if (path == nullptr) return -1;
    std::ofstream out(path, std::ios::out | std::ios::trunc);
    if (!out) return -1;
    // The classic locale keeps the decimal point independent of the global locale.
    out.imbue(std::locale::classic());
    return WriteToFile(out, label, threshold);
}
