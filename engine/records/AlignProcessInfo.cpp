/*
 * Resets alignment statistics records to their starting values and writes them as text.
 * CAlignProcessInfo passes both jobs on to its utterance record and then to the segments in use,
 * and its loops also stop at kMaxSegments, so that a larger count could not index past the array.
 * The path form of Write opens the file and hands it to the stream form.
 */
#include "engine/records/AlignProcessInfo.h"

#include <algorithm>

#include "platform/ClassicLocale.h"

double CWaveFrameInfo::ComputeFeatureSum(const float* features, unsigned count) {
    double sum = 0.0;
    // Null features end the loop before the first read, so the sum stays 0 whatever the count.
    for (unsigned i = 0; features != nullptr && i < count; ++i) sum += features[i];
    return sum;
}

// The constructor relies on this to give the arrays their first values, as they have no
// initialisers in the class.
void CAlignSegmentInfo::Reset() {
    std::fill(std::begin(m_dStatistics), std::end(m_dStatistics), -1.0);
    std::fill(std::begin(m_bFlags), std::end(m_bFlags), true);
    m_nIndexes[0] = m_nIndexes[1] = -1;
    m_dScore = -1000.0;
    m_nWords = m_nVowels = m_nConsonants = m_nVowelStates = m_nConsonantStates = 0;
    m_nVowelBad = m_nConsonantBad = m_n3FramePhonemes = m_nVowelFrames = m_nConsonantFrames = 0;
    m_dVowelCorrelation = m_dConsonantCorrelation = m_dVowelBadRatio = m_dConsonantBadRatio = 0.0;
}

void CAlignSegmentInfo::Write(std::ostream& out) const {
    platform::ClassicLocaleScope classic(out);
    out << "  Num words= " << m_nWords << ", vowels= " << m_nVowels << ", conso= " << m_nConsonants
        << ", vowel-phoneme-states= " << m_nVowelStates << ", conso-phoneme-states= " << m_nConsonantStates
        << ", vowel-frames= " << m_nVowelFrames << ", conso-frames= " << m_nConsonantFrames << '\n';
    out << "  Num vowel-states-with-bad-corr= " << m_nVowelBad << " ratio= " << m_dVowelBadRatio
        << ",  conso-states-with-bad-corr= " << m_nConsonantBad << ", ratio= " << m_dConsonantBadRatio
        << ", 3-frame-phonemes= " << m_n3FramePhonemes << ", vowel-corr= " << m_dVowelCorrelation
        << " conso-corr= " << m_dConsonantCorrelation << '\n';
}

void CAlignProcessInfo::Reset() {
    m_Utterance.Reset();
    for (DWORD i = 0; i < m_nSegments && i < kMaxSegments; ++i) m_Segments[i].Reset();
    // Cleared last, because the loop above needs the old count to know which segments were in use.
    m_nSegments = 0;
}

void CAlignProcessInfo::Write(std::ostream& out) const {
    out << "Utterance alignment process info:\n";
    m_Utterance.Write(out);
    for (DWORD i = 0; i < m_nSegments && i < kMaxSegments; ++i) {
        out << "Segment " << i << " alignment process info:\n";
        m_Segments[i].Write(out);
    }
}

int CAlignProcessInfo::Write(const char* path) const {
    if (path == nullptr) return -1;
    std::ofstream out(path, std::ios::out | std::ios::trunc);
    if (!out) return -1;
    Write(out);
    // An error while writing leaves the stream in a failed state, so it gives -1 just as a file
    // that did not open.
    return out ? 0 : -1;
}
