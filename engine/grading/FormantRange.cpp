/*
 * Turns formant frequencies into ratios per phoneme and picks the phoneme that fits a stretch of
 * frames best. CFormantRange keeps a list of entries with cell bounds and, in a CMapMatrix, a
 * table under each entry's name. Both the built-in content and a parsed text file pass through the
 * same setters, which append to that list and store. A lookup divides Hz by the cell sizes, checks
 * the bounds, subtracts the low bounds and reads one table cell, so the cell sizes must be set
 * first. Loading builds a separate object and swaps it in only once the whole file has parsed.
 */
#include "engine/grading/FormantRange.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <locale>
#include <set>
#include <sstream>

#include "engine/analysis/Utterance.h"
#include "engine/frontend/WaveFrame.h"
#include "platform/Exceptions.h"

// ---- CMapMatrix ----

bool CMapMatrix::AddMatrix(const std::string& name, const CMatrix& table) {
    // A name already stored keeps its place in the key list: the new cells are added into its
    // table and no second key is made.
    if (!m_Keys.empty()) {
        if (CMatrix* stored = SearchMatrix(name)) {
            *stored += table;
            return true;
        }
    }
    // The store keeps its own copy, so the caller may pass a temporary table.
    m_Tables[name] = std::make_unique<CMatrix>(table);
    if (!CheckKeyExists(name)) m_Keys.push_back(name);
    return true;
}

bool CMapMatrix::ReplaceMatrix(const std::string& name, const CMatrix& table) {
    auto it = m_Tables.find(name);
    if (it == m_Tables.end()) return AddMatrix(name, table);
    // The old table is destroyed here, so a pointer obtained earlier from SearchMatrix for this
    // name must not be used afterwards.
    it->second = std::make_unique<CMatrix>(table);
    return true;
}

// The pointer stays owned by the store and is valid until that table is replaced or the store is
// cleared; adding other names does not move it.
CMatrix* CMapMatrix::SearchMatrix(const std::string& name) {
    auto it = m_Tables.find(name);
    return it == m_Tables.end() ? nullptr : it->second.get();
}

const CMatrix* CMapMatrix::SearchMatrix(const std::string& name) const {
    auto it = m_Tables.find(name);
    return it == m_Tables.end() ? nullptr : it->second.get();
}

bool CMapMatrix::CheckKeyExists(const std::string& name) const {
    return std::find(m_Keys.begin(), m_Keys.end(), name) != m_Keys.end();
}

void CMapMatrix::ClearMatrix() {
    m_Tables.clear();
    m_Keys.clear();
}

const std::string& CMapMatrix::GetKeyAt(int index) const {
    if (index < 0 || index >= GetKeySize()) throw CInvalidArgException();
    return m_Keys[static_cast<size_t>(index)];
}

bool CMapMatrix::WriteMatrixToFile(std::ostream& out) const {
    for (const std::string& key : m_Keys) {
        const CMatrix* table = SearchMatrix(key);
        out << key << '\t';
        if (table)
            for (int r = 0; r < table->GetNumRows(); ++r)
                for (int c = 0; c < table->GetNumColumns(); ++c) out << table->GetElement(c, r) << '\t';
        out << '\n';
    }
    return true;
}

// ---- CFormantRange ----

namespace {

constexpr int kBuiltInCellHz = 30;
constexpr int kBuiltInDatabaseTotal = 1140227;
constexpr const char* kBuiltInVersion = "v4.1";

}  // namespace

CFormantRange::CFormantRange() { Initial(); }

bool CFormantRange::Initial() {
    // Must run first: the built-in entries are appended, so entries left from before would stay in
    // front of them and use up the kMaxEntries limit.
    FreePointer();
    m_nF1CellHz = kBuiltInCellHz;
    m_nF2CellHz = kBuiltInCellHz;
    m_nDatabaseTotal = kBuiltInDatabaseTotal;
    m_Version = kBuiltInVersion;
    LoadBuiltInFormantTables(*this);
    return true;
}

// Leaves m_Version and m_nDatabaseTotal as they are; Initial and ParseFile assign both themselves.
// With the cell sizes at 0, lookups give 0 until SetMatrixF1F2Size or Initial has run.
void CFormantRange::FreePointer() {
    m_nF1CellHz = 0;
    m_nF2CellHz = 0;
    m_nEntries = 0;
    m_bLoadedFromFile = 0;
    m_Entries.clear();
    m_Tables.ClearMatrix();
    m_pNormaliser.reset();
    m_nNormaliser = 0;
}

