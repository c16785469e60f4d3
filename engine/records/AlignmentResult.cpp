/*
 * Builds, converts and dumps the alignment of an utterance. Each word keeps two arrays with one
 * closing entry more than they have items: start frames per phoneme and first phonemes per
 * syllable, so that the end of an item is the start of the next. Words are filled through the Set,
 * Append and Increase methods, and the grades are sized after that. Conversion to another phoneme
 * set goes word by word and syllable by syllable, sharing out frames and grades over the new
 * phonemes. The utterance-wide lists of phonemes and frames come from one common walk that puts
 * silences into the gaps between words.
 */
#include "engine/records/AlignmentResult.h"

#include <locale>
#include <new>

#include "engine/PhonemeSet/DisplayPhonemeSets.h"

namespace {

// A text with every blank written as "-" (one token of a dump line).
CString Dashed(const char* text) {
    CString s(text);
    s.Replace(' ', '-');
    return s;
}

// These sets get the weighted grades of RunGrade, and their silence and unknown phonemes come from
// fixed codes instead of from the set.
bool IsCodedDisplaySet(PhonemeSetType type) { return type == CPhonemeSet::PS_BPMF || type == CPhonemeSet::PS_PINYIN; }

// The grade of target phonemes made from a run of source phonemes: the mean of the source grades'
// actual scores (a failed grade, -1000, counts 0), weighted towards the weak ones for the Mandarin
// display sets, rounded.
int RunGrade(const CWordGrade& grade, DWORD first, DWORD count, PhonemeSetType target) {
    double sum = 0.0, weights = 0.0;
    for (DWORD i = first; i < first + count; ++i) {
        const double value = CWordGrade::GetActualScore(grade.GetPronunciationGrade(i));
        double weight = 1.0;
        // A weak phoneme pulls the grade down harder than a plain mean would: scores 40 and 90
        // weigh 5 and 1, which gives 290 / 6 = 48 where the mean is 65.
        if (IsCodedDisplaySet(target)) weight = value < 50 ? 5.0 : value < 80 ? 3.0 : 1.0;
        sum += weight * value;
        weights += weight;
    }
    // An empty run has no weight and gives 0 instead of dividing by zero. Adding 0.5 before the
    // cast rounds to the nearest whole grade, as the cast alone would cut the fraction off.
    return weights > 0.0 ? static_cast<int>(sum / weights + 0.5) : 0;
}

}  // namespace

// ---- CWordAlignment ----

DWORD CWordAlignment::GetSyllableStartFrame(DWORD s) const {
    // An s equal to the number of syllables is allowed: it reads the closing entry, and once that
    // equals the number of phonemes the answer is the word's end frame.
    if (s > m_nNumSyllables || s >= m_SyllableStarts.size()) return kNoIndex;
    const DWORD phoneme = m_SyllableStarts[s];
    if (phoneme == kNoIndex || phoneme > GetNumPhonemes()) return kNoIndex;
    return GetPhonemeStartFrame(phoneme);
}

void CWordAlignment::SetPhonemesAndAllocPhonemeStartFrameArray(const CString& phonemes) {
    m_strPhonemes = phonemes;
    // The extra entry is the word's end frame. It is 0 like the others until SetPhonemeStartFrame
    // is called with i equal to the number of phonemes.
    m_StartFrames.assign(static_cast<size_t>(phonemes.GetLength()) + 1, 0);
}

void CWordAlignment::AppendPhonemesAndAllocPhonemeStartFrameArray(const CString& phonemes) {
    m_strPhonemes += phonemes;
    // The old end entry becomes the start of the first appended phoneme. Going from 3 to 5
    // phonemes turns 4 entries into 6: entry 3 keeps the old end frame, and entries 4 and 5 are 0
    // until they are set.
    m_StartFrames.resize(static_cast<size_t>(m_strPhonemes.GetLength()) + 1, 0);
}

void CWordAlignment::SetPhonemeStartFrame(DWORD i, DWORD frame) {
    if (i < m_StartFrames.size()) m_StartFrames[i] = frame;
}

void CWordAlignment::AllocAndSetSyllableStartPhonemeArray(DWORD count, const DWORD* starts, const bool* stress) {
    m_nNumSyllables = count;
    // Reads count + 1 entries, so the caller supplies the closing one here, unlike in
    // IncreaseNumSyllables, which works it out.
    m_SyllableStarts.assign(starts, starts + count + 1);
    m_WordStress.assign(count, false);
    if (stress != nullptr)
        for (DWORD s = 0; s < count; ++s) m_WordStress[s] = stress[s];
}

