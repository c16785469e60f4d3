// The phonetic fonts of data/fonts against an oracle: every KK, DJ and Pinyin
// code drawn in its font gives the same pixels as its symbol (IPA or
// tone-marked vowel) drawn in DejaVu Sans, hinting off (up to a few grey
// levels on antialiased edges). And the CJK faces of
// the language option find real glyphs for BPMF, kana, Big5 and GB text.
#include <gtest/gtest.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/dialogs/LanguageOption.h"
#include "app/dialogs/WordnPhoneme.h"
#include "platform/CodePage.h"
#include "platform/RtfReader.h"
#include "platform/gui/Font.h"
#include "platform/gui/PangoFont.h"
#include "tests/app/dialogs/ResultFixture.h"
#include "tests/support/TestPaths.h"

namespace {

constexpr int kPixels = 15;  // the panels' phoneme fonts: character height 15
constexpr int kGlyphWidth = 64, kGlyphHeight = 32;
// The fonts hold DejaVu's outlines re-encoded (implied on-curve points written
// out), which moves edges by a fraction of a font unit: antialiased edge pixels
// may differ by a few grey levels of 255. A wrong or shifted glyph differs by
// far more.
constexpr int kGreyTolerance = 20;

int MostDifference(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    int most = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) most = std::max(most, std::abs(a[i] - b[i]));
    return a.size() == b.size() ? most : 255;
}

// Text in UTF-8 drawn at (8, 4) in the font description, without hinting or
// kerning; the grey pixels row by row. unknown receives the count of glyphs
// the font map had to draw as boxes.
std::vector<unsigned char> Draw(const std::string& utf8, PangoFontDescription* description, int* unknown = nullptr,
                                std::string* family = nullptr) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, kGlyphWidth, kGlyphHeight);
    cairo_t* cairo = cairo_create(surface);
    PangoLayout* layout = pango_cairo_create_layout(cairo);
    PangoContext* context = pango_layout_get_context(layout);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(context, options);
    pango_context_set_round_glyph_positions(context, FALSE);
    pango_layout_context_changed(layout);
    pango_layout_set_font_description(layout, description);
    PangoAttrList* attributes = pango_attr_list_new();
    pango_attr_list_insert(attributes, pango_attr_font_features_new("kern 0, liga 0"));
    pango_layout_set_attributes(layout, attributes);
    pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.size()));
    // The outlines filled at their exact places (glyph drawing would round
    // each glyph's origin to a whole pixel).
    cairo_move_to(cairo, 8, 4);
    pango_cairo_layout_path(cairo, layout);
    cairo_fill(cairo);
    cairo_surface_flush(surface);
    if (unknown) *unknown = pango_layout_get_unknown_glyphs_count(layout);
    if (family) {
        PangoFont* font = pango_context_load_font(context, description);
        PangoFontDescription* loaded = pango_font_describe(font);
        *family = pango_font_description_get_family(loaded);
        pango_font_description_free(loaded);
        g_object_unref(font);
    }
    std::vector<unsigned char> pixels;
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    for (int y = 0; y < kGlyphHeight; ++y)
        pixels.insert(pixels.end(), data + y * stride, data + y * stride + kGlyphWidth);
    pango_attr_list_unref(attributes);
    cairo_font_options_destroy(options);
    g_object_unref(layout);
    cairo_destroy(cairo);
    cairo_surface_destroy(surface);
    return pixels;
}

platform::FontDescription Family(const char* family, PangoWeight weight) {
    platform::FontDescription description(pango_font_description_new());
    pango_font_description_set_family(description.get(), family);
    pango_font_description_set_weight(description.get(), weight);
    pango_font_description_set_absolute_size(description.get(), kPixels * PANGO_SCALE);
    return description;
}

std::string Utf8(unsigned codePoint) {
    char buffer[8];
    const int bytes = g_unichar_to_utf8(codePoint, buffer);
    return std::string(buffer, bytes);
}

struct Code {
    unsigned code;
    std::string symbol;  // UTF-8
};

