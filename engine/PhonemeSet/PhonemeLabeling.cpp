/*
 * Keeps a phoneme string aligned with frame numbers and with a word string that holds phonemes
 * separated by delimiters. For n phonemes there are n + 1 frame entries: phoneme i runs from entry
 * i up to, but not including, entry i + 1, and the last entry is the end of the labeling. The
 * entries must not decrease, because frames are located by binary search. UpdateLabeling
 * overwrites a range of frames with one phoneme and has the word string cut at matching places.
 * Load and Save carry the same state as text tokens separated by spaces.
 */
#include "engine/PhonemeSet/PhonemeLabeling.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>

#include "engine/frontend/VamloEngine.h"

namespace {

// Accepts a token only if the whole of it is a number that fits the type, so "12a", an empty token
// and an overflowing value are all refused.
template <typename Number>
bool ParseNumber(const CString& token, Number& value) {
    const char* first = token.GetString();
    const char* last = first + token.GetLength();
    auto [end, error] = std::from_chars(first, last, value);
    return error == std::errc() && end == last && first != last;
}

// Reads one token into text; false (the stream failed) when none is left or
// the token holds a zero byte, which no string of the form can hold.
bool ReadToken(std::istream& in, CString& text) {
    CVamloEngine::ReadCString(in, text);
    if (text.str().find('\0') != std::string::npos) in.setstate(std::ios::failbit);
    return !in.fail();
}

}  // namespace

void CPhonemeLabeling::ClearData() {
    m_Phonemes.Empty();
    m_StartFrames.clear();
    m_Words.Empty();
    m_Delimiters.Empty();
}

void CPhonemeLabeling::SetPhonemesAndAllocPhonemeStartFrames(const char* phonemes, const char* words,
                                                             const char* delimiters) {
    // Runs before the arguments are read, so they must not point into this object's own strings.
    ClearData();
    m_Phonemes = phonemes;
    m_Words = words;
    m_Delimiters = delimiters;
    // One entry more than there are phonemes, for the end of the last one. Without phonemes the
    // list stays empty, which the other methods take as having no alignment.
    if (!m_Phonemes.IsEmpty()) m_StartFrames.assign(GetNumPhonemes() + 1, 0);
}

void CPhonemeLabeling::SetPhonemesAndPhonemeStartFrames(const char* phonemes,
                                                        const std::vector<DWORD>& frames, const char* words,
                                                        const char* delimiters, bool copyFrames) {
    SetPhonemesAndAllocPhonemeStartFrames(phonemes, words, delimiters);
    if (!copyFrames) {
        m_StartFrames.clear();
        return;
    }
    // Fits the given frames to n + 1 entries: surplus ones are ignored and missing ones repeat the
    // last, so 3 phonemes with frames 0, 5 get 0, 5, 5, 5.
    DWORD last = 0;
    for (size_t i = 0; i < m_StartFrames.size(); ++i) {
        if (i < frames.size()) last = frames[i];
        m_StartFrames[i] = last;
    }
}

// The index n is valid too and gives the end of the last phoneme.
DWORD CPhonemeLabeling::GetPhonemeStartFrame(DWORD i) const {
    return i < m_StartFrames.size() ? m_StartFrames[i] : kNone;
}

// A frame before the first phoneme gives index 0 and one past the end gives the last index. With
// entries 0, 10, 20, 30, frame 12 gives 1 and frame 35 gives 2. Phonemes of zero length are passed
// over.
DWORD CPhonemeLabeling::FrameIndexToPhonemeIndex(DWORD frame) const {
    if (m_StartFrames.empty()) return kNone;
    const std::vector<DWORD>& f = m_StartFrames;
    // Signed, because high can drop to -1 when the frame lies before the first entry.
    long long low = 0, high = static_cast<long long>(GetNumPhonemes()) - 1;
    while (low < high) {
        long long middle = (low + high) / 2;
        if (frame < f[middle])
            high = middle - 1;
        else if (frame >= f[middle + 1])
            low = middle + 1;
        else
            return static_cast<DWORD>(middle);
    }
    return static_cast<DWORD>(std::clamp(low, 0LL, static_cast<long long>(GetNumPhonemes()) - 1));
}