bool CFormantRange::AddEntry(Entry entry, const CMatrix& table) {
    // Tested before the table is stored, so a refused entry leaves the tables as they were.
    if (m_nEntries >= kMaxEntries) return false;
    // The table is stored before the entry is moved, because the move may leave entry.name empty.
    m_Tables.AddMatrix(entry.name, table);
    m_Entries.push_back(std::move(entry));
    ++m_nEntries;
    return true;
}

bool CFormantRange::SetF1F2RangeMatrix(const std::string& name, int f1Low, int f1High, int f2Low, int f2High,
                                       int total, int minimum, int maximum, const CMatrix& table,
                                       double weight) {
    // An F1/F2 entry is stored through the F2/F3 setter with F3 bounds 0. The flag is corrected
    // only after success, since on a refusal the last entry would be an earlier one.
    if (!SetF2F3RangeMatrix(name, f1Low, f1High, f2Low, f2High, 0, 0, total, minimum, maximum, table, weight))
        return false;
    m_Entries.back().isF2F3 = false;
    return true;
}

bool CFormantRange::SetF2F3RangeMatrix(const std::string& name, int f1Low, int f1High, int f2Low, int f2High,
                                       int f3Low, int f3High, int total, int minimum, int maximum,
                                       const CMatrix& table, double weight) {
    Entry e;
    e.name = name;
    e.f1Low = f1Low;
    e.f1High = f1High;
    e.f2Low = f2Low;
    e.f2High = f2High;
    e.f3Low = f3Low;
    e.f3High = f3High;
    e.total = total;
    e.minimum = minimum;
    e.maximum = maximum;
    e.weight = weight;
    e.isF2F3 = true;
    return AddEntry(std::move(e), table);
}

bool CFormantRange::SetMatrixF1F2Size(int f1CellHz, int f2CellHz) {
    // Both sizes are divisors in the lookups and in ParseFile, so 0 must never be stored here.
    if (f1CellHz < 1 || f2CellHz < 1) return false;
    m_nF1CellHz = f1CellHz;
    m_nF2CellHz = f2CellHz;
    return true;
}

int CFormantRange::GetPhonemeIndex(const std::string& name) const {
    // The first entry of that name wins, and the comparison is exact, so "i" and "I" are different
    // phonemes.
    for (int i = 0; i < m_nEntries; ++i)
        if (m_Entries[static_cast<size_t>(i)].name == name) return i;
    return -1;
}

bool CFormantRange::UsesF2F3Lookup(const std::string& name) {
    // The length test comes first, so name[0] is read only for a one-character name; an empty or
    // longer name takes the F1/F2 lookup.
    return name.size() == 1 && std::string("jwlrmnNc3").find(name[0]) != std::string::npos;
}

double CFormantRange::GetRangeRatio(const std::string& name, int f1Hz, int f2Hz, int f3Hz) const {
    if (!m_Tables.CheckKeyExists(name)) return 0.0;
    return UsesF2F3Lookup(name) ? GetF2F3RangeRatio(name, f1Hz, f2Hz, f3Hz)
                                : GetF1F2RangeRatio(name, f1Hz, f2Hz);
}

// Column and row are relative to the entry's table, normColumn and normRow are absolute cells.
// With a cell value of 3, a normaliser cell of 12 and a weight of 1.0 the result is 0.25; without
// a normaliser it is 3.
double CFormantRange::Lookup(int index, int column, int row, int normColumn, int normRow) const {
    const Entry& e = m_Entries[static_cast<size_t>(index)];
    const CMatrix* table = m_Tables.SearchMatrix(e.name);
    // An F1/F2 entry asked the F2/F3 way may be indexed past its own table.
    if (!table || column < 0 || row < 0 || column >= table->GetNumColumns() || row >= table->GetNumRows())
        return 0.0;
    const double v = table->GetElement(column, row);
    if (!m_pNormaliser) return v * e.weight;
    if (normColumn < 0 || normRow < 0 || normColumn >= m_pNormaliser->GetNumColumns() ||
        normRow >= m_pNormaliser->GetNumRows())
        return 0.0;
    const double d = m_pNormaliser->GetElement(normColumn, normRow);
    // A normaliser cell of 0 gives 0 instead of a division by zero.
    return d == 0.0 ? 0.0 : v / d * e.weight;
}

int CFormantRange::LookupIndex(const std::string& name) const {
    // Testing the cell sizes here protects the divisions in both callers, which divide only after
    // getting a valid index.
    if (!m_Tables.CheckKeyExists(name) || m_nF1CellHz < 1 || m_nF2CellHz < 1) return -1;
    return GetPhonemeIndex(name);
}

