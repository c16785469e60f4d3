// Reading the lesson movie's requests. A request is a "FlashGame" element read
// as text, not with an XML parser: each value is found by searching for fixed
// substrings, as the movie writes them. Every operation works on a copy of the
// message and any thread may call it.
//
// Indexes read from a message are bounded before they index anything: a
// number reads saturated to the 32-bit range, and a sentence index must lie in
// 0 to kMaxSentenceIndex (the sentence list and the saved recordings name their
// files with three digits).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/CString.h"

// The largest sentence index a preload accepts.
inline constexpr int kMaxSentenceIndex = 998;

// The codes of the movie's actions (GetFlashAction).
enum FlashAction : int {
    kFlashNoAction = -1,       // no "FlashGame Action" in the message
    kFlashActionUnquoted = -2, // the action name is not within two double quotes
    kFlashActionUndefined = 0,
    kFlashStartRec = 1,
    kFlashStopRec = 2,
    kFlashPreload = 3,
    kFlashAdd = 4,
    kFlashRenew = 5,
    kFlashClear = 6,
    kFlashPlayOwv = 7,
    kFlashUploadTestScore = 8,
    kFlashSetSentenceFormat = 9,
    kFlashSetPhonemeFormat = 10,
    kFlashPreloadLoop = 11,
    kFlashRequireAutoRedirect = 12,
    kFlashUploadStudentAudio = 13,
    kFlashStartKeepRecording = 14,
    kFlashStopKeepRecording = 15,
    kFlashAnalyseKeepRecAudio = 16,
    kFlashGetProgress = 17,
};

// Failures of GetFlashDownLoadFile.
enum : int {
    kSentencesOpenMissing = -11,   // no "<Sentences>"
    kSentencesCloseMissing = -12,  // no "</Sentences>"
    kSentenceIndexOutOfRange = -13 // an index outside 0 to kMaxSentenceIndex
};

class CFlashXmlParser {
public:
    // The code of the message's action: the first keyword found inside the
    // action name (the text between the first two double quotes after
    // "FlashGame Action"), in the protocol's order.
    static int GetFlashAction(const CString& strXml);
    // The text between the first two double quotes after "SentenceIdxArray="
    // (empty when there is none).
    static CString GetSentenceIdxArray(const CString& strXml);
    // Reads the sentence list between "<Sentences>" and "</Sentences>" into
    // aDownLoadFiles: each "<Sentence Index="..." OWVUrl="..."/Sentence>" puts
    // its address at its index (equal to the count appends, larger appends
    // empty entries first, smaller replaces). The number of entries, or a
    // negative failure code above.
    static int GetFlashDownLoadFile(const CString& strXml, std::vector<CString>& aDownLoadFiles);
    // Reads one sentence element into the list as above: true when the text
    // held one (false and the list untouched otherwise); *indexOk false when
    // its index lies outside 0 to kMaxSentenceIndex.
    static bool PlaceSentence(const CString& element, std::vector<CString>& list, bool* indexOk);
    // Replaces "&apos;", "&quot;", "&amp;", "&gt;" and "&lt;" (in any letter
    // case) by their characters, scanning on after each replacement.
    static void RestoreEncodedSymbols(CString& strXml);

    // A decimal number read like atoi (leading blanks, a sign, digits; no digit
    // gives 0), held at the 32-bit limits.
    static std::int32_t ParseIndex(const char* text);
    // A comma-separated index list. An empty field reads as 0; a trailing comma
    // ends the list; skipLeadingComma drops one comma at the very start.
    static std::vector<std::int32_t> ParseIndexList(const CString& text, bool skipLeadingComma);
    // The text between the first two double quotes after `key` from `from`
    // on; false when they are missing.
    static bool QuotedAfter(const CString& text, const char* key, CString& value, int from = 0);
};
