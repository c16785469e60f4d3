// kelo-eval's pieces: the text of a list line in the dictionary's code page, the reference
// analysis of one recording, and its alignment as TSV rows and as a Praat TextGrid.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "engine/Dictionary/Dictionary.h"
#include "engine/analysis/Utterance.h"
#include "engine/frontend/PhonemeDB.h"
#include "platform/CString.h"

namespace eval {

enum class Language { English, Mandarin, Japanese };

// "en", "cmn" or "ja" in any case; false for anything else.
bool ParseLanguage(const std::string& name, Language& language);
const char* DictionaryFile(Language language);
const char* DatabaseFile(Language language);

// UTF-8 text in the dictionary's code page: windows-1252; Mandarin simplified characters mapped
// to traditional ones, then Big5; Japanese Shift-JIS.
CString TextForDictionary(Language language, const std::string& utf8);

// One labelled span of a tier, in seconds.
struct Interval {
    double start = 0.0, end = 0.0;
    std::string label;  // UTF-8
};

struct Result {
    std::string id;
    int result = 0;          // the analysis's code
    int alignmentError = 0;  // the alignment's code
    bool rejected = false;
    double avgRank = -1.0;
    double seconds = 0.0;  // length of the recording
    // Where the speech ends by energy: after the last frame within 20 dB of the loudest (a
    // reference for isolated words in silence); -1 when not analysed.
    double energyEndSec = -1.0;
    std::vector<Interval> words, phones;
};

// The reference analysis of one recording (16-bit mono at the database's rate) with rejection by
// rank; the words and phones of its alignment when it aligned.
Result Analyse(const std::string& id, const short* samples, DWORD count, DWORD rate, CPhonemeDB& db,
               CDictionary& dict, Language language, const CString& sentence);

// One TSV row per word and phone ("id, tier, index, label, start, end") and one summary row
// ("id, result, code, alignment error, rejected, average rank, last word end minus the energy
// end in seconds (empty when either is missing)").
void WriteRows(std::ostream& out, const Result& result);
// The long text form of a TextGrid with the tiers "words" and "phones"; gaps become empty
// intervals so that each tier covers the recording.
void WriteTextGrid(std::ostream& out, const Result& result);

}  // namespace eval
