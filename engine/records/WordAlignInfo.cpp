/*
 * Keeps, for each word of an utterance, the chosen pronunciation, the model of each phoneme and
 * the frame at which each model state begins, and derives syllable spans and stress from them. An
 * entry is first laid out by an Init, which leaves all start frames unset; the alignment then sets
 * them, and SetStartFramesOfSkippedPhonemes fills the gaps. Only after that do frame spans, pitch
 * means and stress flags have complete data. Phoneme, syllable and word times all resolve to the
 * same state start array, so changing the state layout discards the times. The array class adds
 * counts, silence totals and sentence stress.
 */
#include "engine/records/WordAlignInfo.h"

#include <algorithm>
#include <locale>

namespace {

constexpr double kStressRatio = 1.2;
// Starting value of the minimum search, so it is also the result for an array without entries and
// the upper limit of any result.
constexpr double kNoPronunciationRange = 100000.0;

// Mean of pitch over frames [from, to) that lie below frameCount; 0 for none.
double MeanOver(const double* pitch, DWORD frameCount, DWORD from, DWORD to, DWORD& counted) {
    double sum = 0.0;
    // Cleared before the null test, so the caller never reads a count left from an earlier call.
    counted = 0;
    if (pitch == nullptr) return 0.0;
    // Both limits apply: frames 3 to 7 with a frameCount of 5 average frames 3 and 4 only, and
    // counted becomes 2. Frames with pitch 0 are counted like the others.
    for (DWORD f = from; f < to && f < frameCount; ++f) {
        sum += pitch[f];
        ++counted;
    }
    return counted > 0 ? sum / counted : 0.0;
}

}  // namespace

// ---- CWordAlignInfo ----

void CWordAlignInfo::Reset(const CWord* word, int pronunciation, bool showFirstUpper, int escapedType) {
    // Word and selection are stored first because GetSelectedWordInfo below reads them. Everything
    // tied to the former word is emptied before the early return, so an entry without a valid
    // pronunciation keeps no old phonemes, models or times. The maximum pronunciation range is not
    // touched here.
    m_pWord = word;
    m_nPronunciationSelected = pronunciation;
    m_Phonemes.Empty();
    m_HMMDefs.clear();
    m_HMMStartStates.clear();
    m_StateStartFrames.clear();
    m_WordStress.clear();
    m_ToneInfo.clear();
    m_nNumStates = m_nReservedStates = 0;
    m_bShowFirstUpper = showFirstUpper;
    m_nEscapedType = escapedType;
    const CWordInfo* info = GetSelectedWordInfo();
    if (info == nullptr) return;
    m_Phonemes = info->GetPhonemes();
    m_HMMDefs.assign(GetNumPhonemes(), nullptr);
    m_WordStress.assign(info->GetNumSyllables(), false);
}

void CWordAlignInfo::Init(const CWord* word, int pronunciation, int statesPerPhoneme, bool showFirstUpper,
                          int escapedType) {
    Reset(word, pronunciation, showFirstUpper, escapedType);
    const DWORD n = GetNumPhonemes();
    // A negative count is treated as 0, which gives a layout without states.
    const int perPhoneme = std::max(statesPerPhoneme, 0);
    // One entry more than there are phonemes, so that the start of phoneme i + 1 is also the end
    // of phoneme i. Three phonemes of 3 states give 0, 3, 6, 9.
    m_HMMStartStates.resize(n + 1);
    for (DWORD i = 0; i <= n; ++i) m_HMMStartStates[i] = static_cast<int>(i) * perPhoneme;
    m_nNumStates = m_nReservedStates = static_cast<int>(n) * perPhoneme;
    // The slot after the last state is the one GetPhonemeStartFrame(n) reads, so the end of the
    // last phoneme has a place too: 9 states need 10 slots.
    m_StateStartFrames.assign(static_cast<size_t>(m_nNumStates) + 1, kUnsetFrame);
}

