/*
 * Does matrix arithmetic, reshaping, statistics and file input and output over a shared block of
 * doubles. Code that overwrites elements of an existing matrix calls Detach first, because At
 * neither checks its indices nor copies the block. Code that changes the shape fills a fresh
 * matrix and assigns it to *this, which swaps the block and leaves other holders of the old one
 * untouched. The Get forms of Transpose, Invert, MakeSquare and Normalise copy the matrix, which
 * costs only a count, and run the in-place method on the copy. Loading from CSV text or an archive
 * likewise builds a separate matrix before handing it over.
 */
#include "engine/frontend/Matrix.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/Clipboard.h"
#include "platform/MessageBox.h"

// ---------------------------------------------------------------------------
// CMatrixHelper

double& CMatrixHelper::operator[](int row) {
    // A proxy made from a const matrix has no writable pointer, so a write through it ends here.
    if (m_pMatrix == nullptr) throw CMatrix::kIndexError;
    // The index is checked before Detach, so a bad one throws without copying the block. The
    // reference returned points into the block held after Detach and is good only as long as that
    // block is.
    size_t i = m_pMatrix->Index(m_nColumn, row);
    m_pMatrix->Detach();
    return m_pMatrix->m_pData[i];
}

double CMatrixHelper::operator[](int row) const {
    // Each constructor sets one of the two pointers and leaves the other null, so this picks the
    // one in use. Reading needs no Detach, and GetElement does the range check.
    const CMatrix* m = m_pMatrix ? m_pMatrix : m_pConstMatrix;
    return m->GetElement(m_nColumn, row);
}

// ---------------------------------------------------------------------------
// Storage and reference counting

double* CMatrix::AllocateMemory(int nCols, int nRows) {
    if (nCols < 0 || nRows < 0) throw kSizeError;
    // The extra slot holds the reference count, so even a 0 by 0 matrix has a block of one double
    // and a valid count. The trailing parentheses of the new expression zero all the elements,
    // which code such as the identity constructor and SubMatrix relies on.
    size_t n = static_cast<size_t>(nCols) * static_cast<size_t>(nRows) + 1;
    double* p = new double[n]();
    return p;  // count slot is zero
}

int CMatrix::GetReferenceCount() const {
    // The count is an int32 kept in a slot typed double, so memcpy moves its bytes without reading
    // the slot as a number. Its place follows from ElementCount, so m_nCols and m_nRows must
    // describe the block in m_pData whenever the count is touched.
    int32_t count;
    std::memcpy(&count, m_pData + ElementCount(), sizeof(count));
    return count;
}

void CMatrix::SetReferenceCount(int nCount) {
    int32_t count = nCount;
    std::memcpy(m_pData + ElementCount(), &count, sizeof(count));
}

void CMatrix::IncrementReferenceCount() { SetReferenceCount(GetReferenceCount() + 1); }

void CMatrix::DecrementReferenceCount() { SetReferenceCount(GetReferenceCount() - 1); }

// Gives up this matrix's share and frees the block when no other share is left. The pointer is
// cleared in both cases, so a second call does nothing.
void CMatrix::DecrementAndRelease() {
    if (m_pData == nullptr) return;
    DecrementReferenceCount();
    if (GetReferenceCount() <= 0) delete[] m_pData;
    m_pData = nullptr;
}

void CMatrix::Detach() {
    // A sole owner writes in place. With a count of 3, the code below leaves the old block at 2
    // and gives this matrix a copy with a count of 1.
    if (GetReferenceCount() <= 1) return;
    double* p = AllocateMemory(m_nCols, m_nRows);
    std::memcpy(p, m_pData, ElementCount() * sizeof(double));
    // This has to come before m_pData changes, since the count is found through that pointer.
    DecrementReferenceCount();
    m_pData = p;
    SetReferenceCount(1);
}

// Turns a checked (column, row) pair into a position in the block. With 3 columns, (1, 2) gives 2
// * 3 + 1 = 7.
size_t CMatrix::Index(int nCol, int nRow) const {
    if (nCol < 0 || nRow < 0 || nCol >= m_nCols || nRow >= m_nRows) throw kIndexError;
    return static_cast<size_t>(nRow) * m_nCols + nCol;
}

// ---------------------------------------------------------------------------
// Construction, copying and access

CMatrix::CMatrix() : CMatrix(1, 1) {}

