/*
 * Grades the parts of a recorded test and writes the results into its XML document. PartA cuts one
 * recording by the times of each Sound, PartB grades a whole recording against each candidate
 * answer and marks the best, and PartC passes a recording on through RunPartC. PartA and PartB set
 * the current reference, let AnalyzeStudentOwv fill m_grades and copy those into attributes; on
 * the way it also adds to the weak phoneme counters. InitPronunceRecord therefore belongs before
 * the parts and GetWorstPronunce, which uses the counters up, after them.
 */
#include "app/movie/VamloMgr.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "audio/AudioWave.h"
#include "audio/ClippedRuns.h"
#include "audio/ErrorReport.h"
#include "engine/VessaEngine.h"
#include "engine/analysis/Network.h"
#include "engine/grading/AttemptGrading.h"
#include "engine/grading/MultiSentence.h"
#include "platform/Paths.h"

// The share of items finished before the current one, so it stays below 1: with four sounds the
// last value is 0.75. Atomic, so another thread can read it while the analysis runs.
std::atomic<double> g_dPartAProgress{0.0};
std::atomic<double> g_dPartBProgress{0.0};

namespace {

constexpr double kSampleRateHz = kStandardRateHz;
// A phoneme is weak strictly below this: 59 is counted, 60 is not.
constexpr int kWeakPhonemeScore = 60;
constexpr int kWorstShown = 3;
// These positions index m_grades, kGradeNames and the sums of the parts; a change of order must be
// made in the names and in the list that AnalyzeStudentOwv assigns too.
enum Grade { kOverall = 0, kPronunciation, kPitch, kTiming, kIntensity };

// The grade attributes in the order they are written.
const char* const kGradeNames[5] = {"OverallGrade", "Pronunciation", "Pitch", "Timing", "Intensity"};

// A character's position in its list is the index of its counter. The counter arrays have 24
// entries, so no list may grow beyond that, and the order also settles ties in GetWorstPronunce.
const char kDjVowels[] = "0ie$ACuKD\"Q124UTyJBXYPFZ";
const char kOtherVowels[] = "G?o0ie$ACuKD\"Q124";
const char kConsonants[] = "pbtdkEmnHlfvLMszNIrh78jw";

// An attribute already present is reused, so grading the same document again overwrites values
// instead of adding a second attribute of the same name. On an empty node pugixml does nothing, so
// a part that the document lacks causes no failure here.
pugi::xml_attribute Attr(pugi::xml_node node, const char* name) {
    pugi::xml_attribute attr = node.attribute(name);
    return attr ? attr : node.append_attribute(name);
}

void SetAttr(pugi::xml_node node, const char* name, long long value) {
    Attr(node, name).set_value(std::to_string(value).c_str());
}

void SetAttrOneDecimal(pugi::xml_node node, const char* name, double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", value);
    Attr(node, name).set_value(text);
}

// The five average grades of a part, in the order they are written.
void SetAverages(pugi::xml_node part, const std::array<long long, 5>& avg) {
    SetAttr(part, "AvgPronunciation", avg[kPronunciation]);
    SetAttr(part, "AvgPitch", avg[kPitch]);
    SetAttr(part, "AvgTiming", avg[kTiming]);
    SetAttr(part, "AvgIntensity", avg[kIntensity]);
    SetAttr(part, "AvgOverallGrade", avg[kOverall]);
}

// An attribute's number as atoi/atof read it (0 when missing).
int IntAttr(pugi::xml_node node, const char* name) { return std::atoi(node.attribute(name).value()); }
double DoubleAttr(pugi::xml_node node, const char* name) { return std::atof(node.attribute(name).value()); }

// Reads the values back from the document, so the Crackle attributes must have been written
// before.
std::vector<int> Crackles(const pugi::xpath_node_set& nodes) {
    std::vector<int> values;
    for (const pugi::xpath_node& n : nodes) values.push_back(IntAttr(n.node(), "Crackle"));
    return values;
}

}  // namespace

bool XmlMgr::LoadXml(const std::string& xmlUtf8) {
    return m_doc.load_buffer(xmlUtf8.data(), xmlUtf8.size(), pugi::parse_default, pugi::encoding_utf8) &&
           m_doc.document_element();
}

std::string XmlMgr::ToString() const {
    std::ostringstream out;
    m_doc.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return out.str();
}

