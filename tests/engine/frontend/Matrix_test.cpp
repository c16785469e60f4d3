/*
 * Exercises CMatrix through its public calls: copy-on-write sharing, arithmetic, inversion,
 * reshaping, statistics, and its array, clipboard, CSV and archive forms. Elements are addressed
 * as (column, row) while the test data is listed row by row, so FromRows turns one order into the
 * other. Most failures are thrown as const char* messages, which Thrown converts to strings for
 * comparison; bad archives raise CArchiveException instead. The CSV tests work in a temporary
 * directory, and one of them swaps in a message box handler that records what would have been
 * shown.
 */
#include "engine/frontend/Matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/Clipboard.h"
#include "platform/MessageBox.h"
#include "tests/support/ModelsTempDir.h"

namespace {

// Builds a matrix from values listed row by row (row 0 first, columns ascending).
CMatrix FromRows(int cols, int rows, std::initializer_list<double> values) {
    // Value i lands in column i % cols and row i / cols: with cols 3, the fifth value (i = 4) goes
    // to column 1, row 1. cols must not be 0 when values are given, since both expressions divide
    // by it.
    CMatrix m(cols, rows);
    int i = 0;
    for (double v : values) {
        m.SetElement(i % cols, i / cols, v);
        ++i;
    }
    return m;
}

// Runs f and returns the message it threw, or an empty string when it returned normally, so a
// missing throw shows up as a mismatch with the expected text. Only const char* is caught; another
// exception type passes through to the test framework. Returning std::string makes comparisons go
// by content, not by pointer.
std::string Thrown(const std::function<void()>& f) {
    try {
        f();
    } catch (const char* message) {
        return message;
    }
    return "";
}

TEST(MatrixTest, ConstructionDefaults) {
    CMatrix m;
    EXPECT_EQ(m.GetNumColumns(), 1);
    EXPECT_EQ(m.GetNumRows(), 1);
    EXPECT_EQ(m.GetElement(0, 0), 0.0);
    // A single count with true gives a square identity matrix, here 3 x 3 with ones where column
    // equals row.
    CMatrix id(3, true);
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) EXPECT_EQ(id.GetElement(c, r), c == r ? 1.0 : 0.0);
    CMatrix zeros(2, 3);
    EXPECT_EQ(zeros.GetNumColumns(), 2);
    EXPECT_EQ(zeros.GetNumRows(), 3);
}

TEST(MatrixTest, CopySharesBlockUntilWritten) {
    CMatrix a(2, 2);
    a.SetElement(1, 0, 5.0);
    CMatrix b(a);
    EXPECT_EQ(a.GetReferenceCount(), 2);
    EXPECT_TRUE(a == b);
    // This first write gives b a block of its own, so the shared count of 2 falls to 1 on each
    // side and a keeps its 5.
    b.SetElement(1, 0, 7.0);
    EXPECT_EQ(a.GetReferenceCount(), 1);
    EXPECT_EQ(b.GetReferenceCount(), 1);
    EXPECT_EQ(a.GetElement(1, 0), 5.0);
    EXPECT_EQ(b.GetElement(1, 0), 7.0);

    // The writable element proxy detaches too; the read-only one does not.
    CMatrix c(a);
    // The const reference matters: indexing the non-const c would select the writable proxy
    // instead. The count of 2 afterwards proves that the read left the block shared.
    const CMatrix& cc = c;
    EXPECT_EQ(cc[1][0], 5.0);
    EXPECT_EQ(a.GetReferenceCount(), 2);
    c[1][0] = 9.0;
    EXPECT_EQ(a.GetElement(1, 0), 5.0);
    EXPECT_EQ(c.GetElement(1, 0), 9.0);

    // Assignment releases the old block and shares the new one; self-assignment changes nothing.
    CMatrix d(4, 4);
    d = a;
    EXPECT_EQ(a.GetReferenceCount(), 2);
    // a and d are the only holders of the block here, so a self-assignment that gained or lost a
    // reference would show as a count other than 2.
    d = d;
    EXPECT_EQ(d.GetReferenceCount(), 2);
}