void CWordAlignInfo::Init(const CWord* word, int pronunciation, const CPhonemeDB& db, bool showFirstUpper,
                          int escapedType) {
    Reset(word, pronunciation, showFirstUpper, escapedType);
    const DWORD n = GetNumPhonemes();
    std::vector<unsigned> states(n, 0);
    for (DWORD i = 0; i < n; ++i) {
        m_HMMDefs[i] = db.LookupPhoneme(m_Phonemes, i);
        // A phoneme without a model keeps 0 states. It then shares its start state with the next
        // phoneme and spans no frames: counts 3, 0, 3 give starts 0, 3, 3, 6.
        if (m_HMMDefs[i] != nullptr) states[i] = m_HMMDefs[i]->GetNumEmittingStates();
    }
    SetHMMStartStates(states.data(), n);
    // SetHMMStartStates updates only m_nNumStates, so the reserved count is brought level here.
    m_nReservedStates = m_nNumStates;
}

void CWordAlignInfo::Init(const CWordAlignInfo& source) {
    // Reset would empty the very arrays that are to be copied, so initializing an entry from
    // itself only clears times and stress. Its layout and tone information stay.
    if (&source == this) {
        std::fill(m_StateStartFrames.begin(), m_StateStartFrames.end(), kUnsetFrame);
        std::fill(m_WordStress.begin(), m_WordStress.end(), false);
        return;
    }
    Reset(source.m_pWord, source.m_nPronunciationSelected, source.m_bShowFirstUpper, source.m_nEscapedType);
    // Reset has reloaded the phonemes from the word and set the models to null; the source's own
    // phonemes, models and state layout replace them. Times and stress are not taken over, since
    // the new entry is to be aligned separately.
    m_Phonemes = source.m_Phonemes;
    m_HMMDefs = source.m_HMMDefs;
    m_HMMStartStates = source.m_HMMStartStates;
    m_nNumStates = source.m_nNumStates;
    m_nReservedStates = source.m_nReservedStates;
    m_StateStartFrames.assign(static_cast<size_t>(m_nNumStates) + 1, kUnsetFrame);
    m_WordStress.assign(source.m_WordStress.size(), false);
}

CWordAlignInfo& CWordAlignInfo::operator=(const CWordAlignInfo& source) {
    // Assignment passes on layout and tones but leaves the start frames unset. A source that is
    // not an actual word leaves the target as it was.
    if (&source != this && source.IsActualWord()) {
        Init(source);
        m_ToneInfo = source.m_ToneInfo;
    }
    return *this;
}

void CWordAlignInfo::SetHMMDef(DWORD i, const CHMMDef* def) {
    if (i < m_HMMDefs.size()) m_HMMDefs[i] = def;
}

int CWordAlignInfo::GetHMMStartState(DWORD i) const {
    // Past the table the answer is the total state count, which is the index of the final start
    // frame slot. A phoneme index that is too large therefore resolves to the end of the last
    // state.
    return i < m_HMMStartStates.size() ? m_HMMStartStates[i] : m_nNumStates;
}

void CWordAlignInfo::SetHMMStartStates(const unsigned* statesPerPhoneme, unsigned count) {
    m_HMMStartStates.assign(static_cast<size_t>(count) + 1, 0);
    int total = 0;
    for (unsigned i = 0; i < count; ++i) {
        // Running sum of the counts: 3, 1, 3 give starts 0, 3, 4 and a total of 7.
        m_HMMStartStates[i] = total;
        total += static_cast<int>(statesPerPhoneme[i]);
    }
    m_HMMStartStates[count] = total;
    m_nNumStates = total;
    // Earlier start frames are dropped because their indices belong to the former layout. Callers
    // must set the layout before the times.
    m_StateStartFrames.assign(static_cast<size_t>(total) + 1, kUnsetFrame);
}

DWORD CWordAlignInfo::GetStateStartFrame(DWORD i) const {
    return i < m_StateStartFrames.size() ? m_StateStartFrames[i] : kUnsetFrame;
}

void CWordAlignInfo::SetStateStartFrame(DWORD i, DWORD frame) {
    // Writes outside the layout are ignored, matching the getter, which reports such slots as
    // unset.
    if (i < m_StateStartFrames.size()) m_StateStartFrames[i] = frame;
}

DWORD CWordAlignInfo::GetPhonemeStartFrame(DWORD i) const {
    return GetStateStartFrame(static_cast<DWORD>(GetHMMStartState(i)));
}

