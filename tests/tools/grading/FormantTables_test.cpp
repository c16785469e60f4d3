// The formant-table counting on small fixtures: frames made by hand land in the cells their formants
// name and become the shares the database then reports; the vowel check tells a vowel in its own
// region from one in another's; the generated source holds every cell; and a speech list of two
// espeak-ng recordings is analysed once per line, the same each time.
#include "tools/grading/FormantTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "engine/grading/FormantRangeCells.h"
#include "tests/support/TestPaths.h"
#include "tests/support/platform_TempFolder.h"
#include "tools/grading/AnalysedList.h"

namespace {

using namespace formanttables;

Occurrence Vowel(char phoneme, Frame frame, int count) { return {phoneme, std::vector<Frame>(count, frame), 0, 0, 0, 0}; }

CellOptions Plain(bool byMaximum) {
    CellOptions options;
    options.smoothCells = 0;
    options.minCount = 1.0;
    options.byMaximum = byMaximum;
    return options;
}

// The database the built-in layout gets from these occurrences.
CFormantRange Counted(const std::vector<Occurrence>& occurrences, const CellOptions& options) {
    const CFormantRange layout;
    return WithCells(layout, Cells(layout, Count(layout, occurrences), options));
}

// An /A/-like cell and one /i/-like cell, each with frames of its own vowel; one cell both share
// (3 frames of A, 1 of i).
const Frame kOpen{750, 1150, 2500}, kClose{300, 2400, 3000}, kShared{600, 1500, 2600};
std::vector<Occurrence> TwoVowels() {
    return {Vowel('A', kOpen, 5), Vowel('i', kClose, 4), Vowel('A', kShared, 3), Vowel('i', kShared, 1)};
}

double Ratio(const CFormantRange& range, const char* name, Frame f) {
    return range.GetRangeRatio(name, f.f1Hz, f.f2Hz, f.f3Hz);
}

}  // namespace

TEST(FormantTables, FramesBecomeSharesOfTheirCells) {
    const CFormantRange bySum = Counted(TwoVowels(), Plain(false));
    const CFormantRange byMax = Counted(TwoVowels(), Plain(true));
    struct Case {
        const char* what;
        const CFormantRange& range;
        const char* entry;
        Frame frame;
        double expected;
    } cases[] = {
        {"A alone in its cell", bySum, "A", kOpen, 1.0},
        {"i has no frame in A's cell", bySum, "i", kOpen, 0.0},
        {"i alone in its cell", bySum, "i", kClose, 1.0},
        {"shared cell, A's share of the sum", bySum, "A", kShared, 0.75},
        {"shared cell, i's share of the sum", bySum, "i", kShared, 0.25},
        {"shared cell, A has the most", byMax, "A", kShared, 1.0},
        {"shared cell, i over the most", byMax, "i", kShared, 1.0 / 3.0},
        {"a cell next to A's, nothing counted", bySum, "A", {780, 1150, 2500}, 0.0},
        {"another vowel's table stays empty", bySum, "O", kOpen, 0.0},
    };
    for (const Case& c : cases) EXPECT_NEAR(Ratio(c.range, c.entry, c.frame), c.expected, 1e-6) << c.what;
}

TEST(FormantTables, SmoothingMinimumAndTheGivenColumn) {
    CellOptions options = Plain(false);
    options.smoothCells = 1;
    const CFormantRange smoothed = Counted({Vowel('A', kOpen, 2)}, options);
    EXPECT_NEAR(Ratio(smoothed, "A", {780, 1180, 2500}), 1.0, 1e-6);  // one cell over on both axes
    EXPECT_EQ(Ratio(smoothed, "A", {810, 1150, 2500}), 0.0);          // two cells over
    options.minCount = 3.0;  // the 2 frames are too few
    EXPECT_EQ(Ratio(Counted({Vowel('A', kOpen, 2)}, options), "A", kOpen), 0.0);
    // Frames outside an entry's bounds are not counted: F1 of 90 Hz is below A's lowest cell.
    const CFormantRange layout;
    const Counts counts = Count(layout, {Vowel('A', {90, 1150, 2500}, 4), Vowel('A', kOpen, 1)});
    EXPECT_EQ(counts.frames[static_cast<size_t>(layout.GetPhonemeIndex("A"))], 1u);
    // Whatever was counted, `i` at F1 390 Hz rises from 0 at 1320 Hz to 1 from 3030 Hz on.
    const CFormantRange counted = Counted(TwoVowels(), Plain(true));
    EXPECT_EQ(counted.GetRangeRatio("i", 390, 1320, 3000), 0.0);
    EXPECT_NEAR(counted.GetRangeRatio("i", 390, 2190, 3000), (73 - 44) / 57.0, 1e-6);
    EXPECT_EQ(counted.GetRangeRatio("i", 390, 3030, 3300), 1.0);
    EXPECT_EQ(counted.GetRangeRatio("i", 390, 3190, 3300), 1.0);
}

