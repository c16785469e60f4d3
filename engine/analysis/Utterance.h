// CUtterance: one analysed recording of one sentence, the teacher's reference or a learner's
// attempt. The caller hands 16-bit mono samples to an AnalyzeUtterance overload and then reads the
// frames (features, energies, energy-contour marks, formants, pitch, perceived pitch), the
// labelling, the lookup and the word-alignment records through the accessors.
//
// Steps of an analysis: format checks, dictionary lookup (reference only), MFCC frames and
// energies, formants, alignment (equal sharing with option byte 2, else the forced alignment by
// token passing), pitch tracking, perceived pitch, tone recognition (Mandarin) and stress.
//
// Ownership: the utterance owns its frames and feature block; the dictionary and database it
// points at belong to the caller and must outlive it (a learner points at its reference's, and at
// the neutral-tone words its reference made: a reference is not re-analysed while a learner is read).
// Threads: every analysis entry point takes the engine lock (engine/VessaEngine.h) for its
// whole run; a caller that analyses and then grades holds the lock around both.
// Failures: 0 for success, or the code of the failing step:
//   -1 bits differ from the model's (nothing changed), or the formant step failed;
//   -2 sample rate differs from the model's (nothing changed);
//   -3 null sentence, or a word missing from the dictionary;
//   -4 no frame could be made (fewer samples than one frame), the learner is its own reference,
//      or the reference has no database (never analysed, or its analysis failed);
//   -5 the alignment (or equal sharing) failed;  -6 pitch tracking failed;
//   -7 the sentence holds no word;  -8 no samples;  -9 the intonation fit failed;
//   -10 tone recognition failed (Mandarin). A Mandarin reference then runs its tone rules.
// An utterance whose analysis failed is partly filled and must not be read.
#pragma once

#include <fstream>
#include <memory>
#include <vector>

#include "engine/Dictionary/Dictionary.h"
#include "engine/Dictionary/WordsLookedup.h"
#include "engine/PhonemeSet/PhonemeLabeling.h"
#include "engine/frontend/PhonemeDB.h"
#include "engine/frontend/WaveFrame.h"
#include "engine/prosody/Intonation.h"
#include "engine/records/UttViterbiSummary.h"
#include "engine/records/WordAlignInfo.h"
#include "platform/CString.h"
#include "platform/Types.h"

class CNetwork;
class CUtteranceAlignment;

// What the energy review (CUtterance::part_a / part_b) made of a learner recording.
enum RejectionOfTypeAB : int {
    REJECTION_AB_ACCEPTED = 3000,
    REJECTION_AB_ANALYSIS_FAILED = 3001,
    REJECTION_AB_ENERGY = 3003,
};

class CUtterance {
public:
    // The options of one analysis (only the wrappers and the presets build them).
    struct CAnalyzeUttOptions {
        bool bRejectByRank = false;      // byte 0: rank test and acceptance
        bool bAllowWordSkips = false;    // byte 1
        bool bAssignEqually = false;     // byte 2: share the frames equally instead of aligning
        bool bViterbiSummary = false;    // byte 3
        bool bPitchOption = false;       // byte 4: handed to pitch tracking, unused there
        bool bUnusedOption = false;      // byte 5
        bool bAllowEarlyEnd = false;     // byte 6
        bool bAdjustBoundaries = false;  // byte 7
        bool bRetryWithoutBeam = false;  // byte 8
        double dBeam = 300.0;            // pruning beam, log-probability units; 0 = off
    };

    // Timing buckets (milliseconds summed per step).
    enum AnalyzeUttBreakdown_t {
        AU_DictionaryLookup = 0,
        AU_SignalProcessing = 1,
        AU_Alignment = 2,
        AU_PitchTracking = 3,
        AU_PerceptedPitch = 4,
        VI_Init = 6,
        VI_TokenPassing = 7,
        VI_GetPhonemeAlignment = 8,
        VI_SetViterbiSummary = 9,
        VI_GetLogProbRank = 10,
        VI_AdjustPhonemeBoundary = 11,
        VI_SmoothFormant = 12,
        NumBreakdowns = 14
    };

