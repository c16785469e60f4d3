/*
 * Manages an utterance's lifetime: clearing, deep copying, and the option presets and language
 * tests its analysis uses. Frames keep their feature values in one shared block, m_Features, so
 * the two are cleared and copied together and the frames are pointed at the new block after a
 * copy. Assignment clears the target first, then copies the members and frames.
 */
#include "engine/analysis/Utterance.h"

CUtterance::CUtterance() : m_TextWords(kMaxTextWords) {}

CUtterance::~CUtterance() { Clear(); }

// Clearing a vector keeps its capacity; shrink_to_fit asks for the memory to be given back as
// well.
void CUtterance::ClearFrames() {
    m_Frames.clear();
    m_Frames.shrink_to_fit();
    m_Features.clear();
    m_Features.shrink_to_fit();
    m_dwNumFrames = 0;
}

void CUtterance::Clear() {
    m_strOWaveFilename.Empty();
    m_strTeacherID.Empty();
    m_strAccent.Empty();
    m_strSentence.Empty();
    m_dwTeacherAge = 0;
    ClearFrames();
    m_PhonemeLabeling.SetPhonemesAndAllocPhonemeStartFrames("", "", "");
    m_dwFirstFrame = m_dwLastFrame = kNoFrame;
    // Only the count is reset; m_TextWords keeps the size the constructor gave it.
    m_dwNumTextWords = 0;
    // The dictionary and database are dropped without being deleted; assignment likewise copies
    // just the pointers, so both utterances then use the same objects.
    m_pDictionary = nullptr;
    m_pPhonemeDB = nullptr;
    m_ViterbiSummary.Init(0, 0);
    ReleaseCreatedWords();
}

CUtterance& CUtterance::operator=(const CUtterance& other) {
    // Without this test, Clear would wipe the source before it is copied.
    if (&other == this) return *this;
    Clear();
    m_strOWaveFilename = other.m_strOWaveFilename;
    m_strTeacherID = other.m_strTeacherID;
    m_strAccent = other.m_strAccent;
    m_dwTeacherAge = other.m_dwTeacherAge;
    m_strSentence = other.m_strSentence;
    CopyFrames(other);
    m_PhonemeLabeling = other.m_PhonemeLabeling;
    m_pDictionary = other.m_pDictionary;
    m_pPhonemeDB = other.m_pPhonemeDB;
    m_WordsLookedup = other.m_WordsLookedup;
    m_TextWords = other.m_TextWords;
    m_dwNumTextWords = other.m_dwNumTextWords;
    m_dNoiseToSignalRatio = other.m_dNoiseToSignalRatio;
    m_WordAlignInfoArray = other.m_WordAlignInfoArray;
    CopyCreatedWords(other);
    m_nAlignmentError = other.m_nAlignmentError;
    m_dwMinFramePitchForToneNorm = other.m_dwMinFramePitchForToneNorm;
    m_dwMaxFramePitchForToneNorm = other.m_dwMaxFramePitchForToneNorm;
    return *this;
}

void CUtterance::CopyFrames(const CUtterance& other) {
    m_WaveFrameDef = other.m_WaveFrameDef;
    m_dwNumFrames = other.m_dwNumFrames;
    m_dwFirstFrame = other.m_dwFirstFrame;
    m_dwLastFrame = other.m_dwLastFrame;
    // The frames' scalars and the feature values, into this utterance's own block.
    m_Features = other.m_Features;
    m_Frames = other.m_Frames;
    // Every frame has an equal share of the block: 36 values over 3 frames give 12 each, so frame
    // 2 starts at value 24. The empty case avoids dividing by zero.
    const size_t perFrame = other.m_Frames.empty() ? 0 : other.m_Features.size() / other.m_Frames.size();
    // Must follow the copy of m_Features, because data() is only final once the block has its
    // size.
    for (size_t i = 0; i < m_Frames.size(); ++i)
        m_Frames[i].Init(m_Features.data() + i * perFrame, other.m_Frames[i].GetNumOfFeatures());
    m_fMaxFrameEnergy = other.m_fMaxFrameEnergy;
    m_fAvgFrameEnergy = other.m_fAvgFrameEnergy;
    m_fMaxFramePerceptedEnergy = other.m_fMaxFramePerceptedEnergy;
    m_dwMaxFramePitch = other.m_dwMaxFramePitch;
    m_dwMinFramePitch = other.m_dwMinFramePitch;
    m_dwMaxFramePerceptedPitch = other.m_dwMaxFramePerceptedPitch;
}

// False while no database or phoneme set is present, so such an utterance takes the non-Mandarin
// path.
bool CUtterance::IsAnalyzingChinese() const {
    return m_pPhonemeDB != nullptr && m_pPhonemeDB->GetPhonemeSet() != nullptr &&
           m_pPhonemeDB->GetPhonemeSet()->GetPhonemeSetType() == CPhonemeSet::PS_QCP;
}

void CUtterance::SetTeacherDefaultUttOptions(CAnalyzeUttOptions& options) {
    // Starts from the defaults, so anything the caller had set before is lost.
    options = CAnalyzeUttOptions();
    options.bViterbiSummary = options.bPitchOption = options.bAdjustBoundaries = true;
    options.bRetryWithoutBeam = true;
    options.dBeam = 300.0;
}

void CUtterance::SetStudentDefaultUttOptions(CAnalyzeUttOptions& options) {
    options = CAnalyzeUttOptions();
    options.bRejectByRank = options.bViterbiSummary = options.bPitchOption = options.bUnusedOption = true;
    options.bAllowEarlyEnd = options.bAdjustBoundaries = true;
    // Unlike the teacher preset, there is no second pass without the beam; rejection by rank and
    // an early end are switched on instead.
    options.bRetryWithoutBeam = false;
    options.dBeam = 300.0;
}

// The threshold depends on the phoneme set: n = 3 is long for QCP but not for a set other than QCP
// and QJP, which needs 6. A null set also uses 6.
bool IsLongUtterance(unsigned n, const CPhonemeSet* set) {
    if (set != nullptr && set->GetPhonemeSetType() == CPhonemeSet::PS_QCP) return n >= 3;
    if (set != nullptr && set->GetPhonemeSetType() == CPhonemeSet::PS_QJP) return n >= 1;
    return n >= 6;
}
