// The analysis paths of an utterance: reference, learner (and its real-time wrapper), and the
// alignment-only path of the multi-sentence analysis.
#include <algorithm>
#include <mutex>

#include "engine/VessaEngine.h"
#include "engine/analysis/Network.h"
#include "engine/analysis/ToneRecog.h"
#include "engine/analysis/Utterance.h"
#include "platform/System.h"

namespace {

// Option bytes 0-2 from the caller, the rest from the preset of each path.
CUtterance::CAnalyzeUttOptions ReferenceOptions(bool b0, bool b1, bool b2, double beam) {
    // The preset has to come first, since it would otherwise overwrite the caller's values.
    CUtterance::CAnalyzeUttOptions options;
    CUtterance::SetTeacherDefaultUttOptions(options);
    options.bRejectByRank = b0;
    options.bAllowWordSkips = b1;
    options.bAssignEqually = b2;
    options.dBeam = beam;
    return options;
}

// Takes no beam from the caller, so the learner's beam is the one in the student preset.
CUtterance::CAnalyzeUttOptions LearnerOptions(bool b0, bool b1, bool b2) {
    CUtterance::CAnalyzeUttOptions options;
    CUtterance::SetStudentDefaultUttOptions(options);
    options.bRejectByRank = b0;
    options.bAllowWordSkips = b1;
    options.bAssignEqually = b2;
    return options;
}

// -1 bits, -2 rate, -8 no samples, else 0.
int CheckFormat(const CWaveFrameDef& def, const short* samples, DWORD count, DWORD rate, unsigned bits) {
    if (bits != def.GetNumBitsPerSample()) return -1;
    if (rate != def.GetNumSamplesPerSecond()) return -2;
    if (count == 0 || samples == nullptr) return -8;
    return 0;
}

// Japanese learner recordings lose their silent ends before formants and alignment.
bool TrimsSilentEnds(const CDictionary* dict) {
    // A null dictionary means no trimming.
    return dict != nullptr && dict->GetLanguageType() == CVamloEngine::LANG_JP;
}

}  // namespace

// Reference analysis from samples with a beam of 300; the three flags choose rank rejection, word
// skips and equal assignment, in that order.
int CUtterance::AnalyzeUtterance(const short* samples, DWORD count, DWORD rate, unsigned bits, CPhonemeDB& db,
                                 const char* sentence, CDictionary& dict, bool b0, bool b1, bool b2) {
    return AnalyzeUtterance(samples, count, rate, bits, db, sentence, dict, ReferenceOptions(b0, b1, b2, 300.0));
}

// Rejected recordings are not let through here: if the rank test is on and fails, the analysis
// ends with -5.
int CUtterance::AnalyzeUtterance(const short* samples, DWORD count, DWORD rate, unsigned bits,
                                 CUtterance& reference, bool b0, bool b1, bool b2) {
    return AnalyzeUtterance(samples, count, rate, bits, reference, LearnerOptions(b0, b1, b2), false);
}

// The rank test is on, but a rejected recording is analysed to the end. The result can therefore
// be 0 while `rejected` is true, and callers have to look at both.
int CUtterance::AnalyzeUtterance(const short* samples, DWORD count, DWORD rate, unsigned bits, bool& rejected,
                                 CUtterance& reference) {
    // The overload called below takes the same lock again, so the mutex must be re-entrant.
    // Holding it here as well keeps another analysis from running before m_bRejected is read.
    std::lock_guard<platform::Mutex> engine(VessaEngineLock());
    const int result = AnalyzeUtterance(samples, count, rate, bits, reference, LearnerOptions(true, false, false), true);
    rejected = m_bRejected;
    return result;
}

