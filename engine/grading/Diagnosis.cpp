/*
 * Turns a graded learner alignment into an XML statistics fragment covering pronunciation, timing,
 * pitch and intensity. ReportStatisticsInXml picks the Chinese or the general reports by the
 * learner's phoneme set, and each report nests the strings of smaller ones. Nearly everything is
 * read from grades already stored in the learner's alignment, so grading must come first. The
 * contrast ratios also read the learner's wave frames, and sentence stress also reads the
 * reference alignment. Nothing is kept between calls.
 */
#include "engine/grading/Diagnosis.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/PhonemeSet/PhonemeSet.h"
#include "engine/analysis/Utterance.h"
#include "engine/frontend/VamloEngine.h"
#include "engine/records/AlignmentResult.h"
#include "engine/records/WordGrade.h"

namespace {

// The limits are exclusive: a grade of 74 counts as an error and 75 does not.
constexpr int kPronunciationErrorBelow = 75;
constexpr int kToneErrorBelow = 75;
// Compared the same way: a word with a pause score of 89 counts as an unnecessary pause, one with
// 90 does not.
constexpr int kPauseThreshold = 90;

std::string Int(long long v) { return std::to_string(v); }

// Three decimals, independent of the process locale.
std::string Ratio(double v) {
    // Fixed notation of a very large value can need more than 64 characters; to_chars then reports
    // an error and the text falls back to 0.000.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 3);
    return result.ec == std::errc() ? std::string(buffer, result.ptr) : std::string("0.000");
}

// An attribute value: '"' is written as "_QUOT_", & < > ' as entities.
std::string Attribute(const std::string& text) {
    // Works character by character into a new string, so the ampersand of an entity just written
    // is not escaped again.
    std::string out;
    for (char c : text) {
        switch (c) {
            case '"':
                out += "_QUOT_";
                break;
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out += c;
                break;
        }
    }
    return out;
}

// Distinct phoneme names in order of first appearance, with error and total counts.
std::string PhonemeList(const CUtteranceAlignment& alignment, bool chinese) {
    struct Count {
        std::string name;
        int errors = 0, total = 0;
    };
    // A vector rather than a map, because the output keeps the order of first appearance; the
    // linear search below is the price.
    std::vector<Count> counts;
    const CPhonemeSet* set = alignment.GetPhonemeSet();
    for (DWORD w = 0; w < alignment.GetNumWordAlignments(); ++w) {
        const CWordAlignment& word = alignment[w];
        const CWordGrade& grade = word.GetWordGrade();
        if (!grade.HasGrades()) continue;
        const CString& phonemes = word.GetPhonemes();
        // The phoneme string and the grade record may differ in length; the shorter one bounds the
        // loop so that both lookups stay in range.
        const unsigned n =
            std::min<unsigned>(static_cast<unsigned>(phonemes.GetLength()), grade.GetNumPhonemes());
        for (unsigned i = 0; i < n; ++i) {
            const char c = phonemes.GetAt(static_cast<int>(i));
            std::string name(1, c);
            // Rows are keyed by the final name, not the phoneme code, so codes that end up with
            // the same name share one row. Without a phoneme set the raw character serves as the
            // name.
            if (chinese && set != nullptr) {
                name = set->PhonemeToString(c).GetString();
                if (c == 'U' || c == 'W' || c == 'Q') name = "u" + name;
            }
            auto it =
                std::find_if(counts.begin(), counts.end(), [&](const Count& k) { return k.name == name; });
            // Growing the vector may move its elements, so the iterator is taken from insert
            // rather than reused from the search.
            if (it == counts.end()) it = counts.insert(counts.end(), Count{name});
            ++it->total;
            if (grade.GetPronunciationGrade(i) < kPronunciationErrorBelow) ++it->errors;
        }
    }
    std::string out;
    for (const Count& k : counts)
        out += "<Phoneme Name=\"" + Attribute(k.name) + "\" Err=\"" + Int(k.errors) + "\" Total= \"" +
               Int(k.total) + "\"/>";
    return out;
}

// 1 - mean / maximum of a frame value over the learner words' frames.
template <class Value>
double Contrast(const CUtterance& learner, const CUtteranceAlignment& alignment, Value value) {
    // Frames that belong to no word are left out of both the mean and the maximum. For frame
    // values 2, 4 and 6 the mean is 4 and the maximum 6, so the contrast is 1 - 4/6, about 0.333.
    // A flat positive signal gives 0.
    const DWORD frames = learner.GetNumFrames();
    double sum = 0.0, maximum = 0.0;
    long count = 0;
    for (DWORD w = 0; w < alignment.GetNumWordAlignments(); ++w) {
        // Clamped because a word's end frame may lie beyond the frames the utterance holds, and
        // GetWaveFrame is called for each index up to it.
        const DWORD end = std::min(alignment[w].GetWordEndFrame(), frames);
        for (DWORD f = alignment[w].GetWordStartFrame(); f < end; ++f) {
            const double v = value(learner.GetWaveFrame(f));
            sum += v;
            maximum = std::max(maximum, v);
            ++count;
        }
    }
    // No frames, or no positive value among them, leaves nothing to divide by and is reported as
    // full contrast.
    if (maximum <= 0.0 || count == 0) return 1.0;
    return 1.0 - (sum / static_cast<double>(count)) / maximum;
}

bool IsChinese(PhonemeSetType type) {
    return type == CPhonemeSet::PS_QCP || type == CPhonemeSet::PS_BPMF || type == CPhonemeSet::PS_PINYIN;
}

// The syllable with the largest positive energy sum (first on ties); -1 for none.
int LoudestSyllable(const CWordGrade& grade, bool teacher) {
    // Both energy sums come from the same word grade, so the teacher's syllable and the learner's
    // are numbered alike. The strict comparison against a start of 0 keeps the first syllable on a
    // tie and leaves -1 when no sum is positive.
    int best = -1;
    double bestSum = 0.0;
    for (unsigned s = 0; s < grade.GetNumSyllables(); ++s) {
        const CPerSyllableIntensityDetails& d = grade.GetPerSyllableScoreDetails(s).m_Intensity;
        const double sum = teacher ? d.m_dTeacherEnergySum : d.m_dStudentEnergySum;
        if (sum > bestSum) best = static_cast<int>(s), bestSum = sum;
    }
    return best;
}

}  // namespace