    static constexpr DWORD kNoFrame = 0xFFFFFFFFu;      // a cleared first or last frame
    static constexpr DWORD kMaxTextWords = 1000;        // text words kept from a lookup
    static constexpr DWORD kMaxFramesInFile = 100000;   // an ".utt" file holding more is refused
    static constexpr DWORD kFeaturesPerFrame = 39;      // of the frames an ".utt" file holds
    static constexpr float kSilenceEnergy = 400000.0f;  // largest raw frame energy of silence

    CUtterance();
    virtual ~CUtterance();
    CUtterance(const CUtterance&) = delete;
    // Deep copy of everything but the intonation and the rejection flag; self-assignment is a no-op.
    CUtterance& operator=(const CUtterance& other);

    // ---- analysis ----
    // Reference analysis with options b0 b1 b2 1 1 0 0 1, retry 1, beam 300.
    int AnalyzeUtterance(const short* samples, DWORD count, DWORD rate, unsigned bits, CPhonemeDB& db,
                         const char* sentence, CDictionary& dict, bool b0, bool b1, bool b2);
    // Learner analysis against an analysed reference, options b0 b1 b2 1 1 1 1 1, no retry;
    // rejected utterances are not allowed.
    int AnalyzeUtterance(const short* samples, DWORD count, DWORD rate, unsigned bits, CUtterance& reference,
                         bool b0, bool b1, bool b2);
    // Learner analysis for the real-time aligner (options 1 0 0 1 1 1 1 1, rejected allowed);
    // rejected receives the rejection flag whatever the result.
    int AnalyzeUtterance(const short* samples, DWORD count, DWORD rate, unsigned bits, bool& rejected,
                         CUtterance& reference);
    // The real-time learner analysis in two steps, for a recording matched against many references:
    // the frames, energies, formants and pitch depend only on the recording and the model database,
    // so they are made once (AnalyzeFrontEnd, for any reference of that database) and every
    // reference of the same database and language starts from them. AnalyzeFrontEnd gives 0, or the
    // codes of the sample overload's steps (-1, -2, -4, -6, -8). The analysis from a front end gives
    // the same records, result and rejection flag as the overload on the samples; -4 also when the
    // front end failed or was made for another database or language (Japanese trims its ends).
    int AnalyzeFrontEnd(const short* samples, DWORD count, DWORD rate, unsigned bits, const CUtterance& reference);
    int AnalyzeUtterance(const CUtterance& frontEnd, bool& rejected, CUtterance& reference);
    // The same from a front end with the caller's options (the sample overload's worker below).
    int AnalyzeUtterance(const CUtterance& frontEnd, CUtterance& reference, const CAnalyzeUttOptions& options,
                         bool allowRejected);
    // The learner's recording analysed on its own (the sentence looked up in the dictionary, as the
    // reference analysis does) from its front end: the same records and result as the sample
    // overload when the front end was made with this database and keeps its ends (not Japanese);
    // -4 otherwise. A recording is so analysed against a reference and on its own from one front end.
    int AnalyzeUtterance(const CUtterance& frontEnd, CPhonemeDB& db, const char* sentence, CDictionary& dict,
                         const CAnalyzeUttOptions& options);
    // Whether a front end made for one reference serves another (same database and language).
    static bool SharesFrontEnd(const CUtterance& one, const CUtterance& other);
    // The two workers behind the wrappers.
    int AnalyzeUtterance(const short* samples, DWORD count, DWORD rate, unsigned bits, CPhonemeDB& db,
                         const char* sentence, CDictionary& dict, const CAnalyzeUttOptions& options);
    int AnalyzeUtterance(const short* samples, DWORD count, DWORD rate, unsigned bits, CUtterance& reference,
                         const CAnalyzeUttOptions& options, bool allowRejected);
    // Lookup, frames and alignment only (frame shift 440 with doubleShift); beam 0.
    int AlignUtterance(const short* samples, DWORD count, DWORD rate, unsigned bits, CPhonemeDB& db,
                       const char* sentence, CDictionary& dict, bool b0, bool b1, bool b2, bool doubleShift);

