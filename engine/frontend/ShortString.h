// CShortString: the engine's compact byte string. A loaded dictionary keeps
// tens of thousands of word names, phoneme strings and stress strings, so the
// object is one buffer pointer and nothing else: the buffer is either an
// owned block of exactly length + 1 bytes or the shared constant empty text.
// Empty strings allocate nothing.
#pragma once

#include "platform/CString.h"
#include "platform/Types.h"

class CShortString {
public:
    CShortString();
    CShortString(const char* psz);  // NOLINT(google-explicit-constructor)
    CShortString(const CShortString& other);
    CShortString(CShortString&& other) noexcept;
    virtual ~CShortString();

    CShortString& operator=(const char* psz);
    CShortString& operator=(const CShortString& other);
    CShortString& operator=(CShortString&& other) noexcept;
    CShortString& operator+=(const char* psz);
    CShortString& operator+=(const CShortString& other);
    CShortString& operator+=(char ch);

    bool operator==(const char* psz) const;
    bool operator==(const CString& s) const { return *this == s.GetString(); }
    bool operator!=(const char* psz) const { return !(*this == psz); }
    bool operator!=(const CString& s) const { return !(*this == s); }

    operator const char*() const { return m_pszBuffer; }       // NOLINT(google-explicit-constructor)
    operator CString() const { return CString(m_pszBuffer); }  // NOLINT(google-explicit-constructor)

    char GetAt(int nIndex) const;
    char operator[](int nIndex) const { return GetAt(nIndex); }
    void SetAt(int nIndex, char ch);

    int GetLength() const { return GetLengthInBytes(m_pszBuffer); }
    bool IsEmpty() const { return m_pszBuffer == m_szEmptyString; }
    void Empty();

    void MakeUpper();
    void MakeLower();
    int Remove(char ch);

    static bool IsEmptyStringPointer(const char* psz) { return psz == nullptr || *psz == 0; }

    // Shows the allocation count, byte total and average size, then clears them.
    static void ShowResizeStat();
    // The statistics as they stand (informative only: they are not synchronised).
    static DWORD GetResizeCount();
    static double GetResizeTotal();

    static const char* const m_szEmptyString;

protected:
    static int GetLengthInBytes(const char* psz);

private:
    // Sets the buffer to hold nLength bytes (plus the terminator), keeping the
    // old text when bKeep is true. False only when allocation failed; the
    // string is then empty.
    bool ResizeString(int nLength, bool bKeep);
    bool IsOwnedPointer(const char* psz) const;
    void Assign(const char* psz);
    void Append(const char* psz);

    const char* m_pszBuffer;
};