std::string CDiagnosis::ReportStatisticsInXml(const CUtterance& r, const CUtteranceAlignment& ra,
                                              const CUtterance& l, const CUtteranceAlignment& la) const {
    // The learner's phoneme set alone chooses the branch; the reference's set is not consulted.
    // Both branches emit pronunciation, timing and pitch in the same order, and intensity is
    // common to them.
    std::string out = "<Statistics>";
    if (IsChinese(la.GetPhonemeSetType())) {
        out += ReportPronunciationChineseInXml(r, ra, l, la);
        out += ReportTimingInXml(r, ra, l, la, kPauseThreshold);
        out += ReportPitchChineseInXml(r, ra, l, la);
    } else {
        out += ReportPronunciationInXml(r, ra, l, la);
        out += ReportTimingInXml(r, ra, l, la, kPauseThreshold);
        out += ReportPitchInXml(r, ra, l, la);
    }
    out += ReportIntensityInXml(r, ra, l, la);
    return out + "</Statistics>";
}

std::string CDiagnosis::ReportPronunciationInXml(const CUtterance& r, const CUtteranceAlignment& ra,
                                                 const CUtterance& l, const CUtteranceAlignment& la) const {
    // Indexed by the numeric value of the phoneme set type, so the array order must follow the
    // enumeration. Types outside 1 to 6 are reported with an empty name.
    static const char* const kNames[] = {"", "QEP", "KK", "DJ", "QEP2", "QEP3", "QEP4"};
    const int type = static_cast<int>(la.GetPhonemeSetType());
    const char* name = type >= 1 && type <= 6 ? kNames[type] : "";
    return std::string("<Pronunciation PS=\"") + name + "\">" +
           ReportPronunciationPhonemeInXml(r, ra, l, la) + "</Pronunciation>";
}

