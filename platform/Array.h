// CArray<T, ARG>: the framework's growable array as the engine uses it: elements in order, room
// added `growBy` elements at a time, Add, GetSize, SetSize, RemoveAll and indexing. ARG is the
// argument type of Add (kept for the framework's spelling; values are copied either way).
// Indexing past the size is the caller's fault (checked with at() in debug builds of std).
#pragma once

#include <cstddef>
#include <vector>

template <class T, class ARG = const T&>
class CArray {
public:
    CArray() = default;
    CArray(const CArray&) = default;
    CArray& operator=(const CArray&) = default;
    virtual ~CArray() = default;

    long GetSize() const { return static_cast<long>(m_Items.size()); }
    long GetCount() const { return GetSize(); }
    bool IsEmpty() const { return m_Items.empty(); }
    // New size; growBy >= 0 also sets how many elements the array grows by when it must grow.
    void SetSize(long size, long growBy = -1) {
        if (growBy >= 0) m_nGrowBy = growBy;
        m_Items.resize(size > 0 ? static_cast<size_t>(size) : 0);
    }
    // Index of the new element.
    long Add(ARG item) {
        if (m_Items.size() == m_Items.capacity() && m_nGrowBy > 0) m_Items.reserve(m_Items.size() + m_nGrowBy);
        m_Items.push_back(item);
        return GetSize() - 1;
    }
    void RemoveAll() { m_Items.clear(); }
    T& operator[](long i) { return m_Items[static_cast<size_t>(i)]; }
    const T& operator[](long i) const { return m_Items[static_cast<size_t>(i)]; }
    T& GetAt(long i) { return m_Items.at(static_cast<size_t>(i)); }
    const T& GetAt(long i) const { return m_Items.at(static_cast<size_t>(i)); }

private:
    std::vector<T> m_Items;
    long m_nGrowBy = 0;
};
