// The cell values of the built-in formant tables, generated from counted speech by
// tools/grading/make-formant-tables.sh into FormantRangeCells.cpp (see data/grading-tables.md):
// entry by entry in the order of the built-in list, each table column by column (all rows of its
// first column, then the next), values 0..1.
#pragma once

#include <cstddef>

// Cells of all 22 built-in tables together; a generated array of another length does not compile.
inline constexpr std::size_t kFormantRangeCellCount = 28238;
extern const float kFormantRangeCells[kFormantRangeCellCount];
