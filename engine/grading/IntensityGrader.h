// CIntensityGrader: grades how a learner spreads loudness over the syllables of each word against
// the reference: the change of level from one syllable to the next must follow the reference's,
// and the word's loudest syllable should be the reference's loudest or a stressed one. It writes
// each learner word's intensity grade (negative when the learner is relatively quieter, -1000 for
// a negative zero) and intensity percents, each syllable's energy sums, the sentence intensity
// grade and the intensity score details.
//
// Levels come from the frames' perceived energy (CUtterance frames, as analysed); a syllable's
// frames are read only where the utterance has them. The learner alignment's word grades must be
// sized (CUtteranceAlignment::InitGrade); syllables a grade lacks are not written.
// Holds no state; one thread at a time under the engine lock, like the utterances it reads.
#pragma once

class CUtterance;
class CUtteranceAlignment;

class CIntensityGrader {
public:
    virtual ~CIntensityGrader() = default;

    // 0; -1 when the alignments have different word counts (nothing is written then).
    int ComputeIntensityGrade(const CUtterance& reference, CUtterance& learner,
                              const CUtteranceAlignment& referenceAlignment, CUtteranceAlignment& learnerAlignment);
};