int CUtterance::AnalyzeUtterance(const short* samples, DWORD count, DWORD rate, unsigned bits, CPhonemeDB& db,
                                 const char* sentence, CDictionary& dict, const CAnalyzeUttOptions& options) {
    std::lock_guard<platform::Mutex> engine(VessaEngineLock());
    m_nAlignmentError = 0;
    const CWaveFrameDef& def = db.GetWaveFrameDef();
    // The format is checked before Clear, so a refused call leaves the results of an earlier
    // analysis in place, apart from the error code.
    if (const int refused = CheckFormat(def, samples, count, rate, bits)) return refused;

    DWORD ticks[6];
    Clear();
    ticks[0] = GetTickCount();
    m_pDictionary = &dict;
    if (const int failed = LookupSentence(sentence, dict)) return failed;
    ticks[1] = GetTickCount();
    if (GenerateFrames(def, samples, count, db) != 0) return -4;
    if (ComputeFormants(def, samples, count, m_dwNumFrames) != 0) return -1;
    ticks[2] = GetTickCount();
    // Align returns -1 without a database for both ways of assigning phonemes that start from it,
    // so the pointer is set before the call.
    m_pPhonemeDB = &db;
    // The single code -5 covers all alignment failures; GetAlignmentErrorString tells more where
    // m_nAlignmentError was set.
    if (Align(options, nullptr, false) != 0) return -5;
    ticks[3] = GetTickCount();
    if (TrackPitch(samples, count, options.bPitchOption) != 0) return -6;
    ticks[4] = GetTickCount();
    if (ComputePerceptedPitch() < 0) return -9;
    ticks[5] = GetTickCount();
    AddAnalyzeUtteranceTime(ticks, 6);
    // Tone recognition receives this whole utterance, so it runs once alignment and pitch are
    // complete. The pronunciation selection is adjusted after it, and stress comes last.
    if (const int failed = RecogniseTones()) return failed;
    if (IsAnalyzingChinese()) AdjustPronunciationSelectionForTones();
    ComputeStress();
    return 0;
}

// Analyses a learner's recording against an analysed reference. The words come from the reference
// instead of a new lookup, and its word records guide the alignment.
int CUtterance::AnalyzeUtterance(const short* samples, DWORD count, DWORD rate, unsigned bits,
                                 CUtterance& reference, const CAnalyzeUttOptions& options, bool allowRejected) {
    std::lock_guard<platform::Mutex> engine(VessaEngineLock());
    m_nAlignmentError = 0;
    if (const int refused = RefuseLearnerRecording(reference, samples, count, rate, bits)) return refused;
    CPhonemeDB* db = reference.m_pPhonemeDB;
    const CWaveFrameDef def = db->GetWaveFrameDef();

    Clear();
    // The lookup must be copied before the frames are made, because MakeLearnerFrames decides from
    // m_pDictionary whether to trim the silent ends.
    CopyLookup(reference);
    if (const int failed = MakeLearnerFrames(def, samples, count, *db)) return failed;
    m_pPhonemeDB = db;
    return AnalyzeFromFrames(reference, options, allowRejected, samples, count);
}

// Prepares the part of a learner analysis that does not depend on the sentence: frames, formants
// and pitch. The overloads that take a front end copy these, so one recording can be analysed
// against several sentences without repeating the work.
int CUtterance::AnalyzeFrontEnd(const short* samples, DWORD count, DWORD rate, unsigned bits,
                                const CUtterance& reference) {
    std::lock_guard<platform::Mutex> engine(VessaEngineLock());
    m_nAlignmentError = 0;
    // The database is set last: a front end without one failed and serves no analysis.
    m_pPhonemeDB = nullptr;
    if (const int refused = RefuseLearnerRecording(reference, samples, count, rate, bits)) return refused;
    CPhonemeDB* db = reference.m_pPhonemeDB;
    const CWaveFrameDef def = db->GetWaveFrameDef();

    Clear();
    // Only the dictionary is taken from the reference, for the trimming decision; no words are
    // copied.
    m_pDictionary = reference.m_pDictionary;
    if (const int failed = MakeLearnerFrames(def, samples, count, *db)) return failed;
    // Pitch tracking reads only the samples and the frame count, never the alignment.
    if (TrackPitch(samples, count, LearnerOptions(true, false, false).bPitchOption) != 0) return -6;
    m_pPhonemeDB = db;
    return 0;
}