// Counts the characters of the word string that are not delimiters, and returns the word as the
// half-open range first to end. In "ab|cde" with "|" as delimiter, index 3 gives 2 and 5. When it
// returns false, first and end are left untouched.
bool CPhonemeLabeling::GetWordContainingPhonemeIndex(DWORD i, DWORD& first, DWORD& end) const {
    const int n = m_Words.GetLength();
    int pos = 0;
    while (pos < n && IsDelimiter(m_Words[pos])) ++pos;
    if (pos >= n) return false;
    DWORD wordFirst = 0, wordEnd = 1;
    for (++pos; pos < n; ++pos) {
        if (!IsDelimiter(m_Words[pos])) {
            ++wordEnd;
            continue;
        }
        if (i < wordEnd) break;
        while (pos < n && IsDelimiter(m_Words[pos])) ++pos;
        if (pos >= n) return false;
        wordFirst = wordEnd;
        // Counts the first character of the new word here, since the loop's own step moves past
        // it.
        ++wordEnd;
    }
    if (i >= wordEnd) return false;
    first = wordFirst;
    end = wordEnd;
    return true;
}

// The range includes endFrame. Setting "x" on frames 12 to 15 of "abc" with entries 0, 10, 20, 30
// gives head 2 and tail 2, hence "abxbc" with 0, 10, 12, 16, 20, 30: "b" is split and counted on
// both sides, so head and tail together may exceed n.
void CPhonemeLabeling::UpdateLabeling(char phoneme, DWORD startFrame, DWORD endFrame) {
    if (m_StartFrames.empty() || startFrame > endFrame) return;
    endFrame = std::min(endFrame, kNone - 1);  // endFrame + 1 stays a frame
    // Needed only when the cap above has just lowered endFrame below startFrame.
    startFrame = std::min(startFrame, endFrame);
    const DWORD n = GetNumPhonemes();
    const std::vector<DWORD>& f = m_StartFrames;
    const DWORD s = FrameIndexToPhonemeIndex(startFrame);
    const DWORD e = FrameIndexToPhonemeIndex(endFrame);
    const DWORD oldEnd = f[n];

    // Head: the phonemes before s, and s itself when it starts before the range.
    DWORD head = f[s] < startFrame ? s + 1 : s;
    DWORD newStart = startFrame;
    if (head > 0 && m_Phonemes[head - 1] == phoneme) {  // merges with the new phoneme
        --head;
        newStart = std::min(f[head], startFrame);
    }
    // Tail: e on (unless the range reaches its end); it starts after the range.
    DWORD tailFirst = f[e + 1] <= endFrame + 1 ? e + 1 : e;
    DWORD newEnd = endFrame + 1;  // where the phoneme after the new one starts
    if (tailFirst < n && m_Phonemes[tailFirst] == phoneme) {
        ++tailFirst;
        newEnd = std::max(tailFirst < n ? f[tailFirst] : oldEnd, endFrame + 1);
    }
    const DWORD tail = tailFirst < n ? n - tailFirst : 0;

    CString phonemes =
        m_Phonemes.Left(static_cast<int>(head)) + phoneme + m_Phonemes.Mid(static_cast<int>(n - tail));
    // Gathered in a separate vector because f still refers to m_StartFrames, which is replaced at
    // the very end.
    std::vector<DWORD> frames(f.begin(), f.begin() + head);
    frames.push_back(newStart);
    if (tail > 0) {
        // The first tail phoneme now starts where the new one ends, so its old start is skipped
        // below. The old end is left out as well, because the final entry is added separately.
        frames.push_back(newEnd);
        frames.insert(frames.end(), f.begin() + (n - tail) + 1, f.end() - 1);
    }
    // The labeling can grow past its old end but never shrinks.
    frames.push_back(std::max(oldEnd, newEnd));

    if (!m_Words.IsEmpty())
        m_Words = (head == 0 && tail == 0) ? CString(phoneme) : RebuildWords(head, tail, phoneme);
    m_Phonemes = phonemes;
    m_StartFrames = std::move(frames);
}

