// The built-in entries of the formant range database. Bounds and table sizes are fixed by the
// database's layout. The cell values are a profile, not counted from speech yet: each axis rises
// linearly from 0 at the entry's low bound to 1 over a core stretch and falls back towards its
// high bound, and a cell is the product of its two axis values. The core is the middle third of
// the phoneme's typical formant range (the English formant grader's range rows; for `c`, which has
// none, the entry itself) inside the entry;
// `i` rises along F2 from 1320 Hz to 3030 Hz, which its F1 column of 390 Hz must show.
#include <algorithm>
#include <cmath>

#include "engine/grading/FormantRange.h"

namespace {

struct AxisProfile {
    int low, high;          // entry bounds, cells
    int coreLow, coreHigh;  // plateau of value 1, cells
};

struct BuiltInEntry {
    const char* name;
    bool f2f3;
    int f1Low, f1High;
    AxisProfile columns;  // F1 (F1/F2 entries) or F2 (F2/F3 entries)
    AxisProfile rows;     // F2 or F3
};

// Middle third of [typicalLowHz, typicalHighHz] inside [low, high] (cells of 30 Hz).
constexpr AxisProfile Axis(int low, int high, int typicalLowHz, int typicalHighHz) {
    const int a = std::max(low, typicalLowHz / 30);
    const int b = std::min(high, typicalHighHz / 30);
    const int third = (b - a) / 3;
    return {low, high, a + third, b - third};
}

constexpr AxisProfile Fixed(int low, int high, int coreLow, int coreHigh) {
    return {low, high, coreLow, coreHigh};
}

constexpr BuiltInEntry kEntries[] = {
    {"i", false, 3, 24, Axis(3, 24, 100, 650), Fixed(44, 106, 101, 106)},
    {"I", false, 5, 29, Axis(5, 29, 200, 700), Axis(32, 100, 1400, 5000)},
    {"E", false, 10, 33, Axis(10, 33, 200, 1000), Axis(24, 83, 1300, 2700)},
    {"{", false, 10, 40, Axis(10, 40, 425, 1400), Axis(24, 83, 1100, 2800)},
    {"A", false, 10, 39, Axis(10, 39, 200, 1400), Axis(26, 66, 800, 1900)},
    {"O", false, 7, 36, Axis(7, 36, 200, 950), Axis(18, 56, 500, 1500)},
    {"u", false, 3, 25, Axis(3, 25, 100, 700), Axis(21, 83, 500, 2600)},
    {"U", false, 8, 26, Axis(8, 26, 200, 725), Axis(23, 76, 850, 2400)},
    {"V", false, 9, 36, Axis(9, 36, 150, 1000), Axis(24, 76, 800, 2100)},
    {"@", false, 5, 34, Axis(5, 34, 100, 1400), Axis(19, 90, 700, 3200)},
    {"3", false, 7, 28, Axis(7, 28, 275, 1400), Axis(28, 68, 1000, 2000)},
    {"R", false, 3, 30, Axis(3, 30, 200, 800), Axis(26, 70, 900, 2100)},
    {"e", false, 4, 26, Axis(4, 26, 150, 800), Axis(43, 96, 1500, 3000)},
    {"o", false, 5, 26, Axis(5, 26, 100, 900), Axis(19, 63, 500, 2000)},
    {"Y", false, 7, 36, Axis(7, 36, 150, 1250), Axis(22, 96, 900, 3000)},
    {"W", false, 7, 33, Axis(7, 33, 250, 1150), Axis(23, 63, 700, 2500)},
    {"y", false, 9, 23, Axis(9, 23, 300, 800), Axis(20, 80, 600, 2800)},
    {"j", true, 0, 35, Axis(61, 90, 1600, 3500), Axis(76, 109, 1500, 5000)},
    {"w", true, 0, 35, Axis(21, 40, 400, 1700), Axis(65, 103, 1500, 5000)},
    {"l", true, 0, 35, Axis(25, 49, 600, 2000), Axis(68, 117, 1500, 5000)},
    {"r", true, 0, 35, Axis(29, 62, 800, 2500), Axis(51, 80, 1500, 5000)},
    {"c", true, 0, 35, Axis(34, 59, 34 * 30, 59 * 30), Axis(55, 76, 55 * 30, 76 * 30)},
};

double AxisValue(const AxisProfile& p, int cell) {
    if (cell < p.coreLow) return p.coreLow == p.low ? 1.0 : double(cell - p.low) / (p.coreLow - p.low);
    if (cell > p.coreHigh) return p.coreHigh == p.high ? 1.0 : double(p.high - cell) / (p.high - p.coreHigh);
    return 1.0;
}

}  // namespace

void LoadBuiltInFormantTables(CFormantRange& range) {
    for (const BuiltInEntry& e : kEntries) {
        const int columns = e.columns.high - e.columns.low + 1;
        const int rows = e.rows.high - e.rows.low + 1;
        CMatrix table(columns, rows);
        // Statistics as the loader keeps them: running total truncated after each addition,
        // largest cell and smallest positive cell, both truncated.
        int total = 0;
        double maximum = 0.0, minimum = 0.0;
        for (int c = 0; c < columns; ++c)
            for (int r = 0; r < rows; ++r) {
                const float v = static_cast<float>(AxisValue(e.columns, e.columns.low + c) *
                                                   AxisValue(e.rows, e.rows.low + r));
                table.SetElement(c, r, v);
                total = static_cast<int>(total + v);
                maximum = std::max<double>(maximum, v);
                if (v > 0.0f && (minimum == 0.0 || v < minimum)) minimum = v;
            }
        if (e.f2f3)
            range.SetF2F3RangeMatrix(e.name, e.f1Low, e.f1High, e.columns.low, e.columns.high, e.rows.low,
                                     e.rows.high, total, static_cast<int>(minimum), static_cast<int>(maximum),
                                     table, 1.0);
        else
            range.SetF1F2RangeMatrix(e.name, e.columns.low, e.columns.high, e.rows.low, e.rows.high, total,
                                     static_cast<int>(minimum), static_cast<int>(maximum), table, 1.0);
    }
}
