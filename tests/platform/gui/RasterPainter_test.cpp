// The painter against what the system's graphics interface draws: exact pixels
// for lines, fills, copies and stretches; placement and size of text by the
// bounding box of its ink.
#include "platform/gui/RasterPainter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using platform::Bitmap;
using platform::RasterPainter;
using Points = std::set<std::pair<int, int>>;

constexpr COLORREF kGround = RGB(10, 20, 30);
constexpr COLORREF kInk = RGB(200, 40, 0);

// Every pixel of the bitmap: ink on the expected points, ground elsewhere.
void ExpectOnly(const Bitmap& bitmap, const Points& expected, COLORREF ink, const std::string& what) {
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x) {
            const COLORREF want = expected.count({x, y}) ? ink : kGround;
            ASSERT_EQ(platform::PixelToColorRef(bitmap.Pixel(x, y)), want) << what << " at (" << x << ", " << y << ")";
        }
}

struct LineCase {
    const char* what;
    int width;
    int x0, y0, x1, y1;
    Points pixels;
};

TEST(RasterPainter, LinesLeaveOutTheEndPixelAndClipToTheRaster) {
    const std::vector<LineCase> cases = {
        {"right", 1, 1, 1, 5, 1, {{1, 1}, {2, 1}, {3, 1}, {4, 1}}},
        {"left", 1, 5, 1, 1, 1, {{5, 1}, {4, 1}, {3, 1}, {2, 1}}},
        {"down", 1, 2, 0, 2, 3, {{2, 0}, {2, 1}, {2, 2}}},
        {"diagonal", 1, 0, 0, 4, 4, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        // y = x / 3 rounded to the nearest row.
        {"shallow", 1, 0, 0, 6, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 2}}},
        {"single point", 1, 3, 3, 3, 3, {}},
        {"from outside", 1, -3, -3, 3, 3, {{0, 0}, {1, 1}, {2, 2}}},
        {"past the right edge", 1, 5, 2, 12, 2, {{5, 2}, {6, 2}, {7, 2}}},
        {"wholly outside", 1, -5, -1, 20, -1, {}},
        {"far ends", 1, -2000000000, 2, 2000000000, 2,
         {{0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 2}, {7, 2}}},
        // x = y / 4 rounded, met only inside the raster.
        {"steep from far above", 1, -250000, -1000000, 1, 4, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
        // A 2-pixel pen covers the point and the one before it, the end too.
        {"wide vertical", 2, 3, 1, 3, 4, {{2, 0}, {3, 0}, {2, 1}, {3, 1}, {2, 2}, {3, 2}, {2, 3}, {3, 3}, {2, 4}, {3, 4}}},
    };
    for (const auto& c : cases) {
        Bitmap bitmap(8, 6, platform::ColorRefToPixel(kGround));
        RasterPainter painter(bitmap);
        painter.SetPen(kInk, c.width);
        painter.MoveTo(c.x0, c.y0);
        painter.LineTo(c.x1, c.y1);
        ExpectOnly(bitmap, c.pixels, kInk, c.what);
    }
}

TEST(RasterPainter, PixelsOutsideAreIgnored) {
    Bitmap bitmap(4, 4, platform::ColorRefToPixel(kGround));
    RasterPainter painter(bitmap);
    for (auto [x, y] : std::vector<std::pair<int, int>>{{-1, 0}, {0, -1}, {4, 0}, {0, 4}, {1, 2}}) painter.SetPixel(x, y, kInk);
    ExpectOnly(bitmap, {{1, 2}}, kInk, "set pixel");
    EXPECT_EQ(painter.GetPixel(4, 0), CLR_INVALID);
    EXPECT_EQ(painter.GetPixel(1, 2), kInk);
}

TEST(RasterPainter, FillsExcludeRightAndBottom) {
    struct Case {
        const char* what;
        RECT rect;
        Points pixels;
    };
    const std::vector<Case> cases = {
        {"inside", {1, 1, 4, 3}, {{1, 1}, {2, 1}, {3, 1}, {1, 2}, {2, 2}, {3, 2}}},
        {"over the top-left corner", {-2, -2, 2, 1}, {{0, 0}, {1, 0}}},
        {"over the bottom-right corner", {4, 3, 9, 9}, {{4, 3}, {4, 4}}},
        {"empty", {3, 3, 3, 5}, {}},
        {"inverted", {4, 4, 1, 1}, {}},
    };
    for (const auto& c : cases) {
        Bitmap bitmap(5, 5, platform::ColorRefToPixel(kGround));
        RasterPainter(bitmap).FillRect(c.rect, kInk);
        ExpectOnly(bitmap, c.pixels, kInk, c.what);
    }
}