// Two utterances can use the same frames if they have the same database, which must not be null,
// and agree on trimming. The dictionaries may differ as long as both or neither are Japanese.
bool CUtterance::SharesFrontEnd(const CUtterance& one, const CUtterance& other) {
    return one.m_pPhonemeDB != nullptr && one.m_pPhonemeDB == other.m_pPhonemeDB &&
           TrimsSilentEnds(one.m_pDictionary) == TrimsSilentEnds(other.m_pDictionary);
}

int CUtterance::AnalyzeUtterance(const CUtterance& frontEnd, bool& rejected, CUtterance& reference) {
    std::lock_guard<platform::Mutex> engine(VessaEngineLock());
    rejected = m_bRejected;
    const int result = AnalyzeUtterance(frontEnd, reference, LearnerOptions(true, false, false), true);
    rejected = m_bRejected;
    return result;
}

int CUtterance::AnalyzeUtterance(const CUtterance& frontEnd, CUtterance& reference, const CAnalyzeUttOptions& options,
                                 bool allowRejected) {
    std::lock_guard<platform::Mutex> engine(VessaEngineLock());
    m_nAlignmentError = 0;
    // A reference without a database was not analysed successfully, and a front end made under
    // other conditions would hold frames that do not fit it.
    if (reference.m_pPhonemeDB == nullptr || !SharesFrontEnd(frontEnd, reference)) return -4;
    // Clear would wipe the source if this object were also the reference or the front end. The
    // pitch option must be on because the front end tracked its pitch that way.
    if (&reference == this || &frontEnd == this || !options.bPitchOption) return -4;

    Clear();
    CopyFrames(frontEnd);
    CopyLookup(reference);
    m_pPhonemeDB = reference.m_pPhonemeDB;
    // Null samples tell AnalyzeFromFrames that the pitch came with the copied frames and need not
    // be tracked.
    return AnalyzeFromFrames(reference, options, allowRejected, nullptr, 0);
}

// Reference analysis on a prepared front end. It follows the sample overload from the lookup on,
// but copies the frames instead of computing frames, formants and pitch.
int CUtterance::AnalyzeUtterance(const CUtterance& frontEnd, CPhonemeDB& db, const char* sentence, CDictionary& dict,
                                 const CAnalyzeUttOptions& options) {
    std::lock_guard<platform::Mutex> engine(VessaEngineLock());
    m_nAlignmentError = 0;
    // The sample overload neither trims the ends nor reads another database's frames, and the front
    // end tracked the pitch with the pitch option on.
    if (frontEnd.m_pPhonemeDB != &db || TrimsSilentEnds(frontEnd.m_pDictionary) || !options.bPitchOption ||
        &frontEnd == this)
        return -4;

    Clear();
    m_pDictionary = &dict;
    // The lookup comes before the copy, so a sentence that cannot be used costs no copying of
    // frames.
    if (const int failed = LookupSentence(sentence, dict)) return failed;
    CopyFrames(frontEnd);
    m_pPhonemeDB = &db;
    if (Align(options, nullptr, false) != 0) return -5;
    if (ComputePerceptedPitch() < 0) return -9;
    if (const int failed = RecogniseTones()) return failed;
    if (IsAnalyzingChinese()) AdjustPronunciationSelectionForTones();
    ComputeStress();
    return 0;
}

