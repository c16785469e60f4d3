// What the result dialogs (overall, pronunciation, pitch, timing, intensity)
// draw with: the result colours, the drawing objects of the result rows that
// the main window sets up (the button brush and pens, the bar colours, the
// score and comment fonts), the raised box of a row button, and the canvas
// that draws the rows into the opener's work raster.
//
// Colours are COLORREF values (0x00BBGGRR): 0x2C2C9C is RGB (156, 44, 44).
// The canvas keeps a log of every text it draws (its rectangle, text, colour
// and font selector) so the rows can be checked without reading pixels.
//
// UI thread only (the drawing objects are written once by the main window).
#pragma once

#include <vector>

#include "platform/CString.h"
#include "platform/Types.h"
#include "platform/gui/Font.h"
#include "platform/gui/RasterPainter.h"

class CLanguageOption;

namespace result {

// The text colours of weak and borderline items read at 4.5:1 or more on
// the rows' light grounds and on the row buttons' brush (0xD8E9EC): a
// brighter orange such as RGB (255, 162, 0) reads at 2:1 on white.
inline constexpr COLORREF kRed = 0x2C2C9C;     // weak items, RGB (156, 44, 44): small text too
inline constexpr COLORREF kOrange = 0x005096;  // borderline items, RGB (150, 80, 0)
inline constexpr COLORREF kDark = 0x262626;    // the rest
inline constexpr COLORREF kWhite = 0xFFFFFF;   // the dimension score

// Lesson languages of a teacher recording.
enum : int { L2_ENGLISH = 0, L2_JAPANESE = 3 };

// The text formats the dialogs use.
inline constexpr UINT kCentred = DT_CENTER | DT_VCENTER | DT_SINGLELINE;             // 37
inline constexpr UINT kCentredNoPrefix = DT_CENTER | DT_VCENTER | DT_NOPREFIX;      // 2053
inline constexpr UINT kLeftNoPrefix = DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;     // 2084 (word column)
inline constexpr UINT kWordNoPrefix = DT_VCENTER | DT_NOPREFIX;                     // 2052
inline constexpr UINT kBreakNoPrefix = DT_VCENTER | DT_WORDBREAK | DT_NOPREFIX;     // 2068
inline constexpr UINT kWordColumn = DT_BOTTOM | DT_NOPREFIX;                       // 2056

// A font description: no slant, underline or strike-out.
LOGFONT MakeFont(LONG height, LONG width, LONG weight, BYTE charSet, BYTE pitchAndFamily, const char* face);

// The comment format of the scrolling dialogs: word-broken for interface
// languages 3 to 7, else `otherwise`.
UINT CommentFormat(int interfaceLanguage, UINT otherwise);

}  // namespace result

// The drawing objects of the result rows, owned by the main window (which
// may take the bar colours from its skin); the defaults are the program's.
struct CResultDrawingObjects {
    COLORREF brushPron = 0xD8E9EC;
    COLORREF penPron[5] = {0xE2EFF1, 0xFFFFFF, 0x99A8AC, 0x646F71, 0xD8E9EC};
    COLORREF timeTeacher = 0x4BFCB7;  // teacher bars (pen and brush)
    COLORREF timeLearner = 0x2D9FFF;  // learner bars (pen and brush)
    // The comment font of an interface language number, and the score font.
    static LOGFONT CommentFont(int interfaceLanguage);
    static LOGFONT ScoreFont();
};
extern CResultDrawingObjects g_objResultDrawing;

// One text drawn by a canvas.
struct DrawnText {
    RECT rect;
    CString text;
    UINT format;
    COLORREF colour;
    int selector;
    LONG pixels = 0;  // a comment's font height in pixels (0 for other texts)
};

// Draws the rows of a result dialog into a raster with the font selectors of
// the dialogs: 0 the lesson language's dialog sentence font (Big5 text turned
// to GB for simplified script), 1 its bold phoneme dialog font (Pinyin shown
// with its marks), 2 the score font, 3 the comment font. Without a language
// option selectors 0 and 1 take a plain dialog font.
class CResultCanvas {
public:
    CResultCanvas(platform::RasterPainter& painter, CLanguageOption* option, int l2Type, int interfaceLanguage);

    void Text(const RECT& rect, const CString& text, UINT format, COLORREF colour, int selector,
              bool upperFirst = false);
    // A comment (selector 3) in its column `rect` of the row band [bandTop, bandBottom), whole:
    // as `format` places it in the comment font when it fits there; else on one line centred in
    // the band in the largest smaller size down to the small comment size (12 px); else broken
    // between words in the largest size from 12 px down to 10 px whose lines the band holds,
    // centred in it. The log holds the rectangle and format drawn with.
    void Comment(const RECT& rect, int bandTop, int bandBottom, const CString& text, UINT format, COLORREF colour);
    // The font height (pixels) Comment would draw text with, without a cap.
    LONG CommentPixels(const RECT& rect, int bandTop, int bandBottom, const CString& text, UINT format);
    // Comments drawn after this take no larger font than `pixels` (0: no cap), so that the
    // comments of one view stand in one size.
    void CapCommentPixels(LONG pixels) { m_commentCapPixels = pixels; }
    // A raised button box from (l, t) to (r, b): filled with the button brush,
    // outlined, lit at the top left and shaded at the bottom right.
    void RaisedBox(int l, int t, int r, int b);
    // A filled and outlined bar of one colour.
    void Bar(const RECT& rect, COLORREF colour);
    // A bitmap drawn unscaled with its top left at (x, y); nothing without one.
    void Image(const platform::Bitmap* image, int x, int y);
    // While set, selectors 1 and 2 take the English bold phoneme dialog font and
    // no conversion is done (the pitch dialog's markers).
    void SetMarkerFont(bool on) { m_bMarker = on; }

    platform::RasterPainter& Painter() { return m_painter; }
    const std::vector<DrawnText>& Log() const { return m_log; }

private:
    LOGFONT FontOf(int selector) const;
    // How Comment draws a text: the font, the format and the box the text takes.
    struct CommentLayout {
        bool asIs;
        LOGFONT font;
        UINT how;
        RECT box;
    };
    CommentLayout LayOutComment(const RECT& rect, int bandTop, int bandBottom, const CString& text, UINT format,
                                LONG capPixels);
    CString Converted(const CString& text, int selector, bool upperFirst) const;

    platform::RasterPainter& m_painter;
    CLanguageOption* m_pOption;
    int m_nL2Type;
    int m_nLanguage;
    bool m_bMarker = false;
    LONG m_commentCapPixels = 0;
    std::vector<DrawnText> m_log;
};