    // The alignment result of the last analysis: one word per written word with its phonemes,
    // start frames and syllables (AlignmentResult.h); true.
    bool GetAlignment(CUtteranceAlignment& out) const;

    // Learner analysis against `reference` (options b0 b1 b2 1 1 1 1 1, no retry, beam 300), then
    // review_energy: 0 and ACCEPTED; the analysis's negative code and ANALYSIS_FAILED; -3003 and
    // ENERGY when the recording is too quiet or too flat (EnergyReview.cpp). part_b is the same.
    int part_a(const short* samples, DWORD count, DWORD rate, unsigned bits, CUtterance& reference,
               RejectionOfTypeAB& result, bool b0, bool b1, bool b2);
    int part_b(const short* samples, DWORD count, DWORD rate, unsigned bits, CUtterance& reference,
               RejectionOfTypeAB& result, bool b0, bool b1, bool b2);
    // 0 accepts the analysed frames' energies, nonzero rejects them.
    int review_energy() const;

    static void SetTeacherDefaultUttOptions(CAnalyzeUttOptions& options);
    static void SetStudentDefaultUttOptions(CAnalyzeUttOptions& options);

    // ---- the record ----
    bool IsRejected() const { return m_bRejected; }
    const CString& GetOWaveFilename() const { return m_strOWaveFilename; }
    void SetOWaveFilename(const CString& name) { m_strOWaveFilename = name; }
    const CString& GetTeacherID() const { return m_strTeacherID; }
    void SetTeacherID(const CString& id) { m_strTeacherID = id; }
    const CString& GetAccent() const { return m_strAccent; }
    void SetAccent(const CString& accent) { m_strAccent = accent; }
    DWORD GetTeacherAge() const { return m_dwTeacherAge; }
    void SetTeacherAge(DWORD age) { m_dwTeacherAge = age; }
    const CString& GetSentence() const { return m_strSentence; }
    void SetSentence(const CString& sentence) { m_strSentence = sentence; }
    const CWaveFrameDef& GetWaveFrameDef() const { return m_WaveFrameDef; }

    // Frames 0 .. GetNumFrames() - 1 are analysed; first and last frame bound the speech
    // (kNoFrame when cleared). Japanese learner trimming lowers the count to last + 1 and raises
    // the first frame, keeping every frame at its place on the recording's time axis.
    DWORD GetNumFrames() const { return m_dwNumFrames; }
    DWORD GetFirstFrame() const { return m_dwFirstFrame; }
    DWORD GetLastFrame() const { return m_dwLastFrame; }
    void SetFirstLastNonSilenceFrames(DWORD first, DWORD last) {
        m_dwFirstFrame = first;
        m_dwLastFrame = last;
    }
    CWaveFrame* GetWaveFrameArray() { return m_Frames.empty() ? nullptr : m_Frames.data(); }
    const CWaveFrame* GetWaveFrameArray() const { return m_Frames.empty() ? nullptr : m_Frames.data(); }
    // Frame i, unchecked beyond the frames made.
    CWaveFrame& GetWaveFrame(DWORD i) { return m_Frames[i]; }
    const CWaveFrame& GetWaveFrame(DWORD i) const { return m_Frames[i]; }

    float GetMaxFrameEnergy() const { return m_fMaxFrameEnergy; }
    float GetAvgFrameEnergy() const { return m_fAvgFrameEnergy; }
    float GetMaxFramePerceptedEnergy() const { return m_fMaxFramePerceptedEnergy; }
    DWORD GetMaxFramePitch() const { return m_dwMaxFramePitch; }
    DWORD GetMinFramePitch() const { return m_dwMinFramePitch; }
    DWORD GetMaxFramePerceptedPitch() const { return m_dwMaxFramePerceptedPitch; }
    // The tone a syllable of the lexical `tone` takes before a syllable of `followingTone` (-1 for
    // none) when a native speaker applies third-tone sandhi: 2 for a third tone before a third tone,
    // `tone` otherwise. The reference's tone rules expect it only when the pitch says it was made.
    static int SandhiTone(int tone, int followingTone) { return tone == 3 && followingTone == 3 ? 2 : tone; }
    DWORD GetMinFramePitchForToneNorm() const { return m_dwMinFramePitchForToneNorm; }
    DWORD GetMaxFramePitchForToneNorm() const { return m_dwMaxFramePitchForToneNorm; }
    bool IsSilence() const { return m_fMaxFrameEnergy < kSilenceEnergy; }
    bool IsAnalyzingChinese() const;