CMatrix::CMatrix(int nCols, int nRows)
    : m_nCols(nCols), m_nRows(nRows), m_pData(AllocateMemory(nCols, nRows)) {
    SetReferenceCount(1);
}

CMatrix::CMatrix(int nSize, bool bIdentity) : CMatrix(nSize, nSize) {
    if (bIdentity)
        for (int i = 0; i < nSize; ++i) At(i, i) = 1.0;
}

// Delegating to the 0 by 0 constructor first makes the object complete, so its destructor runs and
// frees the block if the body throws.
CMatrix::CMatrix(const platform::Array2D& array) : CMatrix(0, 0) {
    if (array.IsEmpty()) throw "Not a SafeArray";
    CMatrix m(array.GetExtent1(), array.GetExtent2());
    const double* p = array.Data();
    // The array holds its values column by column while the matrix holds them row by row, so they
    // are moved one at a time. With 2 columns and 3 rows, element (1, 0) comes from position 3 and
    // goes to position 1.
    for (int c = 0; c < m.m_nCols; ++c)
        for (int r = 0; r < m.m_nRows; ++r) m.At(c, r) = p[static_cast<size_t>(c) * m.m_nRows + r];
    *this = m;
}

CMatrix::CMatrix(const CMatrix& other)
    : CObject(), m_nCols(other.m_nCols), m_nRows(other.m_nRows), m_pData(other.m_pData) {
    // The copy shares the block, and elements are duplicated only when one of the holders calls
    // Detach.
    IncrementReferenceCount();
}

CMatrix::~CMatrix() { DecrementAndRelease(); }

CMatrix& CMatrix::operator=(const CMatrix& other) {
    // Two matrices on one block already have the same shape and values, so there is nothing to do.
    if (this == &other || m_pData == other.m_pData) return *this;
    // The old block is released while the old dimensions are still in place, because they locate
    // its count.
    DecrementAndRelease();
    m_nCols = other.m_nCols;
    m_nRows = other.m_nRows;
    m_pData = other.m_pData;
    IncrementReferenceCount();
    return *this;
}

double CMatrix::GetElement(int nCol, int nRow) const { return m_pData[Index(nCol, nRow)]; }

bool CMatrix::SetElement(int nCol, int nRow, double dValue) {
    size_t i = Index(nCol, nRow);
    Detach();
    m_pData[i] = dValue;
    return true;
}

bool CMatrix::operator==(const CMatrix& other) const {
    if (this == &other || m_pData == other.m_pData) return true;
    if (m_nCols != other.m_nCols || m_nRows != other.m_nRows) return false;
    // The comparison is by bytes, not by value: 0.0 and -0.0 count as different, and NaNs with the
    // same bits count as equal. The count slot lies past the compared range.
    return std::memcmp(m_pData, other.m_pData, ElementCount() * sizeof(double)) == 0;
}

// ---------------------------------------------------------------------------
// Arithmetic

CMatrix CMatrix::operator+(const CMatrix& other) const {
    CMatrix r(*this);
    r += other;
    return r;
}

CMatrix CMatrix::operator-(const CMatrix& other) const {
    CMatrix r(*this);
    r -= other;
    return r;
}

CMatrix& CMatrix::operator+=(const CMatrix& other) {
    if (m_nCols != other.m_nCols || m_nRows != other.m_nRows) throw "Invalid operation";
    // In m += m, keep raises the count to 2, so Detach moves this matrix to a new block and keep
    // goes on reading the old one.
    CMatrix keep(other);  // other may share this block
    Detach();
    for (size_t i = 0; i < ElementCount(); ++i) m_pData[i] += keep.m_pData[i];
    return *this;
}

CMatrix& CMatrix::operator-=(const CMatrix& other) {
    if (m_nCols != other.m_nCols || m_nRows != other.m_nRows) throw "Invalid operation";
    CMatrix keep(other);
    Detach();
    for (size_t i = 0; i < ElementCount(); ++i) m_pData[i] -= keep.m_pData[i];
    return *this;
}

