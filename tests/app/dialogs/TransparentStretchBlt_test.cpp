// The keyed stretch of transparent skinned buttons, on small rasters.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/dialogs/VCBmpButton.h"
#include "platform/gui/RasterPainter.h"

namespace {

// The three channels are equal, so this literal means the same in COLORREF's blue-green-red byte
// order as in red-green-blue. The five colours must stay distinct, because Letters tells pixels
// apart by exact value.
constexpr COLORREF kKey = 0xC0C0C0;
constexpr COLORREF kRed = RGB(200, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 200);
constexpr COLORREF kUnder = RGB(0, 90, 0);     // what the target held before
constexpr COLORREF kBack = RGB(250, 240, 10);  // the target's background colour

// A raster from rows of letters: R red, B blue, K the key colour.
platform::Bitmap Raster(const std::vector<std::string>& rows) {
    // The first row sets the width, so there must be at least one row and none may be longer than
    // the first.
    platform::Bitmap bitmap(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()));
    for (size_t y = 0; y < rows.size(); ++y)
        for (size_t x = 0; x < rows[y].size(); ++x) {
            // Any letter other than R or B gives the key colour, so a mistyped letter passes
            // silently as K.
            const COLORREF c = rows[y][x] == 'R' ? kRed : rows[y][x] == 'B' ? kBlue : kKey;
            bitmap.SetPixel(static_cast<int>(x), static_cast<int>(y), platform::ColorRefToPixel(c));
        }
    return bitmap;
}

// The target as letters: R, B, K, U (the colour under), G (the background colour), ? other.
std::vector<std::string> Letters(const platform::Bitmap& bitmap) {
    std::vector<std::string> rows;
    for (int y = 0; y < bitmap.Height(); ++y) {
        std::string row;
        for (int x = 0; x < bitmap.Width(); ++x) {
            const COLORREF c = platform::PixelToColorRef(bitmap.Pixel(x, y));
            // The match is exact: a pixel blended from two of the colours would read as '?' and
            // fail the comparison.
            row += c == kRed ? 'R' : c == kBlue ? 'B' : c == kKey ? 'K' : c == kUnder ? 'U' : c == kBack ? 'G' : '?';
        }
        rows.push_back(row);
    }
    return rows;
}

struct Case {
    const char* what;
    std::vector<std::string> source;
    // Same order as the call's arguments: target corner and size, then source corner and size.
    int x, y, cx, cy, xOrg, yOrg, cxSrc, cySrc;
    std::vector<std::string> expected;  // a 4 x 4 target
};

}  // namespace

TEST(TransparentStretchBlt, KeyBecomesTheBackgroundColour) {
    // In the strip case, yOrg 2 with cySrc 1 picks only the row "RK". Stretching 2 x 1 to 4 x 2
    // turns each source pixel into a 2 x 2 block, giving "RRGG" twice, while the two rows below
    // stay U.
    const Case cases[] = {
        {"one to one: the key takes the background colour, not the pixels under it",
         {"RK", "KB"}, 1, 1, 2, 2, 0, 0, 2, 2, {"UUUU", "URGU", "UGBU", "UUUU"}},
        {"stretched by 2", {"RK", "KB"}, 0, 0, 4, 4, 0, 0, 2, 2, {"RRGG", "RRGG", "GGBB", "GGBB"}},
        {"the third look of a strip of four, 2 x 1 each",
         {"RR", "BB", "RK", "KK"}, 0, 0, 4, 2, 0, 2, 2, 1, {"RRGG", "RRGG", "UUUU", "UUUU"}},
        {"no key pixel", {"RB"}, 0, 3, 2, 1, 0, 0, 2, 1, {"UUUU", "UUUU", "UUUU", "RBUU"}},
    };
    for (const Case& c : cases) {
        // A fresh target for each case, so every U in the result is a pixel that this call left
        // alone.
        platform::Bitmap target(4, 4, platform::ColorRefToPixel(kUnder));
        platform::RasterPainter painter(target);
        // Differs from the painter's initial white, which would read as '?', so a G shows that the
        // colour set here was used.
        painter.SetBkColor(kBack);
        platform::Bitmap source = Raster(c.source);
        TransparentStretchBlt(painter, c.x, c.y, c.cx, c.cy, &source, c.xOrg, c.yOrg, c.cxSrc, c.cySrc, kKey);
        EXPECT_EQ(Letters(target), c.expected) << c.what;
    }
}

TEST(TransparentStretchBlt, NullBitmapDrawsNothing) {
    platform::Bitmap target(3, 3, platform::ColorRefToPixel(kUnder));
    platform::RasterPainter painter(target);
    TransparentStretchBlt(painter, 0, 0, 3, 3, nullptr, 0, 0, 3, 3, kKey);
    // The background colour is still white here, so even a plain background fill would show as
    // '?'.
    EXPECT_EQ(Letters(target), (std::vector<std::string>{"UUU", "UUU", "UUU"}));
}

TEST(TransparentStretchBlt, BackgroundColourStartsWhite) {
    platform::Bitmap target(1, 1);
    platform::RasterPainter painter(target);
    EXPECT_EQ(painter.GetBkColor(), RGB(255, 255, 255));
    // SetBkColor returns the colour it replaces, hence white again rather than kBack.
    EXPECT_EQ(painter.SetBkColor(kBack), RGB(255, 255, 255));
    EXPECT_EQ(painter.GetBkColor(), kBack);
}

TEST(BmpButtonLook, DisabledWinsThenPressedThenHover) {
    using Look = CVCBmpButton::Look;
    struct {
        bool disabled, selected, hover;
        // Where flags compete, the stronger one decides: pressed with hover gives Pressed, and
        // disabled with either gives Disabled.
        Look expected;
    } const cases[] = {
        {false, false, false, Look::Normal}, {false, false, true, Look::Hovered}, {false, true, true, Look::Pressed},
        {true, true, false, Look::Disabled}, {true, false, true, Look::Disabled},
    };
    // The flags print as digits in the order disabled, selected, hover, so a failure of the third
    // case ends in 011.
    for (const auto& c : cases)
        EXPECT_EQ(CVCBmpButton::PickLook(c.disabled, c.selected, c.hover), c.expected)
            << c.disabled << c.selected << c.hover;
}