void CWordAlignment::IncreaseNumSyllables(DWORD count, const DWORD* starts, const std::vector<bool>& stress,
                                          DWORD phonemeCount, DWORD phonemeOffset, const CString& stressText) {
    if (count == 0 || starts == nullptr) return;
    if (!m_SyllableStarts.empty()) m_SyllableStarts.pop_back();  // the old closing entry
    for (DWORD s = 0; s < count; ++s) {
        // The given starts count from the appended part's own first phoneme, and the offset moves
        // them to their place in the whole word. With starts 0 2 4, appending one syllable with
        // start 0, offset 4 and 3 phonemes drops the closing 4, adds 0 + 4 and closes at 7, giving
        // 0 2 4 7. Flags missing from a short stress vector count as unstressed.
        m_SyllableStarts.push_back(starts[s] + phonemeOffset);
        m_WordStress.push_back(s < stress.size() && stress[s]);
    }
    m_SyllableStarts.push_back(phonemeOffset + phonemeCount);
    m_nNumSyllables += count;
    m_strStress += stressText;
}

void CWordAlignment::SetSyllableStartPhoneme(DWORD s, DWORD phoneme) {
    if (s < m_SyllableStarts.size()) m_SyllableStarts[s] = phoneme;
}

void CWordAlignment::SetLastSyllableEndPhoneme() {
    // Needed after phonemes are appended without new syllables, as the closing entry would
    // otherwise still point at the old end.
    if (!m_SyllableStarts.empty()) m_SyllableStarts.back() = GetNumPhonemes();
}

// Everything is gathered in local variables first, so a -1 leaves out as it was. The syllable
// count stays the same; only the phonemes inside each syllable change.
int CWordAlignment::ConvertPhonemeSet(PhonemeSetConvertFunc convert, PhonemeSetType target,
                                      CWordAlignment& out) const {
    if (convert == nullptr || m_SyllableStarts.size() != static_cast<size_t>(m_nNumSyllables) + 1) return -1;
    // Grades are used only when they cover every phoneme of the word, because RunGrade reads one
    // for each source phoneme.
    const bool graded = m_Grade.HasGrades() && m_Grade.GetNumPhonemes() >= GetNumPhonemes();
    CString phonemes;
    std::vector<DWORD> starts;
    std::vector<DWORD> syllableStarts;
    std::vector<int> grades;
    CPhonemeSetConversionOp ops[kMaxSyllablePhonemes + 1];
    for (DWORD s = 0; s < m_nNumSyllables; ++s) {
        const DWORD from = m_SyllableStarts[s], to = m_SyllableStarts[s + 1];
        // The order matters with unsigned values: from > to is ruled out before to - from is
        // taken, which would otherwise wrap. The length limit keeps the syllable within what the
        // ops buffer is sized for.
        if (from > to || to > GetNumPhonemes() || to - from > kMaxSyllablePhonemes) return -1;
        CString converted;
        const int n = convert(m_strPhonemes.Mid(static_cast<int>(from), static_cast<int>(to - from)), converted, ops);
        if (n < 0) return -1;
        syllableStarts.push_back(static_cast<DWORD>(phonemes.GetLength()));
        // Each step maps a run of source phonemes onto a run of target phonemes, which share the
        // run's frames equally (integer parts) and take its grade.
        DWORD source = from, produced = 0;
        for (int k = 0; k < n; ++k) {
            const DWORD consumed = ops[k].GetNumPhonemesConsumed(), made = ops[k].GetNumPhonemesProduced();
            // Checked before the start frames are read, so a step can neither run into the next
            // syllable nor divide the frames by zero.
            if (made == 0 || consumed == 0 || source + consumed > to) return -1;
            const DWORD runStart = m_StartFrames[source], runEnd = m_StartFrames[source + consumed];
            // The last target phoneme of a run takes the remainder, since the next run starts at
            // its own source frame. A run from frame 10 to 17 that makes two phonemes has a share
            // of 3: they start at 10 and 13, and the second lasts 4 frames. When the end lies
            // before the start the share is 0, and all of them start at runStart.
            const DWORD share = runEnd >= runStart ? (runEnd - runStart) / made : 0;
            const int grade = graded ? RunGrade(m_Grade, source, consumed, target) : 0;
            for (DWORD t = 0; t < made; ++t) {
                starts.push_back(runStart + t * share);
                grades.push_back(grade);
            }
            source += consumed;
            produced += made;
        }
        // The steps must use up the syllable and account for each converted phoneme; otherwise
        // starts and grades would no longer line up with the phonemes.
        if (source != to || produced != static_cast<DWORD>(converted.GetLength())) return -1;
        phonemes += converted;
    }
    syllableStarts.push_back(static_cast<DWORD>(phonemes.GetLength()));
    // Closes the start frames with the unchanged word end, giving one entry more than there are
    // phonemes.
    starts.push_back(GetWordEndFrame());

    // Clears out before the remaining fields of this word are read, so out must not be this same
    // word.
    out = CWordAlignment();
    out.m_strWord = m_strWord;
    out.m_strPhonemes = phonemes;
    out.m_StartFrames = std::move(starts);
    out.m_nNumSyllables = m_nNumSyllables;
    out.m_SyllableStarts = std::move(syllableStarts);
    out.m_bSilent = m_bSilent;
    out.m_bShowFirstUpper = m_bShowFirstUpper;
    out.m_nStartIndex = m_nStartIndex;
    out.m_nEndIndex = m_nEndIndex;
    out.m_strStress = m_strStress;
    out.m_WordStress = m_WordStress;
    out.m_Grade.CopyDataFrom(m_Grade, out.GetNumPhonemes(), m_nNumSyllables);
    // The number of phonemes may have changed, so the pronunciation grades are written anew from
    // the runs, one for each target phoneme.
    if (graded && out.m_Grade.HasGrades())
        for (DWORD i = 0; i < out.GetNumPhonemes(); ++i) out.m_Grade.SetPronunciationGrade(i, grades[i]);
    return 0;
}