// PSType 3 must select the same set here as in AnalyzeStudentOwv, because the converted phoneme
// characters are looked up in these lists.
VamloMgr::VamloMgr(CDictionary*, CPhonemeDB*, int PSType)
    : m_nPSType(PSType),
      m_vowels(PSType == 3 ? kDjVowels : kOtherVowels),
      m_consonants(kConsonants) {}

void VamloMgr::InitPronunceRecord() {
    m_vowelCount.fill(0);
    m_consonantCount.fill(0);
}

// The vowel list is asked first, so a character found there never reaches the consonants; one in
// neither list is not counted.
void VamloMgr::CountWeakPhoneme(char phoneme) {
    const std::size_t v = m_vowels.find(phoneme);
    if (v != std::string::npos) {
        ++m_vowelCount[v];
        return;
    }
    const std::size_t c = m_consonants.find(phoneme);
    if (c != std::string::npos) ++m_consonantCount[c];
}

void VamloMgr::CountWeakPhonemes(const CUtteranceAlignment& learnerAlignment) {
    for (DWORD w = 0; w < learnerAlignment.GetNumWordAlignments(); ++w) {
        const CWordAlignment& word = learnerAlignment[w];
        const CString& phonemes = word.GetPhonemes();
        // The smaller of the two counts keeps the loop inside both the phoneme text and the
        // grades.
        const DWORD graded = std::min<DWORD>(word.GetNumPhonemes(), word.GetWordGrade().GetNumPhonemes());
        for (DWORD p = 0; p < graded; ++p) {
            if (word.GetWordGrade().GetPronunciationGrade(p) < kWeakPhonemeScore) CountWeakPhoneme(phonemes[int(p)]);
        }
    }
}

// Up to three rounds per list each take the largest counter and set it to zero, so that the next
// round finds the runner-up. Counters of 2, 5, 0, 5 give the positions 1, 3 and 0: the strict
// comparison lets the earlier one win a tie. The counters are used up by this, so a second call
// does not repeat the result.
void VamloMgr::GetWorstPronunce(pugi::xml_document& XM) {
    pugi::xml_node worst = XM.document_element().append_child("WorstPronunce");
    auto appendWorst = [&](std::array<int, 24>& counts, const std::string& list, const char* element) {
        for (int shown = 0; shown < kWorstShown; ++shown) {
            // The array size stands for "nothing found yet"; if it is still there after the
            // search, no counter is above zero and the list ends early.
            std::size_t best = counts.size();
            for (std::size_t i = 0; i < list.size(); ++i) {
                if (counts[i] > 0 && (best == counts.size() || counts[i] > counts[best])) best = i;
            }
            if (best == counts.size()) return;
            counts[best] = 0;
            worst.append_child(element).text().set(std::string(1, list[best]).c_str());
        }
    };
    appendWorst(m_vowelCount, m_vowels, "Vowel");
    appendWorst(m_consonantCount, m_consonants, "Consonant");
}

// Turns times in seconds into a first sample and a count, both positions rounded down and the end
// excluded: 1.0 to 2.5 seconds starts one second's worth of samples in and is one and a half
// seconds long.
bool VamloMgr::GetAnalyzeSamples(const std::vector<short>& recording, double dblStart, double dblEnd,
                                 std::size_t& first, std::size_t& count) {
    const double size = static_cast<double>(recording.size());
    // Two zeros mean the whole recording. DoubleAttr also gives zero for a missing attribute, so a
    // Sound without times is graded on everything.
    if (dblStart == 0.0 && dblEnd == 0.0) {
        first = 0;
        count = recording.size();
        return count > 0;
    }
    // Outside times (negative, not finite, beyond the recording) give no segment.
    if (!std::isfinite(dblStart) || !std::isfinite(dblEnd) || dblStart < 0.0 || dblEnd < 0.0) return false;
    const double start = std::floor(dblStart * kSampleRateHz);
    // Only the end is cut to the recording; a start beyond it gives no segment. The limits are
    // compared as doubles, before the casts, because converting a double too large for the integer
    // type is undefined.
    const double end = std::min(std::floor(dblEnd * kSampleRateHz), size);
    if (start >= size || end < start) return false;
    first = static_cast<std::size_t>(start);
    count = static_cast<std::size_t>(end) - first;
    return count > 0;
}

int VamloMgr::CountCrackle(const short* pt, std::size_t nNumSamples) {
    return CountClippedRuns(pt, nNumSamples);
}

