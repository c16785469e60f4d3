// The tone rules of a Mandarin reference recording: after tone recognition every syllable is
// matched against the five tones, each word keeps the tone variant of its pronunciations that the
// speaker used, every syllable gets the tone it should carry in context (third-tone sandhi), and
// a few word types switch their second syllable to the neutral tone. A learner's syllables are
// later graded against these expected tones.
//
// Tones are the digits 0 (neutral) to 4 of a pronunciation's tone string, one per syllable. A
// digit is read only inside the tone string and only for a syllable that has a tone record; any
// other character is no tone: it scores 0, indexes no match record and leaves the syllable's
// expected tone at -1.
#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/analysis/Utterance.h"
#include "engine/prosody/ToneRecordMatcher.h"
#include "engine/records/AlignmentResult.h"

namespace {

// Two words are adjacent when the second starts less than this many frames after the first ends.
constexpr long kAdjacentGapFrames = 6;
// Scores of tied tone variants above this decide between the readings of 不.
constexpr int kTiedVariantScore = 60;
// A pair's second syllable turns neutral when tone 0 beats its expected tone by more than this.
constexpr int kNeutralToneMargin = 10;
// Equal tone-2 and tone-3 scores: sandhi when this syllable's lowest tone-3 pitch lies this far
// above the following syllable's (whose lowest must be at least 1).
constexpr int kSandhiPitchStep = 11;

// The word lists, Big5.
constexpr const char* kNo = "\xA4\xA3";  // 不
// 爺奶婆爸媽舅嬸伯叔姑哥弟姐姊妹太謝: a repeated kinship word ends neutral (爸爸).
constexpr const char* kKinship =
    "\xB7\xDD\xA5\xA4\xB1\x43\xAA\xA8\xB6\xFD\xB8\xA4\xC2\x54\xA7\x42\xA8\xFB\xA9\x68\xAD\xF4\xA7\xCC\xA9\x6A\xA9"
    "\x6E\xA9\x66\xA4\xD3\xC1\xC2";
// 東客先看 and 西氣生看: the pairs 東西, 客氣, 先生 and 看看, first and second characters.
constexpr const char* kPairFirsts = "\xAA\x46\xAB\xC8\xA5\xFD\xAC\xDD";
constexpr const char* kPairSeconds = "\xA6\xE8\xAE\xF0\xA5\xCD\xAC\xDD";

// The character index of text in a list of two-byte characters, when text is exactly one of them;
// -1 otherwise (an empty text included). Only whole characters compare, so a text never matches
// the second byte of one character and the first of the next.
int FindCharacter(const char* list, const CString& text) {
    if (text.GetLength() != 2) return -1;
    const std::string_view all(list);
    for (size_t i = 0; i + 1 < all.size(); i += 2)
        if (all[i] == text[0] && all[i + 1] == text[1]) return static_cast<int>(i / 2);
    return -1;
}

CString CharacterAt(const char* list, int index) {
    return CString(list + 2 * static_cast<size_t>(index), 2);
}

// Tone digit j of a pronunciation, -1 when it is missing or not a tone.
int ToneDigit(const CWordInfo& pronunciation, unsigned j) {
    const CString tones = pronunciation.GetStress();
    if (j >= static_cast<unsigned>(tones.GetLength())) return -1;
    const char c = tones[static_cast<int>(j)];
    return c >= '0' && c <= '4' ? c - '0' : -1;
}

// The syllable's score of a tone; 0 for no tone.
int ToneScore(const CToneInformation& syllable, int tone) {
    const CMatchPitchWithToneInfo* match = syllable.GetMatchToneInfo(tone);
    return match != nullptr ? match->m_nScore : 0;
}

bool Adjacent(const CWordAlignInfo& first, const CWordAlignInfo& second) {
    const long gap = static_cast<long>(second.GetWordStartFrame()) - static_cast<long>(first.GetWordEndFrame());
    return gap < kAdjacentGapFrames;
}

CString WordText(const CWordAlignInfo& w) { return w.GetWord() != nullptr ? w.GetWord()->GetWord() : CString(); }

}  // namespace

int CUtterance::AdjustPronunciationSelectionForTones() {
    CUtteranceAlignment alignment;
    if (!GetAlignment(alignment)) return -1;
    // Matching the utterance against itself fills every syllable's five tone-match records.
    CToneRecordMatcher matcher;
    matcher.MatchRecords(m_WordAlignInfoArray, alignment, m_WordAlignInfoArray, alignment);
    DetermineTonesByScoring();
    AdjustTonesForTone0();
    return 0;
}

