/*
 * Reads and writes a transition matrix and a whole phoneme model as a run of keyword tokens. The
 * file and encoded-file entry points differ just in how they set up the token reader or writer;
 * the private Load and Write do the work for both. A model's Load hands its one reader on to the
 * states and the matrix, so the parts consume a single stream in turn. A successful load does not
 * prove the model complete, so FitsFrame has to be asked before the model is used on frames.
 */
#include "engine/frontend/HMMDef.h"

#include <string>

#include "engine/frontend/HMMText.h"

// ---------------------------------------------------------------------------
// CTransMatrix

void CTransMatrix::FreePointers() {
    m_ppRows.reset();
    m_nRows = m_nCols = 0;
}

// A zero dimension drops the rows but still records both sizes as given: SetSize(3, 0, false)
// reports 3 rows and has none to index.
void CTransMatrix::SetSize(unsigned rows, unsigned cols, bool keep) {
    if (rows == 0 || cols == 0) {
        m_ppRows.reset();
        m_nRows = rows;
        m_nCols = cols;
        return;
    }
    // The new block is complete before the old one goes, because keep copies out of the old rows.
    // Going from 3 x 3 to 5 x 2 keeps two columns of three rows; rows 3 and 4 stay 0.0.
    std::unique_ptr<std::unique_ptr<double[]>[]> fresh(new std::unique_ptr<double[]>[rows]);
    for (unsigned r = 0; r < rows; ++r) fresh[r].reset(new double[cols]());
    if (keep && m_ppRows) {
        unsigned nr = rows < m_nRows ? rows : m_nRows;
        unsigned nc = cols < m_nCols ? cols : m_nCols;
        for (unsigned r = 0; r < nr; ++r)
            for (unsigned c = 0; c < nc; ++c) fresh[r][c] = m_ppRows[r][c];
    }
    m_ppRows = std::move(fresh);
    m_nRows = rows;
    m_nCols = cols;
}

int CTransMatrix::Load(HMMTokenReader& reader) {
    unsigned n = reader.Unsigned();
    // Tested before SetSize, since this number from the stream decides an allocation of n * n
    // doubles.
    if (n > kMaxHMMTransitions) {
        FreePointers();
        return -2;
    }
    SetSize(n, n, false);
    for (unsigned r = 0; r < n; ++r)
        for (unsigned c = 0; c < n; ++c) m_ppRows[r][c] = reader.Double();
    // The end is tested once for the whole block. On this failure the matrix keeps its n x n size,
    // unlike the oversize case above.
    return reader.AtEnd() ? -2 : 0;
}

int CTransMatrix::LoadFromFile(std::istream& in) {
    HMMTokenReader reader(in, false, 0);
    return Load(reader);
}

int CTransMatrix::LoadFromEncodedFile(std::istream& in, int key) {
    HMMTokenReader reader(in, true, key);
    return Load(reader);
}

void CTransMatrix::Write(HMMTokenWriter& writer) const {
    writer.Text("<TRANSP>");
    writer.Space();
    // Load takes this one number for both dimensions, so the text reads back as the same matrix
    // when it is square.
    writer.Int(m_nRows);
    writer.EndLine();
    for (unsigned r = 0; r < m_nRows; ++r) {
        for (unsigned c = 0; c < m_nCols; ++c) {
            writer.Space();
            writer.Double(m_ppRows[r][c]);
        }
        writer.EndLine();
    }
}

int CTransMatrix::WriteToFile(std::ostream& out) const {
    HMMTokenWriter writer(out, false, 0);
    Write(writer);
    return 0;
}

int CTransMatrix::WriteToEncodedFile(std::ostream& out, int key) const {
    HMMTokenWriter writer(out, true, key);
    Write(writer);
    return 0;
}

// ---------------------------------------------------------------------------
// CHMMDef

void CHMMDef::FreePointers() {
    m_pStates.reset();
    m_nEmittingStates = 0;
    m_transMatrix.FreePointers();
}