double CFormantRange::GetF1F2RangeRatio(const std::string& name, int f1Hz, int f2Hz) const {
    const int index = LookupIndex(name);
    if (index < 0) return 0.0;
    const Entry& e = m_Entries[static_cast<size_t>(index)];
    // With 30 Hz cells and the built-in entry "i" (F1 cells 3..24, F2 cells 44..106), 310 Hz and
    // 2200 Hz become cells 10 and 73, hence column 7 and row 29.
    const int a = f1Hz / m_nF1CellHz;
    const int b = f2Hz / m_nF2CellHz;
    if (a < e.f1Low || a > e.f1High || b < e.f2Low || b > e.f2High) return 0.0;
    return Lookup(index, a - e.f1Low, b - e.f2Low, a, b);
}

double CFormantRange::GetF2F3RangeRatio(const std::string& name, int f1Hz, int f2Hz, int f3Hz) const {
    const int index = LookupIndex(name);
    if (index < 0) return 0.0;
    const Entry& e = m_Entries[static_cast<size_t>(index)];
    const int a = f1Hz / m_nF1CellHz;
    const int b = f2Hz / m_nF2CellHz;
    const int c = f3Hz / m_nF2CellHz;
    // F1 only decides whether the entry applies at all; the table itself is read by F2 and F3. For
    // the built-in "j", F1 must fall in cells 0..35, and F2 2300 Hz with F3 3000 Hz gives cells 76
    // and 100, hence column 15 and row 24.
    if (a < e.f1Low || a > e.f1High || b < e.f2Low || b > e.f2High || c < e.f3Low || c > e.f3High) return 0.0;
    return Lookup(index, b - e.f2Low, c - e.f3Low, b, c);
}

std::string CFormantRange::GetGuessPhoneme(const CUtterance& utterance, DWORD first, DWORD end) const {
    return GetGuessPhoneme(utterance.GetWaveFrameArray(), utterance.GetNumFrames(), first, end);
}

std::string CFormantRange::GetGuessPhoneme(const CWaveFrame* frames, DWORD frameCount, DWORD first,
                                           DWORD end) const {
    // Clips the range to the frames that exist; a null array counts as no frames, so the loops add
    // nothing and the result is "".
    end = std::min(end, frames ? frameCount : 0);
    int winner = -1;
    double best = 0.0;
    for (int i = 0; i < m_Tables.GetKeySize() && i < m_nEntries; ++i) {
        const std::string& name = m_Entries[static_cast<size_t>(i)].name;
        double sum = 0.0;
        for (DWORD f = first; f < end; ++f) {
            const int f3 = static_cast<int>(frames[f].GetF3());
            // The test is on the truncated value, so an F3 of 0.9 Hz is skipped as well.
            if (f3 == 0) continue;
            sum += GetRangeRatio(name, static_cast<int>(frames[f].GetF1()),
                                 static_cast<int>(frames[f].GetF2()), f3);
        }
        // The strict comparison leaves a tie with the earlier entry, and starting from 0 keeps an
        // entry without any match from winning.
        if (sum > best) {
            best = sum;
            winner = i;
        }
    }
    if (winner < 0) return std::string();
    char buffer[64];
    // snprintf cuts the text to the buffer, so an overlong name shortens the result instead of
    // overrunning it.
    std::snprintf(buffer, sizeof buffer, "%s\t%.10f\t", m_Entries[static_cast<size_t>(winner)].name.c_str(),
                  best);
    return buffer;
}

// ---- the text file ----

