// CFindLongestCommonSubstring: aligns a reference phoneme string (the
// expected phonemes) with a recognised one (the phonemes a free recognition
// found) through a longest-common-subsequence table, and tells for every
// recognised phoneme which reference phoneme it stands for. A few English
// phoneme pairs count as the same phoneme when the alignment pairs them.
#pragma once

#include <vector>

#include "platform/CString.h"

class CFindLongestCommonSubstring {
public:
    // The dynamic-programming table: (m + 1) x (n + 1) cells for a reference
    // string of m phonemes and a recognised string of n; row m and column n
    // are the border.
    class CDPTable {
    public:
        enum Direction { DIR_BORDER = 0, DIR_SKIP_RECOGNISED = 1, DIR_SKIP_REFERENCE = 2, DIR_PAIR = 3 };
        struct Cell {
            int length = 0;     // common subsequence of the suffixes from this cell
            int direction = 0;  // the step that achieves it
        };

        CDPTable() = default;
        CDPTable(int m, int n);
        CDPTable(const CDPTable&) = delete;
        CDPTable& operator=(const CDPTable&) = delete;
        virtual ~CDPTable() = default;

        int GetNumRows() const { return m_nRows; }
        int GetNumColumns() const { return m_nColumns; }
        Cell& At(int row, int column) { return m_Cells[static_cast<size_t>(row) * m_nColumns + column]; }
        const Cell& At(int row, int column) const {
            return m_Cells[static_cast<size_t>(row) * m_nColumns + column];
        }

    private:
        std::vector<Cell> m_Cells;
        int m_nRows = 0;
        int m_nColumns = 0;
    };

    CFindLongestCommonSubstring() = default;
    virtual ~CFindLongestCommonSubstring() = default;

    // For every recognised phoneme j, mapping[j] becomes the index of its
    // reference phoneme or -1; mapping has room for the recognised length.
    static void GetManualToMachineMapping(const CString& reference, const CString& recognised, int* mapping);

private:
    // True when the two phonemes count as the same when paired.
    static bool IsSamePhoneme(char a, char b);
    static void ComputeLCS(const CString& reference, const CString& recognised, CDPTable& table);
};