// Frees the old contents, then reads the name, the state count and the blocks. An error return
// leaves the parts read so far in place.
int CHMMDef::Load(HMMTokenReader& reader) {
    FreePointers();
    std::string name = reader.Word();
    size_t first = name.find_first_not_of('"');
    // A word made up of nothing but quotes becomes the empty name.
    name = first == std::string::npos ? std::string()
                                      : name.substr(first, name.find_last_not_of('"') - first + 1);
    // A model named x is held as 3, and Write puts out the held name.
    m_strName = name == "x" ? "3" : name;

    if (reader.Word() != "<BEGINHMM>" || reader.Word() != "<NUMSTATES>") return -1;
    unsigned n = reader.Unsigned();
    if (n < 3 || n > kMaxHMMStates) return -2;
    // The entry and exit states have no body in the text, so 5 states make 3 emitting ones.
    m_nEmittingStates = n - 2;
    m_pStates.reset(new CHMMState[n - 2]);

    // Blocks may come in any order. A repeated one replaces the earlier, as the state and matrix
    // loads both start afresh.
    for (;;) {
        std::string word = reader.Word();
        if (reader.AtEnd()) return -7;
        if (word == "<STATE>") {
            unsigned i = reader.Unsigned();
            if (i < 2 || i >= n) return -3;
            // State numbers start at 2 and slots at 0: with n = 5, states 2 to 4 go to slots 0 to
            // 2.
            if (m_pStates[i - 2].Load(reader) < 0) return -4;
            m_pStates[i - 2].SetStateIndex(i - 2);
        } else if (word == "<TRANSP>") {
            if (m_transMatrix.Load(reader) < 0) return -5;
        } else if (word == "<ENDHMM>") {
            return 0;
        } else {
            return -6;
        }
    }
}

int CHMMDef::LoadFromFile(std::istream& in) {
    HMMTokenReader reader(in, false, 0);
    return Load(reader);
}

int CHMMDef::LoadFromEncodedFile(std::istream& in, int key) {
    HMMTokenReader reader(in, true, key);
    return Load(reader);
}

int CHMMDef::Write(HMMTokenWriter& writer) const {
    writer.Text(("\"" + m_strName + "\"").str());
    writer.EndLine();
    writer.Text("<BEGINHMM>");
    writer.EndLine();
    writer.Text("<NUMSTATES>");
    writer.Space();
    writer.Int(static_cast<long long>(m_nEmittingStates) + 2);
    writer.EndLine();
    for (unsigned k = 0; k < m_nEmittingStates; ++k) {
        writer.Text("<STATE>");
        writer.Space();
        writer.Int(k + 2);
        writer.EndLine();
        if (m_pStates[k].Write(writer) < 0) return -1;
    }
    m_transMatrix.Write(writer);
    writer.Text("<ENDHMM>");
    writer.EndLine();
    return 0;
}

bool CHMMDef::FitsFrame(DWORD numFeatures) const {
    const DWORD states = m_nEmittingStates + 2;
    if (m_transMatrix.GetNumRows() != states || m_transMatrix.GetNumCols() != states) return false;
    for (unsigned k = 0; k < m_nEmittingStates; ++k) {
        const CHMMState& state = m_pStates[k];
        // A state left out of the text has no mixtures, and neither has one whose load failed.
        if (state.GetNumMixtures() == 0) return false;
        for (unsigned m = 0; m < state.GetNumMixtures(); ++m)
            if (state.GetMixture(m).GetNumFeatures() != numFeatures) return false;
    }
    return true;
}

bool CHMMDef::CanEncodeWith(int key) const { return IsUsableScrambleKey(key, m_strName.str()); }

int CHMMDef::WriteToFile(std::ostream& out) const {
    HMMTokenWriter writer(out, false, 0);
    return Write(writer);
}

int CHMMDef::WriteToEncodedFile(std::ostream& out, int key) const {
    if (!CanEncodeWith(key)) return -3;
    HMMTokenWriter writer(out, true, key);
    return Write(writer);
}