void CWordAlignment::WriteToFile(std::ostream& out, const CPhonemeSet* set) const {
    out << "Word = " << m_strWord << ", Phonemes = ";
    if (set != nullptr) {
        // With a set the phoneme and stress codes are written as its readable names; without one
        // the stored characters go out as they are.
        for (char c : m_strPhonemes.str()) out << set->PhonemeToString(c);
        for (char c : m_strStress.str()) out << set->StressToString(c);
    } else {
        out << m_strPhonemes << ' ' << m_strStress;
    }
    out << ", ShowFirstPhonemeInUpperCase=" << (m_bShowFirstUpper ? 1 : 0) << " WordAlignInfo start= " << m_nStartIndex
        << " end= " << m_nEndIndex;
    if (m_bSilent) out << ",  [silent]";
    out << "\n\tPhoneme start frame =";
    for (DWORD frame : m_StartFrames) out << ' ' << frame;
    out << "\n\tNum of syllables = " << m_nNumSyllables << ", Start Phoneme =";
    for (DWORD start : m_SyllableStarts) out << ' ' << start;
    out << '\n';
    if (!m_Grade.HasGrades()) {
        out << "No grades available yet.\n";
        return;
    }
    // The grade keeps its own counts, which can differ from the word's if phonemes or syllables
    // were added after InitGrade. The smaller count keeps the loops below inside both.
    const DWORD phonemes = std::min<DWORD>(GetNumPhonemes(), m_Grade.GetNumPhonemes());
    const DWORD syllables = std::min<DWORD>(m_nNumSyllables, m_Grade.GetNumSyllables());
    // Writes one line: the label, then value(i) for each phoneme after a blank. perSyllable does
    // the same over the syllables.
    const auto perPhoneme = [&](const char* label, auto value) {
        out << label;
        for (DWORD i = 0; i < phonemes; ++i) out << ' ' << value(i);
        out << '\n';
    };
    const auto perSyllable = [&](const char* label, auto value) {
        out << label;
        for (DWORD s = 0; s < syllables; ++s) out << ' ' << value(s);
        out << '\n';
    };
    const CWordGrade& g = m_Grade;
    perPhoneme("\tPronunciation grades:", [&](DWORD i) { return g.GetPronunciationGrade(i); });
    perSyllable("\tPitch grades:", [&](DWORD s) { return g.GetPitchGrade(s); });
    perSyllable("\tPitch remarks:", [&](DWORD s) { return Dashed(CWordGrade::GetPitchRemarkString(g.GetPitchRemark(s), true)); });
    perSyllable("\tTeacher pitch contours:", [&](DWORD s) {
        return Dashed(CWordGrade::GetPitchContourString(g.GetTeacherApproximatedPitchContourType(s), true));
    });
    perSyllable("\tStudent pitch contours:", [&](DWORD s) {
        return Dashed(CWordGrade::GetPitchContourString(g.GetStudentApproximatedPitchContourType(s), true));
    });
    out << "\tIntensity grades: " << g.GetIntensityGrade() << ", Teacher% = " << g.GetTeacherIntensityPercent()
        << ", Student% = " << g.GetStudentIntensityPercent() << '\n';
    perSyllable("\tTiming grade: ", [&](DWORD s) { return g.GetTimingGrade(s); });
    perSyllable("\tTeacher% = ", [&](DWORD s) { return g.GetTeacherTimingPercent(s); });
    perSyllable("\tStudent% = ", [&](DWORD s) { return g.GetStudentTimingPercent(s); });
    perPhoneme("\tPronunciation grade based on avg-penalty=", [&](DWORD i) { return g.GetPronunciationGradeAvgPenalty(i); });
    perPhoneme("\tPronunciation grade based on max-penalty= ", [&](DWORD i) { return g.GetPronunciationGradeMaxPenalty(i); });
    perPhoneme("\tPronunciation grade based on sum-penalty= ", [&](DWORD i) { return g.GetPronunciationGradeSumPenalty(i); });
}