// One recording is enough to raise the level for the whole part: 0, 150, 20 gives 1, while 150,
// 401 gives 2. An empty list gives 0.
int VamloMgr::GetCrackleLevel(const std::vector<int>& crackles) {
    bool some = false;
    for (const int value : crackles) {
        if (value > 400) return 2;
        if (value >= 101 && value <= 399) some = true;
    }
    return some ? 1 : 0;
}

bool VamloMgr::LoadRecording(const CString& path, std::vector<short>& samples) {
    // Checked first: the loader would show a message box on the analysis worker.
    if (!platform::PathExists(path)) {
        dLog(CErrorReport::LOG_ERROR, "VamloMgr - [%s] does not exist", static_cast<const char*>(path));
        return false;
    }
    COAudioWave audio;
    if (audio.Load(path) < 0) return false;
    const COWave& wave = audio.GetWave();
    const WAVEFORMATEX format = wave.GetFormat();
    // The buffer is read as shorts below, one per sample, so any other format would be misread.
    if (format.wBitsPerSample != 16 || format.nChannels != 1) {
        dLog(CErrorReport::LOG_ERROR, "VamloMgr - [%s] is not 16-bit mono", static_cast<const char*>(path));
        return false;
    }
    const auto* data = reinterpret_cast<const short*>(wave.GetBuffer());
    // The count is divided by the size of a short, that is, taken as bytes: 32000 gives 16000
    // samples. The samples are copied because audio ends with this method.
    samples.assign(data, data + wave.GetNumSamples() / sizeof(short));
    return true;
}

bool VamloMgr::AnalyzeStudentOwv(const short* pTarget, std::size_t nAnalyzeNumSamples) {
    // Cleared first, so every early return leaves zeros; PartA and PartB write m_grades out
    // without looking at the return value.
    m_grades.fill(0);
    if (!m_pCurrentUtt || !m_pCurrentAlign) return false;
    // Held to the end of the method, so the phoneme conversion after the grading is covered as
    // well.
    std::lock_guard<platform::Mutex> engine(VessaEngineLock());
    // Graded by the manager's English grader in its plain form (no recordings), never as a single
    // word; a failing grader still leaves the alignment's grades to read.
    grading::AttemptInput attempt;
    attempt.teacher = {nullptr, m_pCurrentUtt, m_pCurrentAlign};
    attempt.learner = {pTarget, static_cast<DWORD>(nAnalyzeNumSamples), kStandardRateHz,
                       kStandardBitsPerSample, nullptr};
    attempt.grader = &m_Grader;
    CUtterance learner;
    CUtteranceAlignment alignment;
    grading::AttemptResult graded(learner, alignment);
    grading::GradeAttempt(attempt, graded);
    if (!graded.Graded() && graded.step != grading::AttemptStep::Grading) return false;
    const CUtteranceGrade& grade = alignment.GetUtteranceGrade();
    // In the order of Grade, which the callers use as the index.
    m_grades = {grade.GetOverallGrade(), grade.GetPronunciationGrade(), grade.GetPitchGrade(), grade.GetTimingGrade(),
                grade.GetIntensityGrade()};
    CUtteranceAlignment counted;
    // The weak phonemes are counted in a converted copy, whose characters match the lists of the
    // constructor. If the conversion fails, the grades stand and nothing is counted.
    if (alignment.ConvertPhonemeSet(m_nPSType == 3 ? CPhonemeSet::PS_DJ : CPhonemeSet::PS_KK, counted)) {
        CountWeakPhonemes(counted);
    }
    return true;
}

// Repacks the pointers into the array type that part_c takes; the sentences themselves are neither
// copied nor deleted. The separate scores are received but not passed on.
int VamloMgr::RunPartC(const UttList& utts, const AlignList& aligns, const short* samples, std::size_t count,
                       int part_a, int& score, bool& flag) {
    CArray<CUtterance*, CUtterance*> references;
    CArray<CUtteranceAlignment*, CUtteranceAlignment*> alignments;
    for (CUtterance* u : utts) references.Add(u);
    for (CUtteranceAlignment* a : aligns) alignments.Add(a);
    CArray<int, int> scores;
    return part_c(references, alignments, samples, static_cast<unsigned long>(count), part_a, score, scores, flag,
                  false, false);
}

