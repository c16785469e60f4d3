// Matching the syllables of word-alignment records against the expected tones of a reference's
// records, word by word (the pitch levels of a word follow from its position in the sentence). The
// reference may be the records themselves: matching an utterance against itself fills every
// syllable's five tone-match records for the tone rules of the utterance analysis. A grader adds its
// grades through the two hooks.
#pragma once

#include "engine/prosody/ToneMatcher.h"

class CUtteranceAlignment;
class CWordAlignInfoArray;

class CToneRecordMatcher : public CMatchPitchWithTone {
public:
    ~CToneRecordMatcher() override = default;

    // 0; -3 when the learner's words, records or syllables do not pair with the reference's (nothing
    // written). Sets each learner syllable's expected tone to the reference's and matches its pitch.
    int MatchRecords(const CWordAlignInfoArray& reference, const CUtteranceAlignment& referenceAlignment,
                     CWordAlignInfoArray& learner, CUtteranceAlignment& learnerAlignment);

    // Words, records per word and syllables per record pair up one to one.
    static bool Pairs(const CWordAlignInfoArray& reference, const CUtteranceAlignment& referenceAlignment,
                      const CWordAlignInfoArray& learner, const CUtteranceAlignment& learnerAlignment);
    // The pitch-level preset of word w of numWords (3 3 2 1 ... 1 0 0; earlier positions first).
    static int GetPitchLevelPreset(int w, int numWords);
    static void SetPitchLevels(CPitchLevelInspector& levels, int w, int numWords);
    // Neighbour of syllable s of record r: inside the record gap 0; across records the nearest
    // dictionary word (pronunciation 0 or more) with a signed frame gap; none otherwise.
    static void SetLeftNeighborInfo(const CWordAlignInfoArray& records, int r, int s,
                                    CNeighborSyllableToneInfo& out);
    static void SetRightNeighborInfo(const CWordAlignInfoArray& records, int r, int s,
                                     CNeighborSyllableToneInfo& out);

protected:
    // After syllable s (counted over the word) of a learner word is matched against the target tone.
    virtual void OnSyllableMatched(int /*target*/, CWordGrade& /*grade*/, unsigned /*s*/,
                                   const CToneInformation& /*reference*/, const CToneInformation& /*learner*/) {}
    // After every syllable of a learner word is matched; syllables counts them.
    virtual void OnWordMatched(CWordGrade& /*grade*/, unsigned /*syllables*/) {}
};