// b starts out sharing a's block, so each operator must give b its own storage before writing;
// otherwise b += a would change a as well. Element (1, 0) becomes 2 + 2 = 4 in b while a keeps 2,
// and subtracting a brings b back to {1, 2}.
TEST(MatrixTest, InPlaceArithmeticDetaches) {
    CMatrix a = FromRows(2, 1, {1, 2});
    CMatrix b(a);
    b += a;
    EXPECT_EQ(b.GetElement(1, 0), 4.0);
    EXPECT_EQ(a.GetElement(1, 0), 2.0);
    b -= a;
    EXPECT_TRUE(b == a);
    b *= 3.0;
    EXPECT_EQ(b.GetElement(0, 0), 3.0);
    EXPECT_EQ(a.GetElement(0, 0), 1.0);
}

TEST(MatrixTest, IndexAccessIsBounded) {
    CMatrix m(2, 3);
    const CMatrix& cm = m;
    // With 2 columns and 3 rows the valid ranges are 0..1 and 0..2. Each pair breaks exactly one
    // bound, either by equalling the count or by being -1, so both ends of both indices are tried
    // on all four access paths.
    for (auto [c, r] : {std::pair{2, 0}, {0, 3}, {-1, 0}, {0, -1}}) {
        EXPECT_EQ(Thrown([&] { m.GetElement(c, r); }), CMatrix::kIndexError) << c << "," << r;
        EXPECT_EQ(Thrown([&] { m.SetElement(c, r, 1.0); }), CMatrix::kIndexError);
        EXPECT_EQ(Thrown([&] { m[c][r] = 1.0; }), CMatrix::kIndexError);
        EXPECT_EQ(Thrown([&] { (void)cm[c][r]; }), CMatrix::kIndexError);
    }
    EXPECT_EQ(Thrown([&] { m.SumRow(3); }), CMatrix::kIndexError);
    // Dimensions are checked on construction, and a negative count has its own message, distinct
    // from the index error.
    EXPECT_EQ(Thrown([&] { CMatrix(-1, 2); }), CMatrix::kSizeError);
}

TEST(MatrixTest, Equality) {
    CMatrix a(1, 1), b(1, 1);
    // As doubles, 0.0 == -0.0 holds, but the sign bit differs, so a comparison of the stored bits
    // tells them apart.
    b.SetElement(0, 0, -0.0);
    EXPECT_FALSE(a == b);  // bit-for-bit
    // Both matrices hold two elements, so only the differing shape can make them unequal.
    EXPECT_FALSE(CMatrix(2, 1) == CMatrix(1, 2));
    EXPECT_TRUE(CMatrix(2, 2) == CMatrix(2, 2));
}

