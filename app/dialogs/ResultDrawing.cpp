/*
 * Draws the texts, buttons, bars and images of the result rows through a RasterPainter and records
 * the texts drawn. A font selector passes through FontOf for the font and Converted for the
 * characters, and Text then draws and logs the outcome. Comments take a longer path: LayOutComment
 * measures the text at falling sizes without drawing, and Comment draws what it settled on. A cap
 * or marker font set on the canvas affects later calls, not what is already drawn.
 */
#include "app/dialogs/ResultDrawing.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "app/dialogs/LanguageOption.h"
#include "app/dialogs/DialogHost.h"
#include "engine/PhonemeSet/ChineseText.h"

// RaisedBox reads these colours at the time of the call, so a change made after a row was drawn
// doesn't show in that row.
CResultDrawingObjects g_objResultDrawing;

namespace result {

// Both ends count: 3 and 7 break between words, 2 and 8 keep `otherwise`.
UINT CommentFormat(int interfaceLanguage, UINT otherwise) {
    return interfaceLanguage >= 3 && interfaceLanguage <= 7 ? kBreakNoPrefix : otherwise;
}

// Fields not given stay zero. A face name too long for lfFaceName is cut, and still ends in a
// null.
LOGFONT MakeFont(LONG height, LONG width, LONG weight, BYTE charSet, BYTE pitchAndFamily, const char* face) {
    LOGFONT font{};
    font.lfHeight = height;
    font.lfWidth = width;
    font.lfWeight = weight;
    font.lfCharSet = charSet;
    font.lfPitchAndFamily = pitchAndFamily;
    std::snprintf(font.lfFaceName, sizeof font.lfFaceName, "%s", face);
    return font;
}

}  // namespace result

namespace {

using result::MakeFont;

CString DialogFace() { return g_strDlgFont.IsEmpty() ? CString("Arial") : g_strDlgFont; }

}  // namespace

// A negative height asks for the character height and a positive one for the cell height, so these
// fonts have characters of 10, 16 or 12 pixels. LayOutComment starts from that size.
LOGFONT CResultDrawingObjects::CommentFont(int language) {
    // The string must stay in a local: `face` points into it until MakeFont has copied the name.
    const CString faceName = DialogFace();
    const char* face = faceName.GetString();
    if (language == 6) return MakeFont(-10, 0, FW_NORMAL, VIETNAMESE_CHARSET, 1, face);
    if (language == 1 || language == 2) return MakeFont(-16, -7, 500, 1, 1, face);
    return MakeFont(-12, 0, FW_NORMAL, language == 7 ? RUSSIAN_CHARSET : 1, 1, face);
}

LOGFONT CResultDrawingObjects::ScoreFont() { return MakeFont(21, 0, FW_NORMAL, ANSI_CHARSET, 0, "Arial"); }

CResultCanvas::CResultCanvas(platform::RasterPainter& painter, CLanguageOption* option, int l2Type,
                             int interfaceLanguage)
    : m_painter(painter), m_pOption(option), m_nL2Type(l2Type), m_nLanguage(interfaceLanguage) {}

LOGFONT CResultCanvas::FontOf(int selector) const {
    const bool english = m_nL2Type == result::L2_ENGLISH;
    const bool japanese = m_nL2Type == result::L2_JAPANESE;
    // Tested ahead of the switch because markers replace the score font too, and take the English
    // font whatever the lesson language.
    if (m_bMarker && (selector == 1 || selector == 2)) {
        if (m_pOption) return m_pOption->GetPhonemeDlgFontEN()->LogFont();
        return MakeFont(18, 0, 600, ANSI_CHARSET, 32, "Arial");
    }
    switch (selector) {
        case 0:
            if (!m_pOption) return MakeFont(18, 0, FW_NORMAL, ANSI_CHARSET, 32, "Arial");
            return (english    ? m_pOption->GetSetenceDlgFontEN()
                    : japanese ? m_pOption->GetSetenceDlgFontJP()
                               : m_pOption->GetSetenceDlgFontZH())
                ->LogFont();
        case 1:
            if (!m_pOption) return MakeFont(18, 0, 600, ANSI_CHARSET, 32, "Arial");
            return (english    ? m_pOption->GetPhonemeDlgFontEN()
                    : japanese ? m_pOption->GetPhonemeDlgFontJP()
                               : m_pOption->GetPhonemeDlgFontZH())
                ->LogFont();
        case 2:
            return CResultDrawingObjects::ScoreFont();
        default:
            return CResultDrawingObjects::CommentFont(m_nLanguage);
    }
}