    const CPhonemeLabeling& GetPhonemeLabeling() const { return m_PhonemeLabeling; }
    CPhonemeLabeling& GetPhonemeLabeling() { return m_PhonemeLabeling; }
    const CString& GetPhonemes() const { return m_PhonemeLabeling.GetPhonemes(); }
    const CString& GetPrettyPhonemes() const { return m_PhonemeLabeling.GetWords(); }
    const CWordsLookedup& GetWordsLookedup() const { return m_WordsLookedup; }
    CDictionary* GetDictionary() const { return m_pDictionary; }
    void SetDictionary(CDictionary* dict) { m_pDictionary = dict; }
    CPhonemeDB* GetPhonemeDB() const { return m_pPhonemeDB; }
    void SetPhonemeDB(CPhonemeDB* db) { m_pPhonemeDB = db; }
    const CIntonation& GetIntonation() const { return m_Intonation; }
    // The sentence's words as written, one per text word of the lookup.
    DWORD GetNumTextWords() const { return m_dwNumTextWords; }
    const CString& GetTextWord(DWORD i) const { return m_TextWords.at(i); }
    double GetNoiseToSignalRatio() const { return m_dNoiseToSignalRatio; }
    void SetNoiseToSignalRatio(double ratio) { m_dNoiseToSignalRatio = ratio; }
    CWordAlignInfoArray& GetWordAlignInfoArray() { return m_WordAlignInfoArray; }
    const CWordAlignInfoArray& GetWordAlignInfoArray() const { return m_WordAlignInfoArray; }
    int GetAlignmentError() const { return m_nAlignmentError; }
    // The text of the alignment error ("" for codes without one).
    const char* GetAlignmentErrorString() const;
    // Filled by an alignment with option byte 0 or 3; a copied utterance's summary is empty.
    const CUttViterbiSummary& GetViterbiSummary() const { return m_ViterbiSummary; }

    // ---- ".utt" files ----
    static const char* GetFileExtension() { return "utt"; }
    // 0 (or the last part's result), -1 when the file cannot be made or the stream failed.
    int SaveToFile(std::ostream& out) const;
    int SaveToFile(const char* path) const;
    // 0, or -1 (unreadable, malformed, or bounds broken: more than kMaxFramesInFile frames, a
    // first or last frame neither below the count nor kNoFrame, a frame of another size), or the
    // error of the frame definition or labelling; every failure leaves the utterance cleared.
    int LoadFromFile(std::istream& in);
    int LoadFromFile(const char* path);

    // Decodes the frames through a loop of the labelling's phonemes and compares the recognised
    // vowels with the labelling's: the similarity (0 when the loop fails; see PhonemeLoop.h).
    double CompareExpectedPhonemesAgainstAllPhonemeAlignment(double& lengthRatio, CString& expectedPhonemes,
                                                             CString& recognisedPhonemes, CString& expectedVowels,
                                                             CString& recognisedVowels) const;

    // ---- diagnostic files ----
    // The labelling as a ".plb" file, comment "Filename= " + waveName; 0, or -1 when the file
    // cannot be made.
    int WriteAlignmentToFile(const char* path, const char* waveName) const;
    // A header line (frames, first, last, sentence, [display phonemes]) and each frame's features.
    int WriteFramesToFile(const char* path) const;