TEST(MatrixTest, ProductAndCovariant) {
    // A: 2 columns x 3 rows; B: 3 columns x 2 rows. R(c, r) = sum_k A(c, k) B(k, r).
    CMatrix a(2, 3), b(3, 2);
    // Column 0 of a becomes 1, 2, 3 and column 1 becomes 4, 5, 6; b holds c - r. For example p(0,
    // 0) = 1*0 + 2*1 + 3*2 = 8 and p(1, 1) = 4*(-1) + 5*0 + 6*1 = 2.
    for (int c = 0; c < 2; ++c)
        for (int r = 0; r < 3; ++r) a.SetElement(c, r, c * 3 + r + 1);  // A(c, r)
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 2; ++r) b.SetElement(c, r, c - r);
    CMatrix p = a * b;
    ASSERT_EQ(p.GetNumColumns(), 2);
    ASSERT_EQ(p.GetNumRows(), 2);
    for (int c = 0; c < 2; ++c)
        for (int r = 0; r < 2; ++r) {
            double want = 0;
            for (int k = 0; k < 3; ++k) want += a.GetElement(c, k) * b.GetElement(k, r);
            EXPECT_EQ(p.GetElement(c, r), want);
        }
    // A product needs the left operand's row count to equal the right operand's column count. a
    // has 3 rows but 2 columns, so a * a is refused, while a * b (3 and 3) is accepted.
    EXPECT_EQ(Thrown([&] { (void)(a * a); }), "Matrices do not have common size");
    // The in-place forms must throw before they alter a, because the covariant checks below still
    // rely on its original values.
    EXPECT_EQ(Thrown([&] { a *= a; }), "Matrices do not have common size");
    EXPECT_EQ(Thrown([&] { (void)(a + b); }), "Invalid operation");
    EXPECT_EQ(Thrown([&] { a -= b; }), "Invalid operation");

    // Pairs of columns are multiplied over the rows, so the result is square in the column count:
    // element (0, 1) is 4 + 10 + 18 = 32 and element (1, 1) is 16 + 25 + 36 = 77.
    CMatrix cov = a.Covariant();  // 2 x 2, R(i, j) = sum_r A(i, r) A(j, r)
    ASSERT_EQ(cov.GetNumColumns(), 2);
    EXPECT_EQ(cov.GetElement(0, 1), 1 * 4 + 2 * 5 + 3 * 6);
    EXPECT_EQ(cov.GetElement(1, 1), 4 * 4 + 5 * 5 + 6 * 6);
}

TEST(MatrixTest, Determinant) {
    // A matrix that is not square yields 0 from Det, whereas Invert throws for the same shape.
    EXPECT_EQ(CMatrix(2, 3).Det(), 0.0);
    EXPECT_EQ(FromRows(1, 1, {4.5}).Det(), 4.5);
    // A(0,0)=a, A(0,1)=b, A(1,0)=c, A(1,1)=d: row 0 holds a and c.
    CMatrix m(2, 2);
    m.SetElement(0, 0, 2);  // a
    m.SetElement(0, 1, 3);  // b
    m.SetElement(1, 0, 5);  // c
    m.SetElement(1, 1, 7);  // d
    EXPECT_EQ(m.Det(), 2 * 7 - 3 * 5);
    // Expanding along row 0 gives 2*1 - 0 + 1*(-2) = 0, so this matrix is singular and the result
    // has to come out as zero, not merely close to it.
    CMatrix m3 = FromRows(3, 3, {2, 0, 1, 1, 3, 2, 1, 1, 1});
    EXPECT_DOUBLE_EQ(m3.Det(), 2 * (3 - 2) - 0 + 1 * (1 - 3));
}

TEST(MatrixTest, InvertPivotsPastZeroLeadingElement) {
    // The element at (0, 0) is 0, so elimination without exchanging rows or columns would divide
    // by zero at once. The determinant is 25, so an inverse does exist.
    CMatrix m = FromRows(3, 3, {0, 2, 1, 1, 0, 3, 4, 1, 0});
    CMatrix inv = m.GetInverted();
    CMatrix prod = m * inv;
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) EXPECT_NEAR(prod.GetElement(c, r), c == r ? 1.0 : 0.0, 1e-12);
    // The inverse is checked from the other side too; the tolerance absorbs rounding in the
    // elimination and the product.
    prod = inv * m;
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) EXPECT_NEAR(prod.GetElement(c, r), c == r ? 1.0 : 0.0, 1e-12);
    EXPECT_EQ(m.GetElement(0, 0), 0.0);  // the copy was inverted, not the source

    // The second row is twice the first, so 1*4 - 2*2 = 0 and no usable pivot remains. That
    // message differs from the one for a shape that is not square.
    EXPECT_EQ(Thrown([] { FromRows(2, 2, {1, 2, 2, 4}).Invert(); }), "Matrix inversion error");
    EXPECT_EQ(Thrown([] { CMatrix(2, 3).Invert(); }), "Matrix must be square.");
    EXPECT_EQ(Thrown([] { CMatrix(2, 3).GetInverted(); }), "Matrix must be square.");
    // A 0 x 0 matrix counts as square and inverts to itself without an error.
    CMatrix empty(0, 0);
    empty.Invert();
    EXPECT_EQ(empty.GetNumColumns(), 0);
}

