// CMatrix: the engine's dense matrix of doubles. Storage is one heap block
// shared by reference counting and copied on the first write, so matrices are
// passed and returned by value freely. Elements are addressed (column, row),
// the column first; element (c, r) lies at r * columns + c. The slot after the
// last element holds the block's reference count (an int32 in its first four
// bytes).
//
// Misuse is reported by throwing the message text itself (const char*).
#pragma once

#include "platform/Archive.h"
#include "platform/Array2D.h"
#include "platform/CString.h"
#include "platform/File.h"
#include "platform/Types.h"

class CMatrix;

// The proxy behind m[column][row]. Not for public construction.
class CMatrixHelper {
public:
    double& operator[](int row);
    double operator[](int row) const;

private:
    friend class CMatrix;
    CMatrixHelper(CMatrix& m, int column) : m_pMatrix(&m), m_pConstMatrix(nullptr), m_nColumn(column) {}
    CMatrixHelper(const CMatrix& m, int column) : m_pMatrix(nullptr), m_pConstMatrix(&m), m_nColumn(column) {}
    CMatrixHelper& operator=(const CMatrixHelper&) = default;

    CMatrix* m_pMatrix;
    const CMatrix* m_pConstMatrix;
    int m_nColumn;
};

class CMatrix : public CObject {
    DECLARE_SERIAL(CMatrix)

public:
    // Messages thrown by index and size checks that the arithmetic messages do not cover.
    static constexpr const char* kIndexError = "Matrix index out of range";
    static constexpr const char* kSizeError = "Invalid matrix size";

    CMatrix();
    CMatrix(int nCols, int nRows);
    CMatrix(int nSize, bool bIdentity);
    explicit CMatrix(const platform::Array2D& array);
    CMatrix(const CMatrix& other);
    ~CMatrix() override;
    CMatrix& operator=(const CMatrix& other);

    int GetNumColumns() const { return m_nCols; }
    int GetNumRows() const { return m_nRows; }
    double GetElement(int nCol, int nRow) const;
    bool SetElement(int nCol, int nRow, double dValue);
    CMatrixHelper operator[](int nCol) { return CMatrixHelper(*this, nCol); }
    const CMatrixHelper operator[](int nCol) const { return CMatrixHelper(*this, nCol); }
    bool operator==(const CMatrix& other) const;

    // Arithmetic.
    CMatrix operator+(const CMatrix& other) const;
    CMatrix operator-(const CMatrix& other) const;
    CMatrix& operator+=(const CMatrix& other);
    CMatrix& operator-=(const CMatrix& other);
    CMatrix operator*(const CMatrix& other) const;
    CMatrix& operator*=(const CMatrix& other);
    CMatrix& operator*=(double dValue);
    CMatrix Covariant() const;

    // Shape and structure.
    void Transpose();
    CMatrix GetTransposed() const;
    void Invert();
    CMatrix GetInverted() const;
    double Det() const;
    void MakeSquare();
    CMatrix GetSquareMatrix() const;
    void Normalise(double dLow, double dHigh);
    CMatrix GetNormalised(double dLow, double dHigh) const;
    CMatrix ExtractDiagonal() const;
    CMatrix ExtractSubMatrix(int nCol, int nRow, int nCols, int nRows) const;
    void SetSubMatrix(int nCol, int nRow, const CMatrix& sub);
    CMatrix SubMatrix(int nRow, int nCol) const;
    void AddColumn(const double* pValues);
    void AddRow(const double* pValues);
    void ConcatinateColumns(const CMatrix& other);
    void ConcatinateRows(const CMatrix& other);
    CMatrix GetConcatinatedColumns(const CMatrix& other) const;
    CMatrix GetConcatinatedRows(const CMatrix& other) const;

    // Statistics.
    double GetColumnMax(int nCol) const;
    double GetColumnMin(int nCol) const;
    double GetRowMax(int nRow) const;
    double GetRowMin(int nRow) const;
    double SumColumn(int nCol) const;
    double SumRow(int nRow) const;
    double SumColumnSquared(int nCol) const;
    double SumRowSquared(int nRow) const;
    void GetNumericRange(double& dMin, double& dMax) const;

    // Conversion and storage.
    platform::Array2D GetSafeArray() const;
    void CopyToClipboard() const;
    void WriteAsCSVFile(const CString& path) const;
    static CMatrix ReadFromCSVFile(const CString& path);
    // The archive form: two magic words, version 1, columns, rows, then the elements
    // column by column (all rows of column 0 first).
    void Serialize(CArchive& ar) override;

    // Reference counting of the shared block.
    int GetReferenceCount() const;

private:
    friend class CMatrixHelper;

    static double* AllocateMemory(int nCols, int nRows);
    void IncrementReferenceCount();
    void DecrementReferenceCount();
    void DecrementAndRelease();
    void SetReferenceCount(int nCount);
    // Gives this matrix a block of its own before a write.
    void Detach();
    size_t Index(int nCol, int nRow) const;
    double& At(int nCol, int nRow) { return m_pData[static_cast<size_t>(nRow) * m_nCols + nCol]; }
    double At(int nCol, int nRow) const { return m_pData[static_cast<size_t>(nRow) * m_nCols + nCol]; }
    size_t ElementCount() const { return static_cast<size_t>(m_nCols) * static_cast<size_t>(m_nRows); }
    CString GetRowAsText(int nRow) const;
    CString GetText() const;
    static CString ReadLine(CFile& file);
    static int GetStringToken(CString text, CString& token, int start, char separator);

    int m_nCols;
    int m_nRows;
    double* m_pData;
};
