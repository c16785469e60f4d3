// CStringArray: the class framework's growable array of byte strings, with
// the member names the system is written against. Indexes out of range are
// refused (std::out_of_range) instead of reading past the array.
#pragma once

#include <vector>

#include "platform/CString.h"
#include "platform/Types.h"

class CStringArray {
public:
    int GetSize() const { return static_cast<int>(m_items.size()); }
    int GetCount() const { return GetSize(); }
    bool IsEmpty() const { return m_items.empty(); }
    int GetUpperBound() const { return GetSize() - 1; }
    void SetSize(int nNewSize) { m_items.resize(nNewSize > 0 ? static_cast<size_t>(nNewSize) : 0); }

    const CString& GetAt(int i) const { return m_items.at(static_cast<size_t>(i)); }
    CString& ElementAt(int i) { return m_items.at(static_cast<size_t>(i)); }
    void SetAt(int i, const CString& s) { ElementAt(i) = s; }
    const CString& operator[](int i) const { return GetAt(i); }
    CString& operator[](int i) { return ElementAt(i); }

    // Returns the index of the added string.
    int Add(const CString& s) {
        m_items.push_back(s);
        return GetSize() - 1;
    }
    // Appends the other array; returns the index of its first string here.
    int Append(const CStringArray& other) {
        int first = GetSize();
        m_items.insert(m_items.end(), other.m_items.begin(), other.m_items.end());
        return first;
    }
    void InsertAt(int i, const CString& s, int nCount = 1) {
        m_items.insert(m_items.begin() + Clamp(i), nCount > 0 ? static_cast<size_t>(nCount) : 0, s);
    }
    void RemoveAt(int i, int nCount = 1) {
        int first = Clamp(i), last = Clamp(i + (nCount > 0 ? nCount : 0));
        m_items.erase(m_items.begin() + first, m_items.begin() + last);
    }
    void RemoveAll() { m_items.clear(); }

    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }

private:
    int Clamp(int i) const { return i < 0 ? 0 : (i > GetSize() ? GetSize() : i); }

    std::vector<CString> m_items;
};