std::string CDiagnosis::ReportPronunciationChineseInXml(const CUtterance& r, const CUtteranceAlignment& ra,
                                                        const CUtterance& l,
                                                        const CUtteranceAlignment& la) const {
    const PhonemeSetType type = la.GetPhonemeSetType();
    // PS_QCP is labelled PINYIN too, because its phonemes are converted to that set before they
    // are counted.
    const char* name = type == CPhonemeSet::PS_QCP || type == CPhonemeSet::PS_PINYIN ? "PINYIN" : "";
    return std::string("<Pronunciation PS=\"") + name + "\">" +
           ReportPronunciationPhonemeChineseInXml(r, ra, l, la) + "</Pronunciation>";
}

std::string CDiagnosis::ReportPronunciationPhonemeInXml(const CUtterance&, const CUtteranceAlignment&,
                                                        const CUtterance&,
                                                        const CUtteranceAlignment& la) const {
    return PhonemeList(la, false);
}

std::string CDiagnosis::ReportPronunciationPhonemeChineseInXml(const CUtterance&, const CUtteranceAlignment&,
                                                               const CUtterance&,
                                                               const CUtteranceAlignment& la) const {
    if (la.GetPhonemeSetType() == CPhonemeSet::PS_PINYIN) return PhonemeList(la, true);
    // The conversion goes into a local alignment, so the caller's keeps its own phoneme set.
    // PhonemeList takes the word grades from this converted alignment as well. If the conversion
    // fails, the enclosing element is written without phonemes.
    CUtteranceAlignment pinyin;
    if (!la.ConvertPhonemeSet(CPhonemeSet::PS_PINYIN, pinyin)) return std::string();
    return PhonemeList(pinyin, true);
}

std::string CDiagnosis::ReportTimingInXml(const CUtterance& r, const CUtteranceAlignment& ra,
                                          const CUtterance& l, const CUtteranceAlignment& la,
                                          int pauseThreshold) const {
    return "<Timing>" + ReportSpeechRateInXml(r, ra, l, la) +
           ReportUnnecessaryPauseInXml(r, ra, l, la, pauseThreshold) + "</Timing>";
}

std::string CDiagnosis::ReportSpeechRateInXml(const CUtterance&, const CUtteranceAlignment&,
                                              const CUtterance&, const CUtteranceAlignment& la) const {
    const auto& details = la.GetUtteranceGrade().GetTimingScoreDetails();
    const CWaveFrameDef& def = la.GetWaveFrameDef();
    const double rate = static_cast<double>(def.GetNumSamplesPerSecond());
    // Speech frames times the frame step gives samples, and dividing by the rate gives time: 100
    // frames of 160 samples at 16000 per second are 1000 ms. The arithmetic is done in double, so
    // the product cannot wrap as an integer, and a zero rate yields 0 instead of a division by
    // zero.
    const long long msec =
        rate > 0 ? std::llround(static_cast<double>(details.GetNumSpeechFrames()) *
                                static_cast<double>(def.GetNumSamplesBetweenFrames()) * 1000.0 / rate)
                 : 0;
    return "<SpeechRate nNumSyllables=\"" + Int(details.GetNumSyllables()) + "\" MSec=\"" + Int(msec) +
           "\"/>";
}

std::string CDiagnosis::ReportUnnecessaryPauseInXml(const CUtterance&, const CUtteranceAlignment&,
                                                    const CUtterance&, const CUtteranceAlignment& la,
                                                    int pauseThreshold) const {
    int count = 0;
    for (DWORD w = 0; w < la.GetNumWordAlignments(); ++w)
        if (la[w].GetWordGrade().GetPauseScore() < pauseThreshold) ++count;
    return "<UnnecessaryPause Count=\"" + Int(count) + "\"/>";
}

