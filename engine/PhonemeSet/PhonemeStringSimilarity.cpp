/*
 * Aligns two phoneme strings in two passes. ComputeLCS fills a table backwards from the string
 * ends, so that cell (0, 0) ends up describing the whole strings. GetManualToMachineMapping then
 * walks forwards from (0, 0), following the stored directions until it meets the border. Only
 * equal characters score in the table; the near pairs are looked up during the walk, so they
 * decide whether a pairing is reported but not which path is taken.
 */
#include "engine/PhonemeSet/PhonemeStringSimilarity.h"

#include <cstring>

namespace {

// Phoneme pairs that stand for one another, in either order.
const char kSamePairs[][2] = {{'i', 'I'}, {'u', 'U'}, {'o', 'O'}, {'E', '{'},
                              {'V', 'A'}, {'V', '@'}, {'D', 'T'}, {'f', 'v'}};

}  // namespace

CFindLongestCommonSubstring::CDPTable::CDPTable(int m, int n)
    : m_Cells(static_cast<size_t>(m + 1) * static_cast<size_t>(n + 1)), m_nRows(m + 1), m_nColumns(n + 1) {}

bool CFindLongestCommonSubstring::IsSamePhoneme(char a, char b) {
    if (a == b) return true;
    for (const auto& pair : kSamePairs)
        if ((a == pair[0] && b == pair[1]) || (a == pair[1] && b == pair[0])) return true;
    return false;
}

void CFindLongestCommonSubstring::ComputeLCS(const CString& a, const CString& b, CDPTable& table) {
    for (int i = a.GetLength() - 1; i >= 0; --i) {
        for (int j = b.GetLength() - 1; j >= 0; --j) {
            const int right = table.At(i, j + 1).length;
            const int down = table.At(i + 1, j).length;
            const int diagonal = table.At(i + 1, j + 1).length + (a[i] == b[j] ? 1 : 0);
            CDPTable::Cell& cell = table.At(i, j);
            if (diagonal < down) {
                // On a tie with the diagonal the pairing step wins, even when it scores nothing.
                // Reference "i" against recognised "I" gives 0 on all sides, so the cell becomes
                // DIR_PAIR and the walk can accept the near pair.
                cell = down >= right ? CDPTable::Cell{down, CDPTable::DIR_SKIP_REFERENCE}
                                     : CDPTable::Cell{right, CDPTable::DIR_SKIP_RECOGNISED};
            } else {
                cell = diagonal >= right ? CDPTable::Cell{diagonal, CDPTable::DIR_PAIR}
                                         : CDPTable::Cell{right, CDPTable::DIR_SKIP_RECOGNISED};
            }
        }
    }
}

void CFindLongestCommonSubstring::GetManualToMachineMapping(const CString& a, const CString& b,
                                                            int* mapping) {
    const int m = a.GetLength();
    const int n = b.GetLength();
    if (n == 0 || mapping == nullptr) return;
    CDPTable table(m, n);
    ComputeLCS(a, b, table);
    int i = 0, j = 0;
    // Inner cells hold a non-zero direction and each step advances i, j or both, so the walk must
    // reach the border.
    while (table.At(i, j).direction != CDPTable::DIR_BORDER) {
        switch (table.At(i, j).direction) {
            case CDPTable::DIR_SKIP_RECOGNISED:
                mapping[j++] = -1;
                break;
            case CDPTable::DIR_SKIP_REFERENCE:
                ++i;
                break;
            default:
                mapping[j] = IsSamePhoneme(a[i], b[j]) ? i : -1;
                ++i;
                ++j;
                break;
        }
    }
    // The reference ran out first, or was empty from the start: the remaining recognised phonemes
    // have no partner.
    for (; j < n; ++j) mapping[j] = -1;
}