TEST(FormantTables, GlideCellsAreSharesOfAllFramesThere) {
    // F2 1350 Hz and F3 1950 Hz: an `r` cell; 3 frames of `r` and 1 vowel frame share it.
    const Frame r{450, 1350, 1950};
    const CFormantRange range = Counted({Vowel('r', r, 3), Vowel('@', r, 1)}, Plain(true));
    EXPECT_NEAR(Ratio(range, "r", r), 0.75, 1e-6);
    EXPECT_EQ(Ratio(range, "l", r), 0.0);
    // `3` is an F1/F2 entry looked up over F2/F3, so its frames count but it never scores.
    const CFormantRange er = Counted({Vowel('3', {500, 1400, 1700}, 4)}, Plain(true));
    EXPECT_EQ(Ratio(er, "3", {500, 1400, 1700}), 0.0);
}

TEST(FormantTables, FitOnFewFramesKeepsTheCellsItCannotTell) {
    // 12 frames of A in its open cell, 6 of i in its close one (too few for i's table), none elsewhere.
    const CFormantRange given;
    const std::vector<Occurrence> kept = {Vowel('A', kOpen, 12), Vowel('i', kClose, 6)};
    const Counts counts = Count(given, kept);
    const CFormantRange fitted =
        WithCells(given, VowelCellsWhereCounted(given, counts, Cells(given, counts, Plain(true)), 0, 10, 5.0));
    const Frame kFar{450, 2000, 2600};  // an A cell where nothing was counted
    const Frame kGlide{450, 1350, 1950};
    struct Case {
        const char* what;
        const char* entry;
        Frame frame;
        double expected;
    } cases[] = {
        {"A's counted cell is fitted", "A", kOpen, 1.0},
        {"A's cell without frames keeps the built-in one", "A", kFar, Ratio(given, "A", kFar)},
        {"i counted too few frames: its table stays", "i", kClose, Ratio(given, "i", kClose)},
        {"i's cell elsewhere stays too", "i", {300, 2700, 3000}, Ratio(given, "i", {300, 2700, 3000})},
        {"the F2/F3 tables stay", "r", kGlide, Ratio(given, "r", kGlide)},
    };
    for (const Case& c : cases) EXPECT_NEAR(Ratio(fitted, c.entry, c.frame), c.expected, 1e-6) << c.what;
    // The cases tell: the built-in cells there are not the 0 a fit on nothing would give.
    EXPECT_GT(Ratio(given, "A", kFar), 0.0);
    EXPECT_GT(Ratio(given, "i", kClose), 0.0);
    EXPECT_GT(Ratio(given, "r", kGlide), 0.0);
    // Every fitted cell stays a ratio between 0 and 1.
    for (int i = 0; i < fitted.GetEntryCount(); ++i) {
        const CMatrix& t = *fitted.GetTable(fitted.GetEntry(i).name);
        for (int c = 0; c < t.GetNumColumns(); ++c)
            for (int r = 0; r < t.GetNumRows(); ++r) {
                ASSERT_GE(t.GetElement(c, r), 0.0);
                ASSERT_LE(t.GetElement(c, r), 1.0);
            }
    }
}

TEST(FormantTables, VowelCheckTellsOwnRegionFromAnother) {
    const CFormantRange range = Counted(TwoVowels(), Plain(true));
    // Two As and an i where they were counted, and an i spoken with A's formants.
    const Check check = CheckVowels(range, {Vowel('A', kOpen, 12), Vowel('i', kClose, 12), Vowel('A', kOpen, 3),
                                            Vowel('i', kOpen, 12), Vowel('s', kOpen, 12)});
    EXPECT_EQ(check.occurrences, 4u);  // `s` is no vowel
    EXPECT_EQ(check.ownWins, 3u);
    EXPECT_EQ(check.ownAbove80, 3u);
    EXPECT_EQ(check.confusion.at('i').at('A'), 1u);
    EXPECT_EQ(check.confusion.at('i').at('i'), 1u);
    EXPECT_EQ(check.confusion.at('A').at('A'), 2u);
}

