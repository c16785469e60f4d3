/*
 * Checks the formant database, which maps a phoneme name and formants in Hz to a ratio. A formant
 * is divided by the cell size, 30 Hz in the built-in data, and the cell picks an element of the
 * entry's table; a cell outside the entry's bounds gives 0. Vowel entries are indexed by F1 and
 * F2, the others by F2 and F3. The tests cover the built-in tables, loading and writing files,
 * export as a C header, and the matrix store. A load either replaces the whole database or leaves
 * it as it was.
 */
#include "engine/grading/FormantRange.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/frontend/WaveFrame.h"
#include "platform/Exceptions.h"
#include "tests/support/platform_TempFolder.h"

namespace {

// Bounds are inclusive cell numbers, so a table has high - low + 1 cells along each axis. For i
// that is 24 - 3 + 1 = 22 columns of F1 and 106 - 44 + 1 = 63 rows of F2. When f2f3 is set,
// columns come from F2 and rows from F3: j has 90 - 61 + 1 = 30 by 109 - 76 + 1 = 34.
struct EntryShape {
    const char* name;
    bool f2f3;
    int f1Low, f1High, f2Low, f2High, f3Low, f3High, columns, rows;
};

// The database's layout: bounds in 30 Hz cells and table sizes.
const EntryShape kShapes[] = {
    {"i", false, 3, 24, 44, 106, 0, 0, 22, 63},  {"I", false, 5, 29, 32, 100, 0, 0, 25, 69},
    {"E", false, 10, 33, 24, 83, 0, 0, 24, 60},  {"{", false, 10, 40, 24, 83, 0, 0, 31, 60},
    {"A", false, 10, 39, 26, 66, 0, 0, 30, 41},  {"O", false, 7, 36, 18, 56, 0, 0, 30, 39},
    {"u", false, 3, 25, 21, 83, 0, 0, 23, 63},   {"U", false, 8, 26, 23, 76, 0, 0, 19, 54},
    {"V", false, 9, 36, 24, 76, 0, 0, 28, 53},   {"@", false, 5, 34, 19, 90, 0, 0, 30, 72},
    {"3", false, 7, 28, 28, 68, 0, 0, 22, 41},   {"R", false, 3, 30, 26, 70, 0, 0, 28, 45},
    {"e", false, 4, 26, 43, 96, 0, 0, 23, 54},   {"o", false, 5, 26, 19, 63, 0, 0, 22, 45},
    {"Y", false, 7, 36, 22, 96, 0, 0, 30, 75},   {"W", false, 7, 33, 23, 63, 0, 0, 27, 41},
    {"y", false, 9, 23, 20, 80, 0, 0, 15, 61},   {"j", true, 0, 35, 61, 90, 76, 109, 30, 34},
    {"w", true, 0, 35, 21, 40, 65, 103, 20, 39}, {"l", true, 0, 35, 25, 49, 68, 117, 25, 50},
    {"r", true, 0, 35, 29, 62, 51, 80, 34, 30},  {"c", true, 0, 35, 34, 59, 55, 76, 26, 22},
};

std::string Write(const testsupport::TempFolder& dir, const char* name, const std::string& text) {
    const std::string path = dir.path() + "/" + name;
    // Binary mode keeps the line ends exactly as each test spells them. The stream is a temporary,
    // so it is flushed and closed at the end of this statement, before the path is handed to a
    // loader.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

}  // namespace

TEST(FormantRange, BuiltInEntriesHaveTheirBoundsSizesAndValuesInZeroToOne) {
    const CFormantRange range;
    ASSERT_EQ(range.GetEntryCount(), 22);
    EXPECT_EQ(range.GetVersionC(), "v4.1");
    EXPECT_EQ(range.GetF1CellHz(), 30);
    EXPECT_EQ(range.GetF2CellHz(), 30);
    EXPECT_EQ(range.GetDatabaseTotal(), 1140227);
    EXPECT_FALSE(range.HasNormaliser());
    for (int i = 0; i < 22; ++i) {
        // Entries are matched by position, so the order of kShapes is checked too; reordering the
        // database breaks this test.
        const EntryShape& s = kShapes[i];
        const CFormantRange::Entry& e = range.GetEntry(i);
        SCOPED_TRACE(s.name);
        EXPECT_EQ(e.name, s.name);
        EXPECT_EQ(e.isF2F3, s.f2f3);
        EXPECT_EQ(std::vector<int>({e.f1Low, e.f1High, e.f2Low, e.f2High, e.f3Low, e.f3High}),
                  std::vector<int>({s.f1Low, s.f1High, s.f2Low, s.f2High, s.f3Low, s.f3High}));
        EXPECT_EQ(e.weight, 1.0);
        const CMatrix* table = range.GetTable(s.name);
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->GetNumColumns(), s.columns);
        EXPECT_EQ(table->GetNumRows(), s.rows);
        double sum = 0.0;
        for (int c = 0; c < s.columns; ++c)
            for (int r = 0; r < s.rows; ++r) {
                const double v = table->GetElement(c, r);
                // An ASSERT stops at the first bad cell, where an EXPECT could print one failure
                // for each of the many cells of a table.
                ASSERT_GE(v, 0.0);
                ASSERT_LE(v, 1.0);
                sum += v;
            }
        EXPECT_GT(sum, 0.0);
        // The stored total is a whole number while the cells are fractions between 0 and 1, so it
        // is checked against the sum as an upper limit and not for equality.
        EXPECT_LE(e.total, sum);
    }
}