// font file -> its codes, from the table the font tool writes beside the fonts.
std::map<std::string, std::vector<Code>> ReadCodes() {
    std::map<std::string, std::vector<Code>> codes;
    std::ifstream in(testsupport::SourcePath("data/fonts/phonetic-codes.tsv"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string file, code, point;
        std::getline(fields, file, '\t');
        std::getline(fields, code, '\t');
        Code c{static_cast<unsigned>(std::stoul(code, nullptr, 16)), {}};
        while (fields >> point) c.symbol += Utf8(static_cast<unsigned>(std::stoul(point, nullptr, 16)));
        codes[file].push_back(c);
    }
    return codes;
}

class PhoneticFonts : public testing::Test {
protected:
    static void SetUpTestSuite() {
        for (const char* file : CLanguageOption::kPhoneticFontFiles)
            ASSERT_TRUE(platform::AddPrivateFont((testsupport::SourcePath("data/fonts/") + file).c_str())) << file;
    }
};

}  // namespace

TEST_F(PhoneticFonts, EveryCodeDrawsItsSymbol) {
    const std::map<std::string, std::vector<Code>> codes = ReadCodes();
    const std::pair<const char*, const char*> fonts[] = {{"Vamlo-kk.ttf", CLanguageOption::kKKFace},
                                                         {"Vamlo-dj.ttf", CLanguageOption::kDJFace},
                                                         {"Vamlo-pinyin.ttf", CLanguageOption::kPinyinFace}};
    // Regular, and the weight of the dialogs' bold phoneme fonts.
    for (const PangoWeight weight : {PANGO_WEIGHT_NORMAL, static_cast<PangoWeight>(600)}) {
        const platform::FontDescription dejaVu =
            Family("DejaVu Sans", weight == PANGO_WEIGHT_NORMAL ? PANGO_WEIGHT_NORMAL : PANGO_WEIGHT_BOLD);
        for (const auto& [file, face] : fonts) {
            ASSERT_TRUE(codes.count(file)) << file;
            EXPECT_GE(codes.at(file).size(), 40u) << file;
            const platform::FontDescription phonetic = Family(face, weight);
            std::string loaded;
            Draw("a", phonetic.get(), nullptr, &loaded);
            EXPECT_EQ(loaded, face) << "the private font answers to its face";
            int checked = 0;
            for (const Code& c : codes.at(file)) {
                // Text layout draws no glyph for control characters: the capital
                // marked vowels below the space are left to the table above.
                if (c.code < 0x20) continue;
                const std::vector<unsigned char> drawn = Draw(Utf8(c.code), phonetic.get());
                const std::vector<unsigned char> oracle = Draw(c.symbol, dejaVu.get());
                EXPECT_LE(MostDifference(drawn, oracle), kGreyTolerance)
                    << file << " weight " << weight << " code 0x" << std::hex << c.code << " symbol " << c.symbol;
                EXPECT_NE(std::count(oracle.begin(), oracle.end(), 0), static_cast<long>(oracle.size()))
                    << "the symbol has ink";
                ++checked;
            }
            EXPECT_GE(checked, 40) << file;
        }
    }
}

// The word-and-phoneme view as the learner reads it: its text, each run in its font, the
// phonetic runs drawn as their codes' symbols. Words of the English dictionary (their
// pronunciation, syllable starts and stress digits) give the IPA a dictionary prints, the
// syllables after the first marked by stress or, unstressed, by the syllable break.
TEST(WordViewTranscription, ShowsStressAndSyllableBreaksInBothNotations) {
    struct {
        const char* word;
        const char* phonemes;  // the dictionary's
        std::vector<DWORD> syllables;
        const char* stress;
        const char* shown;  // UTF-8, the same in KK and DJ
    } const words[] = {
        {"morning", "mOcnIN", {0, 3}, "10", "\u02c8m\u0254\u0279.n\u026a\u014b"},
        {"banana", "b@n{n@", {0, 2, 4}, "010", "b\u0259\u02c8n\u00e6.n\u0259"},
        {"understand", "VndRst{nd", {0, 2, 4}, "201", "\u02cc\u028cn.d\u025a\u02c8st\u00e6nd"},
        {"today", "t@de", {0, 2}, "01", "t\u0259\u02c8de\u026a"},
        {"cat", "k{t", {0}, "1", "k\u00e6t"},
    };
    std::vector<resultfixture::Word> given;
    for (const auto& w : words) {
        resultfixture::Word word = resultfixture::Pron(w.word, w.phonemes, {}, w.stress);
        word.syllables = w.syllables;
        given.push_back(word);
    }
    const CUtteranceAlignment alignment = resultfixture::Alignment(CPhonemeSet::PS_QEP4, given);
    const std::map<std::string, std::vector<Code>> codes = ReadCodes();
    const struct {
        PhonemeSetType target;
        const char* file;
        const char* face;
    } notations[] = {{CPhonemeSet::PS_KK, "Vamlo-kk.ttf", CLanguageOption::kKKFace},
                     {CPhonemeSet::PS_DJ, "Vamlo-dj.ttf", CLanguageOption::kDJFace}};
    for (const auto& n : notations) {
        std::map<unsigned, std::string> symbols;
        for (const Code& c : codes.at(n.file)) symbols[c.code] = c.symbol;
        std::string shown;
        for (const platform::RtfRun& run : platform::ReadRtf(GetWordnPhonemeRTF(alignment, n.target).str())) {
            if (run.font != n.face) {
                shown += run.text;
                continue;
            }
            for (const unsigned char c : run.text)
                shown += symbols.count(c) ? symbols.at(c) : std::string(1, static_cast<char>(c));
        }
        for (const auto& w : words) {
            const std::string entry = std::string(w.word) + " /" + w.shown + "/";
            EXPECT_NE(shown.find(entry), std::string::npos) << n.face << ": " << entry << " in " << shown;
        }
    }
}