void CUtterance::DetermineTonesByScoring() {
    const CWordAlignInfo* next = nullptr;
    for (DWORD r = m_WordAlignInfoArray.GetNumWordAlignInfo(); r-- > 0;) {
        CWordAlignInfo& w = m_WordAlignInfoArray[r];
        const CWordInfo* selected = w.GetSelectedWordInfo();
        if (selected == nullptr) continue;
        const CWord* word = w.GetWord();
        std::vector<int> candidates;
        if (word->GetNumPronunciations() > 1) {
            candidates.reserve(5);
            GetPronunciationsWithSamePhonemes(selected->GetPhonemes(), word, candidates);
        }
        if (candidates.size() > 1)
            DetermineLexicalTonesAndExpectedTones(w, word, next, candidates);
        else
            CopyLexicalTonesToExpectedTones_ExceptTone3(w, next, *selected, w.GetWordToneInfo());
        next = &w;
    }
}

void CUtterance::DetermineLexicalTonesAndExpectedTones(CWordAlignInfo& w, const CWord* word,
                                                       const CWordAlignInfo* next, std::vector<int>& candidates) {
    const std::vector<CToneInformation>& tones = w.GetWordToneInfo();
    const unsigned syllables = word->GetWordInfo(static_cast<unsigned>(candidates.front())).GetNumSyllables();
    auto score = [&](int candidate) {
        const CWordInfo& pronunciation = word->GetWordInfo(static_cast<unsigned>(candidate));
        int sum = 0;
        for (unsigned j = 0; j < syllables && j < tones.size(); ++j) sum += ToneScore(tones[j], ToneDigit(pronunciation, j));
        return sum;
    };
    int best = candidates.front();
    int bestScore = score(best);
    for (size_t k = 1; k < candidates.size(); ++k) {
        const int candidate = candidates[k];
        const int s = score(candidate);
        if (s > bestScore) {
            best = candidate;
            bestScore = s;
        } else if (s == bestScore && s > kTiedVariantScore && syllables == 1 && word->GetWord() == kNo) {
            best = DetermineToneForWord_No_BasedOnNextWord(w, *word, best, candidate, next);
        }
    }
    w.SetPronunciationSelected(best);
    CopyLexicalTonesToExpectedTones_ExceptTone3(w, next, word->GetWordInfo(static_cast<unsigned>(best)),
                                                w.GetWordToneInfo());
}

void CUtterance::CopyLexicalTonesToExpectedTones_ExceptTone3(const CWordAlignInfo& w, const CWordAlignInfo* next,
                                                             const CWordInfo& pron,
                                                             std::vector<CToneInformation>& tones) {
    const unsigned syllables = std::min<unsigned>(pron.GetNumSyllables(), static_cast<unsigned>(tones.size()));
    for (unsigned j = 0; j < syllables; ++j) {
        const int digit = ToneDigit(pron, j);
        CToneInformation& syllable = tones[j];
        if (digit != 3) {
            syllable.SetExpectedTone(digit);
            continue;
        }
        // The following syllable's tone: inside the word its lexical digit (its expected tone is
        // not decided yet), across words the next word's decided tone when it follows closely.
        int followingTone = -1;
        const CToneInformation* following = nullptr;
        if (j + 1 < pron.GetNumSyllables()) {
            followingTone = ToneDigit(pron, j + 1);
            if (j + 1 < tones.size()) following = &tones[j + 1];
        } else if (next != nullptr && !next->GetWordToneInfo().empty() && Adjacent(w, *next)) {
            following = &next->GetWordToneInfo().front();
            followingTone = following->GetExpectedTone();
        }
        int expected = 3;
        if (SandhiTone(digit, followingTone) == 2) {
            const int tone2 = ToneScore(syllable, 2), tone3 = ToneScore(syllable, 3);
            if (tone2 > tone3) {
                expected = 2;
            } else if (tone2 == tone3 && following != nullptr) {
                const int followingLow = following->GetMatchTone3Info().m_nMinGoodSegPitch;
                const int low = syllable.GetMatchTone3Info().m_nMinGoodSegPitch;
                if (followingLow >= 1 && low >= followingLow + kSandhiPitchStep) expected = 2;
            }
        }
        syllable.SetExpectedTone(expected);
    }
}

int CUtterance::DetermineToneForWord_No_BasedOnNextWord(const CWordAlignInfo& /*w*/, const CWord& word, int best,
                                                        int candidate, const CWordAlignInfo* /*next*/) {
    const int bestTone = ToneDigit(word.GetWordInfo(static_cast<unsigned>(best)), 0);
    const int candidateTone = ToneDigit(word.GetWordInfo(static_cast<unsigned>(candidate)), 0);
    if (bestTone == 2 && candidateTone == 4) return candidate;
    return best;
}