    // ---- timing statistics (process-wide, under the engine lock) ----
    static void AddDictionaryLookupTime(DWORD ms) { AddBreakdownTime(AU_DictionaryLookup, ms); }
    static void AddSignalProcessingTime(DWORD ms) { AddBreakdownTime(AU_SignalProcessing, ms); }
    static void AddAlignmentTime(DWORD ms) { AddBreakdownTime(AU_Alignment, ms); }
    static void AddPitchTrackingTime(DWORD ms) { AddBreakdownTime(AU_PitchTracking, ms); }
    static void AddPerceptedPitchTime(DWORD ms) { AddBreakdownTime(AU_PerceptedPitch, ms); }
    // The five differences of six tick counts into buckets 0-4, counting one analysis.
    static void AddAnalyzeUtteranceTime(const DWORD ticks[6], int count);
    static void AddBreakdownTime(int index, DWORD ms);
    static void AddAssignPhonemeInitTime(DWORD ms) { AddBreakdownTime(VI_Init, ms); }
    static void AddAssignPhonemeTokenPassingTime(DWORD ms) { AddBreakdownTime(VI_TokenPassing, ms); }
    static void AddAssignPhonemeGetPhonemeAlignmentTime(DWORD ms) { AddBreakdownTime(VI_GetPhonemeAlignment, ms); }
    static void AddAssignPhonemeSetViterbiSummaryTime(DWORD ms) { AddBreakdownTime(VI_SetViterbiSummary, ms); }
    static void AddAssignPhonemeGetLogProbRankTime(DWORD ms) { AddBreakdownTime(VI_GetLogProbRank, ms); }
    static void AddAssignPhonemeAdjustPhonemeBoundaryTime(DWORD ms) { AddBreakdownTime(VI_AdjustPhonemeBoundary, ms); }
    static void AddAssignPhonemeSmoothFormantTime(DWORD ms) { AddBreakdownTime(VI_SmoothFormant, ms); }
    // The seven differences of eight tick counts into buckets 6-12, counting one alignment.
    static void AddAssignPhonemeTime(const DWORD ticks[8], int count);

    static int GetAllNumBreakdowns() { return NumBreakdowns; }
    static int GetAUNumBreakdowns() { return 5; }
    static int GetVINumBreakdowns() { return 8; }
    // Seconds per analysis (buckets 0-4) or per alignment (6-12); 0 before any was counted.
    static double GetAnalyzeUtteranceAvgTime();
    static double GetAnalyzeUtteranceAvgDictionaryLookupTime() { return GetAUBreakdownTime(AU_DictionaryLookup); }
    static double GetAnalyzeUtteranceAvgSignalProcessingTime() { return GetAUBreakdownTime(AU_SignalProcessing); }
    static double GetAnalyzeUtteranceAvgAlignmentTime() { return GetAUBreakdownTime(AU_Alignment); }
    static double GetAnalyzeUtteranceAvgPitchTrackingTime() { return GetAUBreakdownTime(AU_PitchTracking); }
    static double GetAnalyzeUtteranceAvgPerceptedPitchTime() { return GetAUBreakdownTime(AU_PerceptedPitch); }
    static double GetAUBreakdownTime(int index);
    static double GetAssignPhonemeInitTime() { return GetVIBreakdownTime(VI_Init); }
    static double GetAssignPhonemeTokenPassingTime() { return GetVIBreakdownTime(VI_TokenPassing); }
    static double GetAssignPhonemeGetPhonemeAlignmentTime() { return GetVIBreakdownTime(VI_GetPhonemeAlignment); }
    static double GetAssignPhonemeSetViterbiSummaryTime() { return GetVIBreakdownTime(VI_SetViterbiSummary); }
    static double GetAssignPhonemeGetLogProbRankTime() { return GetVIBreakdownTime(VI_GetLogProbRank); }
    static double GetAssignPhonemeAdjustPhonemeBoundaryTime() { return GetVIBreakdownTime(VI_AdjustPhonemeBoundary); }
    static double GetAssignPhonemeSmoothFormantTime() { return GetVIBreakdownTime(VI_SmoothFormant); }
    static double GetVIBreakdownTime(int index);
    static double GetBreakdownTime(int index, DWORD count);
    static DWORD GetAnalyzeUtteranceCount();
    static DWORD GetAssignPhonemeCount();
    static void ResetAnalyzeUtteranceTimingCount();