bool CFormantRange::ParseFile(std::istream& in, CFormantRange& out) {
    out.FreePointer();
    int f1CellHz = 0, f2CellHz = 0, databaseTotal = 0, normaliserFlag = 0;
    std::string version;
    if (!(in >> f1CellHz >> f2CellHz >> databaseTotal >> version >> normaliserFlag)) return false;
    // Accepting the cell sizes here also guarantees that the two divisions below have divisors of
    // at least 1.
    if (version.size() > kMaxNameBytes || !out.SetMatrixF1F2Size(f1CellHz, f2CellHz)) return false;
    if (normaliserFlag != 0 && normaliserFlag != 1) return false;
    out.m_nDatabaseTotal = databaseTotal;
    out.m_Version = version;
    // The highest absolute cell on each axis: with 30 Hz cells 3000 / 30 = 100 and 5000 / 30 =
    // 166, so a normaliser would have 101 x 167 = 16867 cells.
    const int maxF1Cell = kNormaliserF1Hz / f1CellHz;
    const int maxF2Cell = kNormaliserF2Hz / f2CellHz;
    long cellsSoFar = 0;
    if (normaliserFlag == 1) {
        // The normaliser's cells count against the file's bound like an entry's.
        cellsSoFar = static_cast<long>(maxF1Cell + 1) * (maxF2Cell + 1);
        // Checked before the allocation. Cells of 1 Hz would need 3001 x 5001 = 15008001 cells,
        // above the limit of 4194304, so such a file is refused.
        if (cellsSoFar > kMaxFileCells) return false;
        out.m_nNormaliser = 1;
        out.m_pNormaliser = std::make_unique<CMatrix>(maxF1Cell + 1, maxF2Cell + 1);
    }
    std::set<std::string> names;
    // Skipping white space first lets the end of the file show up before a name is read, so
    // trailing blanks or newlines do not count as a broken entry.
    while (in >> std::ws, !in.eof()) {
        std::string name;
        int f1Low = 0, f1High = 0, f2Low = 0, f2High = 0, total = 0, maximum = 0, minimum = 0;
        double weight = 0.0;
        // The file gives the maximum before the minimum, while the setters take the minimum first;
        // WriteToFile uses the same file order.
        if (!(in >> name >> f1Low >> f1High >> f2Low >> f2High >> total >> maximum >> minimum >> weight))
            return false;
        // A repeated name is refused because AddMatrix would add its cells into the first table,
        // and lookups by name would only ever find the first entry's bounds.
        if (name.size() > kMaxNameBytes || !names.insert(name).second) return false;
        if (out.m_nEntries >= kMaxEntries || !std::isfinite(weight)) return false;
        // Ordered bounds make both table sizes at least 1, and the upper limits keep each cell
        // inside the normaliser.
        if (f1Low < 0 || f1Low > f1High || f1High > maxF1Cell || f2Low < 0 || f2Low > f2High ||
            f2High > maxF2Cell)
            return false;
        const int columns = f1High - f1Low + 1;
        const int rows = f2High - f2Low + 1;
        cellsSoFar += static_cast<long>(columns) * rows;
        if (cellsSoFar > kMaxFileCells) return false;
        CMatrix table(columns, rows);
        for (;;) {
            int f1Cell = 0, f2Cell = 0;
            double value = 0.0;
            if (!(in >> f1Cell >> f2Cell >> value) || !std::isfinite(value)) return false;
            // A row with value 0 ends the table, whatever its cell numbers are; they are not
            // checked against the bounds.
            if (value == 0.0) break;
            if (f1Cell < f1Low || f1Cell > f1High || f2Cell < f2Low || f2Cell > f2High) return false;
            table.SetElement(f1Cell - f1Low, f2Cell - f2Low, value);
            // The normaliser is built up here from the raw cells of all entries, so each of its
            // cells ends as the sum over the phonemes and a lookup gives one phoneme's share.
            if (out.m_pNormaliser)
                out.m_pNormaliser->SetElement(f1Cell, f2Cell,
                                              out.m_pNormaliser->GetElement(f1Cell, f2Cell) + value);
        }
        // Cannot be refused, since the entry count was checked before the table was read.
        out.SetF1F2RangeMatrix(name, f1Low, f1High, f2Low, f2High, total, minimum, maximum, table, weight);
    }
    out.m_bLoadedFromFile = 1;
    return true;
}

int CFormantRange::LoadFromFile(const char* path) {
    std::ifstream in(path ? path : "", std::ios::binary);
    if (!in) return -1;
    // The classic locale fixes the decimal point, so a global locale with a decimal comma does not
    // change how numbers are read.
    in.imbue(std::locale::classic());
    // The Empty constructor skips the built-in tables, which ParseFile would discard at once.
    CFormantRange loaded{Empty{}};
    if (!ParseFile(in, loaded)) return -1;
    *this = std::move(loaded);
    return 1;
}