// The first index takes the part of the row in the usual notation: element (c, row) is the sum
// over k of (c, k) times (k, row). A matrix of 2 columns and 3 rows times one of 3 columns and 4
// rows therefore gives 2 columns and 4 rows.
CMatrix CMatrix::operator*(const CMatrix& other) const {
    if (m_nRows != other.m_nCols) throw "Matrices do not have common size";
    CMatrix r(m_nCols, other.m_nRows);
    for (int c = 0; c < m_nCols; ++c)
        for (int row = 0; row < other.m_nRows; ++row) {
            double sum = 0.0;
            for (int k = 0; k < m_nRows; ++k) sum += At(c, k) * other.At(k, row);
            r.At(c, row) = sum;
        }
    return r;
}

CMatrix& CMatrix::operator*=(const CMatrix& other) {
    // The product is complete before it replaces this matrix, since each sum needs the old
    // elements, also when other is this matrix.
    CMatrix r = *this * other;
    *this = r;
    return *this;
}

CMatrix& CMatrix::operator*=(double dValue) {
    Detach();
    for (size_t i = 0; i < ElementCount(); ++i) m_pData[i] *= dValue;
    return *this;
}

// Multiplies the matrix by its own transpose, giving a symmetric result with m_nCols columns and
// rows. No mean is subtracted and nothing is divided by a count.
CMatrix CMatrix::Covariant() const { return *this * GetTransposed(); }

// ---------------------------------------------------------------------------
// Shape and structure

void CMatrix::Transpose() {
    CMatrix r(m_nRows, m_nCols);
    for (int c = 0; c < m_nCols; ++c)
        for (int row = 0; row < m_nRows; ++row) r.At(row, c) = At(c, row);
    *this = r;
}

CMatrix CMatrix::GetTransposed() const {
    CMatrix r(*this);
    r.Transpose();
    return r;
}

// Gauss-Jordan elimination in place with partial pivoting: at each step the
// line (first index) with the largest magnitude in the pivot position is
// swapped in; the swaps are undone on the second index at the end.
void CMatrix::Invert() {
    if (m_nCols != m_nRows) throw "Matrix must be square.";
    const int n = m_nCols;
    if (n == 0) return;
    Detach();
    std::vector<int> swapped(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
        // The largest magnitude is taken as pivot to limit rounding error, and to get past a zero
        // on the diagonal when a line further on has a usable value.
        int pivot = k;
        for (int i = k + 1; i < n; ++i)
            if (std::fabs(At(i, k)) > std::fabs(At(pivot, k))) pivot = i;
        swapped[static_cast<size_t>(k)] = pivot;
        if (pivot != k)
            for (int j = 0; j < n; ++j) std::swap(At(k, j), At(pivot, j));
        // The inverse is built in the same storage. The pivot is saved and its place set to 1, so
        // dividing the line by p leaves 1 / p there, the inverse's own entry.
        double p = At(k, k);
        At(k, k) = 1.0;
        if (p == 0.0) throw "Matrix inversion error";
        for (int j = 0; j < n; ++j) At(k, j) /= p;
        for (int i = 0; i < n; ++i) {
            if (i == k) continue;
            double f = At(i, k);
            // Clearing the entry before the subtraction lets this place collect -f / p, the
            // inverse's value, instead of the zero that plain elimination would leave.
            At(i, k) = 0.0;
            if (f == 0.0) continue;
            for (int j = 0; j < n; ++j) At(i, j) -= At(k, j) * f;
        }
    }
    // Swapping lines of the source amounts to swapping the second index of the inverse, undone
    // last swap first. For lines (0, 2) and (4, 0), the swap at k = 0 leads to (0.25, 0) and (0,
    // 0.5), and this loop turns them into (0, 0.25) and (0.5, 0).
    for (int k = n - 1; k >= 0; --k) {
        int pivot = swapped[static_cast<size_t>(k)];
        if (pivot != k)
            for (int i = 0; i < n; ++i) std::swap(At(i, k), At(i, pivot));
    }
}

CMatrix CMatrix::GetInverted() const {
    if (m_nCols != m_nRows) throw "Matrix must be square.";
    CMatrix r(*this);
    r.Invert();
    return r;
}

// Expands along column 0: each element (0, k) is multiplied by the determinant of the matrix
// without row k and column 0, with alternating sign. Every level recurses once per row, so the
// work grows with the factorial of the size. A matrix that is empty or not square gives 0.
double CMatrix::Det() const {
    if (m_nCols != m_nRows || m_nCols == 0) return 0.0;
    if (m_nCols == 1) return At(0, 0);
    double det = 0.0;
    for (int k = 0; k < m_nRows; ++k) {
        double sign = (k % 2 == 0) ? 1.0 : -1.0;
        det += sign * At(0, k) * SubMatrix(k, 0).Det();
    }
    return det;
}

