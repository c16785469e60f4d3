// Fonts as the system's graphics interface describes them (LOGFONT), made into
// what the toolkit and the raster painter draw with, and fonts that the
// program brings along.
//
// A font's face is bytes in the code page of its character set (128
// Shift-JIS, 134 GB, 136 Big5, any other CP1252). The face is kept as written;
// when no installed family has that name, fontconfig's choice for the
// character set's language follows it: for 128, 134 and 136 an installed CJK
// family (kCjkFallbackFamily), so Big5, GB and Shift-JIS text always finds its
// glyphs. A face the dialogs name ("Arial", "MS Sans Serif") resolves through
// fontconfig's aliases.
//
// CFont objects are made and read on any thread; the toolkit font they hand
// out (GetWxFont) is made on the UI thread.
#pragma once

#include <wx/font.h>

#include "platform/CString.h"
#include "platform/Types.h"
#include "platform/gui/Bitmap.h"

enum : BYTE {
    ANSI_CHARSET = 0,
    SHIFTJIS_CHARSET = 128,
    HANGUL_CHARSET = 129,
    GB2312_CHARSET = 134,
    CHINESEBIG5_CHARSET = 136,
    VIETNAMESE_CHARSET = 163,
    RUSSIAN_CHARSET = 204,
};

namespace platform {

// The CJK family that Big5, GB and Shift-JIS fonts fall back to.
inline constexpr const char* kCjkFallbackFamily = "WenQuanYi Zen Hei";

// The code page of a character set's texts and faces.
UINT CodePageOfCharSet(BYTE charSet);
// The language (fontconfig's and Pango's) whose fonts a character set prefers.
const char* LanguageOfCharSet(BYTE charSet);

// The families a font is drawn with, in UTF-8, best first, comma-separated:
// its face ("Sans" without one), then the fall-back of its character set.
CString FontFamilyList(const LOGFONT& font);

// Adds a font file to the fonts of this process (fontconfig's application
// fonts) and tells the calling thread's text layout about it; call it on the
// UI thread at start-up, before other threads draw text. The number of fonts
// added: 0 when the file is missing or is no font.
int AddPrivateFont(const char* path);

// True when the system's font configuration knows a font file of this name
// (the name alone, compared with the last component of each font's file).
bool IsFontFileInstalled(const char* fileName);

}  // namespace platform

// A font object: its description (LOGFONT) once created, and the toolkit font
// made from it on demand.
class CFont {
public:
    CFont() = default;

    // Keeps the description; FALSE when this font was created already or the
    // face is longer than 31 bytes.
    BOOL CreateFontIndirect(const LOGFONT* font);
    BOOL CreateFont(int nHeight, int nWidth, int nEscapement, int nOrientation, int nWeight, BYTE bItalic,
                    BYTE bUnderline, BYTE cStrikeOut, BYTE nCharSet, BYTE nOutPrecision, BYTE nClipPrecision,
                    BYTE nQuality, BYTE nPitchAndFamily, const char* lpszFacename);
    // Forgets the description (the font can be created again); FALSE when there was none.
    BOOL DeleteObject();
    bool IsCreated() const { return m_created; }

    // The description into font; 0 when the font was not created, else its size.
    int GetLogFont(LOGFONT* font) const;
    const LOGFONT& LogFont() const { return m_font; }
    // The toolkit's font of the description (UI thread); the default GUI font
    // when not created.
    const wxFont& GetWxFont() const;

private:
    LOGFONT m_font{};
    bool m_created = false;
    mutable wxFont m_wxFont;
};