TEST(RasterPainter, RectangleOutlinesInsideAndXorRestores) {
    Bitmap bitmap(6, 5, platform::ColorRefToPixel(kGround));
    RasterPainter painter(bitmap);
    painter.SetPen(kInk, 0);
    painter.Rectangle(RECT{1, 1, 5, 4}, RGB(0, 0, 255));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) {
            const bool inside = x >= 1 && x < 5 && y >= 1 && y < 4;
            const bool interior = x >= 2 && x < 4 && y == 2;
            EXPECT_EQ(painter.GetPixel(x, y), interior ? RGB(0, 0, 255) : inside ? kInk : kGround) << x << ", " << y;
        }
    // The selection marking: XOR twice gives the picture back.
    const Bitmap before = bitmap;
    painter.SetROP2(R2_XORPEN);
    painter.SetPen(RGB(0x80, 0x80, 0), 0);
    painter.Rectangle(RECT{0, 0, 4, 5}, RGB(0x80, 0x80, 0));
    EXPECT_EQ(painter.GetPixel(0, 0), kGround ^ RGB(0x80, 0x80, 0));
    painter.Rectangle(RECT{0, 0, 4, 5}, RGB(0x80, 0x80, 0));
    EXPECT_EQ(std::memcmp(before.Data(), bitmap.Data(), 6 * 5 * 4), 0);
    // So does a wide XOR line, whose squares overlap.
    painter.SetPen(RGB(0x80, 0x80, 0), 3);
    painter.MoveTo(0, 0);
    painter.LineTo(5, 3);
    EXPECT_EQ(painter.GetPixel(1, 1), kInk ^ RGB(0x80, 0x80, 0));  // covered by three squares, XORed once
    painter.MoveTo(0, 0);
    painter.LineTo(5, 3);
    EXPECT_EQ(std::memcmp(before.Data(), bitmap.Data(), 6 * 5 * 4), 0);
}

// A 4 x 2 source whose pixels are numbered: colour index + 1 in the red byte.
Bitmap NumberedSource() {
    Bitmap source(4, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) source.SetPixel(x, y, platform::ColorRefToPixel(RGB(1 + y * 4 + x, 0, 0)));
    return source;
}

// The bitmap as rows of source numbers (0 for the ground).
std::vector<std::string> Numbers(const Bitmap& bitmap) {
    std::vector<std::string> rows;
    for (int y = 0; y < bitmap.Height(); ++y) {
        std::string row;
        for (int x = 0; x < bitmap.Width(); ++x) {
            const COLORREF c = platform::PixelToColorRef(bitmap.Pixel(x, y));
            row += c == kGround ? '.' : static_cast<char>('0' + (c & 0xFF));
        }
        rows.push_back(row);
    }
    return rows;
}

TEST(RasterPainter, CopiesClipAtBothBitmaps) {
    const Bitmap source = NumberedSource();
    Bitmap bitmap(5, 3, platform::ColorRefToPixel(kGround));
    RasterPainter painter(bitmap);
    painter.Copy(-1, 1, 4, 2, source, 0, 0);  // left column falls off the target
    painter.Copy(3, 0, 4, 4, source, 2, 1);   // only source row 1 exists
    EXPECT_EQ(Numbers(bitmap), (std::vector<std::string>{"...78", "234..", "678.."}));
    // Within one bitmap, overlapping: the copy reads the pixels as they were.
    painter.Copy(1, 0, 4, 3, bitmap, 0, 0);
    EXPECT_EQ(Numbers(bitmap), (std::vector<std::string>{"....7", "2234.", "6678."}));
}

TEST(RasterPainter, StretchTakesTheNearestPixelBefore) {
    const Bitmap source = NumberedSource();
    struct Case {
        const char* what;
        RECT target, from;
        std::vector<std::string> rows;
    };
    const std::vector<Case> cases = {
        {"doubled", {0, 0, 4, 4}, {0, 0, 2, 2}, {"1122", "1122", "5566", "5566"}},
        {"halved", {0, 0, 2, 1}, {0, 0, 4, 2}, {"13..", "....", "....", "...."}},
        {"three to four", {0, 0, 4, 1}, {1, 0, 4, 1}, {"2234", "....", "....", "...."}},
        {"clipped target", {-2, 2, 6, 6}, {0, 0, 4, 2}, {"....", "....", "2233", "2233"}},
        {"source past its edge", {0, 0, 4, 1}, {2, 1, 6, 2}, {"78..", "....", "....", "...."}},
    };
    for (const auto& c : cases) {
        Bitmap bitmap(4, 4, platform::ColorRefToPixel(kGround));
        RasterPainter(bitmap).Stretch(c.target, source, c.from);
        EXPECT_EQ(Numbers(bitmap), c.rows) << c.what;
    }
    // A key colour is replaced by the given colour.
    Bitmap bitmap(4, 2, platform::ColorRefToPixel(kGround));
    RasterPainter(bitmap).StretchKeyed(RECT{0, 0, 4, 2}, source, RECT{0, 0, 4, 2}, RGB(3, 0, 0), RGB(9, 0, 0));
    EXPECT_EQ(Numbers(bitmap), (std::vector<std::string>{"1294", "5678"}));
}

