// Two checks of a single-word (vocabulary) recording: a long run of implausibly short learner
// phonemes, and stray energy just before or after the word. Nothing reads the results yet.
#pragma once

#include <vector>

class CUtterance;
class CUtteranceAlignment;

class VocabErrorDetect {
public:
    // Bits of the energy error pattern.
    enum EnergyError {
        MoreContoursBefore = 1,
        LeadRunTooLong = 2,
        LoudLeadRun = 8,
        MoreContoursAfter = 16,
    };
    static constexpr int kShortPhonemeRunCode = 5;

    VocabErrorDetect() = default;
    VocabErrorDetect(const VocabErrorDetect&) = default;
    VocabErrorDetect(VocabErrorDetect&&) noexcept = default;
    VocabErrorDetect& operator=(const VocabErrorDetect&) = default;
    VocabErrorDetect& operator=(VocabErrorDetect&&) noexcept = default;
    virtual ~VocabErrorDetect() = default;

    // True (error code 5) when, over more than 3 phonemes, the longest run of learner phonemes
    // shorter than 6 frames covers more than half of them. Only the phonemes both first words
    // have are walked; without a word on either side: false.
    bool VocabBadAlignment(const CUtteranceAlignment& reference, const CUtteranceAlignment& learner);
    // True when the learner's perceived energy shows another contour, or a long or loud run,
    // just before the first word (unless it starts with "S" or "t") or another contour after it
    // (unless it ends with "p", "t" or "k"). Without a word: false, pattern 0.
    bool VocabBadEnergyStartnEnd(const CUtterance& learner, const CUtteranceAlignment& alignment, char firstPhoneme,
                                 char lastPhoneme);

    int GetEnergyErrorPattern() const { return m_nEnergyErrorPattern; }
    int GetAlignmentErrorCode() const { return m_nAlignmentErrorCode; }

private:
    // Scans frames from first towards last (inclusive, either direction) for a closed contour of
    // more than 3 frames above 0.1; true when one is found (its values stay in m_ContourValues).
    bool FindSecondContour(const CUtterance& learner, long first, long last);

    int m_nEnergyErrorPattern = 0;
    int m_nAlignmentErrorCode = 0;
    std::vector<float> m_ContourValues;
};
