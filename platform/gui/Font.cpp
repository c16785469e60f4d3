/*
 * Turns LOGFONT descriptions into Pango and toolkit fonts, and adds or looks up font files through
 * fontconfig. CFont only stores the description when created; GetWxFont builds the toolkit font on
 * first use through DescriptionOf, which takes its families from FontFamilyList, and keeps it
 * until the description is dropped. The character set steers both the code page of the face's
 * bytes and the language used for measuring. Private fonts should be added before fonts are built,
 * since a toolkit font already kept is not rebuilt.
 */
#include "platform/gui/Font.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>
#include <wx/fontutil.h>
#include <wx/settings.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/CodePage.h"
#include "platform/gui/PangoFont.h"

namespace platform {

namespace {

// The cell height used for a font of height 0 (the system's default size).
constexpr LONG kDefaultCellHeightPixels = 16;

// Lets unique_ptr give up the metrics through Pango's reference count; they must not be deleted.
struct PangoMetricsUnref {
    void operator()(PangoFontMetrics* p) const { pango_font_metrics_unref(p); }
};

// These are the sets that get kCjkFallbackFamily; Hangul is not one of them.
bool IsCjk(BYTE charSet) {
    return charSet == SHIFTJIS_CHARSET || charSet == GB2312_CHARSET || charSet == CHINESEBIG5_CHARSET;
}

}  // namespace

UINT CodePageOfCharSet(BYTE charSet) {
    switch (charSet) {
        case SHIFTJIS_CHARSET: return CP_SHIFT_JIS;
        case GB2312_CHARSET: return CP_GBK;
        case CHINESEBIG5_CHARSET: return CP_BIG5;
        default: return CP_WINDOWS_1252;
    }
}

// The language is chosen apart from the code page: Hangul, Vietnamese and Russian have their own
// here, while their face bytes are read as CP1252.
const char* LanguageOfCharSet(BYTE charSet) {
    switch (charSet) {
        case SHIFTJIS_CHARSET: return "ja";
        case HANGUL_CHARSET: return "ko";
        case GB2312_CHARSET: return "zh-cn";
        case CHINESEBIG5_CHARSET: return "zh-tw";
        case VIETNAMESE_CHARSET: return "vi";
        case RUSSIAN_CHARSET: return "ru";
        default: return "en";
    }
}

CString FontFamilyList(const LOGFONT& font) {
    // The length is bounded by the array, so a face that fills all 32 bytes without a terminator
    // is not read past its end.
    const std::string_view face(font.lfFaceName, strnlen(font.lfFaceName, sizeof font.lfFaceName));
    std::string families = face.empty() ? std::string("Sans") : CodePageToUtf8(CodePageOfCharSet(font.lfCharSet), face).str();
    // A comma would split the face into two families.
    std::replace(families.begin(), families.end(), ',', ' ');
    // Added after the comma replacement, which would otherwise remove this separator. Face "Arial"
    // with character set 136 gives "Arial,WenQuanYi Zen Hei".
    if (IsCjk(font.lfCharSet)) families += std::string(",") + kCjkFallbackFamily;
    return CString(families);
}

// Uses the face, character set, height, weight and italic flag; the other fields have no effect
// here. The context serves only to measure positive heights and may be null, in which case such a
// height is taken as the em height.
FontDescription DescriptionOf(const LOGFONT& font, PangoContext* context) {
    FontDescription description(pango_font_description_new());
    pango_font_description_set_family(description.get(), FontFamilyList(font).GetString());
    // A weight of 0 or less means normal, 400; others are held to 100 to 1000, so 50 becomes 100.
    int weight = font.lfWeight <= 0 ? FW_NORMAL : std::clamp<int>(font.lfWeight, 100, 1000);
    // Semibold (600 up) draws as bold, as the system's own text drawing does with a face that has
    // no semibold: asked for semibold, fontconfig would leave a face without a bold thin.
    if (weight >= 600 && weight < FW_BOLD) weight = FW_BOLD;
    pango_font_description_set_weight(description.get(), static_cast<PangoWeight>(weight));
    if (font.lfItalic) pango_font_description_set_style(description.get(), PANGO_STYLE_ITALIC);
    // A negative height is the character (em) height; a positive one the cell
    // height, ascent plus descent, which sets the em height in proportion.
    const LONG height = font.lfHeight == 0 ? kDefaultCellHeightPixels : font.lfHeight;
    // The lower bound of 1 keeps the size from being zero.
    const LONG em = std::clamp<LONG>(height < 0 ? -height : height, 1, 2000);
    pango_font_description_set_absolute_size(description.get(), em * PANGO_SCALE);
    // The font is first measured with its em set to the wanted cell height, then scaled by wanted
    // over measured. For height 16 and a measured cell of 20 pixels the em becomes 16 * 16 / 20 =
    // 12.8 pixels. Height 0 goes this way too, as 16.
    if (height > 0 && context) {
        std::unique_ptr<PangoFontMetrics, PangoMetricsUnref> metrics(
            pango_context_get_metrics(context, description.get(), pango_language_from_string(LanguageOfCharSet(font.lfCharSet))));
        const int cell = pango_font_metrics_get_ascent(metrics.get()) + pango_font_metrics_get_descent(metrics.get());
        // The cell is in Pango units, hence PANGO_SCALE twice above the division. With no usable
        // metrics the first size stays.
        if (cell > 0)
            pango_font_description_set_absolute_size(description.get(),
                                                     static_cast<double>(em) * em * PANGO_SCALE * PANGO_SCALE / cell);
    }
    return description;
}

namespace {

// The set belongs to the configuration and is not freed; it is null while there are no application
// fonts, which counts as 0.
int applicationFontCount() {
    FcFontSet* set = FcConfigGetFonts(FcConfigGetCurrent(), FcSetApplication);
    return set ? set->nfont : 0;
}

}  // namespace

int AddPrivateFont(const char* path) {
    if (!path || !*path) return 0;
    // The current configuration (loaded on first use), the one Pango's font maps read.
    const int before = applicationFontCount();
    if (!FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(path))) return 0;
    PangoFontMap* map = pango_cairo_font_map_get_default();
    // Pango caches what it found earlier, so without this call the new font could stay unseen. The
    // check is needed because the default map may use another backend.
    if (PANGO_IS_FC_FONT_MAP(map)) pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(map));
    // The difference is returned because one file can hold several fonts.
    return applicationFontCount() - before;
}