// Text --------------------------------------------------------------------------

LOGFONT Font(LONG height, LONG weight = FW_NORMAL, const char* face = "DejaVu Sans", BYTE charSet = 0) {
    LOGFONT font{};
    font.lfHeight = height;
    font.lfWeight = weight;
    font.lfCharSet = charSet;
    std::strncpy(font.lfFaceName, face, sizeof font.lfFaceName - 1);
    return font;
}

struct Ink {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // right, bottom exclusive
    bool any() const { return right >= 0; }
};

Ink InkOf(const Bitmap& bitmap) {
    Ink ink;
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x)
            if (platform::PixelToColorRef(bitmap.Pixel(x, y)) != kGround) {
                ink.left = std::min(ink.left, x);
                ink.top = std::min(ink.top, y);
                ink.right = std::max(ink.right, x + 1);
                ink.bottom = std::max(ink.bottom, y + 1);
            }
    return ink;
}

LONG Measure(std::string_view text, UINT format, const LOGFONT& font, LONG* height = nullptr, LONG width = 1000) {
    Bitmap none(1, 1);
    RECT rect{10, 10, 10 + width, 10};
    RasterPainter(none).DrawText(text, rect, format | DT_CALCRECT, font, 0);
    if (height) *height = rect.bottom - rect.top;
    return rect.right - rect.left;
}