std::string CDiagnosis::ReportPitchInXml(const CUtterance& r, const CUtteranceAlignment& ra,
                                         const CUtterance& l, const CUtteranceAlignment& la) const {
    return "<Pitch>" + ReportWordStressInXml(r, ra, l, la) + ReportSentenceStressInXml(r, ra, l, la) +
           ReportEndingPitchInXml(r, ra, l, la) + ReportPitchContrastInXml(r, ra, l, la) + "</Pitch>";
}

std::string CDiagnosis::ReportPitchChineseInXml(const CUtterance& r, const CUtteranceAlignment& ra,
                                                const CUtterance& l, const CUtteranceAlignment& la) const {
    // Tone results take the place of the word stress, sentence stress and ending pitch of the
    // general report; only the pitch contrast is common to both.
    return "<Pitch>" + ReportToneTypeInXml(r, ra, l, la) + ReportPitchContrastInXml(r, ra, l, la) +
           "</Pitch>";
}

std::string CDiagnosis::ReportWordStressInXml(const CUtterance&, const CUtteranceAlignment& ra,
                                              const CUtterance&, const CUtteranceAlignment& la) const {
    int errors = 0, total = 0;
    GetWordStress(ra, la, errors, total);
    return "<WordStress Err=\"" + Int(errors) + "\" Total=\"" + Int(total) + "\"/>";
}

std::string CDiagnosis::ReportSentenceStressInXml(const CUtterance&, const CUtteranceAlignment& ra,
                                                  const CUtterance&, const CUtteranceAlignment& la) const {
    int errors = 0, total = 0;
    GetSentenceStress(ra, la, errors, total);
    return "<SentenseStress Err=\"" + Int(errors) + "\" Total=\"" + Int(total) + "\"/>";
}

std::string CDiagnosis::ReportEndingPitchInXml(const CUtterance&, const CUtteranceAlignment&,
                                               const CUtterance&, const CUtteranceAlignment& la) const {
    return "<EndingPitch Score=\"" + Int(la.GetUtteranceGrade().GetPitchScoreDetails().GetEndingPitch()) +
           "\"/>";
}

std::string CDiagnosis::ReportPitchContrastInXml(const CUtterance&, const CUtteranceAlignment&,
                                                 const CUtterance& l, const CUtteranceAlignment& la) const {
    return "<PitchContrast Ratio=\"" + Ratio(GetPitchContrast(l, la)) + "\"/>";
}

std::string CDiagnosis::ReportToneTypeInXml(const CUtterance&, const CUtteranceAlignment&, const CUtterance&,
                                            const CUtteranceAlignment& la) const {
    std::string out;
    // One pass over the words for each tone gives the elements in ascending tone order, and a tone
    // that no word carries gets no element.
    for (int t = 0; t <= 4; ++t) {
        int errors = 0, total = 0;
        for (DWORD w = 0; w < la.GetNumWordAlignments(); ++w) {
            const CString& stress = la[w].GetStress();
            const char* text = stress.GetString();
            int tone = -1;
            // Words without a tone digit (silences) count for no tone.
            if (std::from_chars(text, text + stress.GetLength(), tone).ec != std::errc() || tone != t)
                continue;
            ++total;
            const CWordGrade& grade = la[w].GetWordGrade();
            // A word without syllables counts as an error, and testing that first keeps
            // GetPitchGrade from being asked for a syllable that does not exist. Only the first
            // syllable's pitch grade is judged.
            if (grade.GetNumSyllables() == 0 || grade.GetPitchGrade(0) < kToneErrorBelow) ++errors;
        }
        if (total > 0)
            out += "<Tone Type=\"" + Int(t) + "\" Err=\"" + Int(errors) + "\" Total=\"" + Int(total) + "\"/>";
    }
    return out;
}

