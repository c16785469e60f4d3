// Learning statistics of a graded attempt as a compact XML fragment for the learning server:
// phoneme errors, speech rate and long unnecessary pauses, word and sentence stress, ending pitch,
// pitch contrast or tone errors per tone, and intensity contrast. The learner records must hold
// the attempt's grades. The fragment is ASCII; numbers never follow the process locale.
#pragma once

#include <string>

// These two types appear below only as references, so forward declarations are enough and the
// header stays light. A source file that reads an utterance or an alignment must include the full
// definitions itself.
class CUtterance;
class CUtteranceAlignment;

// The class has no data members, and its methods are either const or static, so an object carries
// nothing from one report to the next. Each report is built from its arguments alone and comes
// back as a string by value, so the result does not depend on the lifetime of the arguments.
class CDiagnosis {
public:
    virtual ~CDiagnosis() = default;

    // "<Statistics>" ... "</Statistics>"; the learner's phoneme set (QCP, BPMF, Pinyin or other)
    // chooses the Chinese or the English sections.
    std::string ReportStatisticsInXml(const CUtterance& reference,
                                      const CUtteranceAlignment& referenceAlignment,
                                      const CUtterance& learner,
                                      const CUtteranceAlignment& learnerAlignment) const;

    // The order of arguments is the same in all reports: the reference, its alignment, then the
    // learner and its alignment. Both pairs have the same types, so a call with the two sides
    // exchanged still compiles and silently treats the model recording as the attempt.
    std::string ReportPronunciationInXml(const CUtterance& reference,
                                         const CUtteranceAlignment& referenceAlignment,
                                         const CUtterance& learner,
                                         const CUtteranceAlignment& learnerAlignment) const;
    // The signature equals that of the general pronunciation report, so the compiler cannot tell a
    // wrong choice of language. The choice has to follow the learner's phoneme set, as it does for
    // the whole report.
    std::string ReportPronunciationChineseInXml(const CUtterance& reference,
                                                const CUtteranceAlignment& referenceAlignment,
                                                const CUtterance& learner,
                                                const CUtteranceAlignment& learnerAlignment) const;
    std::string ReportPronunciationPhonemeInXml(const CUtterance& reference,
                                                const CUtteranceAlignment& referenceAlignment,
                                                const CUtterance& learner,
                                                const CUtteranceAlignment& learnerAlignment) const;
    std::string ReportPronunciationPhonemeChineseInXml(const CUtterance& reference,
                                                       const CUtteranceAlignment& referenceAlignment,
                                                       const CUtterance& learner,
                                                       const CUtteranceAlignment& learnerAlignment) const;
    // The whole report has no threshold parameter, so its caller cannot choose one. Code that
    // needs a particular pause threshold has to call this method or ReportUnnecessaryPauseInXml
    // directly.
    std::string ReportTimingInXml(const CUtterance& reference, const CUtteranceAlignment& referenceAlignment,
                                  const CUtterance& learner, const CUtteranceAlignment& learnerAlignment,
                                  int pauseThreshold) const;
    // No pause threshold is passed here, so a changed threshold cannot alter the speech rate
    // section.
    std::string ReportSpeechRateInXml(const CUtterance& reference,
                                      const CUtteranceAlignment& referenceAlignment,
                                      const CUtterance& learner,
                                      const CUtteranceAlignment& learnerAlignment) const;
    std::string ReportUnnecessaryPauseInXml(const CUtterance& reference,
                                            const CUtteranceAlignment& referenceAlignment,
                                            const CUtterance& learner,
                                            const CUtteranceAlignment& learnerAlignment,
                                            int pauseThreshold) const;
    std::string ReportPitchInXml(const CUtterance& reference, const CUtteranceAlignment& referenceAlignment,
                                 const CUtterance& learner,
                                 const CUtteranceAlignment& learnerAlignment) const;
    std::string ReportPitchChineseInXml(const CUtterance& reference,
                                        const CUtteranceAlignment& referenceAlignment,
                                        const CUtterance& learner,
                                        const CUtteranceAlignment& learnerAlignment) const;
    // For the bare numbers, GetWordStress gives errors and total from the two alignments without
    // any XML.
    std::string ReportWordStressInXml(const CUtterance& reference,
                                      const CUtteranceAlignment& referenceAlignment,
                                      const CUtterance& learner,
                                      const CUtteranceAlignment& learnerAlignment) const;
    // GetSentenceStress is the numeric counterpart. Its total of 0 can mean that one side carries
    // no stress flags, which is different from a learner who made no errors.
    std::string ReportSentenceStressInXml(const CUtterance& reference,
                                          const CUtteranceAlignment& referenceAlignment,
                                          const CUtterance& learner,
                                          const CUtteranceAlignment& learnerAlignment) const;
    std::string ReportEndingPitchInXml(const CUtterance& reference,
                                       const CUtteranceAlignment& referenceAlignment,
                                       const CUtterance& learner,
                                       const CUtteranceAlignment& learnerAlignment) const;
    // The report takes both sides, while GetPitchContrast measures one utterance. Comparing the
    // two speakers therefore takes one measurement for each.
    std::string ReportPitchContrastInXml(const CUtterance& reference,
                                         const CUtteranceAlignment& referenceAlignment,
                                         const CUtterance& learner,
                                         const CUtteranceAlignment& learnerAlignment) const;
    std::string ReportToneTypeInXml(const CUtterance& reference,
                                    const CUtteranceAlignment& referenceAlignment, const CUtterance& learner,
                                    const CUtteranceAlignment& learnerAlignment) const;
    std::string ReportIntensityInXml(const CUtterance& reference,
                                     const CUtteranceAlignment& referenceAlignment, const CUtterance& learner,
                                     const CUtteranceAlignment& learnerAlignment) const;
    std::string ReportIntensityContrastInXml(const CUtterance& reference,
                                             const CUtteranceAlignment& referenceAlignment,
                                             const CUtterance& learner,
                                             const CUtteranceAlignment& learnerAlignment) const;

    // 1 - mean / maximum of the frames' perceived energy (pitch) over the learner words; 1.0 when the
    // maximum is 0 or there are no frames.
    static double GetIntensityContrast(const CUtterance& learner,
                                       const CUtteranceAlignment& learnerAlignment);
    // Pitch frames of 100, 200 and 300 have mean 200 and maximum 300, which gives 1 - 200 / 300,
    // about 0.33. A flat contour gives 0, since mean and maximum are equal. A single very high
    // frame raises the maximum and with it the contrast. The fallback of 1.0 looks like the
    // strongest contrast, so it cannot be told apart from a measured value.
    static double GetPitchContrast(const CUtterance& learner, const CUtteranceAlignment& learnerAlignment);
    // Both counts are returned through the reference parameters and need only the alignments, not
    // the utterances. Check total for 0 before dividing errors by it; the same goes for
    // GetSentenceStress.
    static void GetWordStress(const CUtteranceAlignment& referenceAlignment,
                              const CUtteranceAlignment& learnerAlignment, int& errors, int& total);
    // Over the smaller word count of the two; 0 and 0 unless both carry flags.
    static void GetSentenceStress(const CUtteranceAlignment& referenceAlignment,
                                  const CUtteranceAlignment& learnerAlignment, int& errors, int& total);
};
