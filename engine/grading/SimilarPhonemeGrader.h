// The similar-phoneme grader: over the frames of one aligned phoneme, compares the average
// output log-probability of the expected model with that of a few acoustically similar models
// (an "h" for an "f", a plain "s" for a retroflex one) and gives a penalty when one of them fits
// clearly better. Tables exist for the Mandarin (QCP) and Japanese (QJP) model sets.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/CString.h"
#include "platform/Types.h"

class CHMMDef;
class CPhonemeDB;
class CWaveFrame;
class CWordAlignInfo;
class CUttViterbiSummary;

// One similar model and its result for the phoneme being graded.
class CSimilarPhonemeLogProbEntry {
public:
    CSimilarPhonemeLogProbEntry(const CHMMDef* model, double threshold, int minNumFrames, double avgLogProb)
        : m_pHmmDef(model), m_dLogProb(avgLogProb), m_dThreshold(threshold), m_nMinNumFrames(minNumFrames) {}
    CSimilarPhonemeLogProbEntry(const CSimilarPhonemeLogProbEntry&) = default;
    CSimilarPhonemeLogProbEntry& operator=(const CSimilarPhonemeLogProbEntry&) = default;
    virtual ~CSimilarPhonemeLogProbEntry() = default;

    void SetValues(const CHMMDef* model, double threshold, int minNumFrames, double avgLogProb, int numFrames) {
        m_pHmmDef = model;
        m_dThreshold = threshold;
        m_nMinNumFrames = minNumFrames;
        m_dLogProb = avgLogProb;
        m_nNumFrames = numFrames;
    }
    const CHMMDef* GetHmmDef() const { return m_pHmmDef; }
    double GetLogProb() const { return m_dLogProb; }
    double GetThreshold() const { return m_dThreshold; }
    int GetNumFrames() const { return m_nNumFrames; }
    int GetMinNumFrames() const { return m_nMinNumFrames; }

    // Average over frames first to end - 1 of the best state of a left-to-right pass (each frame
    // may stay in the current state or move to the next); 0 over an empty range.
    void ComputeAvgLogProb(const CWaveFrame* frames, int first, int end);

private:
    const CHMMDef* m_pHmmDef;
    double m_dLogProb;
    double m_dThreshold;
    int m_nNumFrames = -1;
    int m_nMinNumFrames;
};

// The expected model's label and its similar models, in the order added.
class CSimilarPhonemeLogProb {
public:
    CSimilarPhonemeLogProb() = default;
    CSimilarPhonemeLogProb(const CSimilarPhonemeLogProb&) = default;
    CSimilarPhonemeLogProb& operator=(const CSimilarPhonemeLogProb&) = default;
    virtual ~CSimilarPhonemeLogProb() = default;

    void SetMainPhoneme(const CString& label) { m_strMainPhoneme = label; }
    const CString& GetMainPhoneme() const { return m_strMainPhoneme; }
    // False, adding nothing, without a model.
    bool AddSimilarPhoneme(const CHMMDef* model, double threshold, int minNumFrames, double avgLogProb);
    int GetNumSimilarPhonemes() const { return static_cast<int>(m_Entries.size()); }
    CSimilarPhonemeLogProbEntry& GetSimiliarPhonemeEntry(int i) { return m_Entries.at(static_cast<std::size_t>(i)); }
    const CSimilarPhonemeLogProbEntry& GetSimiliarPhonemeEntry(int i) const {
        return m_Entries.at(static_cast<std::size_t>(i));
    }
    void ClearData() { m_Entries.clear(); }

    void ComputeSimilarPhonemeLogProbs(const CWaveFrame* frames, int first, int end);
    // Index of the entry with the highest average above -1000 (the earliest on a tie), or -1.
    int FindSimilarPhonemeWithMaxLogProb() const;
    // With the averages computed: false without a best entry; else writes d = expected - (best
    // average + its threshold) and tells whether the best entry is longer than its minimum and d < 0.
    bool SimilarPhonemeHasHigherLogProb(double expectedAvg, double& difference) const;

private:
    CString m_strMainPhoneme;
    std::vector<CSimilarPhonemeLogProbEntry> m_Entries;
};

class CSimiliarPhonemeMap {
public:
    CSimiliarPhonemeMap() = default;
    CSimiliarPhonemeMap(const CSimiliarPhonemeMap&) = default;
    CSimiliarPhonemeMap& operator=(const CSimiliarPhonemeMap&) = default;
    virtual ~CSimiliarPhonemeMap() = default;

    // Fills the map from the table of the database's phoneme set (Mandarin or Japanese); any other
    // set leaves the map as it is. Always 0.
    int InitSimilarPhonemes(CPhonemeDB& db);
    // The map's model pointers belong to the database that filled it; when a grading comes with
    // another database (another object, or the same one loaded again or freed since) the map is
    // emptied and filled from the new one. Also fills an empty map.
    void EnsureFilledFrom(CPhonemeDB& db);

    void SetEntry(const CString& label, const CSimilarPhonemeLogProb& record);
    // The first record with the label (case-sensitive); an empty one is appended when none has it.
    CSimilarPhonemeLogProb& GetSimilarPhonemeLogProb(const CString& label);
    int GetNumEntries() const { return static_cast<int>(m_Entries.size()); }

    // The expected model's average log-probability over the phoneme's aligned states: the sum
    // over those states' frames (within the numFrames frames of the utterance) divided by
    // end - first; 0 when first is not below end.
    static double ComputeAvgAlignedLogProb(const CWordAlignInfo& entry, DWORD phoneme, const CWaveFrame* frames,
                                           DWORD numFrames, int first, int end);
    // Mean aligned-state log-probability of the Viterbi records of frames first to end - 1.
    static double AvgAlignedLogProb(const CUttViterbiSummary& summary, int first, int end);

protected:
    int InitSimilarPhonemes_QCP(CPhonemeDB& db);
    int InitSimilarPhonemes_QJP(CPhonemeDB& db);
    // Number of similar models stored under the main label, or -1 when the database has no model
    // with the main label.
    int SetSimilarPhonemes(CPhonemeDB& db, const char* main, double threshold, int minNumFrames, const char* s1,
                           const char* s2 = "", const char* s3 = "", const char* s4 = "", const char* s5 = "",
                           const char* s6 = "");
    void ClearData();

private:
    std::vector<CSimilarPhonemeLogProb> m_Entries;
    const CPhonemeDB* m_pSourceDB = nullptr;
    std::uint64_t m_nSourceSerial = 0;
};

class CSimiliarPhonemeGrader : public CSimiliarPhonemeMap {
public:
    // 0, or a penalty of at least 10 when a similar model fits the phoneme's frames clearly better
    // than the aligned one. numFrames bounds every frame read.
    int ComputePenalty(const CWordAlignInfo& entry, DWORD phoneme, const CWaveFrame* frames, DWORD numFrames,
                       int first, int end);
};

// The process-wide graders of the Mandarin and Japanese pronunciation graders: created empty on
// first request (thread-safely), freed by the engine's shutdown.
CSimiliarPhonemeGrader& MandarinSimilarPhonemeGrader();
CSimiliarPhonemeGrader& JapaneseSimilarPhonemeGrader();
void ReleaseSimilarPhonemeGraders();