// ---- CUtteranceAlignment ----

void CUtteranceAlignment::Init(DWORD numWords, const CPhonemeSet* set, DWORD numFrames, const CWaveFrameDef& def,
                               const bool* sentenceStress) {
    // Reset leaves the sentence grade alone and nothing below sets it, so an object used again
    // keeps its old grade until InitGrade is called.
    Reset();
    m_Words.assign(numWords, CWordAlignment());
    m_pPhonemeSet = set;
    m_nTotalFrames = numFrames;
    m_WaveFrameDef = def;
    m_SentenceStress.assign(numWords, false);
    if (sentenceStress != nullptr)
        for (DWORD i = 0; i < numWords; ++i) m_SentenceStress[i] = sentenceStress[i];
}

void CUtteranceAlignment::Reset() {
    m_Words.clear();
    m_pPhonemeSet = nullptr;
    m_nTotalFrames = 0;
    m_SentenceStress.clear();
}

// Call this once the words have their phonemes and syllables: each word's grade is sized from its
// present counts, which are 0 right after Init.
void CUtteranceAlignment::InitGrade() {
    m_Grade.SetZeroScores();
    for (CWordAlignment& word : m_Words) word.InitGrade();
}

char CUtteranceAlignment::GetSilencePhoneme() const {
    if (m_pPhonemeSet == nullptr) return 0;
    if (IsCodedDisplaySet(m_pPhonemeSet->GetPhonemeSetType())) return CCodedPhonemeSet::kSilenceCode;
    return m_pPhonemeSet->GetSilence();
}

char CUtteranceAlignment::GetUnknownPhoneme() const {
    if (m_pPhonemeSet == nullptr) return 0;
    if (IsCodedDisplaySet(m_pPhonemeSet->GetPhonemeSetType())) return CCodedPhonemeSet::kUnknownCode;
    return m_pPhonemeSet->GetUnknown();
}

// GetAllPhonemes and GetAllPhonemesAndStartFrame both use this walk, which keeps the phoneme text
// and the start frames the same length and in the same order. It emits nothing without words or
// without a phoneme set.
template <typename Emit>
void CUtteranceAlignment::ForEachPhonemeWithPauses(Emit emit) const {
    if (m_Words.empty() || m_pPhonemeSet == nullptr) return;
    const char silence = GetSilencePhoneme();
    DWORD previousEnd = 0;
    for (const CWordAlignment& word : m_Words) {
        // Any difference from the previous end counts as a pause. With words at frames 5 to 20 and
        // 20 to 35 in 40 frames, silences are emitted at 0 and 35 and none between the words.
        if (word.GetWordStartFrame() != previousEnd) emit(silence, previousEnd);
        for (DWORD i = 0; i < word.GetNumPhonemes(); ++i) emit(word.GetPhonemes()[static_cast<int>(i)], word.GetPhonemeStartFrame(i));
        previousEnd = word.GetWordEndFrame();
    }
    if (previousEnd != m_nTotalFrames) emit(silence, previousEnd);
}

CString CUtteranceAlignment::GetAllPhonemes() const {
    CString phonemes;
    ForEachPhonemeWithPauses([&phonemes](char c, DWORD) { phonemes += c; });
    return phonemes;
}

bool CUtteranceAlignment::GetAllPhonemesAndStartFrame(CString& phonemes, DWORD*& starts, bool allocate) const {
    phonemes = GetAllPhonemes();
    if (allocate) {
        // The caller owns this array and frees it with delete[]. The extra entry holds the closing
        // frame count.
        starts = new (std::nothrow) DWORD[static_cast<size_t>(phonemes.GetLength()) + 1];
        if (starts == nullptr) return false;
    }
    // Without allocation the caller must pass a buffer of phonemes + 1 entries; a null one gives
    // false, with the phonemes already filled in.
    if (starts == nullptr) return false;
    DWORD k = 0;
    ForEachPhonemeWithPauses([&](char, DWORD frame) { starts[k++] = frame; });
    // After the walk k equals the number of phonemes, so this fills the closing entry and the last
    // phoneme's length can be taken like any other.
    starts[k] = m_nTotalFrames;
    return true;
}