TEST_F(PhoneticFonts, CjkFacesDrawRealGlyphs) {
    CLanguageOption option;
    option.LoadPhonemeFont();
    option.LoadSentenceFont();
    option.m_nZhScript = CLanguageOption::SCRIPT_SIMPLIFIED;
    const CFont* gb = option.GetSetenceFontZH();
    option.m_nZhScript = CLanguageOption::SCRIPT_TRADITIONAL;
    struct {
        const char* what;
        const CFont* font;
        const char* utf8;
    } const samples[] = {
        {"BPMF", option.GetPhonemeFontZH(), "ㄅㄆㄇㄈ ˊˇˋ"},
        {"Big5 sentence", option.GetSetenceFontZH(), "你好，謝謝"},
        {"GB sentence", gb, "你好，谢谢"},
        {"kana", option.GetSetenceFontJP(), "こんにちは カタカナ"},
    };
    PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
    for (const auto& s : samples) {
        // The text as the program holds it: bytes in the font's code page.
        const CString bytes = platform::Utf8ToCodePage(platform::CodePageOfCharSet(s.font->LogFont().lfCharSet), s.utf8);
        const CString back = platform::CodePageToUtf8(platform::CodePageOfCharSet(s.font->LogFont().lfCharSet), bytes.str());
        ASSERT_EQ(back.str(), s.utf8) << s.what << ": the sample is in its code page";
        const platform::FontDescription description = platform::DescriptionOf(s.font->LogFont(), context);
        int unknown = -1;
        const std::vector<unsigned char> pixels = Draw(back.str(), description.get(), &unknown);
        EXPECT_EQ(unknown, 0) << s.what << " has glyphs for every character";
        EXPECT_GT(std::count_if(pixels.begin(), pixels.end(), [](unsigned char p) { return p > 128; }), 20) << s.what;
    }
    g_object_unref(context);
}

TEST(FontFamilies, FaceThenCjkFallBack) {
    struct {
        BYTE charSet;
        const char* face;
        const char* expected;
    } const cases[] = {
        {0, "Arial", "Arial"},
        {0, "", "Sans"},
        {136, "MingLiu", "MingLiu,WenQuanYi Zen Hei"},
        {134, "SimSun", "SimSun,WenQuanYi Zen Hei"},
        {128, "MS UI Gothic", "MS UI Gothic,WenQuanYi Zen Hei"},
        {136, "\xB7\x73\xB2\xD3\xA9\xFA?E", "新細明?E,WenQuanYi Zen Hei"},
        {0, "A,B", "A B"},
    };
    for (const auto& c : cases) {
        LOGFONT font{};
        font.lfCharSet = c.charSet;
        std::strcpy(font.lfFaceName, c.face);
        EXPECT_EQ(platform::FontFamilyList(font).str(), c.expected) << c.face;
    }
}

TEST(FontFamilies, PrivateFontMissingFileRefused) {
    EXPECT_FALSE(platform::AddPrivateFont(testsupport::SourcePath("data/fonts/no-such-font.ttf").c_str()));
    EXPECT_FALSE(platform::AddPrivateFont(testsupport::SourcePath("data/fonts/phonetic-fonts.md").c_str()));
    EXPECT_FALSE(platform::AddPrivateFont(""));
}