CString CResultCanvas::Converted(const CString& text, int selector, bool upperFirst) const {
    // Any language number other than English and Japanese counts as Chinese, the same split as in
    // FontOf.
    const bool chinese = m_nL2Type != result::L2_ENGLISH && m_nL2Type != result::L2_JAPANESE;
    if (!chinese || !m_pOption || m_bMarker) return text;
    if (selector == 0 && m_pOption->m_nZhScript == CLanguageOption::SCRIPT_SIMPLIFIED) return ConvertBig5ToGB(text);
    if (selector == 1 && m_pOption->m_nZhPhonemeSystem == CLanguageOption::DISPLAY_PINYIN)
        return ConvertPinyinToShow(text, upperFirst);
    return text;
}

void CResultCanvas::Text(const RECT& rect, const CString& text, UINT format, COLORREF colour, int selector,
                         bool upperFirst) {
    const CString shown = Converted(text, selector, upperFirst);
    RECT r = rect;
    m_painter.DrawText(shown.GetString(), r, format, FontOf(selector), colour);
    // The log keeps the caller's rectangle and the converted text, not the text passed in.
    m_log.push_back({rect, shown, format, colour, selector});
}

// Tries layouts from best to worst and returns the first that fits. If none fits, the last one
// tried comes back, normally 10 pixels and word-broken, and Comment limits its height to the band.
CResultCanvas::CommentLayout CResultCanvas::LayOutComment(const RECT& rect, int bandTop, int bandBottom,
                                                          const CString& text, UINT format, LONG capPixels) {
    constexpr LONG kSmallPixels = 12, kLeastPixels = 10;
    constexpr LONG kMarginPixels = 2;  // between the text and the column's edges
    const std::string_view shown(text.GetString(), static_cast<size_t>(text.GetLength()));
    const LONG width = rect.right - rect.left - kMarginPixels, band = bandBottom - bandTop - kMarginPixels;
    // The box the text takes in a font and format, laid out in the column's width.
    const auto measure = [&](const LOGFONT& font, UINT how) {
        // The box starts at 0, so after DT_CALCRECT its bottom is the text's height, which `fits`
        // relies on.
        RECT box{rect.left, 0, rect.left + width, 0};
        m_painter.DrawText(shown, box, how | DT_CALCRECT, font, COLORREF(0));
        return box;
    };
    const auto fits = [&](const RECT& box, LONG room) { return box.right - box.left <= width && box.bottom <= room; };
    const LOGFONT font = FontOf(3);
    const LONG size = font.lfHeight < 0 ? -font.lfHeight : font.lfHeight;
    // A cap above the font's own size changes nothing: 20 on a 16-pixel font leaves 16. A cap
    // below it rules out the layout as the row places it.
    const LONG cap = capPixels > 0 ? std::min(capPixels, size) : size;
    const bool singleLine = (format & DT_WORDBREAK) == 0;
    // As the row places it: a single line centred in the rectangle, other texts hanging from its top.
    if (cap == size) {
        const RECT asIs = measure(font, singleLine ? format | DT_SINGLELINE : format);
        // DT_VCENTER works only with DT_SINGLELINE, so other formats hang from rect.top and have
        // the room down to the band's bottom, less one pixel. With rect.top 10 and bandBottom 56
        // that is 45 pixels.
        if (fits(asIs, (format & DT_SINGLELINE) ? rect.bottom - rect.top : bandBottom - rect.top - kMarginPixels / 2))
            return {true, font, format, asIs};
    }
    // Smaller: one line down to the small comment size, then two lines or more down to the least size.
    LOGFONT smaller = font;
    // Interface languages 1 and 2 have a fixed character width of 7. Left in place, it would keep
    // the letters as wide while the height shrinks; zero lets the width follow the height.
    smaller.lfWidth = 0;
    UINT how = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
    RECT box{};
    bool found = false;
    // A 16-pixel font tries 15, 14, 13 and 12 here. A 12-pixel font starts at 11 and skips this
    // loop.
    for (LONG pixels = std::min({size - 1, kSmallPixels + 3, cap}); pixels >= kSmallPixels && !found; --pixels) {
        smaller.lfHeight = -pixels;
        box = measure(smaller, how);
        found = fits(box, band);
    }
    // Starts from `size`, not size - 1, since breaking the lines is a new attempt even at the same
    // height: a 12-pixel font tries 12, 11 and 10.
    for (LONG pixels = std::min({size, kSmallPixels, cap}); pixels >= kLeastPixels && !found; --pixels) {
        how = DT_WORDBREAK | DT_NOPREFIX;
        smaller.lfHeight = -pixels;
        box = measure(smaller, how);
        found = fits(box, band);
    }
    return {false, smaller, how, box};
}