bool IsFontFileInstalled(const char* fileName) {
    if (!fileName || !*fileName || !FcInit()) return false;
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, nullptr);
    // An empty pattern matches every font; the object set limits each result to its file path.
    FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
    bool found = false;
    for (int i = 0; fonts && i < fonts->nfont && !found; ++i) {
        FcChar8* file = nullptr;
        // The string belongs to the pattern, so it is not freed here.
        if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) != FcResultMatch || !file) continue;
        const char* fullPath = reinterpret_cast<const char*>(file);
        const char* slash = std::strrchr(fullPath, '/');
        // Only the part after the last slash is compared, with case, so a fileName that contains a
        // slash is not found.
        found = std::strcmp(slash ? slash + 1 : fullPath, fileName) == 0;
    }
    if (fonts) FcFontSetDestroy(fonts);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return found;
}

}  // namespace platform

BOOL CFont::CreateFontIndirect(const LOGFONT* font) {
    if (!font || m_created) return FALSE;
    // A face without a terminator within its 32 bytes is refused, so the stored one has an end.
    if (strnlen(font->lfFaceName, sizeof font->lfFaceName) >= sizeof font->lfFaceName) return FALSE;
    m_font = *font;
    m_created = true;
    m_wxFont = wxFont();
    return TRUE;
}

BOOL CFont::CreateFont(int nHeight, int nWidth, int nEscapement, int nOrientation, int nWeight, BYTE bItalic,
                       BYTE bUnderline, BYTE cStrikeOut, BYTE nCharSet, BYTE nOutPrecision, BYTE nClipPrecision,
                       BYTE nQuality, BYTE nPitchAndFamily, const char* lpszFacename) {
    LOGFONT font{};
    font.lfHeight = nHeight;
    font.lfWidth = nWidth;
    font.lfEscapement = nEscapement;
    font.lfOrientation = nOrientation;
    font.lfWeight = nWeight;
    font.lfItalic = bItalic;
    font.lfUnderline = bUnderline;
    font.lfStrikeOut = cStrikeOut;
    font.lfCharSet = nCharSet;
    font.lfOutPrecision = nOutPrecision;
    font.lfClipPrecision = nClipPrecision;
    font.lfQuality = nQuality;
    font.lfPitchAndFamily = nPitchAndFamily;
    if (lpszFacename) {
        // The check comes before the copy: 31 bytes and the terminator just fit. A null face
        // leaves the name empty, which FontFamilyList turns into "Sans".
        if (std::strlen(lpszFacename) >= sizeof font.lfFaceName) return FALSE;
        std::strcpy(font.lfFaceName, lpszFacename);
    }
    return CreateFontIndirect(&font);
}

// Clears the kept toolkit font as well, so a reference obtained earlier from GetWxFont then refers
// to an empty font.
BOOL CFont::DeleteObject() {
    if (!m_created) return FALSE;
    m_created = false;
    m_font = LOGFONT{};
    m_wxFont = wxFont();
    return TRUE;
}

// A null font is allowed and just asks for the size.
int CFont::GetLogFont(LOGFONT* font) const {
    if (!m_created) return 0;
    if (font) *font = m_font;
    return static_cast<int>(sizeof(LOGFONT));
}

// The reference points to the member or to a shared fallback, so copy the font if it must outlive
// this object. The const method fills m_wxFont without a lock, hence the UI thread rule.
const wxFont& CFont::GetWxFont() const {
    if (!m_created) {
        static const wxFont fallback = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
        return fallback;
    }
    if (!m_wxFont.IsOk()) {
        PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
        wxNativeFontInfo info;
        // The release hands the description to info, which frees it; keeping it in the smart
        // pointer too would free it twice.
        info.description = platform::DescriptionOf(m_font, context).release();
        g_object_unref(context);
        m_wxFont = wxFont(info);
        // DescriptionOf does not carry underline and strikeout, so they are set on the finished
        // font.
        if (m_font.lfUnderline) m_wxFont.SetUnderlined(true);
        if (m_font.lfStrikeOut) m_wxFont.SetStrikethrough(true);
    }
    return m_wxFont;
}