TEST(RasterText, PlacementFollowsTheFormat) {
    // "Hxy" in a 200 x 40 box at (0, 0), 16-pixel characters.
    struct Case {
        const char* what;
        UINT format;
        std::function<void(const Ink&)> check;
    };
    const std::vector<Case> cases = {
        {"left, top", DT_LEFT, [](const Ink& i) { EXPECT_LE(i.left, 3); EXPECT_LE(i.top, 6); }},
        {"centred", DT_CENTER | DT_SINGLELINE,
         [](const Ink& i) { EXPECT_NEAR((i.left + i.right) / 2.0, 100, 3); }},
        {"right", DT_RIGHT | DT_SINGLELINE, [](const Ink& i) { EXPECT_NEAR(i.right, 200, 3); }},
        {"vertically centred", DT_SINGLELINE | DT_VCENTER,
         [](const Ink& i) { EXPECT_NEAR((i.top + i.bottom) / 2.0, 20, 4); EXPECT_GE(i.top, 8); }},
        {"bottom", DT_SINGLELINE | DT_BOTTOM, [](const Ink& i) { EXPECT_GE(i.bottom, 34); }},
        // Vertical placement needs a single line, as the system's drawing does.
        {"vcenter without single line", DT_VCENTER | DT_NOPREFIX, [](const Ink& i) { EXPECT_LE(i.top, 6); }},
        {"word", DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX,
         [](const Ink& i) { EXPECT_NEAR((i.left + i.right) / 2.0, 100, 3); EXPECT_NEAR((i.top + i.bottom) / 2.0, 20, 4); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bitmap bitmap(200, 40, platform::ColorRefToPixel(kGround));
        RECT rect{0, 0, 200, 40};
        const int height = RasterPainter(bitmap).DrawText("Hxy", rect, c.format, Font(-16), kInk);
        EXPECT_GT(height, 14);
        const Ink ink = InkOf(bitmap);
        ASSERT_TRUE(ink.any());
        EXPECT_LT(ink.right - ink.left, 50);
        c.check(ink);
    }
}

TEST(RasterText, TextIsClippedToItsRectangleAndDrawnInItsColour) {
    Bitmap bitmap(100, 40, platform::ColorRefToPixel(kGround));
    RECT rect{20, 10, 40, 30};
    RasterPainter(bitmap).DrawText("WWWWWWWW", rect, DT_SINGLELINE, Font(-30, FW_BOLD), kInk);
    const Ink ink = InkOf(bitmap);
    ASSERT_TRUE(ink.any());
    EXPECT_GE(ink.left, 20);
    EXPECT_GE(ink.top, 10);
    EXPECT_LE(ink.right, 40);
    EXPECT_LE(ink.bottom, 30);
    int solid = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 100; ++x) solid += platform::PixelToColorRef(bitmap.Pixel(x, y)) == kInk;
    EXPECT_GT(solid, 20);  // stems of a bold 30-pixel W are wholly covered
    // Drawn at the raster's edge: no fault, the inside part shows.
    Bitmap edge(10, 10, platform::ColorRefToPixel(kGround));
    RECT over{-20, -5, 30, 15};
    RasterPainter(edge).DrawText("Wide text", over, DT_CENTER | DT_SINGLELINE | DT_VCENTER, Font(-16), kInk);
    EXPECT_TRUE(InkOf(edge).any());
}

TEST(RasterText, MeasuredSizesFollowTheFont) {
    LONG height16 = 0, height30 = 0, cell20 = 0;
    const LONG width16 = Measure("Hello", DT_SINGLELINE, Font(-16), &height16);
    const LONG width30 = Measure("Hello", DT_SINGLELINE, Font(-30), &height30);
    Measure("Hello", DT_SINGLELINE, Font(20), &cell20);
    EXPECT_GT(width16, 25);
    EXPECT_LT(width16, 60);
    EXPECT_GE(height16, 16);
    EXPECT_LE(height16, 22);
    EXPECT_NEAR(static_cast<double>(width30) / width16, 30.0 / 16, 0.25);
    EXPECT_NEAR(cell20, 20, 1);  // a positive height is the cell height
    EXPECT_GT(Measure("Hello", DT_SINGLELINE, Font(-16, FW_BOLD)), width16);
    EXPECT_EQ(Measure("", DT_SINGLELINE, Font(-16)), 0);

    // Prefixes: '&' is dropped and "&&" is one '&', unless DT_NOPREFIX.
    EXPECT_EQ(Measure("&Hello", DT_SINGLELINE, Font(-16)), width16);
    EXPECT_EQ(Measure("A&&B", DT_SINGLELINE, Font(-16)), Measure("A&B", DT_SINGLELINE | DT_NOPREFIX, Font(-16)));
    EXPECT_GT(Measure("&Hello", DT_SINGLELINE | DT_NOPREFIX, Font(-16)), width16);

    // Word breaking wraps at the width; without it the text stays one line.
    LONG wrappedHeight = 0, oneLineHeight = 0;
    const LONG wrapped = Measure("one two three four five", DT_WORDBREAK, Font(-16), &wrappedHeight, 60);
    Measure("one two three four five", DT_LEFT, Font(-16), &oneLineHeight, 60);
    EXPECT_LE(wrapped, 60);
    EXPECT_GE(wrappedHeight, 3 * height16 - 3);
    EXPECT_EQ(oneLineHeight, height16);
    // Line breaks start lines, except on a single line.
    LONG twoLines = 0, single = 0;
    Measure("one\ntwo", DT_LEFT, Font(-16), &twoLines);
    Measure("one\ntwo", DT_SINGLELINE, Font(-16), &single);
    EXPECT_GE(twoLines, 2 * height16 - 2);
    EXPECT_EQ(single, height16);
}

TEST(RasterText, CodePageOfTheCharacterSet) {
    // The same two characters in Big5 and in CP1252 spelling give different text;
    // each character set reads its own bytes ("\xA4\xA4\xA4\xE5" is two Chinese characters).
    const LOGFONT big5 = Font(-16, FW_NORMAL, "", 136);
    const LOGFONT ansi = Font(-16, FW_NORMAL, "", 0);
    const LONG chinese = Measure("\xA4\xA4\xA4\xE5", DT_SINGLELINE, big5);
    EXPECT_GT(chinese, 16);
    EXPECT_NE(chinese, Measure("\xA4\xA4\xA4\xE5", DT_SINGLELINE, ansi));
}

// The same drawing on four threads at once and on this one gives the same pixels.
void DrawSample(Bitmap& bitmap) {
    RasterPainter painter(bitmap);
    painter.FillRect(RECT{0, 0, bitmap.Width(), bitmap.Height()}, kGround);
    painter.SetPen(kInk, 2);
    painter.MoveTo(0, 5);
    painter.LineTo(bitmap.Width(), 60);
    RECT rect{0, 0, bitmap.Width(), bitmap.Height()};
    painter.DrawText("Thread", rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE, Font(-20), RGB(255, 255, 0));
}

TEST(RasterText, DrawsOnAnyThread) {
    Bitmap reference(120, 64);
    DrawSample(reference);
    std::vector<Bitmap> bitmaps(4, Bitmap(120, 64));
    std::vector<std::thread> threads;
    for (auto& b : bitmaps)
        threads.emplace_back([&b] {
            for (int i = 0; i < 5; ++i) DrawSample(b);
        });
    for (auto& t : threads) t.join();
    for (const auto& b : bitmaps) EXPECT_EQ(std::memcmp(b.Data(), reference.Data(), 120 * 64 * 4), 0);
}

}  // namespace