DWORD CUtteranceAlignment::GetTotalNumPhonemes(bool withPauses) const {
    // Without words the whole recording is one pause, which counts as one phoneme if there are any
    // frames.
    if (withPauses && m_Words.empty()) return m_nTotalFrames > 0 ? 1 : 0;
    DWORD total = 0, previousEnd = 0;
    for (const CWordAlignment& word : m_Words) {
        total += word.GetNumPhonemes();
        if (withPauses && word.GetWordStartFrame() != previousEnd) ++total;
        previousEnd = word.GetWordEndFrame();
    }
    if (withPauses && previousEnd != m_nTotalFrames) ++total;
    return total;
}

DWORD CUtteranceAlignment::GetTotalNumSpeechFrames() const {
    DWORD total = 0;
    // Adds up the span of each word from its first start frame to its end, so pauses between words
    // are left out. A word without start frames adds 0.
    for (const CWordAlignment& word : m_Words) total += word.GetWordEndFrame() - word.GetWordStartFrame();
    return total;
}

DWORD CUtteranceAlignment::GetTotalNumSyllables() const {
    DWORD total = 0;
    for (const CWordAlignment& word : m_Words) total += word.GetNumSyllables();
    return total;
}

bool CUtteranceAlignment::ConvertPhonemeSet(PhonemeSetType target, CUtteranceAlignment& out) const {
    // Converting into itself is refused, because the Reset below would erase the words before they
    // are read.
    if (&out == this) return false;
    out.Reset();
    const PhonemeSetType type = GetPhonemeSetType();
    if (type == CPhonemeSet::PS_NONE || target == CPhonemeSet::PS_NONE) return false;
    if (type == target) {
        out = *this;
        return true;
    }
    const PhonemeSetConvertFunc convert = GetPhonemeSetConvertFunc(type, target);
    const CPhonemeSet* targetSet = CPhonemeSet::GetPhonemeSet(target);
    if (convert == nullptr || targetSet == nullptr) return false;
    out.Init(GetNumWordAlignments(), targetSet, m_nTotalFrames, m_WaveFrameDef, nullptr);
    // Copied separately because Init takes an array of bool, which a std::vector<bool> cannot
    // provide: it packs its flags into bits.
    out.m_SentenceStress = m_SentenceStress;
    for (DWORD i = 0; i < GetNumWordAlignments(); ++i) {
        if (m_Words[i].ConvertPhonemeSet(convert, target, out.m_Words[i]) < 0) {
            // One word that fails drops the words converted before it, so the caller never gets a
            // partly converted utterance.
            out.Reset();
            return false;
        }
    }
    // Copied only after every word has converted. On failure out keeps the sentence grade it had,
    // since Reset does not touch it.
    out.m_Grade = m_Grade;
    return true;
}

void CUtteranceAlignment::WriteToFile(std::ostream& out) const {
    out << "Number of word-alignments= " << GetNumWordAlignments() << " phoneme-set= ";
    if (m_pPhonemeSet != nullptr)
        out << CPhonemeSet::PhonemeSetTypeToString(m_pPhonemeSet->GetPhonemeSetType());
    else
        out << "null";
    out << " utt-#-frames= " << m_nTotalFrames << '\n';
    out << "Grades: Overall= " << m_Grade.GetOverallGrade() << " Pronunciation=" << m_Grade.GetPronunciationGrade()
        << " Pitch=" << m_Grade.GetPitchGrade() << " Intensity=" << m_Grade.GetIntensityGrade()
        << " Timing=" << m_Grade.GetTimingGrade() << '\n';
    out << "Pronunciation grade based on avg-penalty= " << m_Grade.GetPronunciationGradeAvgPenalty()
        << " max-penalty= " << m_Grade.GetPronunciationGradeMaxPenalty()
        << " sum-penalty= " << m_Grade.GetPronunciationGradeSumPenalty() << '\n';
    for (const CWordAlignment& word : m_Words) word.WriteToFile(out, m_pPhonemeSet);
}

int CUtteranceAlignment::WriteToFile(const char* path) const {
    if (path == nullptr) return -1;
    std::ofstream out(path, std::ios::out | std::ios::trunc);
    if (!out) return -1;
    // The classic locale keeps the numbers free of digit grouping and with a point as decimal
    // sign, whatever the global locale is. The stream form leaves the locale to its caller.
    out.imbue(std::locale::classic());
    WriteToFile(out);
    return 0;
}
