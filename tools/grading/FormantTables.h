// kelo-formant-tables' pieces: the formant frames of aligned phonemes, their counts over the cells
// of the formant range database's entries, the cell values made from the counts, the check of how
// well the tables tell vowels apart, and the generated source of the built-in cells.
//
// Tables are CMatrix objects (column, row) shaped and addressed as the database's entries: F1 x F2
// cells for F1/F2 entries, F2 x F3 cells for F2/F3 entries (j w l r c).
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "engine/analysis/Utterance.h"
#include "engine/frontend/Matrix.h"
#include "engine/frontend/WaveFrame.h"
#include "engine/grading/FormantRange.h"

namespace formanttables {

struct Frame {
    int f1Hz, f2Hz, f3Hz;  // the engine's smoothed formants, truncated
};

// One phoneme as aligned in one recording, with its frames whose truncated F3 is not 0.
struct Occurrence {
    char phoneme;
    std::vector<Frame> frames;
    DWORD firstFrame = 0, endFrame = 0;  // the phoneme's analysis frames, end excluded
    unsigned word = 0, index = 0;        // the actual word's position in the utterance, the phoneme's in it
};

// Appends the phonemes of the utterance's actual words that have such frames.
void CollectOccurrences(const CUtterance& utt, std::vector<Occurrence>& out);

// Frames per cell of each entry's own table, entries in the layout's order.
struct Counts {
    std::vector<CMatrix> tables;
    std::vector<unsigned> frames;  // per entry
    // Frames of every entry's phoneme by absolute F2/F3 cell: vowel frames compete there too.
    std::map<std::pair<int, int>, double> f2f3All;
};

// Counts the occurrences' frames into the cells of `layout`'s entries (bounds and sizes only);
// a frame outside its entry's bounds is not counted.
Counts Count(const CFormantRange& layout, const std::vector<Occurrence>& occurrences);

struct CellOptions {
    int smoothCells = 1;    // counts are summed over a square of 2 x smoothCells + 1 cells
    double minCount = 1.0;  // a cell where all frames together are fewer is 0
    // A vowel cell is the entry's frames over the most frames any F1/F2 entry has there (true) or
    // over their sum (false); an F2/F3 cell is always the entry's share of all frames there. Shares
    // of a sum are made by the database itself: the counts go through a "v4.1" file with
    // normaliser flag 1 (WriteToFile, LoadFromFile) and are read back by lookup.
    bool byMaximum = true;
};

// The cell values (0..1) of every entry from the counts. The `i` column at F1 390 Hz keeps its
// given ramp: 0 at F2 cell 44 rising to 1 from cell 101 on. Throws std::runtime_error when the
// counts file cannot be written to the temporary folder or read back.
std::vector<CMatrix> Cells(const CFormantRange& layout, const Counts& counts, const CellOptions& options);

// A database of `layout`'s entries (bounds, statistics, weights) holding the given cells.
CFormantRange WithCells(const CFormantRange& layout, const std::vector<CMatrix>& cells);

// The vowel (F1/F2) tables of `cells` where enough frames were counted, `layout`'s own elsewhere:
// its F2/F3 tables whole, the tables of vowels with fewer than `minEntryFrames` counted frames whole,
// and every vowel cell where all vowels' frames over the smoothing square are fewer than
// `minCellFrames`. A fit on few frames keeps the cells it cannot tell.
std::vector<CMatrix> VowelCellsWhereCounted(const CFormantRange& layout, const Counts& counts,
                                            const std::vector<CMatrix>& cells, int smoothCells,
                                            unsigned minEntryFrames, double minCellFrames);

// Vowels checked: the F1/F2 entries other than `3` (which the grader looks up over F2/F3).
extern const std::string kVowels;

struct Check {
    unsigned occurrences = 0, ownWins = 0, ownAbove80 = 0;
    std::map<char, std::map<char, unsigned>> confusion;  // phoneme -> best entry -> occurrences
};

// Per vowel occurrence: does its own table give the highest mean ratio (capped at 1) of all
// vowels' tables, and does the English formant grader score that mean 80 or more?
Check CheckVowels(const CFormantRange& range, const std::vector<Occurrence>& occurrences);

// One line per vowel occurrence from index `first` on (vowels and `3`): list name, WAV path,
// phoneme, the centres of its first and last analysis frames in seconds (frame definition `def`),
// and the medians of its frames' F1 and F2 in Hz.
void WriteSpans(std::ostream& out, const std::string& list, const std::string& wav, const CWaveFrameDef& def,
                const std::vector<Occurrence>& occurrences, size_t first);

// The generated source of the built-in cells (FormantRangeCells.cpp).
void WriteSource(std::ostream& out, const std::vector<CMatrix>& cells);

// One row of the notes' separation table: occurrences, then own wins and own >= 80 in percent
// before and after.
void WriteCheck(std::ostream& out, const char* title, const Check& before, const Check& after);

}  // namespace formanttables