std::string CDiagnosis::ReportIntensityInXml(const CUtterance& r, const CUtteranceAlignment& ra,
                                             const CUtterance& l, const CUtteranceAlignment& la) const {
    return "<Intensity>" + ReportIntensityContrastInXml(r, ra, l, la) + "</Intensity>";
}

std::string CDiagnosis::ReportIntensityContrastInXml(const CUtterance&, const CUtteranceAlignment&,
                                                     const CUtterance& l,
                                                     const CUtteranceAlignment& la) const {
    return "<IntensityContrast Ratio=\"" + Ratio(GetIntensityContrast(l, la)) + "\"/>";
}

double CDiagnosis::GetIntensityContrast(const CUtterance& learner, const CUtteranceAlignment& alignment) {
    return Contrast(learner, alignment,
                    [](const CWaveFrame& f) { return static_cast<double>(f.GetPerceptedEnergy()); });
}

double CDiagnosis::GetPitchContrast(const CUtterance& learner, const CUtteranceAlignment& alignment) {
    return Contrast(learner, alignment,
                    [](const CWaveFrame& f) { return static_cast<double>(f.GetPerceptedPitch()); });
}

void CDiagnosis::GetWordStress(const CUtteranceAlignment&, const CUtteranceAlignment& la, int& errors,
                               int& total) {
    // A word is correct when the learner's loudest syllable is the teacher's, or when the stress
    // string marks it with 1. With the teacher loudest on syllable 0 and the learner on 1, the
    // string 01 makes the word correct and 10 makes it an error.
    errors = 0;
    int correct = 0;
    for (DWORD w = 0; w < la.GetNumWordAlignments(); ++w) {
        const CWordGrade& grade = la[w].GetWordGrade();
        // A word of one syllable has no stress to misplace, so it enters neither count.
        if (grade.GetNumSyllables() < 2) continue;
        const int teacher = LoudestSyllable(grade, true);
        const int student = LoudestSyllable(grade, false);
        const CString& stress = la[w].GetStress();
        // LoudestSyllable may return -1, and the stress string may be shorter than the syllable
        // count, so the index is checked at both ends before the character is read. If both sides
        // return -1 they are equal, and the word counts as correct.
        const bool stressed = student >= 0 && student < stress.GetLength() && stress.GetAt(student) == '1';
        if (teacher != student && !stressed)
            ++errors;
        else
            ++correct;
    }
    total = errors + correct;
}

void CDiagnosis::GetSentenceStress(const CUtteranceAlignment& ra, const CUtteranceAlignment& la, int& errors,
                                   int& total) {
    errors = total = 0;
    const std::vector<bool>& a = ra.GetSentenceStress();
    const std::vector<bool>& b = la.GetSentenceStress();
    // Without stress flags on either side the result stays 0 errors of 0, rather than counting
    // every word as wrong.
    if (a.empty() || b.empty()) return;
    // The flag vectors and the word counts may all differ; the smallest of the four keeps every
    // index valid, and words beyond it are not compared.
    const std::size_t n = std::min({a.size(), b.size(), static_cast<std::size_t>(ra.GetNumWordAlignments()),
                                    static_cast<std::size_t>(la.GetNumWordAlignments())});
    // vector<bool> packs its flags and offers no pointer to bool, which hitrate takes, so the
    // flags are copied into plain arrays. The extra element keeps the arrays from being empty when
    // n is 0.
    const auto flagsA = std::make_unique<bool[]>(n + 1);
    const auto flagsB = std::make_unique<bool[]>(n + 1);
    for (std::size_t i = 0; i < n; ++i) flagsA[i] = a[i], flagsB[i] = b[i];
    int both = 0, aOnly = 0, bOnly = 0, neither = 0;
    hitrate(flagsA.get(), flagsB.get(), static_cast<int>(n), both, aOnly, bOnly, neither);
    errors = aOnly + bOnly;
    // The total is the number of words compared, stressed or not, so words on which both sides
    // agree lower the error share.
    total = static_cast<int>(n);
}