void CWordAlignInfo::SetMaxPronunciationRange(double value, bool onlyLower) {
    // With onlyLower the limit can only shrink: 5 leaves a current 3 alone, while 2 replaces it.
    if (!onlyLower || value < m_dMaxPronunciationRange) m_dMaxPronunciationRange = value;
}

const CWordInfo* CWordAlignInfo::GetSelectedWordInfo() const {
    // A negative selection means that no pronunciation is chosen. It is tested before the cast to
    // unsigned, and the upper bound keeps the index inside the word's list.
    if (m_pWord == nullptr || m_nPronunciationSelected < 0 ||
        static_cast<unsigned>(m_nPronunciationSelected) >= m_pWord->GetNumPronunciations())
        return nullptr;
    return &m_pWord->GetWordInfo(static_cast<unsigned>(m_nPronunciationSelected));
}

unsigned CWordAlignInfo::GetNumSyllables() const {
    const CWordInfo* info = GetSelectedWordInfo();
    return info != nullptr ? info->GetNumSyllables() : 0;
}

DWORD CWordAlignInfo::GetSyllableStartFrame(unsigned s) const {
    const CWordInfo* info = GetSelectedWordInfo();
    if (info == nullptr || info->GetNumSyllables() == 0 || m_StateStartFrames.empty()) return 0;
    // Asking for the syllable after the last one yields the word's end, so callers can use s and s
    // + 1 as a span for every syllable. With 2 syllables, s = 1 is the start of the second and s =
    // 2 the word end.
    if (s >= info->GetNumSyllables()) return GetWordEndFrame();
    return GetPhonemeStartFrame(std::min<DWORD>(info->GetSyllableStartPhoneme(s), GetNumPhonemes()));
}

void CWordAlignInfo::GetNumFrames(const CPhonemeSet& set, DWORD& vowelFrames, DWORD& consonantFrames) const {
    vowelFrames = consonantFrames = 0;
    for (DWORD i = 0; i < GetNumPhonemes(); ++i) {
        const DWORD frames = GetNumPhonemeFrames(i);
        (set.IsVowel(m_Phonemes[static_cast<int>(i)]) ? vowelFrames : consonantFrames) += frames;
    }
}

void CWordAlignInfo::SetWordStress(const double* pitch, DWORD frameCount) {
    // Cleared first, so that each early return below leaves no syllable marked from an earlier
    // pitch track.
    std::fill(m_WordStress.begin(), m_WordStress.end(), false);
    if (!IsActualWord() || m_StateStartFrames.empty()) return;
    DWORD counted = 0;
    const double wordMean = MeanOver(pitch, frameCount, GetWordStartFrame(), GetWordEndFrame(), counted);
    // Without a positive mean there is nothing to compare with, and the division below would not
    // be meaningful.
    if (wordMean <= 0.0) return;
    const unsigned syllables = std::min<unsigned>(GetNumSyllables(), static_cast<unsigned>(m_WordStress.size()));
    for (unsigned s = 0; s < syllables; ++s) {
        const double mean =
            MeanOver(pitch, frameCount, GetSyllableStartFrame(s), GetSyllableStartFrame(s + 1), counted);
        // The reference is the mean over the whole word, this syllable included, so a word of one
        // syllable compares with itself and stays unstressed.
        m_WordStress[s] = mean / wordMean > kStressRatio;
    }
}

void CWordAlignInfo::WriteToFile(std::fstream& out) const {
    if (!IsActualWord() || m_pWord == nullptr) {
        out << "word= [no pronunciation selected]\n";
        return;
    }
    const CWordInfo* info = GetSelectedWordInfo();
    out << "word=" << m_pWord->GetWord().GetString() << " pronun-selected=" << m_nPronunciationSelected
        << ", phonemes=" << m_Phonemes.GetString()
        << ", stress=" << (info != nullptr ? info->GetStress().GetString() : "") << ", # states=" << m_nNumStates
        << ", ShowFirstPhonemeInUpperCase=" << (m_bShowFirstUpper ? 1 : 0) << ", EscapedType=" << m_nEscapedType
        << ", wordstress= ";
    for (bool stressed : m_WordStress) out << (stressed ? 1 : 0);
    out << "\nstate start frame=";
    for (DWORD frame : m_StateStartFrames) out << ' ' << frame;
    out << '\n';
}

