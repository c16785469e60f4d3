// VamloMgr: grading of a continuous test recorded with keep-recording. The
// request document names part A (one recording cut into timed segments, the
// n-th compared with pooled sentence n), part B (one recording per question,
// graded against each of its candidate sentences; the best weighted one
// counts) or part C (one recording of all sentences in a row, graded by the
// engine's multi-sentence analysis). The grades are written into the same
// document as attributes, with the learner's worst vowels and consonants.
//
// XmlMgr is the small holder of the document (pugixml; paths select with
// XPath 1.0, whose indexes count from 1).
//
// Threads: one manager per analysis, on the analysis worker; every engine
// call holds the engine lock. The progress values are atomics any thread reads.
#pragma once

#include <array>
#include <atomic>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "engine/Dictionary/Dictionary.h"
#include "engine/analysis/Utterance.h"
#include "engine/frontend/PhonemeDB.h"
#include "engine/frontend/StandardFrame.h"
#include "engine/grading/Grader.h"
#include "engine/records/AlignmentResult.h"
#include "platform/CString.h"

// Progress of the part-A and part-B analyses, 0 to 1 (part C's is the engine's).
extern std::atomic<double> g_dPartAProgress;
extern std::atomic<double> g_dPartBProgress;

class XmlMgr {
public:
    // Parses UTF-8 text; false when it is not one well-formed document.
    bool LoadXml(const std::string& xmlUtf8);
    pugi::xml_document& GetDoc() { return m_doc; }
    // The whole document as UTF-8 text without declaration or indentation.
    std::string ToString() const;

private:
    pugi::xml_document m_doc;
};

class VamloMgr {
public:
    using UttList = std::vector<CUtterance*>;
    using AlignList = std::vector<CUtteranceAlignment*>;

    // The length limit of part C.
    static constexpr unsigned long kPartCMaxSamples = 95UL * kStandardRateHz;

    // dic, phoneme: the English dictionary and models; unused, as the analyses it
    // grades carry their own. PSType: the phoneme set the weak phonemes are
    // counted in (3 DJ, else KK).
    VamloMgr(CDictionary* dic, CPhonemeDB* phoneme, int PSType);
    virtual ~VamloMgr() = default;

    // Each: 0, or -1 when a recording cannot be loaded (part B stores the
    // question in iIndex) or a sentence index lies outside the references.
    // Path: the recording's full path.
    int PartA(const UttList& tut_utts_analyzed, const AlignList& tut_aligns_analyzed, pugi::xml_document& XM,
              const CString& Path, double& avgWeightScore);
    int PartB(const UttList& tut_utts_analyzed, const AlignList& tut_aligns_analyzed, pugi::xml_document& XM,
              const std::vector<CString>& pathAry, int& iIndex, double& avgTotalWeightScore);
    int PartC(const UttList& tut_utts_analyzed, const AlignList& tut_aligns_analyzed, pugi::xml_document& XM,
              const CString& Path, int part_a, double& avgWeightScore);

    // Zeroes the weak-phoneme counters.
    void InitPronunceRecord();
    // Appends WorstPronunce (up to three vowels, then up to three consonants,
    // the most frequent first) to the document element.
    void GetWorstPronunce(pugi::xml_document& XM);

    // The segment from dblStart to dblEnd seconds at 22,050 Hz (both 0: all);
    // false when it is empty or the times are not finite and non-negative.
    static bool GetAnalyzeSamples(const std::vector<short>& recording, double dblStart, double dblEnd,
                                  std::size_t& first, std::size_t& count);
    // Clipped-sample runs (CountClippedRuns): one crackle each.
    static int CountCrackle(const short* pt, std::size_t nNumSamples);
    // 2 when a value is above 400, 1 when one lies from 101 to 399, else 0.
    static int GetCrackleLevel(const std::vector<int>& crackles);

    // The five grades of the last segment: overall, pronunciation, pitch, timing, intensity.
    const std::array<int, 5>& Grades() const { return m_grades; }

protected:
    // Grades the samples against the current reference into m_grades and
    // counts the weak phonemes; false (grades 0) when the analysis fails.
    virtual bool AnalyzeStudentOwv(const short* pTarget, std::size_t nAnalyzeNumSamples);
    // Loads a voice or WAV file as 16-bit samples; false when it cannot.
    virtual bool LoadRecording(const CString& path, std::vector<short>& samples);
    // The engine's multi-sentence analysis; its result and outputs.
    virtual int RunPartC(const UttList& utts, const AlignList& aligns, const short* samples, std::size_t count,
                         int part_a, int& score, bool& flag);
    // Counts the phonemes scored below 60 of a learner alignment in the counting set.
    void CountWeakPhonemes(const CUtteranceAlignment& learnerAlignment);
    // Adds one to the counter of a weak phoneme (vowel or consonant list).
    void CountWeakPhoneme(char phoneme);

    CUtterance* m_pCurrentUtt = nullptr;
    CUtteranceAlignment* m_pCurrentAlign = nullptr;
    std::array<int, 5> m_grades{};

private:
    int m_nPSType;
    CGrader m_Grader;
    std::string m_vowels;
    std::string m_consonants;
    std::array<int, 24> m_vowelCount{};
    std::array<int, 24> m_consonantCount{};
};