TEST(MatrixTest, ShapeOperations) {
    CMatrix m = FromRows(3, 2, {1, 2, 3, 4, 5, 6});  // row 0: 1 2 3; row 1: 4 5 6
    CMatrix t = m.GetTransposed();
    ASSERT_EQ(t.GetNumColumns(), 2);
    EXPECT_EQ(t.GetElement(1, 2), m.GetElement(2, 1));

    // The arguments are first column, first row, column count and row count. This picks columns
    // 1..2 of both rows, that is 2 3 over 5 6, so (0, 1) is 5.
    CMatrix sub = m.ExtractSubMatrix(1, 0, 2, 2);
    EXPECT_EQ(sub.GetElement(0, 1), 5.0);
    // Starting at column 2 with a width of 2 would need column 3, one past the last.
    EXPECT_EQ(Thrown([&] { m.ExtractSubMatrix(2, 0, 2, 1); }), "Sub matrix is not contained in source");
    EXPECT_EQ(Thrown([&] { m.ExtractSubMatrix(-1, 0, 1, 1); }), "Sub matrix is not contained in source");

    // Unlike the (column, row) order used elsewhere, SubMatrix takes the row first. Swapping the
    // arguments here would drop column 0 and row 1 instead.
    CMatrix minor = m.SubMatrix(0, 1);  // drop row 0 and column 1
    ASSERT_EQ(minor.GetNumColumns(), 2);
    ASSERT_EQ(minor.GetNumRows(), 1);
    EXPECT_EQ(minor.GetElement(0, 0), 4.0);
    EXPECT_EQ(minor.GetElement(1, 0), 6.0);
    // Dropping the only row is allowed and leaves a matrix with no rows.
    EXPECT_EQ(FromRows(3, 1, {1, 2, 3}).SubMatrix(0, 0).GetNumRows(), 0);
    // Indices outside the source never write past the minor.
    CMatrix odd = m.SubMatrix(5, 7);
    EXPECT_EQ(odd.GetElement(1, 0), 2.0);

    // Four columns are thinned to match two rows: columns 0 and 2 are kept, giving 1 3 over 5 7.
    CMatrix sq = FromRows(4, 2, {1, 2, 3, 4, 5, 6, 7, 8}).GetSquareMatrix();
    ASSERT_EQ(sq.GetNumColumns(), 2);
    EXPECT_EQ(sq.GetElement(1, 0), 3.0);  // column step 2
    EXPECT_EQ(sq.GetElement(1, 1), 7.0);

    EXPECT_EQ(Thrown([&] { m.ExtractDiagonal(); }), "Can only extract diagonal from square matrix");
    CMatrix d = FromRows(2, 2, {1, 2, 3, 4}).ExtractDiagonal();
    EXPECT_EQ(d.GetNumRows(), 1);
    EXPECT_EQ(d.GetElement(1, 0), 4.0);

    CMatrix grown(m);
    // One value is supplied for each of the 3 columns. grown shares m's block at this point, so
    // adding the row must not show up in m, which still has 2 rows below.
    const double row[] = {7, 8, 9};
    grown.AddRow(row);
    EXPECT_EQ(grown.GetNumRows(), 3);
    EXPECT_EQ(grown.GetElement(2, 2), 9.0);
    EXPECT_EQ(m.GetNumRows(), 2);
    const double col[] = {-1, -2};
    grown = m;
    grown.AddColumn(col);
    EXPECT_EQ(grown.GetNumColumns(), 4);
    EXPECT_EQ(grown.GetElement(3, 1), -2.0);

    CMatrix cc = m.GetConcatinatedColumns(FromRows(1, 2, {10, 11}));
    EXPECT_EQ(cc.GetElement(3, 1), 11.0);
    CMatrix cr = m.GetConcatinatedRows(FromRows(3, 1, {10, 11, 12}));
    EXPECT_EQ(cr.GetElement(2, 2), 12.0);
    // Joining rows needs equal column counts (3 against 2 here), and joining columns needs equal
    // row counts (2 against 1), so the same 2 x 1 argument fails both.
    EXPECT_EQ(Thrown([&] { m.ConcatinateRows(CMatrix(2, 1)); }),
              "Cannot concatenate matrices, not same size");
    EXPECT_EQ(Thrown([&] { m.ConcatinateColumns(CMatrix(2, 1)); }),
              "Cannot concatenate matrices, not same size");

    CMatrix target(3, 3);
    // The block covers columns 1..2 and rows 1..2, which just fits in 3 x 3; moved to (2, 2) it
    // would need a fourth column and row.
    target.SetSubMatrix(1, 1, FromRows(2, 2, {1, 2, 3, 4}));
    EXPECT_EQ(target.GetElement(2, 2), 4.0);
    EXPECT_EQ(Thrown([&] { target.SetSubMatrix(2, 2, CMatrix(2, 2)); }),
              "Sub matrix is not contained in source");
}