void CWordAlignInfo::WriteWordToneInfoToFile(std::ostream& out) const {
    const CWordInfo* info = GetSelectedWordInfo();
    if (m_pWord == nullptr || info == nullptr) return;
    const CString phonemes = info->GetPhonemes();
    const unsigned syllables = info->GetNumSyllables();
    for (size_t s = 0; s < m_ToneInfo.size(); ++s) {
        // The syllable's phonemes: from its start phoneme to the next syllable's (the last to the end).
        CString syllable;
        // There can be more tone records than syllables; the surplus ones are written with an
        // empty syllable text.
        if (s < syllables) {
            const int from = static_cast<int>(info->GetSyllableStartPhoneme(static_cast<unsigned>(s)));
            const int to = s + 1 < syllables
                               ? static_cast<int>(info->GetSyllableStartPhoneme(static_cast<unsigned>(s + 1)))
                               : phonemes.GetLength();
            // Guards Mid against start phonemes that are out of order or past the end of the
            // string; the syllable text then stays empty.
            if (from >= 0 && from <= to && to <= phonemes.GetLength()) syllable = phonemes.Mid(from, to - from);
        }
        m_ToneInfo[s].WriteToFile(out, m_pWord->GetWord(), syllable);
    }
}

// ---- CWordAlignInfoArray ----

CWordAlignInfoArray& CWordAlignInfoArray::operator=(const CWordAlignInfoArray& other) {
    if (&other == this) return *this;
    // Rebuilt with push_back because that copy-constructs. Assigning element by element would go
    // through CWordAlignInfo::operator=, which unsets the start frames and skips entries that are
    // not actual words.
    m_Entries.clear();
    m_Entries.reserve(other.m_Entries.size());
    for (const CWordAlignInfo& entry : other.m_Entries) m_Entries.push_back(entry);  // whole copies
    m_nNumPhonemes = other.m_nNumPhonemes;
    m_nNumActualWords = other.m_nNumActualWords;
    m_nNumSilenceFrames = other.m_nNumSilenceFrames;
    m_fSilenceEnergySum = other.m_fSilenceEnergySum;
    m_SentenceStress = other.m_SentenceStress;
    return *this;
}

void CWordAlignInfoArray::WriteWordToneInfoToFile(std::ostream& out) const {
    for (const CWordAlignInfo& entry : m_Entries) entry.WriteWordToneInfoToFile(out);
}

int CWordAlignInfoArray::WriteWordToneInfoToFile(const char* path) const {
    if (path == nullptr) return -1;
    std::ofstream out(path, std::ios::out | std::ios::trunc);
    if (!out) return -1;
    out.imbue(std::locale::classic());
    WriteWordToneInfoToFile(out);
    return 0;
}

void CWordAlignInfoArray::SetNumWordAlignInfo(DWORD n) {
    // Clearing before the resize makes every entry a fresh default one; resize alone would keep
    // the old ones.
    m_Entries.clear();
    m_Entries.resize(n);
    m_SentenceStress.assign(n, false);
}

void CWordAlignInfoArray::Init(const CWordsLookedup& lookup) {
    const DWORD n = lookup.GetNumWordsLookedup();
    SetNumWordAlignInfo(n);
    for (DWORD i = 0; i < n; ++i) {
        const CPWord& entry = lookup[i];
        const CWord* word = lookup.GetWordType(i) == CWordsLookedup::WORD_KNOWN ? entry.GetWordPointer() : nullptr;
        // No pronunciation is selected and no states are laid out yet. A word that is not known
        // keeps its place with a null pointer, so entry indices stay equal to lookup indices.
        m_Entries[i].Init(word, -1, 0, entry.ShowFirstPhonemeInUpperCase(), entry.GetEscapedType());
    }
    m_nNumSilenceFrames = 0;
    m_fSilenceEnergySum = 0.0f;
    CountActualWordsAndPhonemes();
}

