/*
 * Implements the searching, cutting, editing and formatting of the byte string on top of
 * std::string. Positions and counts pass through clampIndex in the cutting and editing methods,
 * while the searches answer -1 for a start outside the string. A null text argument is mostly read
 * as an empty string. The GetBuffer calls expose the storage itself, and ReleaseBuffer must follow
 * to settle the length after a caller has written there.
 */
#include "platform/CString.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Explicit ranges instead of the C library's case functions keep the result independent of the
// locale; bytes above 0x7F pass unchanged.
char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char asciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Brings i into 0..n; n must not be negative.
int clampIndex(int i, int n) { return i < 0 ? 0 : (i > n ? n : i); }

}  // namespace

int CString::Compare(const char* psz) const {
    // Comparison stops at the first zero byte, and strcmp's result is reduced to -1, 0 or 1.
    int r = std::strcmp(m_s.c_str(), psz ? psz : "");
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int CString::CompareNoCase(const char* psz) const {
    // Bytes are compared unsigned, so those above 0x7F sort after ASCII even where char is signed.
    const unsigned char* a = reinterpret_cast<const unsigned char*>(m_s.c_str());
    const unsigned char* b = reinterpret_cast<const unsigned char*>(psz ? psz : "");
    for (;; ++a, ++b) {
        unsigned char ca = static_cast<unsigned char>(asciiLower(static_cast<char>(*a)));
        unsigned char cb = static_cast<unsigned char>(asciiLower(static_cast<char>(*b)));
        if (ca != cb) return ca < cb ? -1 : 1;
        // Both bytes are equal here, so a zero means both strings ended together.
        if (ca == 0) return 0;
    }
}

CString CString::Mid(int nFirst) const { return Mid(nFirst, GetLength()); }

CString CString::Mid(int nFirst, int nCount) const {
    int n = GetLength();
    nFirst = clampIndex(nFirst, n);
    // The count is limited to what remains after nFirst: Mid(4, 10) on "abcdef" becomes start 4,
    // count 2, giving "ef".
    nCount = clampIndex(nCount, n - nFirst);
    return CString(m_s.substr(static_cast<size_t>(nFirst), static_cast<size_t>(nCount)));
}

CString CString::Left(int nCount) const { return Mid(0, nCount); }

CString CString::Right(int nCount) const {
    int n = GetLength();
    // Clamping first keeps n - nCount from going negative, so asking for too much returns the
    // whole string.
    nCount = clampIndex(nCount, n);
    return Mid(n - nCount, nCount);
}

CString CString::SpanIncluding(const char* pszCharSet) const {
    // When every byte is in the set the result is npos, and substr then takes the whole string.
    size_t n = m_s.find_first_not_of(pszCharSet ? pszCharSet : "");
    return CString(m_s.substr(0, n));
}

CString CString::SpanExcluding(const char* pszCharSet) const {
    size_t n = m_s.find_first_of(pszCharSet ? pszCharSet : "");
    return CString(m_s.substr(0, n));
}

// Runs of delimiters are skipped, so no empty tokens come out. With "a,,b" and ",", the calls give
// "a" (iStart 2), "b" (iStart 4), then an empty string with iStart -1. The last token does not
// itself set -1; the call after it does, so loops should test iStart after each call.
CString CString::Tokenize(const char* pszTokens, int& iStart) const {
    if (iStart < 0 || iStart > GetLength()) {
        iStart = -1;
        return CString();
    }
    const char* set = pszTokens ? pszTokens : "";
    size_t from = m_s.find_first_not_of(set, static_cast<size_t>(iStart));
    if (from == std::string::npos) {
        iStart = -1;
        return CString();
    }
    size_t to = m_s.find_first_of(set, from);
    if (to == std::string::npos) to = m_s.size();
    iStart = static_cast<int>(to == m_s.size() ? to : to + 1);
    return CString(m_s.substr(from, to - from));
}

int CString::Find(char ch, int nStart) const {
    if (nStart < 0 || nStart >= GetLength()) return -1;
    size_t p = m_s.find(ch, static_cast<size_t>(nStart));
    return p == std::string::npos ? -1 : static_cast<int>(p);
}

int CString::Find(const char* psz, int nStart) const {
    // Unlike the single-character search, a start equal to the length is allowed, and there only
    // an empty pattern matches.
    if (nStart < 0 || nStart > GetLength()) return -1;
    size_t p = m_s.find(psz ? psz : "", static_cast<size_t>(nStart));
    return p == std::string::npos ? -1 : static_cast<int>(p);
}

int CString::ReverseFind(char ch) const {
    size_t p = m_s.rfind(ch);
    return p == std::string::npos ? -1 : static_cast<int>(p);
}

int CString::FindOneOf(const char* pszCharSet) const {
    size_t p = m_s.find_first_of(pszCharSet ? pszCharSet : "");
    return p == std::string::npos ? -1 : static_cast<int>(p);
}

CString& CString::MakeUpper() {
    std::transform(m_s.begin(), m_s.end(), m_s.begin(), asciiUpper);
    return *this;
}

CString& CString::MakeLower() {
    std::transform(m_s.begin(), m_s.end(), m_s.begin(), asciiLower);
    return *this;
}

CString& CString::MakeReverse() {
    std::reverse(m_s.begin(), m_s.end());
    return *this;
}

CString& CString::Trim() { return TrimRight().TrimLeft(); }

CString& CString::TrimLeft() {
    size_t i = 0;
    while (i < m_s.size() && isBlank(m_s[i])) ++i;
    m_s.erase(0, i);
    return *this;
}

CString& CString::TrimRight() {
    size_t n = m_s.size();
    while (n > 0 && isBlank(m_s[n - 1])) --n;
    m_s.resize(n);
    return *this;
}

CString& CString::Trim(char ch) { return TrimRight(ch).TrimLeft(ch); }
// A zero ch makes the set empty, so nothing is trimmed.
CString& CString::TrimLeft(char ch) { char set[2] = {ch, 0}; return TrimLeft(set); }
CString& CString::TrimRight(char ch) { char set[2] = {ch, 0}; return TrimRight(set); }
CString& CString::Trim(const char* pszTargets) { return TrimRight(pszTargets).TrimLeft(pszTargets); }

CString& CString::TrimLeft(const char* pszTargets) {
    size_t i = m_s.find_first_not_of(pszTargets ? pszTargets : "");
    // npos means the string holds nothing but targets (or is empty), so everything goes.
    m_s.erase(0, i == std::string::npos ? m_s.size() : i);
    return *this;
}

CString& CString::TrimRight(const char* pszTargets) {
    size_t i = m_s.find_last_not_of(pszTargets ? pszTargets : "");
    // i is the last byte to keep, hence i + 1 as the new length.
    m_s.resize(i == std::string::npos ? 0 : i + 1);
    return *this;
}

int CString::Replace(char chOld, char chNew) {
    int n = 0;
    for (char& c : m_s)
        if (c == chOld) {
            c = chNew;
            ++n;
        }
    return n;
}

int CString::Replace(const char* pszOld, const char* pszNew) {
    std::string from = pszOld ? pszOld : "";
    std::string to = pszNew ? pszNew : "";
    // An empty pattern would match at pos without moving it on, and the loop would never end.
    if (from.empty()) return 0;
    std::string out;
    int n = 0;
    size_t pos = 0;
    // The search resumes after each match in the original text, so replacements are not scanned
    // again: "aaa" with "aa" to "a" gives "aa" and a count of 1.
    for (size_t hit; (hit = m_s.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
        out.append(m_s, pos, hit - pos);
        out += to;
        ++n;
    }
    if (n == 0) return 0;
    // Copies the tail after the last match.
    out.append(m_s, pos, std::string::npos);
    m_s.swap(out);
    return n;
}

int CString::Remove(char ch) {
    size_t before = m_s.size();
    m_s.erase(std::remove(m_s.begin(), m_s.end(), ch), m_s.end());
    return static_cast<int>(before - m_s.size());
}

int CString::Insert(int nIndex, char ch) {
    nIndex = clampIndex(nIndex, GetLength());
    m_s.insert(static_cast<size_t>(nIndex), 1, ch);
    return GetLength();
}

int CString::Insert(int nIndex, const char* psz) {
    nIndex = clampIndex(nIndex, GetLength());
    m_s.insert(static_cast<size_t>(nIndex), psz ? psz : "");
    return GetLength();
}

int CString::Delete(int nIndex, int nCount) {
    int n = GetLength();
    nIndex = clampIndex(nIndex, n);
    // Limited to the bytes after nIndex, so a large count deletes to the end and a negative one
    // deletes nothing.
    nCount = clampIndex(nCount, n - nIndex);
    m_s.erase(static_cast<size_t>(nIndex), static_cast<size_t>(nCount));
    return GetLength();
}

void CString::Format(const char* pszFormat, ...) {
    va_list args;
    va_start(args, pszFormat);
    FormatV(pszFormat, args);
    va_end(args);
}

void CString::AppendFormat(const char* pszFormat, ...) {
    va_list args;
    va_start(args, pszFormat);
    AppendFormatV(pszFormat, args);
    va_end(args);
}

// The expansion is built apart from m_s, so the string itself may be one of the arguments.
static std::string expand(const char* pszFormat, va_list args) {
    va_list copy;
    // Formatting uses up a va_list, so the measuring pass runs on a copy and args stays fresh for
    // the second pass.
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, pszFormat, copy);
    va_end(copy);
    // Covers both a formatting error and an empty expansion: Format then leaves an empty string,
    // AppendFormat leaves the text as it was.
    if (n <= 0) return std::string();
    // vsnprintf also writes a terminating zero that n does not count; the later resize drops it.
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), pszFormat, args);
    out.resize(static_cast<size_t>(n));
    return out;
}

void CString::FormatV(const char* pszFormat, va_list args) { m_s = expand(pszFormat, args); }

void CString::AppendFormatV(const char* pszFormat, va_list args) { m_s += expand(pszFormat, args); }

char* CString::GetBuffer(int nMinBufLength) {
    // Growing changes the length at once, with zeros as padding: GetBuffer(10) on "abc" makes the
    // length 10 until ReleaseBuffer() cuts it back to 3. The pointer holds only until the string
    // is next resized or reassigned.
    if (nMinBufLength > GetLength()) m_s.resize(static_cast<size_t>(nMinBufLength), '\0');
    return m_s.data();
}

char* CString::GetBufferSetLength(int nNewLength) {
    m_s.resize(static_cast<size_t>(nNewLength < 0 ? 0 : nNewLength), '\0');
    return m_s.data();
}

void CString::ReleaseBuffer(int nNewLength) {
    if (nNewLength < 0) nNewLength = static_cast<int>(std::strlen(m_s.c_str()));
    // The clamp means this can shorten the string but never lengthen it.
    m_s.resize(static_cast<size_t>(clampIndex(nNewLength, GetLength())));
}