int VamloMgr::PartA(const UttList& tut_utts_analyzed, const AlignList& tut_aligns_analyzed, pugi::xml_document& XM,
                    const CString& Path, double& avgWeightScore) {
    std::vector<short> recording;
    if (!LoadRecording(Path, recording)) return -1;
    const pugi::xpath_node_set sounds = XM.select_nodes("//PartA/Sounds/Sound");
    // Sounds and references are paired by position, so too few references end the part before any
    // grade is written. Surplus ones are ignored.
    if (sounds.size() > tut_utts_analyzed.size() || sounds.size() > tut_aligns_analyzed.size()) {
        dLog(CErrorReport::LOG_ERROR, "VamloMgr - PartA: %u sounds but %u sentences",
             static_cast<unsigned>(sounds.size()), static_cast<unsigned>(tut_utts_analyzed.size()));
        return -1;
    }
    std::array<long long, 5> sums{};
    for (std::size_t i = 0; i < sounds.size(); ++i) {
        g_dPartAProgress = static_cast<double>(i) / static_cast<double>(sounds.size());
        const pugi::xml_node sound = sounds[i].node();
        m_pCurrentUtt = tut_utts_analyzed[i];
        m_pCurrentAlign = tut_aligns_analyzed[i];
        m_grades.fill(0);
        int crackles = 0;
        std::size_t first = 0, count = 0;
        // A Sound whose times give no segment keeps zero grades and zero crackles; they are
        // written all the same and pull the averages down.
        if (GetAnalyzeSamples(recording, DoubleAttr(sound, "StartSec"), DoubleAttr(sound, "EndSec"), first, count)) {
            AnalyzeStudentOwv(recording.data() + first, count);
            crackles = CountCrackle(recording.data() + first, count);
        }
        for (int g = 0; g < 5; ++g) {
            SetAttr(sound, kGradeNames[g], m_grades[g]);
            sums[g] += m_grades[g];
        }
        SetAttr(sound, "Crackle", crackles);
    }
    pugi::xml_node part = XM.select_node("//PartA").node();
    const long long n = static_cast<long long>(sounds.size());
    std::array<long long, 5> avg{};
    if (n > 0) {
        // The mean drops its fraction: overall grades of 80, 75 and 78 give 233 / 3 = 77, and a
        // part Weight of 0.3 then makes the weighted score 23.1.
        for (int g = 0; g < 5; ++g) avg[g] = sums[g] / n;
    }
    avgWeightScore = n > 0 ? DoubleAttr(part, "Weight") * static_cast<double>(avg[kOverall]) : 0.0;
    SetAverages(part, avg);
    SetAttrOneDecimal(part, "AvgWeightScore", avgWeightScore);
    SetAttr(part, "CrackleLevel", GetCrackleLevel(Crackles(sounds)));
    return 0;
}