void CWordAlignInfoArray::Init(const CWordAlignInfoArray& reference) {
    // SetNumWordAlignInfo would destroy the entries before they could be read, so the array
    // re-initializes itself entry by entry.
    if (&reference == this) {
        for (CWordAlignInfo& entry : m_Entries)
            if (entry.IsActualWord()) entry.Init(entry);
    } else {
        SetNumWordAlignInfo(reference.GetNumWordAlignInfo());
        for (DWORD i = 0; i < GetNumWordAlignInfo(); ++i) {
            const CWordAlignInfo& source = reference[i];
            if (source.IsActualWord())
                m_Entries[i].Init(source);
            else
                m_Entries[i].Init(source.GetWord(), -1, 0, source.ShowFirstPhonemeInUpperCase(),
                                  source.GetEscapedType());
        }
    }
    std::fill(m_SentenceStress.begin(), m_SentenceStress.end(), false);
    m_nNumSilenceFrames = 0;
    m_fSilenceEnergySum = 0.0f;
    // Counted last, because the totals depend on which entries now hold an actual word.
    CountActualWordsAndPhonemes();
}

void CWordAlignInfoArray::CountActualWordsAndPhonemes() {
    m_nNumActualWords = m_nNumPhonemes = 0;
    for (const CWordAlignInfo& entry : m_Entries) {
        if (!entry.IsActualWord()) continue;
        ++m_nNumActualWords;
        m_nNumPhonemes += entry.GetNumPhonemes();
    }
}

float CWordAlignInfoArray::GetAvgSilenceFrameNormalizedEnergy() const {
    return m_nNumSilenceFrames > 0 ? m_fSilenceEnergySum / static_cast<float>(m_nNumSilenceFrames) : 0.0f;
}

void CWordAlignInfoArray::SetMaxPronunciationRange(double value, bool onlyLower) {
    for (CWordAlignInfo& entry : m_Entries) entry.SetMaxPronunciationRange(value, onlyLower);
}

void CWordAlignInfoArray::SetMaxPronunciationRange(DWORD first, DWORD last, double value, bool onlyLower) {
    // The last index is included and may lie beyond the array: with 4 entries, 2 to 9 changes
    // entries 2 and 3.
    for (DWORD i = first; i <= last && i < GetNumWordAlignInfo(); ++i)
        m_Entries[i].SetMaxPronunciationRange(value, onlyLower);
}

double CWordAlignInfoArray::GetMinOfMaxPronunciationRange() const {
    double least = kNoPronunciationRange;
    for (const CWordAlignInfo& entry : m_Entries) least = std::min(least, entry.GetMaxPronunciationRange());
    return least;
}

DWORD CWordAlignInfoArray::GetTotalNumSyllables() const {
    DWORD total = 0;
    for (const CWordAlignInfo& entry : m_Entries) total += entry.GetNumSyllables();
    return total;
}

CString CWordAlignInfoArray::GetPhonemes(bool withPauses, char pause) const {
    CString out;
    DWORD previousEnd = 0;
    for (const CWordAlignInfo& entry : m_Entries) {
        if (!entry.IsActualWord()) continue;
        const DWORD start = entry.GetWordStartFrame();
        // A gap since the previous word's end counts as a pause. Words at 12-40, 40-65 and 70-90
        // get one before the first, because previousEnd starts at 0, none before the second and
        // one before the third.
        if (withPauses && start != CWordAlignInfo::kUnsetFrame && start > previousEnd) out += pause;
        out += entry.GetPhonemes();
        const DWORD end = entry.GetWordEndFrame();
        // An unset end is not remembered, so the next gap is still measured from the last known
        // end.
        if (end != CWordAlignInfo::kUnsetFrame) previousEnd = end;
    }
    return out;
}

