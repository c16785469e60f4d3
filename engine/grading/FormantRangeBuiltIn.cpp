// The built-in entries of the formant range database. Bounds and table sizes are fixed by the
// database's layout; the cell values are counted from speech (FormantRangeCells.h).
#include <algorithm>

#include "engine/grading/FormantRange.h"
#include "engine/grading/FormantRangeCells.h"

namespace {

struct BuiltInEntry {
    const char* name;
    bool f2f3;
    int f1Low, f1High, f2Low, f2High, f3Low, f3High;  // cells of 30 Hz
    // Table columns and rows: F1 x F2 cells (F1/F2 entries) or F2 x F3 cells (F2/F3 entries).
    constexpr int Columns() const { return f2f3 ? f2High - f2Low + 1 : f1High - f1Low + 1; }
    constexpr int Rows() const { return f2f3 ? f3High - f3Low + 1 : f2High - f2Low + 1; }
};

constexpr BuiltInEntry kEntries[] = {
    {"i", false, 3, 24, 44, 106, 0, 0},  {"I", false, 5, 29, 32, 100, 0, 0},
    {"E", false, 10, 33, 24, 83, 0, 0},  {"{", false, 10, 40, 24, 83, 0, 0},
    {"A", false, 10, 39, 26, 66, 0, 0},  {"O", false, 7, 36, 18, 56, 0, 0},
    {"u", false, 3, 25, 21, 83, 0, 0},   {"U", false, 8, 26, 23, 76, 0, 0},
    {"V", false, 9, 36, 24, 76, 0, 0},   {"@", false, 5, 34, 19, 90, 0, 0},
    {"3", false, 7, 28, 28, 68, 0, 0},   {"R", false, 3, 30, 26, 70, 0, 0},
    {"e", false, 4, 26, 43, 96, 0, 0},   {"o", false, 5, 26, 19, 63, 0, 0},
    {"Y", false, 7, 36, 22, 96, 0, 0},   {"W", false, 7, 33, 23, 63, 0, 0},
    {"y", false, 9, 23, 20, 80, 0, 0},   {"j", true, 0, 35, 61, 90, 76, 109},
    {"w", true, 0, 35, 21, 40, 65, 103}, {"l", true, 0, 35, 25, 49, 68, 117},
    {"r", true, 0, 35, 29, 62, 51, 80},  {"c", true, 0, 35, 34, 59, 55, 76},
};

constexpr std::size_t CellsOfAllEntries() {
    std::size_t n = 0;
    for (const BuiltInEntry& e : kEntries) n += static_cast<std::size_t>(e.Columns() * e.Rows());
    return n;
}
static_assert(CellsOfAllEntries() == kFormantRangeCellCount, "the generated cells must fill every table");

}  // namespace

void LoadBuiltInFormantTables(CFormantRange& range) {
    const float* cell = kFormantRangeCells;
    for (const BuiltInEntry& e : kEntries) {
        CMatrix table(e.Columns(), e.Rows());
        // Statistics as the loader keeps them: running total truncated after each addition,
        // largest cell and smallest positive cell, both truncated.
        int total = 0;
        float maximum = 0.0f, minimum = 0.0f;
        for (int c = 0; c < e.Columns(); ++c)
            for (int r = 0; r < e.Rows(); ++r) {
                const float v = *cell++;
                table.SetElement(c, r, v);
                total = static_cast<int>(total + v);
                maximum = std::max(maximum, v);
                if (v > 0.0f && (minimum == 0.0f || v < minimum)) minimum = v;
            }
        if (e.f2f3)
            range.SetF2F3RangeMatrix(e.name, e.f1Low, e.f1High, e.f2Low, e.f2High, e.f3Low, e.f3High, total,
                                     static_cast<int>(minimum), static_cast<int>(maximum), table, 1.0);
        else
            range.SetF1F2RangeMatrix(e.name, e.f1Low, e.f1High, e.f2Low, e.f2High, total,
                                     static_cast<int>(minimum), static_cast<int>(maximum), table, 1.0);
    }
}