TEST(MatrixTest, Statistics) {
    CMatrix m = FromRows(2, 2, {1, 2, -3, 8});  // row 0: 1 2; row 1: -3 8
    // The sum is squared, not the elements: (1 + 2)^2 = 9, where a sum of squares would give 5.
    // SumColumnSquared works alike: (1 - 3)^2 = 4.
    EXPECT_EQ(m.SumRowSquared(0), 9.0);
    EXPECT_EQ(m.SumColumn(1), 10.0);
    EXPECT_EQ(m.SumColumnSquared(0), 4.0);
    EXPECT_EQ(m.GetColumnMax(0), 1.0);
    EXPECT_EQ(m.GetColumnMin(0), -3.0);
    EXPECT_EQ(m.GetRowMax(1), 8.0);
    EXPECT_EQ(m.GetRowMin(1), -3.0);
    double lo, hi;
    m.GetNumericRange(lo, hi);
    EXPECT_EQ(lo, -3.0);
    EXPECT_EQ(hi, 8.0);
    // The whole matrix is scaled by its overall range, -3 to 8, so -3 maps to 0 and 8 maps to 1.
    CMatrix n = m.GetNormalised(0, 1);
    EXPECT_EQ(n.GetElement(0, 1), 0.0);
    EXPECT_EQ(n.GetElement(1, 1), 1.0);
    // With no spread between the elements the scaling divides zero by zero, so callers get NaN and
    // no exception.
    EXPECT_TRUE(std::isnan(CMatrix(2, 2).GetNormalised(0, 1).GetElement(0, 0)));
}

TEST(MatrixTest, ArrayRoundTrip) {
    CMatrix m = FromRows(3, 2, {1, 2, 3, 4, 5, 6});
    platform::Array2D a = m.GetSafeArray();
    EXPECT_EQ(a.GetExtent1(), 3);
    EXPECT_EQ(a.GetExtent2(), 2);
    EXPECT_EQ(a.Data()[1], 4.0);  // (column 0, row 1): the second dimension varies fastest
    EXPECT_TRUE(CMatrix(a) == m);
    // Braces are needed here: with parentheses the line would declare a function and construct
    // nothing. A default Array2D is refused as a source.
    EXPECT_EQ(Thrown([] { CMatrix m2{platform::Array2D()}; }), "Not a SafeArray");
}