// With words "ab|c", head 2 and tail 1, the parts are "ab|", the new phoneme "x" and "|c", giving
// "ab|x|c": at a word boundary the delimiter is kept on both sides and "x" becomes a word of its
// own. Within a word, as in "abc" with head 1 and tail 1, it simply joins in as "axc".
CString CPhonemeLabeling::RebuildWords(DWORD head, DWORD tail, char phoneme) const {
    const CString& w = m_Words;
    const int length = w.GetLength();
    std::vector<int> positions;  // of the phoneme characters
    for (int i = 0; i < length; ++i)
        if (!IsDelimiter(w[i])) positions.push_back(i);
    const DWORD count = static_cast<DWORD>(positions.size());

    // The beginning up to the head-th phoneme character and the delimiters after it.
    int cut = 0;
    if (head > 0) {
        cut = head <= count ? positions[head - 1] + 1 : length;
        while (cut < length && IsDelimiter(w[cut])) ++cut;
    }
    CString words = w.Left(cut);
    // Nothing follows the head in the word string, so the delimiters are added to make the new
    // phoneme start a new word.
    if (head > 0 && cut >= length) words += m_Delimiters;
    words += phoneme;
    // The end from the delimiters before the last tail phoneme characters.
    if (tail > 0) {
        int from = tail <= count ? positions[count - tail] : 0;
        while (from > 0 && IsDelimiter(w[from - 1])) --from;
        words += w.Mid(from);
    }
    return words;
}

// Reads an optional "Ver" and number, the phonemes, then words and delimiters if the version is
// above 0, and finally n + 1 frames. Without "Ver" the version is 0 and the word string stays
// empty.
int CPhonemeLabeling::Load(std::istream& in) {
    ClearData();
    CString token;
    if (!ReadToken(in, token)) return -1;
    int version = 0;
    if (token == "Ver") {
        CString number;
        if (!ReadToken(in, number) || !ParseNumber(number, version)) return -1;
        if (!ReadToken(in, token)) return -1;
    }
    // A lone backslash stands for an empty labeling, after which Save writes nothing more.
    if (token == "\\") return 0;
    if (version > 0 && !(ReadToken(in, m_Words) && ReadToken(in, m_Delimiters))) return -1;
    m_Phonemes = token;
    m_StartFrames.assign(GetNumPhonemes() + 1, 0);
    for (DWORD& frame : m_StartFrames) {
        CString number;
        if (!ReadToken(in, number)) return -1;
        if (!ParseNumber(number, frame)) {
            // Marks the stream as failed, so a malformed frame looks the same to the caller as a
            // missing one.
            in.setstate(std::ios::failbit);
            return -1;
        }
    }
    CVamloEngine::RestoreWhiteSpaceInString(m_Words);
    CVamloEngine::RestoreWhiteSpaceInString(m_Delimiters);
    return 0;
}

int CPhonemeLabeling::Save(std::ostream& out) const {
    // Numbers are formatted here so the stream's locale cannot group digits.
    out << "Ver 1 ";
    if (m_Phonemes.IsEmpty()) {
        out << '\\';
        return 0;
    }
    CString words = m_Words, delimiters = m_Delimiters;
    // Spaces separate the tokens, so both strings are converted before writing, and Load applies
    // the reverse. Copies are used because Save must not change the labeling.
    CVamloEngine::RemoveWhiteSpaceInString(words);
    CVamloEngine::RemoveWhiteSpaceInString(delimiters);
    out << m_Phonemes.GetString() << ' ' << words.GetString() << ' ' << delimiters.GetString();
    // Writes n + 1 numbers even if no frames are held, using 0, because Load expects exactly that
    // many.
    for (DWORD i = 0; i <= GetNumPhonemes(); ++i) {
        // Room enough for the ten digits of the largest DWORD. to_chars adds no terminating zero,
        // hence the explicit length below.
        char digits[16];
        auto result =
            std::to_chars(digits, digits + sizeof digits, i < m_StartFrames.size() ? m_StartFrames[i] : 0u);
        out << ' ' << std::string_view(digits, static_cast<size_t>(result.ptr - digits));
    }
    return 0;
}