    // ---- steps (public for the tests and the later alignment; callers use the analyses) ----
    // Frames, features, energies, perceived energies and contour marks; 0, or -1 when no frame
    // can be made or a coding step fails.
    int GenerateFrames(const CWaveFrameDef& def, const short* samples, DWORD count, const CPhonemeDB& db);
    // F1-F3 and voicing of frames 0 .. frameCount - 1; 0, or -1 when memory runs out.
    int ComputeFormants(const CWaveFrameDef& def, const short* samples, DWORD count, DWORD frameCount);
    // Japanese learner recordings: drops silent ends by moving the first and last frame.
    void TrimSilentFrames();
    // Forced alignment by token passing (a learner against its reference's records): 0, or -1
    // with the alignment error 0 (network or first frame failed), -1 (no token reached the end)
    // or -7 (rejected by rank).
    int AssignPhonemes(CPhonemeDB& db, const CWordAlignInfoArray* reference, const CAnalyzeUttOptions& options,
                       bool allowRejected);
    // First and last frame from the actual words; 0, or -1001 without one.
    int SetFirstAndLastFrames();
    void SetViterbiSummary(const CWordsLookedup& words, const CNetwork& network);
    // Ranks every frame with an aligned model against every state of the database: 0, -1 without
    // frames or summaries, -2 without a phoneme set. `passed`: the network that aligned these
    // frames, whose kept state scores are read instead of scored again (none: all are scored).
    static int GetAveragePerFrameLogProbRank(const CPhonemeDB& db, unsigned long numFrames, const CWaveFrame* frames,
                                             CUttViterbiSummary::CFrameViterbiSummary* summaries, double& avgRank,
                                             double& vcMismatchRatio, const CNetwork* passed = nullptr);
    // The acceptance test of the phoneme set's group: 0, or -7 (rejected).
    static int AcceptByRank(const CWordAlignInfoArray& records, double avgRank, double vcMismatchRatio,
                            const CPhonemeSet* set);
    // Vowel formant jumps of more than 400 Hz smoothed per phoneme.
    void SmoothPhonemeFormants();
    void SmoothFormants(unsigned long from, unsigned long to);
    // Word edges moved to energy bursts or to the frames the models call speech (not for the QCP
    // set); summaries null when this alignment did not fill them.
    void AdjustPhonemeBoundary(float silenceEnergySum, unsigned long silenceFrames,
                               const CUttViterbiSummary::CFrameViterbiSummary* summaries);
    static void AdjustWordAlignment(CWordAlignInfoArray& records, const CWaveFrame* frames,
                                    const CUttViterbiSummary::CFrameViterbiSummary* summaries, unsigned long numFrames,
                                    unsigned long& first, unsigned long& last);
    static unsigned long AdjustFirstPhonemeByEnergyBurst(char c, const CWaveFrame* frames, unsigned long numFrames,
                                                         unsigned long start, unsigned long lower);
    static unsigned long AdjustFirstPhonemeByMaxLogProb(char c, const CUttViterbiSummary::CFrameViterbiSummary* summaries,
                                                        unsigned long numFrames, unsigned long start, unsigned long lower);
    static unsigned long AdjustLastPhonemeByEnergyBurst(char c, const CWaveFrame* frames, unsigned long numFrames,
                                                        unsigned long end, unsigned long upper);
    // low: the variant with the lower threshold (margin 10, five frames, "sil" at state 2 is speech).
    static unsigned long AdjustLastPhonemeByMaxLogProb(char c, const CUttViterbiSummary::CFrameViterbiSummary* summaries,
                                                       unsigned long numFrames, unsigned long end, unsigned long upper,
                                                       bool isShort, bool low);
    static double ComputePauseEnergyThreshold(const CWaveFrame* frames, unsigned long numFrames, unsigned long from,
                                              unsigned long to, bool fromEnd);
    static double SearchForAvgEnergy(const CWaveFrame* frames, unsigned long numFrames, unsigned long from,
                                     unsigned long to, int step, unsigned count, float floor);
    // Mandarin word ends pulled in over trailing silence (QCP set, database versions 28, 30, 31).
    void AdjustAlignmentForSilenceForTW(float avgSilenceEnergy);
    static void AdjustWordAlignmentForSilenceForTW(CWordAlignInfoArray& records, const CWaveFrame* frames,
                                                   float avgSilenceEnergy, unsigned long numFrames,
                                                   unsigned long& first, unsigned long& last);
    // The phoneme labelling from the word-alignment records, "_" for pauses.
    void SetUttLabeling();
    // Shares frames first .. last equally among the lookup's phonemes; 0, or -1 without phonemes.
    int AssignPhonemesEqually();
    // Perceived energy of every frame (high-passed at 200 Hz): 0, -1 filter set-up, -2 filtering.
    int ComputePerceptedEnergy(const CWaveFrameDef& def, const short* samples, DWORD count);
    // Marks energy peaks, valleys and the corners of rises and falls; returns true.
    bool FindEnergyPeaksValleys();
    // Mandarin perceived pitch: phrase-end repair, range, log normalisation. Returns 0.
    int ComputeMandarinPerceptedPitch();
    // Two-pass pitch track mapped onto the frames; 0, or -1 when the tracker gives no track.
    int TrackPitch(const short* samples, DWORD count, bool pitchOption);
    // The other pitch tracker in the place of TrackPitch, with the same results on the frames:
    // the samples low-passed at 800 Hz, tracked by SRPD (engine/prosody/SrpdPitch.h) at the
    // utterance's rate, each frame the mean of the voiced tracker frames centred in its step.
    // 0, or -1 without frames or samples, when the filter cannot be made or the tracker gives no
    // frame. The analysis does not call it; it is kept to compare the trackers.
    int FindPitchTrack_SRPD(const short* samples, DWORD count);
    // Maximum frame pitch and minimum above 50 Hz (0 when none) from the frames.
    void UpdateFramePitchRange();
    // Sets every frame's pitch (Hz; frames past the list get 0) and clears its break, then the
    // pitch range; the perceived-pitch maximum is reset for the step after.
    void StoreFramePitch(const std::vector<DWORD>& pitchHz);
    // Perceived pitch of every frame: Mandarin normalisation, or the intonation spline. The
    // intonation fit's result (negative: it failed).
    int ComputePerceptedPitch();
    // Mandarin (phoneme-set type 7) only: tone pitch and tone pieces; 0, or -10 when it fails.
    int RecogniseTones();
    // Sentence and word stress from the perceived pitch.
    void ComputeStress();