void CMatrix::MakeSquare() {
    int s = m_nCols < m_nRows ? m_nCols : m_nRows;
    if (s <= 0) {
        *this = CMatrix(0, 0);
        return;
    }
    // Both divisions are between integers, so the steps are whole numbers and the picked indices
    // stay inside the matrix. With 5 columns and 2 rows, s is 2 and colStep is 2, so columns 0 and
    // 2 are kept with both rows.
    double colStep = m_nCols / s;
    double rowStep = m_nRows / s;
    CMatrix r(s, s);
    for (int i = 0; i < s; ++i)
        for (int j = 0; j < s; ++j)
            r.At(i, j) = At(static_cast<int>(i * colStep), static_cast<int>(j * rowStep));
    *this = r;
}

CMatrix CMatrix::GetSquareMatrix() const {
    CMatrix r(*this);
    r.MakeSquare();
    return r;
}

void CMatrix::Normalise(double dLow, double dHigh) {
    double dMin, dMax;
    // The range is taken before the loop starts to overwrite the elements it comes from. Mapping
    // 2, 4 and 6 to the range 0 to 1 gives 0, 0.5 and 1.
    GetNumericRange(dMin, dMax);
    Detach();
    for (size_t i = 0; i < ElementCount(); ++i)
        m_pData[i] = (m_pData[i] - dMin) / (dMax - dMin) * (dHigh - dLow) + dLow;
}

CMatrix CMatrix::GetNormalised(double dLow, double dHigh) const {
    CMatrix r(*this);
    r.Normalise(dLow, dHigh);
    return r;
}

CMatrix CMatrix::ExtractDiagonal() const {
    if (m_nCols != m_nRows) throw "Can only extract diagonal from square matrix";
    // The diagonal comes back as a single row, with one column for each element.
    CMatrix r(m_nCols, 1);
    for (int i = 0; i < m_nCols; ++i) r.At(i, 0) = At(i, i);
    return r;
}

CMatrix CMatrix::ExtractSubMatrix(int nCol, int nRow, int nCols, int nRows) const {
    // The sizes are subtracted from the bounds rather than added to the offsets, because a sum of
    // two large ints could overflow. An empty part is accepted, even at the very edge.
    if (nCol < 0 || nRow < 0 || nCols < 0 || nRows < 0 || nCol > m_nCols - nCols || nRow > m_nRows - nRows)
        throw "Sub matrix is not contained in source";
    CMatrix r(nCols, nRows);
    for (int i = 0; i < nCols; ++i)
        for (int j = 0; j < nRows; ++j) r.At(i, j) = At(nCol + i, nRow + j);
    return r;
}

void CMatrix::SetSubMatrix(int nCol, int nRow, const CMatrix& sub) {
    if (nCol < 0 || nRow < 0 || nCol > m_nCols - sub.m_nCols || nRow > m_nRows - sub.m_nRows)
        throw "Sub matrix is not contained in source";
    // Holds the source block, so that when sub shares it, Detach moves this matrix to a copy and
    // the values read stay the old ones.
    CMatrix keep(sub);
    Detach();
    for (int i = 0; i < keep.m_nCols; ++i)
        for (int j = 0; j < keep.m_nRows; ++j) At(nCol + i, nRow + j) = keep.At(i, j);
}

// Gives the matrix without one row and one column, the row being named first here, unlike in the
// other methods. A matrix with a single row or column gives an empty or zero result, because
// nothing is copied.
CMatrix CMatrix::SubMatrix(int nRow, int nCol) const {
    CMatrix r(m_nCols > 0 ? m_nCols - 1 : 0, m_nRows > 0 ? m_nRows - 1 : 0);
    if ((nRow == m_nRows && nCol == m_nCols) || m_nRows <= 1 || m_nCols <= 1) return r;
    // Fill the minor in row order; never past its last element whatever the indices.
    size_t out = 0;
    // An index outside the matrix skips nothing, so more elements are offered than the minor can
    // hold, and this limit stops the copy.
    const size_t total = r.ElementCount();
    for (int row = 0; row < m_nRows && out < total; ++row) {
        if (row == nRow) continue;
        for (int c = 0; c < m_nCols && out < total; ++c) {
            if (c == nCol) continue;
            r.m_pData[out++] = At(c, row);
        }
    }
    return r;
}