TEST(FormantRange, TellingColumnOfIRisesFromZeroToOne) {
    const CFormantRange range;
    const CMatrix& i = *range.GetTable("i");
    // Table indices start at the entry's low bounds, so cell numbers are shifted: F1 cell 13 is
    // column 10, and F2 cell 44 is row 0.
    const int column = 13 - 3;  // F1 cell 13 (390 Hz)
    EXPECT_EQ(i.GetElement(column, 44 - 44), 0.0);
    for (int f2Cell = 45; f2Cell <= 106; ++f2Cell) {
        const double v = i.GetElement(column, f2Cell - 44);
        // f2Cell - 45 is the row before the current one, so this says that the ratio never falls
        // as F2 rises. From cell 101, that is 3030 Hz, it has reached 1.
        EXPECT_GE(v, i.GetElement(column, f2Cell - 45)) << f2Cell;
        if (f2Cell >= 101) {
            EXPECT_EQ(v, 1.0) << f2Cell;
        }
    }
}

TEST(FormantRange, LookupsFollowCellsAndBounds) {
    const CFormantRange range;
    struct Case {
        const char* what;
        const char* name;
        int f1, f2, f3;
        double expected;
    } cases[] = {
        {"i at 390/3100 Hz: cells 13 and 103", "i", 390, 3100, 2900, 1.0},
        {"F1 of 89 Hz is cell 2, below the F1 low of i", "i", 89, 3100, 2900, 0.0},
        {"F2 above the i table", "i", 390, 3210, 2900, 0.0},
        {"3 takes the F2/F3 way; F3 of 30 Hz leaves its 0..0 F3 bounds", "3", 500, 1400, 30, 0.0},
        {"3 with a typical F3", "3", 500, 1400, 2500, 0.0},
        {"m has no entry", "m", 300, 1200, 2500, 0.0},
        {"unknown name", "zz", 390, 3100, 2900, 0.0},
        {"negative formants", "i", -390, 3100, 2900, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(range.GetRangeRatio(c.name, c.f1, c.f2, c.f3), c.expected) << c.what;
    // A vowel in its typical region points to itself more than to a distant vowel.
    EXPECT_GT(range.GetRangeRatio("A", 750, 1150, 2500), range.GetRangeRatio("i", 750, 1150, 2500));
    // F2/F3 entries use the F2 and F3 cells.
    EXPECT_GT(range.GetRangeRatio("r", 450, 1350, 1950), 0.0);
    EXPECT_EQ(range.GetRangeRatio("r", 450, 1350, 3000), 0.0);
}

TEST(FormantRange, CellSizesBelowOneAreRefused) {
    CFormantRange range;
    // The cell size is a divisor in each lookup, so zero must be refused. After a refusal the old
    // sizes and the old lookups remain.
    EXPECT_FALSE(range.SetMatrixF1F2Size(0, 30));
    EXPECT_FALSE(range.SetMatrixF1F2Size(30, -1));
    EXPECT_EQ(range.GetF1CellHz(), 30);
    EXPECT_EQ(range.GetF2CellHz(), 30);
    EXPECT_EQ(range.GetRangeRatio("i", 390, 3100, 2900), 1.0);
    EXPECT_TRUE(range.SetMatrixF1F2Size(10, 20));
    EXPECT_EQ(range.GetF1CellHz(), 10);
}

TEST(FormantRange, GuessPicksTheEntryWithTheLargestSum) {
    const CFormantRange range;
    std::vector<CWaveFrame> frames(6);
    for (CWaveFrame& f : frames) {
        f.SetF1(300);
        f.SetF2(3100);
        f.SetF3(3400);
    }
    frames[5].SetF3(0.5);  // truncated F3 of 0: left out
    const std::string guess = range.GetGuessPhoneme(frames.data(), 6, 0, 6);
    // The guess is a tab-separated text that starts with the best entry and ends with a tab.
    EXPECT_EQ(guess.substr(0, 2), "i\t") << guess;
    EXPECT_EQ(guess.back(), '\t');
    // The stretch holds only frame 5, the one left out, so there is nothing to sum and the guess
    // is empty.
    EXPECT_EQ(range.GetGuessPhoneme(frames.data(), 6, 5, 6), "");
    EXPECT_EQ(range.GetGuessPhoneme(frames.data(), 6, 4, 99).substr(0, 1), "i");  // end cut at the frames
}

TEST(FormantRange, NormaliserDividesByTheSumOfAllEntriesAtTheCell) {
    testsupport::TempFolder dir;
    // Two entries share cell (10, 40); only the first fills (11, 41).
    const std::string path = Write(dir, "norm.txt",
                                   "30 30 100 v4.1 1\r\n"
                                   "a\r\n10 12 40 42 4 3 1 1 \r\n10 40 3\r\n11 41 2\r\n0 0 0\r\n"
                                   "b\r\n10 12 40 42 1 1 1 1 \r\n10 40 1\r\n0 0 0\r\n");
    CFormantRange range;
    ASSERT_EQ(range.LoadFromFile(path.c_str()), 1);
    EXPECT_TRUE(range.IsLoadedFromFile());
    EXPECT_TRUE(range.HasNormaliser());
    EXPECT_EQ(range.GetEntryCount(), 2);
    // 300 and 1200 Hz are cells 10 and 40, where a holds 3 and b holds 1: 3 / 4 = 0.75 and 1 / 4 =
    // 0.25. At cells 11 and 41 only a is filled, so 2 / 2 = 1.
    EXPECT_DOUBLE_EQ(range.GetRangeRatio("a", 300, 1200, 0), 0.75);
    EXPECT_DOUBLE_EQ(range.GetRangeRatio("b", 300, 1200, 0), 0.25);
    EXPECT_DOUBLE_EQ(range.GetRangeRatio("a", 330, 1230, 0), 1.0);
    EXPECT_EQ(range.GetRangeRatio("b", 330, 1230, 0), 0.0);
    // The sum at cells 12 and 42 is 0; the lookup must return 0 there and not the result of
    // dividing by zero.
    EXPECT_EQ(range.GetRangeRatio("a", 360, 1260, 0), 0.0);  // no entry filled the cell
    // Initial drops the loaded entries and brings the built-in ones back, which also clears the
    // loaded mark.
    range.Initial();
    EXPECT_FALSE(range.IsLoadedFromFile());
    EXPECT_EQ(range.GetEntryCount(), 22);
}

TEST(FormantRange, WrittenFileReadsBackToTheSameLookups) {
    testsupport::TempFolder dir;
    const std::string path = dir.path() + "/db.txt";
    const CFormantRange built;
    ASSERT_EQ(built.WriteToFile(path.c_str()), 1);
    CFormantRange loaded;
    ASSERT_EQ(loaded.LoadFromFile(path.c_str()), 1);
    // Five of the 22 built-in entries, j, w, l, r and c, are indexed by F2 and F3, which leaves
    // 17.
    EXPECT_EQ(loaded.GetEntryCount(), 17);  // the F2/F3 entries have no place in the file
    EXPECT_EQ(loaded.GetVersionC(), "v4.1");
    EXPECT_EQ(loaded.GetDatabaseTotal(), 1140227);
    for (int i = 0; i < built.GetEntryCount(); ++i) {
        const CFormantRange::Entry& e = built.GetEntry(i);
        if (e.isF2F3) {
            EXPECT_EQ(loaded.GetPhonemeIndex(e.name), -1) << e.name;
            continue;
        }
        // Positions differ between the two databases once entries are left out, so the loaded
        // entry is found by name.
        const CFormantRange::Entry& l = loaded.GetEntry(loaded.GetPhonemeIndex(e.name));
        EXPECT_EQ(std::vector<int>({l.f1Low, l.f1High, l.f2Low, l.f2High, l.total, l.maximum, l.minimum}),
                  std::vector<int>({e.f1Low, e.f1High, e.f2Low, e.f2High, e.total, e.maximum, e.minimum}));
        // The step of 15 Hz visits each 30 Hz cell twice, and the sweep runs past the bounds on
        // both axes: F1 up to cell 42 and F2 from cell 13 to 112. The values must match exactly,
        // so the file has to keep enough digits.
        for (int f1 = 0; f1 < 1300; f1 += 15)
            for (int f2 = 400; f2 < 3400; f2 += 15)
                ASSERT_EQ(loaded.GetF1F2RangeRatio(e.name, f1, f2), built.GetF1F2RangeRatio(e.name, f1, f2))
                    << e.name << " " << f1 << " " << f2;
    }
}

TEST(FormantRange, MalformedFilesLeaveTheDatabaseUnchanged) {
    testsupport::TempFolder dir;
    // A well-formed entry that the cases reuse, so that what is wrong lies in the part added
    // around it.
    const std::string entry = "a\n10 12 40 42 1 1 1 1\n10 40 0.5\n0 0 0\n";
    std::string tooMany = "30 30 1 v 0\n";
    // The loop includes 100 and so writes 101 entries, one more than the limit.
    for (int i = 0; i <= 100; ++i) tooMany += "e" + std::to_string(i) + "\n10 12 40 42 1 1 1 1\n0 0 0\n";
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"F1 cell size 0", "0 30 1 v4.1 0\n" + entry},
        {"F2 cell size negative", "30 -5 1 v4.1 0\n" + entry},
        {"version of 12 bytes", "30 30 1 v23456789012 0\n" + entry},
        {"name of 12 bytes", "30 30 1 v4.1 0\nabcdefghijkl\n10 12 40 42 1 1 1 1\n0 0 0\n"},
        {"normaliser flag 2", "30 30 1 v4.1 2\n" + entry},
        {"F1 low above high", "30 30 1 v4.1 0\na\n12 10 40 42 1 1 1 1\n0 0 0\n"},
        {"F2 high past the span", "30 30 1 v4.1 0\na\n10 12 40 400 1 1 1 1\n0 0 0\n"},
        {"negative low", "30 30 1 v4.1 0\na\n-1 12 40 42 1 1 1 1\n0 0 0\n"},
        {"cell outside its entry", "30 30 1 v4.1 1\na\n10 12 40 42 1 1 1 1\n13 40 0.5\n0 0 0\n"},
        {"cell line cut short", "30 30 1 v4.1 0\na\n10 12 40 42 1 1 1 1\n10 40\n"},
        {"entry without its end line", "30 30 1 v4.1 0\na\n10 12 40 42 1 1 1 1\n10 40 0.5\n"},
        {"numbers cut short", "30 30 1 v4.1 0\na\n10 12 40\n"},
        {"decimal comma", "30 30 1 v4.1 0\na\n10 12 40 42 1 1 1 1\n10 40 0,5\n0 0 0\n"},
        {"not a number", "30 30 1 v4.1 0\na\n10 12 forty 42 1 1 1 1\n0 0 0\n"},
        {"not finite", "30 30 1 v4.1 0\na\n10 12 40 42 1 1 1 1\n10 40 nan\n0 0 0\n"},
        {"same name twice", "30 30 1 v4.1 0\n" + entry + entry},
        {"more than 100 entries", tooMany},
        {"too many cells", "1 1 1 v4.1 0\na\n0 3000 0 5000 1 1 1 1\n0 0 0\n"},
        {"a normaliser of too many cells", "1 1 1 v4.1 1\n" + entry},
    };
    // One object goes through all cases, so a failed load that left something behind would also
    // show in the cases after it.
    CFormantRange range;
    const double before = range.GetRangeRatio("i", 390, 3100, 2900);
    for (const Case& c : cases) {
        const std::string path = Write(dir, "bad.txt", c.text);
        EXPECT_EQ(range.LoadFromFile(path.c_str()), -1) << c.what;
        EXPECT_EQ(range.GetEntryCount(), 22) << c.what;
        EXPECT_FALSE(range.IsLoadedFromFile()) << c.what;
        EXPECT_EQ(range.GetRangeRatio("i", 390, 3100, 2900), before) << c.what;
    }
    EXPECT_EQ(range.LoadFromFile((dir.path() + "/missing.txt").c_str()), -1);
    EXPECT_EQ(range.WriteToFile((dir.path() + "/no/such/dir.txt").c_str()), -1);
    EXPECT_EQ(range.GetEntryCount(), 22);
}