    // Energy trend of the smoothed curve s over steps from .. to - 1: 0 mixed, 1 flat, 2 rising,
    // 3 falling; the stretch may extend backwards, not below lowerBound.
    static int GetTrend(const std::vector<double>& s, int from, int to, int lowerBound, int count, double threshold);

private:
    void Clear();
    void ClearFrames();
    // The frames, their feature block, the frame definition, bounds and the energy and pitch maxima.
    void CopyFrames(const CUtterance& other);
    // Why a learner recording cannot be analysed against the reference (the codes of the learner
    // analysis: -4 no analysed reference or the learner itself, -1 bits, -2 rate, -8 no samples), or 0.
    int RefuseLearnerRecording(const CUtterance& reference, const short* samples, DWORD count, DWORD rate,
                               unsigned bits) const;
    // A learner's frames and energies, its silent ends trimmed for a Japanese dictionary, and its
    // formants: 0, -4 no frame, -1 the formants failed.
    int MakeLearnerFrames(const CWaveFrameDef& def, const short* samples, DWORD count, const CPhonemeDB& db);
    // The reference's sentence, lookup, dictionary and written words.
    void CopyLookup(const CUtterance& reference);
    // The learner analysis from its frames: alignment against the reference's records, pitch
    // tracking when samples are given (else the frames carry it), perceived pitch, tones, stress.
    int AnalyzeFromFrames(CUtterance& reference, const CAnalyzeUttOptions& options, bool allowRejected,
                          const short* samples, DWORD count);
    // Lookup of the sentence into this utterance; 0, -3 or -7.
    int LookupSentence(const char* sentence, CDictionary& dict);
    // Alignment step (equal sharing, or the forced alignment); 0 or -1.
    int Align(const CAnalyzeUttOptions& options, const CWordAlignInfoArray* reference, bool allowRejected);
    int CheckContourType(int i, const std::vector<double>& s, int lastMarked, double lastMarkedEnergy) const;
    void RepairPhraseEndPitch();