// Returns 0 if the recording can be analysed against the reference. The callers ask before Clear,
// so a refused recording does not disturb earlier results.
int CUtterance::RefuseLearnerRecording(const CUtterance& reference, const short* samples, DWORD count, DWORD rate,
                                       unsigned bits) const {
    // A reference without a database was never analysed, or its analysis failed.
    if (reference.m_pPhonemeDB == nullptr) return -4;
    // Needs the null test above, since the expected format is read from the reference's database.
    if (const int refused = CheckFormat(reference.m_pPhonemeDB->GetWaveFrameDef(), samples, count, rate, bits))
        return refused;
    // An utterance cannot be its own reference: the Clear that follows in the callers would wipe
    // the records to be compared with.
    return &reference == this ? -4 : 0;
}

// m_pDictionary must be set before the call, as it decides on the trimming. Returns -4 if the
// frames fail and -1 if the formants fail.
int CUtterance::MakeLearnerFrames(const CWaveFrameDef& def, const short* samples, DWORD count, const CPhonemeDB& db) {
    if (GenerateFrames(def, samples, count, db) != 0) return -4;
    if (TrimsSilentEnds(m_pDictionary)) TrimSilentFrames();
    // m_dwNumFrames is read after the trimming, so formants are asked for just the frames that
    // remain.
    if (ComputeFormants(def, samples, count, m_dwNumFrames) != 0) return -1;
    return 0;
}

void CUtterance::CopyLookup(const CUtterance& reference) {
    m_strSentence = reference.m_strSentence;
    m_WordsLookedup = reference.m_WordsLookedup;
    // Only the pointer is copied, so the dictionary must outlive both utterances.
    m_pDictionary = reference.m_pDictionary;
    m_TextWords = reference.m_TextWords;
    m_dwNumTextWords = reference.m_dwNumTextWords;
}

// The shared second half of both learner paths; lookup, frames, formants and database must be in
// place. Unlike the reference paths, it does not adjust the pronunciation selection after tone
// recognition.
int CUtterance::AnalyzeFromFrames(CUtterance& reference, const CAnalyzeUttOptions& options, bool allowRejected,
                                  const short* samples, DWORD count) {
    if (Align(options, &reference.m_WordAlignInfoArray, allowRejected) != 0) return -5;
    // With samples given the pitch is tracked here; with null it must have come with the copied
    // frames, because the perceived pitch is computed next.
    if (samples != nullptr && TrackPitch(samples, count, options.bPitchOption) != 0) return -6;
    if (ComputePerceptedPitch() < 0) return -9;
    if (const int failed = RecogniseTones()) return failed;
    ComputeStress();
    return 0;
}

// Does nothing and reports success for languages other than Chinese; a failed recognition gives
// -10.
int CUtterance::RecogniseTones() {
    if (!IsAnalyzingChinese()) return 0;
    CToneRecog recogniser;
    return recogniser.ComputeToneInfo(*this) ? 0 : -10;
}

// Stops after the alignment: formants, pitch, tones and stress are not computed. The beam is 0, so
// the retry without a beam in AssignPhonemes cannot occur.
int CUtterance::AlignUtterance(const short* samples, DWORD count, DWORD rate, unsigned bits, CPhonemeDB& db,
                               const char* sentence, CDictionary& dict, bool b0, bool b1, bool b2,
                               bool doubleShift) {
    std::lock_guard<platform::Mutex> engine(VessaEngineLock());
    m_nAlignmentError = 0;
    // This is a copy, so the wider frame spacing below applies to this call and does not alter the
    // shared database.
    CWaveFrameDef def = db.GetWaveFrameDef();
    if (doubleShift) def.SetNumSamplesBetweenFrames(440);
    if (const int refused = CheckFormat(def, samples, count, rate, bits)) return refused;

    Clear();
    m_pDictionary = &dict;
    if (const int failed = LookupSentence(sentence, dict)) return failed;
    if (GenerateFrames(def, samples, count, db) != 0) return -4;
    m_pPhonemeDB = &db;
    // The long alignment reports its progress to _progress_of_part_c while it runs.
    SetAlignmentProgressFlag(true);
    const int aligned = Align(ReferenceOptions(b0, b1, b2, 0.0), nullptr, false);
    // Switched off before the result is looked at, so that a failed alignment does not leave the
    // progress report on.
    SetAlignmentProgressFlag(false);
    return aligned != 0 ? -5 : 0;
}