// Adds a column at the right, filled from m_nRows values or with zeros when pValues is null. A
// longer row shifts the elements after it, so the block cannot be copied whole: going from 2 to 3
// columns moves (0, 1) from position 2 to 3.
void CMatrix::AddColumn(const double* pValues) {
    CMatrix r(m_nCols + 1, m_nRows);
    for (int row = 0; row < m_nRows; ++row) {
        for (int c = 0; c < m_nCols; ++c) r.At(c, row) = At(c, row);
        r.At(m_nCols, row) = pValues ? pValues[row] : 0.0;
    }
    *this = r;
}

void CMatrix::AddRow(const double* pValues) {
    CMatrix r(m_nCols, m_nRows + 1);
    // Rows are contiguous, so the old elements keep their positions and go over in one copy. The
    // count slot is left out, as the new block has its own.
    std::memcpy(r.m_pData, m_pData, ElementCount() * sizeof(double));
    for (int c = 0; c < m_nCols; ++c) r.At(c, m_nRows) = pValues ? pValues[c] : 0.0;
    *this = r;
}

void CMatrix::ConcatinateColumns(const CMatrix& other) { *this = GetConcatinatedColumns(other); }

void CMatrix::ConcatinateRows(const CMatrix& other) { *this = GetConcatinatedRows(other); }

CMatrix CMatrix::GetConcatinatedColumns(const CMatrix& other) const {
    if (m_nRows != other.m_nRows) throw "Cannot concatenate matrices, not same size";
    CMatrix r(m_nCols + other.m_nCols, m_nRows);
    for (int row = 0; row < m_nRows; ++row) {
        for (int c = 0; c < m_nCols; ++c) r.At(c, row) = At(c, row);
        for (int c = 0; c < other.m_nCols; ++c) r.At(m_nCols + c, row) = other.At(c, row);
    }
    return r;
}

CMatrix CMatrix::GetConcatinatedRows(const CMatrix& other) const {
    if (m_nCols != other.m_nCols) throw "Cannot concatenate matrices, not same size";
    CMatrix r(m_nCols, m_nRows + other.m_nRows);
    std::memcpy(r.m_pData, m_pData, ElementCount() * sizeof(double));
    // The rows of other start right after the last element of this matrix, which works because
    // both have the same number of columns.
    std::memcpy(r.m_pData + ElementCount(), other.m_pData, other.ElementCount() * sizeof(double));
    return r;
}

// ---------------------------------------------------------------------------
// Statistics

double CMatrix::GetColumnMax(int nCol) const {
    // GetElement checks the column and throws when there is no row to start from, which lets the
    // loop use the unchecked At.
    double v = GetElement(nCol, 0);
    for (int row = 1; row < m_nRows; ++row)
        if (At(nCol, row) > v) v = At(nCol, row);
    return v;
}

double CMatrix::GetColumnMin(int nCol) const {
    double v = GetElement(nCol, 0);
    for (int row = 1; row < m_nRows; ++row)
        if (At(nCol, row) < v) v = At(nCol, row);
    return v;
}

double CMatrix::GetRowMax(int nRow) const {
    double v = GetElement(0, nRow);
    for (int c = 1; c < m_nCols; ++c)
        if (At(c, nRow) > v) v = At(c, nRow);
    return v;
}

double CMatrix::GetRowMin(int nRow) const {
    double v = GetElement(0, nRow);
    for (int c = 1; c < m_nCols; ++c)
        if (At(c, nRow) < v) v = At(c, nRow);
    return v;
}

double CMatrix::SumColumn(int nCol) const {
    // At does no check, so the index is tested here. A valid column of a matrix without rows sums
    // to 0, where GetColumnMax and GetColumnMin throw.
    if (nCol < 0 || nCol >= m_nCols) throw kIndexError;
    double sum = 0.0;
    for (int row = 0; row < m_nRows; ++row) sum += At(nCol, row);
    return sum;
}

double CMatrix::SumRow(int nRow) const {
    if (nRow < 0 || nRow >= m_nRows) throw kIndexError;
    double sum = 0.0;
    for (int c = 0; c < m_nCols; ++c) sum += At(c, nRow);
    return sum;
}

// Squares the total rather than adding up squares: a column of 1 and 2 gives 9, not 5.
double CMatrix::SumColumnSquared(int nCol) const {
    double s = SumColumn(nCol);
    return s * s;
}