    // Tone rules of a Mandarin reference, after tone recognition (UtteranceToneRules.cpp): 0, or
    // -1 without an alignment. They set every syllable's expected tone and may re-select a word's
    // pronunciation or give it a created neutral-tone copy of its word.
    int AdjustPronunciationSelectionForTones();
    void DetermineTonesByScoring();
    void AdjustTonesForTone0();
    void DetermineLexicalTonesAndExpectedTones(CWordAlignInfo& w, const CWord* word, const CWordAlignInfo* next,
                                               std::vector<int>& candidates);
    void CopyLexicalTonesToExpectedTones_ExceptTone3(const CWordAlignInfo& w, const CWordAlignInfo* next,
                                                     const CWordInfo& pron, std::vector<CToneInformation>& tones);
    int DetermineToneForWord_No_BasedOnNextWord(const CWordAlignInfo& w, const CWord& word, int best, int candidate,
                                                const CWordAlignInfo* next);
    void CreateNewWordInfoWithTone0(CWordAlignInfo& w);
    static void GetPronunciationsWithSamePhonemes(CString phonemes, const CWord* word, std::vector<int>& out);
    static const CWordAlignInfo* FindFirstRealWord(const CWordAlignInfoArray& words, int i);
    void AdjustTonesForSpecialWords();
    // Empties the created-word list (dropping the records when any points into it), or fills it
    // with copies of another utterance's words and re-points this utterance's records at them.
    void ReleaseCreatedWords();
    void CopyCreatedWords(const CUtterance& other);
    friend struct UtteranceToneRulesPeer;  // the tests

    bool m_bRejected = false;
    CString m_strOWaveFilename;
    CString m_strTeacherID;
    CString m_strAccent;
    DWORD m_dwTeacherAge = 0;
    CString m_strSentence;
    CWaveFrameDef m_WaveFrameDef;
    DWORD m_dwNumFrames = 0;
    DWORD m_dwFirstFrame = kNoFrame;
    DWORD m_dwLastFrame = kNoFrame;
    std::vector<CWaveFrame> m_Frames;
    std::vector<float> m_Features;  // frames x features, each frame points at its row
    float m_fMaxFrameEnergy = 0.0f;
    float m_fAvgFrameEnergy = 0.0f;
    float m_fMaxFramePerceptedEnergy = 0.0f;
    DWORD m_dwMaxFramePitch = 0;
    DWORD m_dwMinFramePitch = 0;
    DWORD m_dwMaxFramePerceptedPitch = 0;
    CPhonemeLabeling m_PhonemeLabeling;
    CWordsLookedup m_WordsLookedup;
    CDictionary* m_pDictionary = nullptr;
    CPhonemeDB* m_pPhonemeDB = nullptr;
    CIntonation m_Intonation;
    std::vector<CString> m_TextWords;  // kMaxTextWords
    DWORD m_dwNumTextWords = 0;
    double m_dNoiseToSignalRatio = 0.1;
    CWordAlignInfoArray m_WordAlignInfoArray;
    int m_nAlignmentError = 0;
    CUttViterbiSummary m_ViterbiSummary;
    DWORD m_dwMinFramePitchForToneNorm = 0;
    DWORD m_dwMaxFramePitchForToneNorm = 0;
    // Words made by the tone rules, owned here at stable addresses; records of this utterance and
    // of its learners point at them.
    std::vector<std::unique_ptr<CWord>> m_CreatedWords;
};

// For the QCP set true when n >= 3, for QJP when n >= 1, otherwise (and without a set) n >= 6.
bool IsLongUtterance(unsigned n, const CPhonemeSet* set);