TEST(FormantTables, GeneratedSourceHoldsEveryCellInOrder) {
    const CFormantRange layout;
    const std::vector<CMatrix> cells = Cells(layout, Count(layout, TwoVowels()), Plain(false));
    std::ostringstream out;
    WriteSource(out, cells);
    const std::string text = out.str();
    EXPECT_NE(text.find("#include \"engine/grading/FormantRangeCells.h\""), std::string::npos);
    const size_t open = text.find("kFormantRangeCells[] = {"), close = text.find("};", open);
    ASSERT_NE(open, std::string::npos);
    ASSERT_NE(close, std::string::npos);
    std::string values = text.substr(open + 24, close - open - 24);
    for (char& ch : values)
        if (ch == ',' || ch == 'f') ch = ' ';
    std::istringstream in(values);
    in.imbue(std::locale::classic());
    std::vector<double> read;
    for (double v; in >> v;) read.push_back(v);
    ASSERT_EQ(read.size(), kFormantRangeCellCount);
    size_t k = 0;
    for (const CMatrix& t : cells)
        for (int c = 0; c < t.GetNumColumns(); ++c)
            for (int r = 0; r < t.GetNumRows(); ++r, ++k)
                ASSERT_NEAR(read[k], t.GetElement(c, r), 1e-4 * std::max(1.0, double(t.GetElement(c, r)))) << k;
}

TEST(FormantTables, SpeechListIsAnalysedOncePerLine) {
    testsupport::TempFolder dir;
    const std::string text = "She sees the cheap seats";
    for (const char* voice : {"en-us", "en-us+f2"}) {
        const std::string wav = dir.file(std::string(voice) + ".wav");
        const std::string command = "espeak-ng -v " + std::string(voice) + " -s 140 -w '" + wav + "' '" + text + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    const std::string list = dir.file("list.tsv");
    std::ofstream(list, std::ios::binary) << "1\t" << dir.file("en-us.wav") << '\t' << text << "\r\n"
                                          << "2\t" << dir.file("en-us+f2.wav") << '\t' << text << "\n"
                                          << "3\t" << dir.file("missing.wav") << '\t' << text << "\n"
                                          << "a line without fields\n";
    auto read = [&](gradingtables::ListCounts& counts) {
        std::vector<Occurrence> found;
        EXPECT_EQ(gradingtables::AnalyseList(list, eval::Language::English, testsupport::SourcePath("data"),
                                             [&](const CUtterance& utt, const gradingtables::ListLine&) { CollectOccurrences(utt, found); },
                                             counts, true),
                  "");
        return found;
    };
    gradingtables::ListCounts first, second;
    const std::vector<Occurrence> a = read(first), b = read(second);
    EXPECT_EQ(first.lines, 3u);
    EXPECT_EQ(first.analysed, 2u);
    EXPECT_EQ(first.accepted, 2u);
    // Both readings hold the long `i` of "she", "sees", "cheap" and "seats", each with voiced frames.
    unsigned is = 0;
    for (const Occurrence& o : a) {
        is += o.phoneme == 'i';
        for (const Frame& f : o.frames) ASSERT_NE(f.f3Hz, 0);
    }
    EXPECT_EQ(is, 8u);
    ASSERT_EQ(a.size(), b.size());
    for (size_t k = 0; k < a.size(); ++k) {
        EXPECT_EQ(a[k].phoneme, b[k].phoneme);
        ASSERT_EQ(a[k].frames.size(), b[k].frames.size());
        for (size_t f = 0; f < a[k].frames.size(); ++f) EXPECT_EQ(a[k].frames[f].f2Hz, b[k].frames[f].f2Hz);
    }
    gradingtables::ListCounts none;
    EXPECT_NE(gradingtables::AnalyseList(list, eval::Language::English, dir.path(),
                                         [](const CUtterance&, const gradingtables::ListLine&) { FAIL(); }, none, false),
              "");
}

TEST(FormantTables, SpansGiveFrameCentresAndMedians) {
    CWaveFrameDef def;  // 22,050 Hz, frames of 551 samples every 220
    def.SetNumSamplesPerSecond(22050);
    def.SetNumSamplesPerFrame(551);
    def.SetNumSamplesBetweenFrames(220);
    Occurrence a{'A', {{700, 1100, 2500}, {760, 1200, 2500}, {740, 1150, 2500}}, 100, 103};
    Occurrence s{'s', {{700, 1100, 2500}}, 103, 104};  // no vowel: no span
    std::ostringstream out;
    WriteSpans(out, "held", "x.wav", def, {s, a, s}, 0);
    EXPECT_EQ(out.str(), "held\tx.wav\tA\t1.0102\t1.0302\t740.0\t1150.0\n");
    std::ostringstream none;
    WriteSpans(none, "held", "x.wav", def, {a}, 1);  // from index 1 on: nothing
    EXPECT_EQ(none.str(), "");
}