double CMatrix::SumRowSquared(int nRow) const {
    double s = SumRow(nRow);
    return s * s;
}

void CMatrix::GetNumericRange(double& dMin, double& dMax) const {
    // An empty matrix has no first element to start from, so its range is given as 0 to 0.
    if (ElementCount() == 0) {
        dMin = dMax = 0.0;
        return;
    }
    dMin = dMax = m_pData[0];
    for (size_t i = 1; i < ElementCount(); ++i) {
        if (m_pData[i] < dMin) dMin = m_pData[i];
        if (m_pData[i] > dMax) dMax = m_pData[i];
    }
}

// ---------------------------------------------------------------------------
// Conversion

platform::Array2D CMatrix::GetSafeArray() const {
    // Uses the column-by-column layout that the constructor from Array2D reads, so the two undo
    // each other.
    platform::Array2D a(m_nCols, m_nRows);
    double* p = a.Data();
    for (int c = 0; c < m_nCols; ++c)
        for (int r = 0; r < m_nRows; ++r) p[static_cast<size_t>(c) * m_nRows + r] = At(c, r);
    return a;
}

CString CMatrix::GetRowAsText(int nRow) const {
    CString text;
    for (int c = 0; c < m_nCols; ++c) {
        char buf[64];
        // Six digits follow the decimal point, so 1.5 becomes 1.500000e+00 and finer digits are
        // lost when the text is read back. The longest such number is far shorter than the buffer.
        std::snprintf(buf, sizeof(buf), c == 0 ? "%e" : ",%e", At(c, nRow));
        text += buf;
    }
    return text;
}

CString CMatrix::GetText() const {
    CString text;
    for (int r = 0; r < m_nRows; ++r) {
        text += GetRowAsText(r);
        text += "\r\n";
    }
    return text;
}

void CMatrix::CopyToClipboard() const { platform::SetClipboardText(GetText()); }

// ---------------------------------------------------------------------------
// Text files

namespace {

// The text shown for a file error met while writing; null for causes that show nothing.
const char* WriteErrorText(int cause) {
    switch (cause) {
        case CFileException::genericException:
            return "Generic (unknown error)";
        case CFileException::badPath:
            return "Bad file path";
        case CFileException::tooManyOpenFiles:
            return "Too many files are open";
        case CFileException::accessDenied:
            return "Access denied";
        case CFileException::invalidFile:
            return "Invalid file or name";
        case CFileException::directoryFull:
            return "The destination directory is full";
        case CFileException::badSeek:
            return "Bad seek on file";
        case CFileException::hardIO:
            return "Hardware IO error";
        case CFileException::sharingViolation:
            return "File sharing violation";
        case CFileException::lockViolation:
            return "File locking violation";
        case CFileException::diskFull:
            return "The destination disk is full";
        default:
            return nullptr;
    }
}

}  // namespace

void CMatrix::WriteAsCSVFile(const CString& path) const {
    CFile file;
    // A file that cannot be opened ends the call with no message; the handler below deals with
    // errors thrown while writing.
    if (!file.Open(path, CFile::modeCreate | CFile::modeWrite | CFile::shareDenyNone)) return;
    try {
        for (int r = 0; r < m_nRows; ++r) {
            CString line = GetRowAsText(r) + "\r\n";
            file.Write(line.GetString(), static_cast<UINT>(line.GetLength()));
        }
        // Closing inside the try block lets an error thrown at that point reach the same handler.
        file.Close();
    } catch (const CFileException& e) {
        if (const char* text = WriteErrorText(e.m_cause)) AfxMessageBox(text, MB_OK);
        file.Abort();
    }
}

CString CMatrix::ReadLine(CFile& file) {
    CString line;
    char c;
    while (file.Read(&c, 1) == 1) {
        if (c != '\n' && c != '\r') {
            line += c;
            continue;
        }
        // CR LF and LF CR end a line as one pair.
        char next;
        // One byte is read ahead and given back unless it completes the pair. In LF LF the second
        // byte is returned and gives an empty line of its own. At the end of the file nothing was
        // read, so there is nothing to give back.
        if (file.Read(&next, 1) == 1 && !((next == '\n' || next == '\r') && next != c))
            file.Seek(-1, CFile::current);
        break;
    }
    return line;
}