int CFormantRange::WriteToFile(const char* path) const {
    std::ofstream out(path ? path : "", std::ios::binary | std::ios::trunc);
    if (!out) return -1;
    out.imbue(std::locale::classic());
    // 17 significant digits are enough for a double to be read back with exactly the same value.
    out.precision(17);
    // Only the normaliser's flag is written, not its cells: ParseFile adds them up again from the
    // tables.
    out << m_nF1CellHz << ' ' << m_nF2CellHz << ' ' << m_nDatabaseTotal << ' ' << m_Version << ' '
        << m_nNormaliser << '\n';
    for (int i = 0; i < m_Tables.GetKeySize() && i < m_nEntries; ++i) {
        const Entry& e = m_Entries[static_cast<size_t>(i)];
        const CMatrix* table = m_Tables.SearchMatrix(e.name);
        if (!table || e.isF2F3) continue;  // an F2/F3 entry has no place here
        out << e.name << '\n';
        out << e.f1Low << ' ' << e.f1High << ' ' << e.f2Low << ' ' << e.f2High << ' ' << e.total << ' '
            << e.maximum << ' ' << e.minimum << ' ' << e.weight << ' ' << '\n';
        for (int c = 0; c < table->GetNumColumns(); ++c)
            for (int r = 0; r < table->GetNumRows(); ++r) {
                const double v = table->GetElement(c, r);
                // Zero cells must be left out, because the loader takes a value of 0 as the end of
                // the table. Cell numbers are written as absolute, so column 7 and row 29 of the
                // built-in "i" become 10 and 73.
                if (v != 0.0) out << e.f1Low + c << ' ' << e.f2Low + r << ' ' << v << '\n';
            }
        out << "0 0 0\n";
    }
    // Flushing first makes a failed write of buffered data show in the stream state tested next.
    out.flush();
    return out ? 1 : -1;
}

namespace {

// These two phoneme names cannot be part of a C identifier, so the macro and array names use
// letters instead.
std::string HeaderIdentifier(const std::string& name) {
    if (name == "{") return "AE";
    if (name == "@") return "AH";
    return name;
}

}  // namespace

int CFormantRange::WriteToHFile(const char* path) const {
    std::FILE* file = std::fopen(path ? path : "", "w");
    if (!file) return -1;
    std::fprintf(file, "#pragma warning(disable:4305)\n");
    std::fprintf(file, "#define InitialnF1Size %d\n", m_nF1CellHz);
    std::fprintf(file, "#define InitialnF2Size %d\n", m_nF2CellHz);
    std::fprintf(file, "#define InitialnSum %d\n", m_nDatabaseTotal);
    std::fprintf(file, "#define InitialstrVersion _T(\"%s\")\n", m_Version.c_str());
    std::fprintf(file, "#define InitialnKey %d\n", m_Tables.GetKeySize());
    for (int i = 0; i < m_Tables.GetKeySize() && i < m_nEntries; ++i) {
        const Entry& e = m_Entries[static_cast<size_t>(i)];
        const CMatrix* table = m_Tables.SearchMatrix(e.name);
        if (!table) continue;
        const std::string id = HeaderIdentifier(e.name);
        const char* s = id.c_str();
        std::fprintf(file,
                     "#define InitialF1Min_%s %d\n#define InitialF1Max_%s %d\n#define InitialF2Min_%s %d\n"
                     "#define InitialF2Max_%s %d\n#define fMultiplyConstant_%s %f\n",
                     s, e.f1Low, s, e.f1High, s, e.f2Low, s, e.f2High, s, e.weight);
        const int cells = table->GetNumColumns() * table->GetNumRows();
        std::fprintf(file, "float Matrix_%s[%d] ={", s, cells);
        int lineBytes = 0;
        int written = 0;
        // Column by column, the same cell order in which LoadBuiltInFormantTables reads its
        // values.
        for (int c = 0; c < table->GetNumColumns(); ++c)
            for (int r = 0; r < table->GetNumRows(); ++r) {
                double v = table->GetElement(c, r);
                if (m_pNormaliser) {
                    const int nc = e.f1Low + c, nr = e.f2Low + r;
                    const bool inside =
                        nc < m_pNormaliser->GetNumColumns() && nr < m_pNormaliser->GetNumRows();
                    const double d = inside ? m_pNormaliser->GetElement(nc, nr) : 0.0;
                    // The values go out already divided by the normaliser, while the weight stays
                    // apart as fMultiplyConstant.
                    v = d == 0.0 ? 0.0 : v / d;
                }
                const float value = static_cast<float>(v);
                // The last cell gets no comma: values 0, 0.5 and 1 come out as "0,0.5,1".
                const bool last = ++written == cells;
                const char* format = value == 0.0f ? (last ? "%.g" : "%.g,") : (last ? "%g" : "%g,");
                lineBytes += std::fprintf(file, format, static_cast<double>(value));
                // Breaks the line after a complete value once it has passed 2000 bytes, so no
                // number is split.
                if (lineBytes > 2000) {
                    std::fputc('\n', file);
                    lineBytes = 0;
                }
            }
        std::fprintf(file, "};\n");
    }
    // fclose writes out what is still buffered, so its result has to be checked before success is
    // reported.
    const bool ok = std::fclose(file) == 0;
    return ok ? 1 : -1;
}
