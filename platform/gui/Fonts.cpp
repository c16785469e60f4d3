/*
 * Looks up font files by name and adds private ones to the process through fontconfig.
 * AddPrivateFont counts the application fonts before and after adding, then has Pango's font map
 * drop its cached view.
 */
#include "platform/gui/Fonts.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <cstring>

namespace platform {

namespace {

// A null set means no application fonts yet and counts as 0.
int applicationFontCount(FcConfig* config) {
    FcFontSet* set = FcConfigGetFonts(config, FcSetApplication);
    return set ? set->nfont : 0;
}

}  // namespace

bool IsFontFileInstalled(const char* fileName) {
    if (!fileName || !*fileName) return false;
    if (!FcInit()) return false;
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, nullptr);
    FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
    bool found = false;
    for (int i = 0; fonts && i < fonts->nfont && !found; ++i) {
        FcChar8* file = nullptr;
        // Fonts that report no file are passed over; the string stays the pattern's.
        if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) != FcResultMatch || !file) continue;
        const char* path = reinterpret_cast<const char*>(file);
        const char* slash = std::strrchr(path, '/');
        // The bare name is compared: "/fonts/a.ttf" matches "a.ttf".
        found = std::strcmp(slash ? slash + 1 : path, fileName) == 0;
    }
    if (fonts) FcFontSetDestroy(fonts);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return found;
}

int AddPrivateFont(const char* path) {
    if (!path || !*path || !FcInit()) return 0;
    FcConfig* config = FcConfigGetCurrent();
    const int before = applicationFontCount(config);
    if (!FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(path))) return 0;
    // Pango's font map caches what fontconfig knew; tell it the fonts changed.
    PangoFontMap* map = pango_cairo_font_map_get_default();
    if (PANGO_IS_FC_FONT_MAP(map)) pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(map));
    // Both counts must come from the same config, or the difference would mean nothing. It can
    // exceed 1 for a font collection.
    return applicationFontCount(config) - before;
}

}  // namespace platform