TEST(FormantRange, HeaderExportNamesEveryEntry) {
    testsupport::TempFolder dir;
    const std::string path = dir.path() + "/tables.h";
    const CFormantRange range;
    ASSERT_EQ(range.WriteToHFile(path.c_str()), 1);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    const std::string h = text.str();
    // Searching backwards from position 0 can match only at the very start, so this tests that the
    // text begins with these lines.
    EXPECT_EQ(
        h.rfind(
            "#pragma warning(disable:4305)\n#define InitialnF1Size 30\n#define InitialnF2Size 30\n"
            "#define InitialnSum 1140227\n#define InitialstrVersion _T(\"v4.1\")\n#define InitialnKey 22\n",
            0),
        0u);
    EXPECT_NE(h.find("#define InitialF1Min_AE 10\n"), std::string::npos);
    // Names such as @ cannot be part of a C identifier and are spelled out. 2160 is 30 x 72, the
    // table size of @, just as the 1386 of i is 22 x 63.
    EXPECT_NE(h.find("float Matrix_AH[2160] ={"), std::string::npos);
    EXPECT_NE(h.find("#define fMultiplyConstant_i 1.000000\n"), std::string::npos);
    EXPECT_NE(h.find("float Matrix_i[1386] ={0,"), std::string::npos);
    EXPECT_EQ(range.WriteToHFile((dir.path() + "/no/such.h").c_str()), -1);
}