TEST(MatrixTest, ClipboardText) {
    // The tiny value shows that an exponent of three digits is written in full; every line,
    // including the last, ends in CR LF.
    CMatrix m = FromRows(2, 2, {1, 0.5, -2, 1e-300});
    m.CopyToClipboard();
    CString text;
    ASSERT_TRUE(platform::GetClipboardText(text));
    EXPECT_EQ(text, "1.000000e+00,5.000000e-01\r\n-2.000000e+00,1.000000e-300\r\n");
}

}  // namespace

namespace {

TEST(MatrixFileTest, WritesText) {
    ModelsTempDir dir;
    CMatrix m = FromRows(2, 1, {1, 0.5});
    m.WriteAsCSVFile(dir.Path("m.csv").c_str());
    EXPECT_EQ(ModelsTempDir::Read(dir.Path("m.csv")), "1.000000e+00,5.000000e-01\r\n");
    // A file that cannot be created is skipped quietly; a write error is shown by its cause.
    std::vector<CString> shown;
    // The handler records the text and answers with the default button, so the writer gets a reply
    // without anyone at the screen.
    auto previous = platform::SetMessageBoxHandler([&](const CString& text, const CString&, UINT type) {
        shown.push_back(text);
        return platform::DefaultButton(type);
    });
    m.WriteAsCSVFile(dir.Path("no/such/m.csv").c_str());
    EXPECT_TRUE(shown.empty());
    // On Linux, /dev/full opens normally but fails writes for lack of space, which reaches the
    // error path without filling a disk. Systems without it skip the check.
    if (std::filesystem::exists("/dev/full")) {
        m.WriteAsCSVFile("/dev/full");
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0], "The destination disk is full");
    }
    // The recording handler refers to the local vector, so it must not stay installed once this
    // test returns.
    platform::SetMessageBoxHandler(previous);
}

// The first line fixes the column count. In the third case the short line "3" keeps the 2 from the
// row above in its second column, and "4,5,6,7" is cut to two values. Text that is not a number
// reads as 0, and an empty file gives 0 columns but 1 row.
TEST(MatrixFileTest, ReadsText) {
    ModelsTempDir dir;
    struct Case {
        const char* text;
        int cols, rows;
        std::vector<double> rowMajor;
    } cases[] = {
        {"1,,2\r\n3,4\n\n5,6\n", 2, 2, {1, 2, 3, 4}},     // doubled comma, empty line ends
        {"1,2,\n", 3, 1, {1, 2, 0}},                      // trailing comma: a third value 0
        {"1,2\r3\n\r4,5,6,7", 2, 3, {1, 2, 3, 2, 4, 5}},  // CR, LF CR; short and long lines
        {" 1.5e1 , x\n", 2, 1, {15, 0}},                  // atof rule
        {"7", 1, 1, {7}},                                 // no line end
        {"", 0, 1, {}},
    };
    for (const Case& c : cases) {
        CMatrix m = CMatrix::ReadFromCSVFile(dir.Write("in.csv", c.text).c_str());
        ASSERT_EQ(m.GetNumColumns(), c.cols) << c.text;
        ASSERT_EQ(m.GetNumRows(), c.rows) << c.text;
        // For the empty file rowMajor has no values, so the loop body never runs and nothing is
        // divided by cols = 0.
        for (int i = 0; i < static_cast<int>(c.rowMajor.size()); ++i)
            EXPECT_EQ(m.GetElement(i % c.cols, i / c.cols), c.rowMajor[static_cast<size_t>(i)]) << c.text;
    }
    // A file that cannot be opened gives a 1 x 1 zero matrix, the same as a default-constructed
    // one, which differs from the 0 x 1 result for an empty file.
    CMatrix missing = CMatrix::ReadFromCSVFile(dir.Path("missing.csv").c_str());
    EXPECT_EQ(missing.GetNumColumns(), 1);
    EXPECT_EQ(missing.GetElement(0, 0), 0.0);

    // A written file reads back the same.
    CMatrix m = FromRows(3, 2, {1, -2.5, 3e-7, 4, 5, 6e10});
    m.WriteAsCSVFile(dir.Path("rt.csv").c_str());
    EXPECT_TRUE(CMatrix::ReadFromCSVFile(dir.Path("rt.csv").c_str()) == m);
}