int VamloMgr::PartB(const UttList& tut_utts_analyzed, const AlignList& tut_aligns_analyzed, pugi::xml_document& XM,
                    const std::vector<CString>& pathAry, int& iIndex, double& avgTotalWeightScore) {
    std::array<long long, 5> sums{};
    long long weightSum = 0;
    std::size_t reference = 0;  // one running position across all questions
    const std::size_t questions = pathAry.size();
    for (std::size_t g = 0; g < questions; ++g) {
        g_dPartBProgress = static_cast<double>(g) / static_cast<double>(questions);
        std::vector<short> recording;
        if (!LoadRecording(pathAry[g], recording)) {
            // iIndex names the failing question, counted from 0, and is left alone on success.
            // Attributes written for earlier questions stay in the document.
            iIndex = static_cast<int>(g);
            return -1;
        }
        // XPath counts from 1: question g is Sounds[g + 1].
        const std::string question = "//PartB/Sounds[" + std::to_string(g + 1) + "]";
        SetAttr(XM.select_node(question.c_str()).node(), "Crackle", CountCrackle(recording.data(), recording.size()));
        const pugi::xpath_node_set candidates = XM.select_nodes((question + "/Sound").c_str());
        std::vector<int> weighted;
        for (const pugi::xpath_node& c : candidates) {
            // Candidates take references in document order: two in the first question use 0 and 1,
            // three in the second use 2 to 4. Running out ends the part.
            if (reference >= tut_utts_analyzed.size() || reference >= tut_aligns_analyzed.size()) {
                iIndex = static_cast<int>(g);
                return -1;
            }
            m_pCurrentUtt = tut_utts_analyzed[reference];
            m_pCurrentAlign = tut_aligns_analyzed[reference];
            ++reference;
            m_grades.fill(0);
            // Each candidate is graded against the same whole recording, so the weak phonemes of
            // every candidate are counted, not only those of the best.
            AnalyzeStudentOwv(recording.data(), recording.size());
            const pugi::xml_node sound = c.node();
            for (int k = 0; k < 5; ++k) SetAttr(sound, kGradeNames[k], m_grades[k]);
            // A percentage: anything else (not a number, 1e59) would not fit the score.
            const double weight = DoubleAttr(sound, "Weight");
            // Written as a negated range because comparisons with a NaN are false, which makes it
            // fail here too.
            if (!(weight >= 0.0 && weight <= 100.0)) {
                dLog(CErrorReport::LOG_ERROR, "VamloMgr - PartB: question %zu has the Weight [%s], not 0 to 100", g + 1,
                     sound.attribute("Weight").value());
                iIndex = static_cast<int>(g);
                return -1;
            }
            // Adding 0.5 before the cast rounds to the nearest whole number: an overall grade of
            // 83 with a Weight of 90 gives 74.7 and so 75.
            const int weightScore = static_cast<int>(m_grades[kOverall] * (weight / 100.0) + 0.5);
            SetAttr(sound, "WeightScore", weightScore);
            weighted.push_back(weightScore);
        }
        std::size_t highest = 0;
        int highestScore = 0;
        for (std::size_t k = 0; k < weighted.size(); ++k) {
            // The strict comparison keeps the first of equal scores: 60, 75, 75 marks the second
            // candidate. If all are zero, the first one stays marked.
            if (weighted[k] > highestScore) {
                highestScore = weighted[k];
                highest = k;
            }
        }
        for (std::size_t k = 0; k < candidates.size(); ++k) {
            const pugi::xml_node sound = candidates[k].node();
            Attr(sound, "IsHighest").set_value(k == highest ? "Y" : "N");
            // Only the marked candidate enters the sums. A question without candidates adds
            // nothing but still counts in the divisor below.
            if (k != highest) continue;
            for (int s = 0; s < 5; ++s) sums[s] += IntAttr(sound, kGradeNames[s]);
            weightSum += IntAttr(sound, "WeightScore");
        }
    }
    pugi::xml_node part = XM.select_node("//PartB").node();
    const long long n = static_cast<long long>(questions);
    std::array<long long, 5> avg{};
    long long avgWeight = 0;
    if (n > 0) {
        for (int s = 0; s < 5; ++s) avg[s] = sums[s] / n;
        avgWeight = weightSum / n;
    }
    avgTotalWeightScore = n > 0 ? DoubleAttr(part, "Weight") * static_cast<double>(avgWeight) : 0.0;
    SetAverages(part, avg);
    SetAttr(part, "AvgWeightScore", avgWeight);
    SetAttrOneDecimal(part, "AvgTotalWeightScore", avgTotalWeightScore);
    // In this part Crackle stands on each Sounds element, once per recording, and not on the
    // single Sound as in PartA.
    SetAttr(part, "CrackleLevel", GetCrackleLevel(Crackles(XM.select_nodes("//PartB/Sounds"))));
    return 0;
}

int VamloMgr::PartC(const UttList& tut_utts_analyzed, const AlignList& tut_aligns_analyzed, pugi::xml_document& XM,
                    const CString& Path, int part_a, double& avgWeightScore) {
    std::vector<short> recording;
    if (!LoadRecording(Path, recording)) return -1;
    // A longer recording is graded on its beginning only.
    const std::size_t count = std::min<std::size_t>(recording.size(), kPartCMaxSamples);
    int score = 0;
    bool flag = false;
    const int result =
        RunPartC(tut_utts_analyzed, tut_aligns_analyzed, recording.data(), count, part_a, score, flag);
    pugi::xml_node part = XM.select_node("//PartC").node();
    // A negative result gives a weighted score of 0.0, yet the method still returns 0; -1 is kept
    // for a recording that cannot be loaded.
    avgWeightScore = result >= 0 ? DoubleAttr(part, "Weight") * score : 0.0;
    SetAttrOneDecimal(part, "AvgTotalWeightScore", avgWeightScore);
    SetAttr(part, "Flag", flag ? 1 : 0);
    return 0;
}