// Fills the sentence, the looked-up words and the text words. Returns -3 for a null sentence or if
// any word is unknown, and -7 if the lookup finds no words.
int CUtterance::LookupSentence(const char* sentence, CDictionary& dict) {
    if (sentence == nullptr) return -3;
    m_strSentence = sentence;
    m_WordsLookedup.Init(kMaxTextWords);
    // The lookup may name more words than it has room to write out; the count keeps to the room.
    const unsigned textWords = dict.LookupSentence(sentence, m_WordsLookedup, m_TextWords.data(), kMaxTextWords);
    m_dwNumTextWords = std::min<DWORD>(textWords, kMaxTextWords);
    if (textWords == 0) return -7;
    if (m_WordsLookedup.GetNumUnknownWords() > 0) return -3;
    return 0;
}

int CUtterance::AssignPhonemesEqually() {
    const CPhonemeSet* set = m_pPhonemeDB != nullptr ? m_pPhonemeDB->GetPhonemeSet() : nullptr;
    // Both frame limits must be set, in order and inside the recording. Otherwise the unsigned
    // subtraction for the share could wrap, or start frames could lie beyond the end.
    if (set == nullptr || m_dwNumFrames == 0 || m_dwFirstFrame == kNoFrame || m_dwLastFrame == kNoFrame ||
        m_dwFirstFrame > m_dwLastFrame || m_dwLastFrame >= m_dwNumFrames)
        return -1;

    // The lookup's phonemes (first pronunciation of each word) and their display form by words.
    CString phonemes, display;
    for (unsigned i = 0; i < m_WordsLookedup.GetNumWordsLookedup(); ++i) {
        if (m_WordsLookedup.GetWordType(i) != CWordsLookedup::WORD_KNOWN) continue;
        const CWord* word = m_WordsLookedup[i].GetWordPointer();
        if (word == nullptr || word->GetNumPronunciations() == 0) continue;
        CString pronunciation = word->GetPhonemes(0);
        // Blanks are removed so that each remaining character is one phoneme; the length then
        // serves as the phoneme count.
        pronunciation.Remove(' ');
        if (pronunciation.IsEmpty()) continue;
        phonemes += pronunciation;
        if (!display.IsEmpty()) display += ' ';
        display += pronunciation;
    }
    const DWORD n = static_cast<DWORD>(phonemes.GetLength());
    if (n == 0) return -1;

    const char silence = set->GetSilence();
    const bool leading = m_dwFirstFrame > 0;
    const bool trailing = m_dwLastFrame + 1 < m_dwNumFrames;
    CString labels, words;
    std::vector<DWORD> starts;
    if (leading) {
        labels += silence;
        words += silence;
        words += ' ';
        starts.push_back(0);
    }
    labels += phonemes;
    words += display;
    // Whole-number division, so the last phoneme takes the remainder: frames 10 to 30 are 21
    // frames, and 4 phonemes get a share of 5, starting at 10, 15, 20 and 25, with the last one 6
    // frames long.
    const DWORD share = (m_dwLastFrame - m_dwFirstFrame + 1) / n;
    for (DWORD k = 0; k < n; ++k) starts.push_back(m_dwFirstFrame + k * share);
    if (trailing) {
        labels += silence;
        words += ' ';
        words += silence;
        starts.push_back(m_dwLastFrame + 1);
    }
    // Ends the last label, so there is one more start than there are labels, just as in
    // SetUttLabeling.
    starts.push_back(m_dwNumFrames);
    m_PhonemeLabeling.SetPhonemesAndPhonemeStartFrames(labels.GetString(), starts, words.GetString(), " ", true);
    return 0;
}
