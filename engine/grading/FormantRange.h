// CFormantRange: the formant range database of the English formant grader. For each of a set of
// English phonemes it holds a table over formant cells telling how strongly a frame points to that
// phoneme (0..1): over F1 and F2 cells for vowels, over F2 and F3 cells for glides, liquids and
// `c`. Formants enter as integer Hz and become cells by integer division by the cell size (the F1
// cell size for F1, the F2 cell size for F2 and F3). Entry bounds are cell indices, inclusive.
//
// Entry tables are CMatrix objects addressed (column, row): F1/F2 entries by (F1 cell - F1 low,
// F2 cell - F2 low), F2/F3 entries by (F2 cell - F2 low, F3 cell - F3 low). The optional
// normaliser is addressed by absolute cells and divides every lookup.
//
// One instance serves the whole process (CFormantGrader::GetFormantRange); it is filled once and
// only read while grading, so lookups take no lock. Loading a file replaces the content; the
// caller keeps graders from running meanwhile.
//
// Failures: lookups give 0 for any name, value or cell outside the database. File operations
// return -1 when the file cannot be opened or, for LoadFromFile, when any part of it is invalid
// (the database is then unchanged), else 1. Nothing is shown or logged.
#pragma once

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/frontend/Matrix.h"
#include "platform/Types.h"

class CWaveFrame;
class CUtterance;

// CMapMatrix: the named store of tables. Keys keep their insertion order; the store owns its tables.
class CMapMatrix {
public:
    CMapMatrix() = default;
    virtual ~CMapMatrix() = default;
    CMapMatrix(CMapMatrix&&) = default;
    CMapMatrix& operator=(CMapMatrix&&) = default;

    // A table of that name (when the store holds keys) gets the given one added cell by cell;
    // otherwise a copy is stored under the name. Always true.
    bool AddMatrix(const std::string& name, const CMatrix& table);
    // A stored table of that name is replaced by a copy (key order unchanged); else as AddMatrix.
    bool ReplaceMatrix(const std::string& name, const CMatrix& table);
    CMatrix* SearchMatrix(const std::string& name);
    const CMatrix* SearchMatrix(const std::string& name) const;
    bool CheckKeyExists(const std::string& name) const;
    void ClearMatrix();
    // The index-th key; an index outside the list throws CInvalidArgException.
    const std::string& GetKeyAt(int index) const;
    int GetKeySize() const { return static_cast<int>(m_Keys.size()); }
    // One line per key: the key, a tab, every cell row by row, each followed by a tab. True.
    bool WriteMatrixToFile(std::ostream& out) const;

private:
    std::vector<std::string> m_Keys;
    std::map<std::string, std::unique_ptr<CMatrix>> m_Tables;
};

class CFormantRange {
public:
    static constexpr int kMaxEntries = 100;
    // Names and the version in the file form are tokens of at most this many bytes.
    static constexpr size_t kMaxNameBytes = 11;
    // The normaliser spans F1 0..3000 Hz and F2 (or F3) 0..5000 Hz.
    static constexpr int kNormaliserF1Hz = 3000;
    static constexpr int kNormaliserF2Hz = 5000;
    // A file may hold at most this many cells over all its tables, the normaliser's included
    // (32 MB of doubles).
    static constexpr long kMaxFileCells = 4L * 1024 * 1024;

    // One entry: bounds in cells (F3 bounds 0 for an F1/F2 entry), statistics of its table (only
    // stored and written out) and a factor on every ratio.
    struct Entry {
        std::string name;
        int f1Low = 0, f1High = 0, f2Low = 0, f2High = 0, f3Low = 0, f3High = 0;
        int total = 0, maximum = 0, minimum = 0;
        double weight = 1.0;
        bool isF2F3 = false;  // stored by SetF2F3RangeMatrix
    };

    CFormantRange();
    virtual ~CFormantRange() = default;
    CFormantRange(CFormantRange&&) = default;
    CFormantRange& operator=(CFormantRange&&) = default;