TEST(MapMatrix, AddsToAStoredTableAndGuardsItsKeys) {
    CMapMatrix store;
    CMatrix a(2, 2);
    a.SetElement(0, 0, 1.0);
    EXPECT_TRUE(store.AddMatrix("x", a));
    // Adding under a key already in use sums the tables element by element, so 1 + 1 gives 2.
    // ReplaceMatrix then gives 1 again, which also shows that the additions did not alter a
    // itself.
    EXPECT_TRUE(store.AddMatrix("x", a));
    EXPECT_EQ(store.SearchMatrix("x")->GetElement(0, 0), 2.0);
    EXPECT_TRUE(store.ReplaceMatrix("x", a));
    EXPECT_EQ(store.SearchMatrix("x")->GetElement(0, 0), 1.0);
    EXPECT_TRUE(store.AddMatrix("y", a));
    EXPECT_EQ(store.GetKeySize(), 2);
    EXPECT_EQ(store.GetKeyAt(1), "y");
    // An index outside the keys throws, at either end, while a name that is not stored makes
    // SearchMatrix return null.
    EXPECT_THROW(store.GetKeyAt(2), CInvalidArgException);
    EXPECT_THROW(store.GetKeyAt(-1), CInvalidArgException);
    std::ostringstream out;
    store.WriteMatrixToFile(out);
    EXPECT_EQ(out.str(), "x\t1\t0\t0\t0\t\ny\t1\t0\t0\t0\t\n");
    store.ClearMatrix();
    EXPECT_EQ(store.GetKeySize(), 0);
    EXPECT_EQ(store.SearchMatrix("x"), nullptr);
}
