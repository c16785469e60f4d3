/*
 * Holds the grade arithmetic that derived graders share: range limits for sentence and word grade
 * records, the weighted overall grade, and a stand-alone fill with random grades. The weights come
 * from the virtual getters, so one formula serves every derived grader. CompleteSentenceGrades
 * closes a grading and reads the four sentence grades, so they must be set before it runs.
 */
#include "engine/grading/GraderBase.h"

#include <algorithm>
#include <cmath>

#include "engine/records/AlignmentResult.h"
#include "engine/records/UtteranceGrade.h"
#include "engine/records/WordGrade.h"
#include "platform/htk/Random.h"

namespace {

// Each draw advances the generator, so the number and order of calls decide which grade an item
// gets.
int NextRandom() { return platform::htk::EngineRandom().Next(); }

// A grade from 0 to 100. The generator reaches 2^31 - 1, so only its low 15 bits are used, as
// many as the 0..32767 range the scale was made for.
int RandomGrade() { return (NextRandom() & 0x7FFF) * 100 / 32767; }

int Clamp(int v, int low, int high) { return std::clamp(v, low, high); }

// Above 100 -> 100; below -100 -> -100, except the not-graded mark.
int ClampSigned(int v) {
    // Without this exit -1000 would become -100, which GetActualScore turns into a full 100.
    if (CWordGrade::IsNegativeZero(v)) return v;
    return std::clamp(v, -100, 100);
}

}  // namespace

unsigned CGraderBase::GetActualScore(int score) { return CWordGrade::GetActualScore(score); }

void CGraderBase::CorrectUttGrade(CUtteranceGrade& grade) {
    // Sentence grades have no exemption for the not-graded mark: -1000 becomes 0 here.
    grade.SetOverallGrade(Clamp(grade.GetOverallGrade(), 0, 100));
    grade.SetPronunciationGrade(Clamp(grade.GetPronunciationGrade(), 0, 100));
    grade.SetPitchGrade(Clamp(grade.GetPitchGrade(), 0, 100));
    grade.SetIntensityGrade(Clamp(grade.GetIntensityGrade(), 0, 100));
    grade.SetTimingGrade(Clamp(grade.GetTimingGrade(), 0, 100));
}

void CGraderBase::CorrectUttVocabGrade(CUtteranceGrade& grade) {
    grade.SetPronunciationGrade(Clamp(grade.GetPronunciationGrade(), 20, 100));
    grade.SetPitchGrade(Clamp(grade.GetPitchGrade(), 20, 100));
    grade.SetOverallGrade(Clamp(grade.GetOverallGrade(), 20, 100));
    // No lower limit applies to these two, so a negative value passes through, while a
    // pronunciation of 5 is raised to 20.
    grade.SetIntensityGrade(std::min(grade.GetIntensityGrade(), 100));
    grade.SetTimingGrade(std::min(grade.GetTimingGrade(), 100));
}

void CGraderBase::CorrectWordGrade(CWordGrade& grade, unsigned numSyllables) {
    // The smaller count keeps the index inside the record: asked for 3 syllables with 2 held, only
    // 0 and 1 are touched.
    const unsigned n = std::min(numSyllables, grade.GetNumSyllables());
    for (unsigned s = 0; s < n; ++s) {
        grade.SetTimingGrade(s, ClampSigned(grade.GetTimingGrade(s)));
        grade.SetPitchGrade(s, ClampSigned(grade.GetPitchGrade(s)));
    }
    grade.SetIntensityGrade(ClampSigned(grade.GetIntensityGrade()));
}

void CGraderBase::CompleteSentenceGrades(CUtteranceAlignment& learnerAlignment) const {
    for (DWORD w = 0; w < learnerAlignment.GetNumWordAlignments(); ++w)
        CorrectWordGrade(learnerAlignment[w].GetWordGrade(), learnerAlignment[w].GetNumSyllables());
    CUtteranceGrade& sentence = learnerAlignment.GetUtteranceGrade();
    // Adding 0.5 before floor rounds to nearest. With weights 0.5, 0.2, 0.1 and 0.2, pronunciation
    // 83, pitch 71, intensity 60 and timing 90 give 41.5 + 14.2 + 6 + 18 = 79.7, stored as 80. The
    // sum reads the grades before they are clamped.
    sentence.SetOverallGrade(static_cast<int>(std::floor(
        sentence.GetPronunciationGrade() * GetPronunciationWeight() + sentence.GetPitchGrade() * GetPitchWeight() +
        sentence.GetIntensityGrade() * GetIntensityWeight() + sentence.GetTimingGrade() * GetTimingWeight() + 0.5)));
    CorrectUttGrade(sentence);
}

bool CGraderBase::ComputeRandomGrades(CUtterance&, CUtterance&, CUtteranceAlignment& alignment) {
    unsigned phonemeSum = 0, phonemes = 0, pitchSum = 0, syllables = 0, intensitySum = 0, timingSum = 0;
    const unsigned words = alignment.GetNumWordAlignments();
    for (unsigned w = 0; w < words; ++w) {
        CWordAlignment& word = alignment[w];
        CWordGrade& grade = word.GetWordGrade();
        grade.Init(word.GetNumPhonemes(), word.GetNumSyllables());
        // A word without phonemes or syllables has no per-item grades to fill.
        const bool graded = grade.HasGrades();
        for (unsigned p = 0; graded && p < grade.GetNumPhonemes(); ++p) {
            const int r = RandomGrade();
            // The value is dropped, but the draw moves the sequence on; removing it would change
            // all later grades.
            NextRandom();
            grade.SetPronunciationGrade(p, r);
            CPronunciationCommentArg& comment = grade.GetPronunciationCommentArg(p);
            comment.SetTypeID(static_cast<int>(p));
            // The cast keeps character codes above 127 from turning negative where char is signed.
            comment.SetNumericArgument(0, static_cast<unsigned char>(word.GetPhonemes()[p]));
            phonemeSum += r;
            ++phonemes;
        }
        for (unsigned s = 0; graded && s < grade.GetNumSyllables(); ++s) {
            const int r = RandomGrade();
            NextRandom();
            grade.SetPitchGrade(s, r);
            pitchSum += r;
            ++syllables;
        }
        // Drawn even for a word without items, which therefore still counts in the timing and
        // intensity means.
        const int timing = RandomGrade();
        for (unsigned s = 0; graded && s < grade.GetNumSyllables(); ++s) grade.SetTimingGrade(s, timing);
        timingSum += timing;
        const int intensity = RandomGrade();
        grade.SetIntensityGrade(intensity);
        intensitySum += intensity;
    }
    CUtteranceGrade& sentence = alignment.GetUtteranceGrade();
    // The mean runs over phonemes, not words: one word with 90 and another with 30, 30, 30 give
    // 180 / 4 = 45. The division drops fractions, and a zero count leaves the earlier sentence
    // grade in place.
    if (phonemes != 0) sentence.SetPronunciationGrade(static_cast<int>(phonemeSum / phonemes));
    if (syllables != 0) sentence.SetPitchGrade(static_cast<int>(pitchSum / syllables));
    if (words != 0) {
        sentence.SetIntensityGrade(static_cast<int>(intensitySum / words));
        sentence.SetTimingGrade(static_cast<int>(timingSum / words));
    }
    sentence.SetOverallGrade(static_cast<int>(std::floor(
        sentence.GetPitchGrade() * GetPitchWeight() + sentence.GetPronunciationGrade() * GetPronunciationWeight() +
        sentence.GetIntensityGrade() * GetIntensityWeight() + sentence.GetTimingGrade() * GetTimingWeight() + 0.5)));
    return true;
}
