// CUttViterbiSummary: what the forced alignment found along its best path, per frame (the aligned
// model and state, their log probability, the path's increment, the frame's rank against every
// state of the database and the best state) and per known word (the path's log probability and
// frames inside the word). The acceptance test and the log-probability graders read it.
//
// A copy of a summary is empty and assigning one leaves the target unchanged: readers bound every
// frame index by GetNumFrames(). Used under the engine lock, like the utterance that owns it.
#pragma once

#include <fstream>
#include <vector>

#include "engine/frontend/HMMDef.h"
#include "platform/CString.h"
#include "platform/Types.h"

class CUttViterbiSummary {
public:
    struct CWordViterbiSummary {
        CString word;
        double logProb = 0.0;
        DWORD numFrames = 0;
    };
    struct CFrameViterbiSummary {
        static constexpr double kInitialBestLogProb = 2.2250738585072014e-308;
        const CHMMDef* alignedModel = nullptr;
        const CHMMState* alignedState = nullptr;
        double alignedLogProb = 1.0;     // the aligned state's emitting log probability
        double logProbIncrement = -1.0;  // of the path at this frame
        int32_t rank = -1;
        double bestLogProb = kInitialBestLogProb;
        const CHMMState* bestState = nullptr;
        const CHMMDef* bestModel = nullptr;
    };

    CUttViterbiSummary() = default;
    CUttViterbiSummary(const CUttViterbiSummary&) {}
    CUttViterbiSummary& operator=(const CUttViterbiSummary&) { return *this; }
    virtual ~CUttViterbiSummary() = default;

    // Both arrays with their initial values, the sum 0.0, rank and ratio -1.0.
    void Init(unsigned numWords, unsigned long numFrames);

    DWORD GetNumWords() const { return static_cast<DWORD>(m_Words.size()); }
    DWORD GetNumFrames() const { return static_cast<DWORD>(m_Frames.size()); }
    double GetLogProbSum() const { return m_dLogProbSum; }
    void SetLogProbSum(double sum) { m_dLogProbSum = sum; }
    CWordViterbiSummary& GetWordViterbi(DWORD i) { return m_Words.at(i); }
    const CWordViterbiSummary& GetWordViterbi(DWORD i) const { return m_Words.at(i); }
    CFrameViterbiSummary& GetFrameViterbi(DWORD i) { return m_Frames.at(i); }
    const CFrameViterbiSummary& GetFrameViterbi(DWORD i) const { return m_Frames.at(i); }
    // Null when the summary holds no frames.
    CFrameViterbiSummary* GetFrameViterbiArray() { return m_Frames.empty() ? nullptr : m_Frames.data(); }
    const CFrameViterbiSummary* GetFrameViterbiArray() const { return m_Frames.empty() ? nullptr : m_Frames.data(); }
    // The aligned state's log probability of frame i; 0 past the frames.
    double GetFrameLogProb(DWORD i) const { return i < m_Frames.size() ? m_Frames[i].alignedLogProb : 0.0; }

    double GetAvgPerFrameLogProbRank() const { return m_dAvgRank; }
    void SetAvgPerFrameLogProbRank(double rank) { m_dAvgRank = rank; }
    double GetVCMismatchRatio() const { return m_dVCMismatchRatio; }
    void SetVCMismatchRatio(double ratio) { m_dVCMismatchRatio = ratio; }

    double GetNonSilenceLogProbSum() const;
    DWORD GetNumNonSilenceFrames() const;
    double GetAvgNonSilenceLogProbPerFrame() const;
    double GetAvgLogProbPerFrame() const;

    // The words whose average log probability per frame is at most threshold (see the .cpp);
    // 0, or -1 when the file cannot be made.
    int WriteToFile(std::ostream& out, const char* label, double threshold) const;
    int WriteToFile(const char* path, const char* label, double threshold) const;

private:
    double m_dLogProbSum = 0.0;
    std::vector<CWordViterbiSummary> m_Words;
    std::vector<CFrameViterbiSummary> m_Frames;
    double m_dAvgRank = -1.0;
    double m_dVCMismatchRatio = -1.0;
};