void CUtterance::GetPronunciationsWithSamePhonemes(CString phonemes, const CWord* word, std::vector<int>& out) {
    if (word == nullptr) return;
    for (unsigned k = 0; k < word->GetNumPronunciations(); ++k)
        if (word->GetWordInfo(k).Phonemes() == phonemes) out.push_back(static_cast<int>(k));
}

const CWordAlignInfo* CUtterance::FindFirstRealWord(const CWordAlignInfoArray& words, int i) {
    for (DWORD r = static_cast<DWORD>(std::max(i, 0)); r < words.GetNumWordAlignInfo(); ++r)
        if (words[r].IsActualWord()) return &words[r];
    return nullptr;
}

void CUtterance::AdjustTonesForTone0() {
    // The created-word list was emptied when this analysis started (Clear).
    CString previous, kinship;
    for (DWORD r = 0; r < m_WordAlignInfoArray.GetNumWordAlignInfo(); ++r) {
        CWordAlignInfo& w = m_WordAlignInfoArray[r];
        const CWordInfo* selected = w.GetSelectedWordInfo();
        if (selected == nullptr) continue;
        const CString cur = WordText(w);
        if (w.GetEscapedType() == 1) {
            previous = kinship = cur;
            continue;
        }
        const bool oneSyllable = w.GetNumSyllables() == 1;
        if (!kinship.IsEmpty() && cur == kinship && oneSyllable) {
            // The repeated kinship word (爸爸) takes the neutral tone whatever its pitch.
            if (ToneDigit(*selected, 0) != 0) CreateNewWordInfoWithTone0(w);
            kinship.Empty();
        } else if (oneSyllable && FindCharacter(kKinship, cur) >= 0) {
            kinship = cur;
        } else {
            kinship.Empty();
        }
        const int pair = FindCharacter(kPairFirsts, previous);
        if (pair >= 0 && cur == CharacterAt(kPairSeconds, pair) && oneSyllable && !w.GetWordToneInfo().empty()) {
            const CToneInformation& syllable = w.GetWordToneInfo().front();
            const int expected = syllable.GetExpectedTone();
            if (expected != 0 && ToneScore(syllable, 0) - ToneScore(syllable, expected) > kNeutralToneMargin)
                CreateNewWordInfoWithTone0(w);
        }
        previous = cur;
    }
}

void CUtterance::CreateNewWordInfoWithTone0(CWordAlignInfo& w) {
    const CWordInfo* selected = w.GetSelectedWordInfo();
    if (selected == nullptr) return;
    // The copy keeps the earlier tones as its last alternative; the selected index now reads "0".
    auto word = std::make_unique<CWord>(*w.GetWord());
    word->AddWordInfo(*selected);
    word->GetWordInfo(static_cast<unsigned>(w.GetPronunciationSelected())).SetStress("0");
    w.SetWord(word.get());
    m_CreatedWords.push_back(std::move(word));
    if (!w.GetWordToneInfo().empty()) w.GetWordToneInfo().front().SetExpectedTone(0);
}

void CUtterance::AdjustTonesForSpecialWords() {}

void CUtterance::ReleaseCreatedWords() {
    if (m_CreatedWords.empty()) return;
    // Records pointing at the released words would dangle: they go with them.
    bool pointed = false;
    for (DWORD r = 0; r < m_WordAlignInfoArray.GetNumWordAlignInfo(); ++r)
        for (const auto& created : m_CreatedWords) pointed = pointed || m_WordAlignInfoArray[r].GetWord() == created.get();
    if (pointed) {
        m_WordAlignInfoArray.SetNumWordAlignInfo(0);
        m_WordAlignInfoArray.CountActualWordsAndPhonemes();
    }
    m_CreatedWords.clear();
}

void CUtterance::CopyCreatedWords(const CUtterance& other) {
    m_CreatedWords.clear();
    m_CreatedWords.reserve(other.m_CreatedWords.size());
    for (const auto& created : other.m_CreatedWords) m_CreatedWords.push_back(std::make_unique<CWord>(*created));
    // This utterance's records point at its own copies.
    for (DWORD r = 0; r < m_WordAlignInfoArray.GetNumWordAlignInfo(); ++r) {
        CWordAlignInfo& w = m_WordAlignInfoArray[r];
        for (size_t k = 0; k < other.m_CreatedWords.size(); ++k)
            if (w.GetWord() == other.m_CreatedWords[k].get()) w.SetWord(m_CreatedWords[k].get());
    }
}