    // Frees everything and restores the built-in content. Always true.
    bool Initial();
    // Cell sizes, entry count and loaded flag to 0; every table and the normaliser freed.
    void FreePointer();
    // Append an entry (at most kMaxEntries; further ones are refused with false). Tables are
    // columns x rows as described above.
    bool SetF1F2RangeMatrix(const std::string& name, int f1Low, int f1High, int f2Low, int f2High, int total,
                            int minimum, int maximum, const CMatrix& table, double weight);
    bool SetF2F3RangeMatrix(const std::string& name, int f1Low, int f1High, int f2Low, int f2High, int f3Low,
                            int f3High, int total, int minimum, int maximum, const CMatrix& table,
                            double weight);
    // False (nothing changes) when either size is below 1.
    bool SetMatrixF1F2Size(int f1CellHz, int f2CellHz);

    int GetPhonemeIndex(const std::string& name) const;
    // The ratio of a frame with these formants (Hz) for the named entry: the F2/F3 lookup for
    // `j w l r m n N c 3`, the F1/F2 lookup for every other name.
    double GetRangeRatio(const std::string& name, int f1Hz, int f2Hz, int f3Hz) const;
    double GetF1F2RangeRatio(const std::string& name, int f1Hz, int f2Hz) const;
    double GetF2F3RangeRatio(const std::string& name, int f1Hz, int f2Hz, int f3Hz) const;
    // The entry whose summed ratio over frames [first, end) (those with a non-zero truncated F3)
    // is largest and above 0, as "name\tsum\t"; "" when none.
    std::string GetGuessPhoneme(const CUtterance& utterance, DWORD first, DWORD end) const;
    std::string GetGuessPhoneme(const CWaveFrame* frames, DWORD frameCount, DWORD first, DWORD end) const;
    const std::string& GetVersionC() const { return m_Version; }

    // The "v4.1" text form. The writer leaves F2/F3 entries out: the layout has no F3 bounds.
    int LoadFromFile(const char* path);
    int WriteToFile(const char* path) const;
    // A header of constant definitions for building the tables into a program.
    int WriteToHFile(const char* path) const;

    int GetEntryCount() const { return m_nEntries; }
    const Entry& GetEntry(int index) const { return m_Entries[index]; }
    const CMatrix* GetTable(const std::string& name) const { return m_Tables.SearchMatrix(name); }
    int GetF1CellHz() const { return m_nF1CellHz; }
    int GetF2CellHz() const { return m_nF2CellHz; }
    int GetDatabaseTotal() const { return m_nDatabaseTotal; }
    bool IsLoadedFromFile() const { return m_bLoadedFromFile != 0; }
    bool HasNormaliser() const { return m_pNormaliser != nullptr; }

    // Whether a one-character name is looked up over F2 and F3.
    static bool UsesF2F3Lookup(const std::string& name);

private:
    struct Empty {};
    explicit CFormantRange(Empty) {}
    bool AddEntry(Entry entry, const CMatrix& table);
    // The entry index of a stored name, -1 when none or the cell sizes are unset.
    int LookupIndex(const std::string& name) const;
    double Lookup(int index, int column, int row, int normColumn, int normRow) const;
    // Parses a whole file into `out`; false at the first invalid token or value.
    static bool ParseFile(std::istream& in, CFormantRange& out);

    int m_bLoadedFromFile = 0;
    int m_nF1CellHz = 0;
    int m_nF2CellHz = 0;
    std::vector<Entry> m_Entries;
    int m_nEntries = 0;
    std::string m_Version;
    CMapMatrix m_Tables;
    int m_nDatabaseTotal = 0;
    int m_nNormaliser = 0;
    std::unique_ptr<CMatrix> m_pNormaliser;
};

// Fills `range` (after FreePointer) with the built-in entries; defined with the built-in tables.
void LoadBuiltInFormantTables(CFormantRange& range);