TEST(MatrixArchiveTest, ArchiveForm) {
    CMemFile file;
    {
        // The inner scope closes the archive, which flushes its buffer into the memory file before
        // the length and bytes are examined.
        CArchive ar(&file, CArchive::store);
        FromRows(1, 1, {2.0}).Serialize(ar);
    }
    // A 20-byte head is followed by one 8-byte double for the single element.
    ASSERT_EQ(file.GetLength(), 28u);
    unsigned char bytes[28];
    file.SeekToBegin();
    ASSERT_EQ(file.Read(bytes, 28), 28u);
    const unsigned char head[20] = {0x74, 0x61, 0x4D, 0x43, 0x43, 0x78, 0x69, 0x72, 1, 0,
                                    0,    0,    1,    0,    0,    0,    1,    0,    0, 0};
    EXPECT_EQ(std::memcmp(bytes, head, 20), 0);
    double v;
    std::memcpy(&v, bytes + 20, 8);
    EXPECT_EQ(v, 2.0);

    // Elements go column by column; loading restores the matrix.
    CMatrix m = FromRows(2, 3, {1, 2, 3, 4, 5, 6});
    CMemFile f2;
    {
        CArchive ar(&f2, CArchive::store);
        // Going through the CObject pointer stores class information along with the data, which
        // lets the reader create the object itself.
        ar << static_cast<const CObject*>(&m);
    }
    f2.SeekToBegin();
    {
        CArchive ar(&f2, CArchive::load);
        CMatrix* loaded = nullptr;
        ar >> loaded;  // made through the run-time class
        ASSERT_NE(loaded, nullptr);
        // The archive allocated this object, so the test has to take ownership of it.
        std::unique_ptr<CMatrix> owned(loaded);
        EXPECT_TRUE(*owned == m);
    }
}

TEST(MatrixArchiveTest, RejectsBadArchives) {
    // Feeds raw bytes to Serialize and returns the cause of the archive exception, or -1 when
    // loading succeeds, so an accepted bad input cannot match an expected cause.
    auto load = [](std::vector<unsigned char> bytes) {
        CMemFile file;
        file.Write(bytes.data(), static_cast<UINT>(bytes.size()));
        file.SeekToBegin();
        CArchive ar(&file, CArchive::load);
        CMatrix m;
        try {
            m.Serialize(ar);
        } catch (const CArchiveException& e) {
            return e.m_cause;
        }
        return -1;
    };
    std::vector<unsigned char> good = {0x74, 0x61, 0x4D, 0x43, 0x43, 0x78, 0x69, 0x72, 1, 0, 0, 0};
    auto bad = good;
    bad[0] = 0;
    EXPECT_EQ(load(bad), CArchiveException::badClass);
    auto huge = good;
    // Both counts are as large as a signed 32-bit integer allows and no elements follow. The
    // expected result is an orderly end-of-file error, not a failed attempt to allocate for those
    // counts.
    huge.insert(huge.end(), {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x7F});
    EXPECT_EQ(load(huge), CArchiveException::endOfFile);
    auto negative = good;
    // The first count is -1, which is rejected as a bad value, so the cause differs from that for
    // data that stops early.
    negative.insert(negative.end(), {0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0});
    EXPECT_EQ(load(negative), CArchiveException::genericException);
    auto shortData = good;
    // The counts ask for one element of 8 bytes, but only 2 bytes follow.
    shortData.insert(shortData.end(), {1, 0, 0, 0, 1, 0, 0, 0, 0, 0});
    EXPECT_EQ(load(shortData), CArchiveException::endOfFile);
}

}  // namespace