// Only measures: nothing is drawn or logged, and a cap already set is ignored. The smallest result
// over a view's comments can therefore serve as the cap for drawing them.
LONG CResultCanvas::CommentPixels(const RECT& rect, int bandTop, int bandBottom, const CString& text, UINT format) {
    const LOGFONT font = LayOutComment(rect, bandTop, bandBottom, text, format, 0).font;
    return font.lfHeight < 0 ? -font.lfHeight : font.lfHeight;
}

void CResultCanvas::Comment(const RECT& rect, int bandTop, int bandBottom, const CString& text, UINT format,
                            COLORREF colour) {
    const CommentLayout layout = LayOutComment(rect, bandTop, bandBottom, text, format, m_commentCapPixels);
    const LONG pixels = layout.font.lfHeight < 0 ? -layout.font.lfHeight : layout.font.lfHeight;
    if (layout.asIs) {
        Text(rect, text, format, colour, 3);
        // Text has just pushed this entry with pixels 0, so the size is filled in afterwards.
        m_log.back().pixels = pixels;
        return;
    }
    const RECT& box = layout.box;
    // Keeps a text that fitted at no size from starting above the band. In a band from 0 to 56, a
    // 24-pixel box is placed from 16 to 40.
    const LONG height = std::min<LONG>(box.bottom - box.top, bandBottom - bandTop);
    RECT placed{rect.left, bandTop + (bandBottom - bandTop - height) / 2, rect.right, 0};
    placed.bottom = placed.top + height;
    RECT drawn = placed;
    const std::string_view shown(text.GetString(), static_cast<size_t>(text.GetLength()));
    // Drawn directly, because Text would take the full-size font of selector 3. No conversion is
    // lost, as Converted changes only selectors 0 and 1.
    m_painter.DrawText(shown, drawn, layout.how, layout.font, colour);
    m_log.push_back({placed, text, layout.how, colour, 3, pixels});
}

// The strokes at b and r lie outside the filled rectangle, so a box from (10, 20) to (50, 40) also
// marks row 40 and column 50; neighbours need that extra pixel. The fill comes first, or it would
// cover the inner edges.
void CResultCanvas::RaisedBox(int l, int t, int r, int b) {
    const CResultDrawingObjects& g = g_objResultDrawing;
    platform::RasterPainter& dc = m_painter;
    // By default this pen has the brush's colour, so the outline merges with the fill and the four
    // edges below make the relief.
    dc.SetPen(g.penPron[4], 1);
    dc.Rectangle(RECT{l, t, r, b}, g.brushPron);
    dc.SetPen(g.penPron[3], 1);  // just outside the bottom and right
    dc.MoveTo(l, b);
    dc.LineTo(r, b);
    dc.LineTo(r, t - 1);
    dc.SetPen(g.penPron[2], 1);  // one pixel inside the bottom and right
    dc.MoveTo(l + 1, b - 1);
    dc.LineTo(r - 1, b - 1);
    dc.LineTo(r - 1, t);
    dc.SetPen(g.penPron[1], 1);  // one pixel inside the left and top
    dc.MoveTo(l + 1, b - 2);
    dc.LineTo(l + 1, t + 1);
    dc.LineTo(r - 1, t + 1);
    dc.SetPen(g.penPron[0], 1);  // along the left and top
    dc.MoveTo(l, b - 1);
    dc.LineTo(l, t);
    dc.LineTo(r, t);
}

// Pen and brush share the colour, so the outline doesn't stand out from the bar.
void CResultCanvas::Bar(const RECT& rect, COLORREF colour) {
    m_painter.SetPen(colour, 1);
    m_painter.Rectangle(rect, colour);
}

void CResultCanvas::Image(const platform::Bitmap* image, int x, int y) {
    if (image) m_painter.Copy(x, y, image->Width(), image->Height(), *image, 0, 0);
}
