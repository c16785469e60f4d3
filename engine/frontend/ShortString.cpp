#include "engine/frontend/ShortString.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "platform/MessageBox.h"

namespace {

const char kEmpty[1] = {0};

// Counted by every thread that builds strings (the engine's loader, the window, workers).
// Informative only: a count races free of locked adds (an add of another thread
// may be lost), as a locked add at each allocation costs a dictionary load dearly.
std::atomic<DWORD> g_resizeCount{0};
std::atomic<std::uint64_t> g_resizeTotal{0};  // bytes

template <class T>
void AddTo(std::atomic<T>& counter, T n) {
    counter.store(counter.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
}

char* Writable(const char* p) { return const_cast<char*>(p); }

// Shifts the letters first..last by delta, unless the text holds a two-byte
// character (such texts are never case-mapped).
void MapAsciiCase(char* text, char first, char last, int delta) {
    for (const char* p = text; *p; ++p)
        if (static_cast<unsigned char>(*p) >= 0x80) return;
    for (char* p = text; *p; ++p)
        if (*p >= first && *p <= last) *p = static_cast<char>(*p + delta);
}

}  // namespace

const char* const CShortString::m_szEmptyString = kEmpty;

CShortString::CShortString() : m_pszBuffer(m_szEmptyString) {}

CShortString::CShortString(const char* psz) : m_pszBuffer(m_szEmptyString) { Assign(psz); }

CShortString::CShortString(const CShortString& other) : m_pszBuffer(m_szEmptyString) {
    Assign(other.m_pszBuffer);
}

CShortString::CShortString(CShortString&& other) noexcept : m_pszBuffer(other.m_pszBuffer) {
    other.m_pszBuffer = m_szEmptyString;
}

CShortString::~CShortString() { Empty(); }

CShortString& CShortString::operator=(const char* psz) {
    Assign(psz);
    return *this;
}

CShortString& CShortString::operator=(const CShortString& other) {
    if (this != &other) Assign(other.m_pszBuffer);
    return *this;
}

CShortString& CShortString::operator=(CShortString&& other) noexcept {
    if (this != &other) {
        Empty();
        m_pszBuffer = other.m_pszBuffer;
        other.m_pszBuffer = m_szEmptyString;
    }
    return *this;
}

CShortString& CShortString::operator+=(const char* psz) {
    Append(psz);
    return *this;
}

CShortString& CShortString::operator+=(const CShortString& other) {
    Append(other.m_pszBuffer);
    return *this;
}

CShortString& CShortString::operator+=(char ch) {
    const char text[2] = {ch, 0};
    Append(text);
    return *this;
}

bool CShortString::operator==(const char* psz) const {
    if (IsEmptyStringPointer(psz)) return IsEmpty();
    if (IsEmpty()) return false;
    return std::strcmp(m_pszBuffer, psz) == 0;
}

char CShortString::GetAt(int nIndex) const {
    return (nIndex >= 0 && nIndex < GetLength()) ? m_pszBuffer[nIndex] : 0;
}

void CShortString::SetAt(int nIndex, char ch) {
    if (nIndex < 0 || nIndex >= GetLength()) return;
    if (ch == 0) {
        // A terminator cuts the text: keep the first nIndex bytes in a block of exactly that
        // length (none at all for index 0, so that the string is empty).
        Assign(std::string(m_pszBuffer, static_cast<size_t>(nIndex)).c_str());
        return;
    }
    Writable(m_pszBuffer)[nIndex] = ch;
}

void CShortString::Empty() { ResizeString(0, false); }

void CShortString::MakeUpper() { MapAsciiCase(Writable(m_pszBuffer), 'a', 'z', 'A' - 'a'); }

void CShortString::MakeLower() { MapAsciiCase(Writable(m_pszBuffer), 'A', 'Z', 'a' - 'A'); }

int CShortString::Remove(char ch) {
    if (IsEmpty() || ch == 0) return 0;
    std::string kept;
    int nRemoved = 0;
    for (const char* p = m_pszBuffer; *p; ++p) {
        if (*p == ch)
            ++nRemoved;
        else
            kept += *p;
    }
    if (nRemoved > 0) Assign(kept.c_str());
    return nRemoved;
}

void CShortString::ShowResizeStat() {
    const DWORD count = g_resizeCount;
    const auto total = static_cast<double>(g_resizeTotal.load());
    const double avg = count == 0 ? 0.0 : total / count;
    CString text;
    text.Format("ncount = %d, total size=%f, avg=%f", static_cast<int>(count), total, avg);
    AfxMessageBox(text, MB_OK);
    g_resizeCount = 0;
    g_resizeTotal = 0;
}

DWORD CShortString::GetResizeCount() { return g_resizeCount; }

double CShortString::GetResizeTotal() { return static_cast<double>(g_resizeTotal.load()); }

int CShortString::GetLengthInBytes(const char* psz) {
    // A double-byte character takes its two bytes and a lead byte right before
    // the terminator one: every byte before the terminator counts.
    return IsEmptyStringPointer(psz) ? 0 : static_cast<int>(std::strlen(psz));
}

bool CShortString::ResizeString(int nLength, bool bKeep) {
    if (nLength <= 0) {
        if (!IsEmpty()) std::free(Writable(m_pszBuffer));
        m_pszBuffer = m_szEmptyString;
        return true;
    }
    if (nLength == GetLength()) return true;
    char* block = static_cast<char*>(std::malloc(static_cast<size_t>(nLength) + 1));
    if (block == nullptr) {
        Empty();
        return false;
    }
    AddTo<DWORD>(g_resizeCount, 1);
    AddTo<std::uint64_t>(g_resizeTotal, static_cast<std::uint64_t>(nLength) + 1);
    if (bKeep) {
        size_t n = std::strlen(m_pszBuffer);
        if (n > static_cast<size_t>(nLength)) n = static_cast<size_t>(nLength);
        std::memcpy(block, m_pszBuffer, n);
        block[n] = 0;
    } else {
        block[0] = 0;
    }
    if (!IsEmpty()) std::free(Writable(m_pszBuffer));
    m_pszBuffer = block;
    return true;
}

bool CShortString::IsOwnedPointer(const char* psz) const {
    if (IsEmpty() || psz == nullptr) return false;
    // Compare as integers: the text may or may not lie in this block.
    auto p = reinterpret_cast<uintptr_t>(psz);
    auto begin = reinterpret_cast<uintptr_t>(m_pszBuffer);
    return p >= begin && p <= begin + std::strlen(m_pszBuffer);
}

void CShortString::Assign(const char* psz) {
    if (IsEmptyStringPointer(psz)) {
        Empty();
        return;
    }
    // A text inside our own buffer is copied first: resizing frees the buffer.
    std::string own;
    if (IsOwnedPointer(psz)) {
        own = psz;
        psz = own.c_str();
    }
    int n = GetLengthInBytes(psz);
    if (!ResizeString(n, false)) return;
    std::memcpy(Writable(m_pszBuffer), psz, static_cast<size_t>(n));
    Writable(m_pszBuffer)[n] = 0;
}

void CShortString::Append(const char* psz) {
    if (IsEmptyStringPointer(psz)) return;
    std::string own;
    if (IsOwnedPointer(psz)) {
        own = psz;
        psz = own.c_str();
    }
    int m = GetLength();
    int n = GetLengthInBytes(psz);
    if (!ResizeString(m + n, true)) return;
    std::memcpy(Writable(m_pszBuffer) + m, psz, static_cast<size_t>(n));
    Writable(m_pszBuffer)[m + n] = 0;
}