// Returns the position of the separator after the token, or the text length at the end, and the
// next call steps over that separator. Runs of separators count as one, so "1,,2" gives the two
// tokens 1 and 2.
int CMatrix::GetStringToken(CString text, CString& token, int start, char separator) {
    const int length = text.GetLength();
    if (start >= length) {
        token.Empty();
        return length;
    }
    int pos = start;
    while (pos < length && text[pos] == separator) ++pos;
    int next = text.Find(separator, pos);
    if (next < 0) {
        token = text.Mid(pos);
        return length;
    }
    token = text.Mid(pos, next - pos);
    return next;
}

CMatrix CMatrix::ReadFromCSVFile(const CString& path) {
    CFile file;
    // A file that cannot be opened gives the default matrix, one element of zero.
    if (!file.Open(path, CFile::modeRead | CFile::shareDenyNone)) return CMatrix();
    CString line = ReadLine(file);
    CString token;
    int n = 0;
    // The first line is split once just to count its tokens, which fixes the number of columns for
    // the whole file.
    for (int start = 0; start < line.GetLength(); ++n) start = GetStringToken(line, token, start, ',');

    // Each line fills the buffer from its start, at most n values; values it does not give keep
    // those of the line before.
    std::vector<double> values(static_cast<size_t>(n), 0.0);
    std::vector<double> rows;
    // An empty line ends the reading, just as the end of the file does, since ReadLine returns an
    // empty string for both. After a line "1,2,3", a line "4,5" is stored as 4, 5, 3.
    while (!line.IsEmpty()) {
        int start = 0;
        for (int i = 0; i < n && start < line.GetLength(); ++i) {
            start = GetStringToken(line, token, start, ',');
            values[static_cast<size_t>(i)] = std::atof(token);
        }
        rows.insert(rows.end(), values.begin(), values.end());
        line = ReadLine(file);
    }
    file.Close();

    int nRows = n > 0 ? static_cast<int>(rows.size() / static_cast<size_t>(n)) : 0;
    CMatrix result(n, nRows > 0 ? nRows : 1);
    // The values were gathered row by row, which is the matrix's own layout, so one copy is
    // enough.
    if (!rows.empty()) std::memcpy(result.m_pData, rows.data(), rows.size() * sizeof(double));
    return result;
}

// ---------------------------------------------------------------------------
// Archive form

IMPLEMENT_SERIAL(CMatrix, CObject, 1)

namespace {
// Both words lead the archive form and loading refuses input where either differs, so changing
// them would shut out archives already written.
constexpr DWORD kMatrixMagic1 = 0x434D6174;
constexpr DWORD kMatrixMagic2 = 0x72697843;
constexpr DWORD kMatrixVersion = 1;
}  // namespace

void CMatrix::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar << kMatrixMagic1 << kMatrixMagic2 << kMatrixVersion << static_cast<int32_t>(m_nCols)
           << static_cast<int32_t>(m_nRows);
        // The archive order is by column while memory is by row, so these loops cannot become one
        // block write without changing the format.
        for (int c = 0; c < m_nCols; ++c)
            for (int r = 0; r < m_nRows; ++r) ar << At(c, r);
        return;
    }
    DWORD magic1 = 0, magic2 = 0, version = 0;
    ar >> magic1 >> magic2;
    if (magic1 != kMatrixMagic1 || magic2 != kMatrixMagic2)
        throw CArchiveException(CArchiveException::badClass);
    ar >> version;
    int32_t nCols = 0, nRows = 0;
    ar >> nCols >> nRows;
    if (nCols < 0 || nRows < 0) throw CArchiveException(CArchiveException::genericException);
    // The elements must be in the file before their block is made.
    CFile* file = ar.GetFile();
    ULONGLONG need = static_cast<ULONGLONG>(nCols) * static_cast<ULONGLONG>(nRows) * sizeof(double);
    ULONGLONG length = file ? file->GetLength() : 0, position = file ? file->GetPosition() : 0;
    if (file == nullptr || position > length || need > length - position)
        throw CArchiveException(CArchiveException::endOfFile);
    // Loading goes into a separate matrix, so an exception thrown while elements are read leaves
    // this one as it was.
    CMatrix m(nCols, nRows);
    for (int c = 0; c < nCols; ++c)
        for (int r = 0; r < nRows; ++r) ar >> m.At(c, r);
    *this = m;
}
