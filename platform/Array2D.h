// Array2D: a two-dimensional array of doubles with its extents, the form in
// which a matrix is handed to and taken from automation-style callers. The
// first dimension varies slowest: element (i, j) lies at i * extent2 + j.
// An array may be empty (no data at all), which callers read as "no array".
#pragma once

#include <cstddef>
#include <stdexcept>
#include <vector>

namespace platform {

class Array2D {
public:
    // An empty array: holds nothing, not even extents.
    Array2D() = default;
    // A zero-filled array of extent1 x extent2 elements. Negative extents count as 0.
    Array2D(int extent1, int extent2)
        : m_valid(true),
          m_extent1(extent1 > 0 ? extent1 : 0),
          m_extent2(extent2 > 0 ? extent2 : 0),
          m_data(static_cast<size_t>(m_extent1) * static_cast<size_t>(m_extent2), 0.0) {}

    bool IsEmpty() const { return !m_valid; }
    int GetExtent1() const { return m_extent1; }
    int GetExtent2() const { return m_extent2; }

    // Element access; out-of-range indices throw std::out_of_range.
    double Get(int i, int j) const { return m_data[Index(i, j)]; }
    void Set(int i, int j, double value) { m_data[Index(i, j)] = value; }

    // The whole block, first dimension slowest.
    const double* Data() const { return m_data.data(); }
    double* Data() { return m_data.data(); }
    size_t Size() const { return m_data.size(); }

private:
    size_t Index(int i, int j) const {
        if (i < 0 || j < 0 || i >= m_extent1 || j >= m_extent2) throw std::out_of_range("Array2D index");
        return static_cast<size_t>(i) * static_cast<size_t>(m_extent2) + static_cast<size_t>(j);
    }

    bool m_valid = false;
    int m_extent1 = 0;
    int m_extent2 = 0;
    std::vector<double> m_data;
};

}  // namespace platform