void CWordAlignInfoArray::SetStartFramesOfSkippedPhonemes(const CPhonemeDB& db) {
    // The last start frame the path set, searched from the end.
    DWORD next = CWordAlignInfo::kUnsetFrame;
    for (DWORD i = GetNumWordAlignInfo(); i-- > 0 && next == CWordAlignInfo::kUnsetFrame;) {
        const CWordAlignInfo& entry = m_Entries[i];
        if (!entry.IsActualWord()) continue;
        // Starts at the extra slot behind the last state, so a recorded word end is found before
        // any state start.
        for (DWORD s = static_cast<DWORD>(entry.GetNumStates()) + 1; s-- > 0;) {
            if (entry.GetStateStartFrame(s) != CWordAlignInfo::kUnsetFrame) {
                next = entry.GetStateStartFrame(s);
                break;
            }
        }
    }
    // With no start frame set anywhere there is nothing to carry, and all entries stay unchanged.
    if (next == CWordAlignInfo::kUnsetFrame) return;

    // Walking back, every unset start frame takes the next set one (carried across entries);
    // those after the last set one take it, so words after the alignment's end get empty spans
    // at its end.
    for (DWORD i = GetNumWordAlignInfo(); i-- > 0;) {
        CWordAlignInfo& entry = m_Entries[i];
        // A word that has pronunciations but none selected gets the first one. Its slots are all
        // unset, so the walk below gives it an empty span at the start of what follows.
        if (entry.GetWord() != nullptr && !entry.IsActualWord() && entry.GetWord()->GetNumPronunciations() > 0)
            entry.Init(entry.GetWord(), 0, db, entry.ShowFirstPhonemeInUpperCase(), entry.GetEscapedType());
        if (!entry.IsActualWord()) continue;
        // Entries laid out without a database can still have null models. Filling them in does not
        // change the state layout, so times already set remain valid.
        for (DWORD p = 0; p < entry.GetNumPhonemes(); ++p)
            if (entry.GetHMMDef(p) == nullptr) entry.SetHMMDef(p, db.LookupPhoneme(entry.GetPhonemes(), p));
        for (DWORD s = static_cast<DWORD>(entry.GetNumStates()) + 1; s-- > 0;) {
            // A reference, so the assignment below writes into the entry. With 20 carried in, the
            // slots 10, unset, 14, unset become 10, 14, 14, 20: the second state is empty, and 10
            // is carried on to the entry before.
            DWORD& frame = entry.GetStateStartFrame(s);
            if (frame == CWordAlignInfo::kUnsetFrame)
                frame = next;
            else
                next = frame;
        }
    }
}

void CWordAlignInfoArray::SetSentenceStress(const double* pitch, DWORD frameCount) {
    m_SentenceStress.assign(m_Entries.size(), false);
    double sum = 0.0;
    DWORD frames = 0;
    std::vector<double> wordMeans(m_Entries.size(), 0.0);
    for (size_t i = 0; i < m_Entries.size(); ++i) {
        const CWordAlignInfo& entry = m_Entries[i];
        if (!entry.IsActualWord() || entry.GetNumStates() < 0) continue;
        DWORD counted = 0;
        wordMeans[i] = MeanOver(pitch, frameCount, entry.GetWordStartFrame(), entry.GetWordEndFrame(), counted);
        // Weighted by frames, so long words count for more. Means of 180 over 30 frames and 260
        // over 10 give 8000 / 40 = 200, and 260 is stressed at 1.3; the plain mean 220 would give
        // only 1.18.
        sum += wordMeans[i] * counted;
        frames += counted;
    }
    // All flags were cleared above, so an utterance without usable pitch has no stressed word.
    if (frames == 0 || sum <= 0.0) return;
    const double sentenceMean = sum / frames;
    for (size_t i = 0; i < m_Entries.size(); ++i)
        m_SentenceStress[i] = m_Entries[i].IsActualWord() && wordMeans[i] / sentenceMean > kStressRatio;
}

int CWordAlignInfoArray::WriteToFile(const char* path) const {
    if (path == nullptr) return -1;
    std::fstream out(path, std::ios::out | std::ios::trunc);
    if (!out) return -1;
    out.imbue(std::locale::classic());
    out << "CWordAlignInfoArray has " << GetNumWordAlignInfo() << " elements\n";
    for (const CWordAlignInfo& entry : m_Entries) entry.WriteToFile(out);
    // Tells a write failure seen by now (-2) from a null path or a file that could not be opened
    // (-1).
    return out ? 0 : -2;
}
