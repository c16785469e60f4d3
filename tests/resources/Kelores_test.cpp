// The English resource bundle as built: its texts, menus and version block.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "controls/VCComm.h"
#include "platform/gui/ResourceBundle.h"
#include "tests/support/TestPaths.h"

namespace {

// The bundle is opened once for the suite and shared by its tests, so no test may change it or
// count on another having run before.
class Kelores : public testing::Test {
protected:
    static void SetUpTestSuite() {
        CString error;
        // release() hands the bundle from its unique_ptr to the static pointer, which owns it
        // until TearDownTestSuite deletes it. A null result is reported with the text in error.
        bundle = platform::ResourceBundle::Open(testsupport::KeloresFile().c_str(), &error).release();
        ASSERT_NE(bundle, nullptr) << error.GetString();
    }
    static void TearDownTestSuite() {
        // If Open failed, the pointer is null and delete does nothing.
        delete bundle;
        bundle = nullptr;
    }
    // A missing id marks the test as failed but does not stop it, so a loop over a table goes on
    // to the remaining rows.
    static std::string Text(UINT id) {
        CString text;
        EXPECT_TRUE(bundle->LoadString(id, text)) << id;
        return text.str();
    }

    static platform::ResourceBundle* bundle;
};

// A static data member that is not inline needs this definition outside the class.
platform::ResourceBundle* Kelores::bundle = nullptr;

}  // namespace

// The texts are compared as stored: spellings such as "vioce", the %s and #N places, the line
// breaks and the closing space of 886 and 894 count too.
TEST_F(Kelores, LongAndTrickyStringsByteForByte) {
    const struct {
        UINT id;
        const char* text;
    } cases[] = {
        {100, "Kelo"},
        {104, "Uploading your vioce files... Don't close Kelo."},
        {105,
         "[Fail to upload your voice file.]\nYour voice file might be used to check the correctness of the contest, "
         "test, or homework you are taking. Please check your Internet connection and try again.\nIf you are taking "
         "an important online contest, please send the file %s to <contest@example.com> as an attachment. Use "
         "\"Contest voice file <Contest Name> + <Your Account Name> as the email subject."},
        {109,
         "Another copy of Kelo is running.\nPlease close it before launching this program."},
        {110,
         "[Fail to upload your voice file.]\nYour voice file could not be kept either. Please check your Internet "
         "connection and try again."},
        {886, "You are emphasizing the #N syllable. "},
        {894, "Your emphasis is bad. "},
        {1000,
         "Sorry, Kelo does not support this screen resolution. (%dx%d)\nFor best viewing quality, please change "
         "your screen resolution to 1024x768."},
        {1003, "You are having trouble\npronouncing\nthe vowel     -      [      ]"},
        {1005, "You will receive no score for this sentence.\nDo you still want to skip?\n"},
        {1011,
         "A word in this sentence was not found in your dictionary.\nPlease download the latest Kelo dictionary "
         "from https://www.example.com."},
        {1053, "The background noise check was successful, please press \"Finish\"."},
        // The About box's version line (the version text in place of %s) and its notice.
        {1104, "Version %s"},
        {1105, "Kelo is free to use for practising spoken languages, Copyright (C) Kelo project."},
        {2001,
         "Kelo has detected that the volume of your recordings are too soft.\nNext time you record, please speak a "
         "little louder or move your microphone slightly closer to your mouth."},
        {5000, "en-US"},
        {5001, "MS Sans Serif"},
        {5002, "1500"},
        {5005, "https://www.example.com/KeloWeb/FAQ.aspx"},
        {5006, "https://www.example.com/EN/PopSound.html"},
    };
    for (const auto& c : cases) EXPECT_EQ(Text(c.id), c.text) << c.id;
    EXPECT_EQ(bundle->CodePage(), 1252u);
}

TEST_F(Kelores, HoldsExactlyTheTable) {
    int count = 0;
    CString text;
    // Tries the whole 16-bit range of ids; UINT is wider, so id can pass 0xFFFF and the loop ends.
    for (UINT id = 0; id <= 0xFFFF; ++id) count += bundle->LoadString(id, text) ? 1 : 0;
    EXPECT_EQ(count, 184);
    for (UINT missing : {844u, 887u, 2003u}) EXPECT_FALSE(bundle->LoadString(missing, text)) << missing;
    // Comment blocks by score: base + score / 10.
    for (UINT base : {780u, 810u, 850u, 870u, 890u}) {
        // The division drops the remainder: scores 0 and 19 give offsets 0 and 1, which hold the
        // same text. A score of 45 gives offset 4, which in the block at 890 is string 894.
        for (int score : {0, 19}) EXPECT_EQ(Text(base + score / 10), "Is your microphone working?") << base;
        // Offset 10 belongs to a score of 100; for the blocks at 780 and 890 these are strings 790
        // and 900, checked in full below.
        EXPECT_EQ(Text(base + 10).substr(0, 4), "Your") << base;
    }
    EXPECT_EQ(Text(790), "Your speaking skills are excellent!");
    EXPECT_EQ(Text(900), "Your emphasis is excellent!");
}

TEST_F(Kelores, ThroughTheStringLoader) {
    char defaultBuffer[kVCBufferBytes];
    CVCComm comm;
    comm.LoadStringInit(bundle, defaultBuffer);
    char buffer[kVCBufferBytes];
    for (UINT missing : {844u, 887u, 2003u}) EXPECT_STREQ(comm.VCLoadString(missing, buffer, sizeof buffer), "????");
    // 105 is longer than a caller's buffer: cut to 259 bytes.
    const std::string whole = Text(105);
    // Makes sure that text 105 is long enough to be cut; with a shorter one the comparison below
    // would prove nothing.
    ASSERT_GT(whole.size(), 259u);
    EXPECT_EQ(std::string(comm.VCLoadString(105, buffer, sizeof buffer)), whole.substr(0, 259));
}

TEST_F(Kelores, MenusAndVersion) {
    const struct {
        UINT id;
        const char* popup;
        std::vector<std::pair<std::string, UINT>> items;
    } menus[] = {
        {137, "File", {{"Close", 32772}}},
        {138, "Help", {{"Help Menu", 32774}, {"About Kelo", 32775}}},
        {139, "Tools", {{"Sound Check Wizard", 32773}}},
    };
    for (const auto& m : menus) {
        platform::Menu menu;
        ASSERT_TRUE(bundle->LoadMenu(m.id, menu)) << m.id;
        EXPECT_EQ(menu.popup, m.popup);
        // Stops here on a wrong count, since the loop indexes both lists by i. The items are
        // compared in order.
        ASSERT_EQ(menu.items.size(), m.items.size()) << m.id;
        for (size_t i = 0; i < m.items.size(); ++i) {
            EXPECT_EQ(menu.items[i].text.str(), m.items[i].first);
            EXPECT_EQ(menu.items[i].command, m.items[i].second);
        }
    }
    const std::pair<const char*, const char*> version[] = {
        {"fileVersion", "1.0.1.0"},        {"productVersion", "0.0.0.0"},     {"fileType", "1"},
        {"fileOS", "4"},                   {"FileDescription", "Kelo resource DLL"},
        {"InternalName", "Kelores"},       {"OriginalFilename", "Kelores"},   {"ProductName", "Kelo"},
        {"Comments", "2017-04-05"},        {"FileVersion", "1, 0, 1, 0"},     {"ProductVersion", "0, 0, 0, 0"},
    };
    for (const auto& [name, expected] : version) {
        CString value;
        ASSERT_TRUE(bundle->VersionValue(name, value)) << name;
        EXPECT_EQ(value, expected) << name;
    }
    // The About box's notice carries the version block's copyright line.
    CString copyright;
    ASSERT_TRUE(bundle->VersionValue("LegalCopyright", copyright));
    EXPECT_NE(Text(1105).find(copyright.str()), std::string::npos) << copyright.str();
}

namespace {

// Goes from the last byte down, so the byte at the lowest address ends up lowest: 18 00 gives
// 0x18, that is 24. The cast to BYTE keeps a char of 0x80 or more from being sign-extended. At
// most four bytes fit the result, and at + bytes must not pass the end.
std::uint32_t Le(const std::string& s, size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int k = bytes - 1; k >= 0; --k) v = (v << 8) | static_cast<BYTE>(s[at + k]);
    return v;
}

// The first byte is the highest: 00 00 01 00 gives 256. Four bytes must be there from at on.
std::uint32_t Be32(const std::string& s, size_t at) {
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v = (v << 8) | static_cast<BYTE>(s[at + k]);
    return v;
}

// Copies a bitmap into a sheet at (x, y).
void Blit(platform::Bitmap& sheet, const platform::Bitmap& image, int x, int y) {
    // What passes the sheet's right or bottom edge is cut off; x and y must not be negative.
    for (int j = 0; j < image.Height() && y + j < sheet.Height(); ++j)
        for (int i = 0; i < image.Width() && x + i < sheet.Width(); ++i) sheet.SetPixel(x + i, y + j, image.Pixel(i, j));
}

}  // namespace

TEST_F(Kelores, EveryTemplate) {
    // A width of 0 leaves the size unchecked and a null caption leaves the caption unchecked,
    // whereas "" demands an empty one. The font is compared in each row.
    const struct {
        UINT id;
        int width, height;
        const char* font;
        const char* caption;
        std::vector<UINT> controls;  // a selection that must be there
    } dialogs[] = {
        {100, 0, 0, "MS Sans Serif", "About Zorvan", {1}},
        {102, 1308, 401, "MS Sans Serif", "", {1000, 1002, 1003, 1007, 1025, 1030, 1039, 1089, 1035, 1149, 1056}},
        {131, 241, 128, "MS Sans Serif", "", {1, 2, 1028, 1053, 1054, 1055}},
        {140, 248, 216, "MS Sans Serif", "Dialog", {1}},
        {141, 380, 202, "MS Sans Serif", "Kelo Sound Check Wizard", {1036, 1029, 1030}},
        {142, 380, 202, "MS Sans Serif", "Kelo Sound Check Wizard", {1036, 1029, 1032, 1039, 1037, 1042, 1043}},
        {143, 380, 202, "MS Sans Serif", "Kelo Sound Check Wizard", {1036, 1032, 1044, 1048, 1045, 1046, 1047}},
        {144, 380, 202, "MS Sans Serif", "Kelo Sound Check Wizard", {1036, 1029, 1030, 1052, 1051}},
        {162, 388, 46, "System", "Kelo Words and Phonemes", {1063}},
        {163, 186, 94, "MS Sans Serif", "", {1162, 1163}},
        {164, 186, 94, "MS Sans Serif", "", {1162, 1163}},
        {165, 186, 94, "MS Sans Serif", "", {1162, 1163, 1164}},
        {166, 241, 22, "MS Shell Dlg", "", {1165}},
        {215, 220, 287, "MS Sans Serif", "", {1040, 1043, 1046}},
        {218, 224, 258, "MS Sans Serif", "", {1090, 1051, 1091, 1092, 1093, 1096, 1058}},
        {231, 203, 269, "MS Sans Serif", "", {1048}},
        {240, 220, 287, "MS Sans Serif", "", {1061, 1062, 1064}},
        {241, 221, 286, "MS Sans Serif", "", {1060, 1059, 1056}},
        {242, 220, 287, "MS Sans Serif", "", {1069, 1070, 1066}},
        {273, 299, 67, "MS Sans Serif", nullptr, {1153, 1154, 1155, 1, 2}},
        {276, 143, 49, "MS Sans Serif", nullptr, {1153, 1, 2}},
        {486, 187, 94, "MS Sans Serif", "", {1, 1144}},
        {487, 241, 128, "????", "", {1028, 1053, 1, 2, 1061}},
    };
    for (const auto& d : dialogs) {
        platform::DialogTemplate dialog;
        ASSERT_TRUE(bundle->LoadDialog(d.id, dialog)) << d.id;
        if (d.width) {
            EXPECT_EQ(dialog.width, d.width) << d.id;
            EXPECT_EQ(dialog.height, d.height) << d.id;
        }
        EXPECT_EQ(dialog.font, d.font) << d.id;
        if (d.caption) {
            EXPECT_EQ(dialog.caption, d.caption) << d.id;
        }
        for (UINT id : d.controls) {
            bool found = false;
            // The order and number of the controls are free here; one with the id is enough.
            for (const auto& c : dialog.controls) found = found || c.id == id;
            EXPECT_TRUE(found) << d.id << " control " << id;
        }
    }
    platform::DialogTemplate dialog;
    ASSERT_TRUE(bundle->LoadDialog(273, dialog));
    // The first ten characters are compared, the closing space included; the rest of the caption
    // is left open.
    EXPECT_EQ(dialog.caption.Left(10), "Kelo-RQSU ");
    ASSERT_TRUE(bundle->LoadDialog(166, dialog));
    EXPECT_EQ(dialog.language, 0x0404u);
    // The same words as string 104, held a second time in the template.
    EXPECT_EQ(dialog.controls[0].text, "Uploading your vioce files... Don't close Kelo.");
    // Texts in CP1252: the typographic apostrophe of the recording page is one byte.
    ASSERT_TRUE(bundle->LoadDialog(143, dialog));
    // Fixed indexes tie these checks to the order of the controls in the template, so reordering
    // them there breaks the test even with the same controls.
    const std::string page = dialog.controls[2].text.str();
    EXPECT_NE(page.find("computer\x92s audio INPUT plug. "), std::string::npos) << page;
    // The space at the end belongs to the text and must survive loading.
    EXPECT_EQ(page.back(), ' ');
    EXPECT_EQ(dialog.controls[4].text.Right(39), "menu bar, or on https://www.example.com");
    ASSERT_TRUE(bundle->LoadDialog(142, dialog));
    EXPECT_EQ(dialog.controls[4].text.Right(16), "www.example.com.");
    EXPECT_EQ(dialog.controls[5].type, "trackbar");
    EXPECT_EQ(dialog.controls[9].width, 18);
    ASSERT_TRUE(bundle->LoadDialog(102, dialog));
    // dialog still holds template 102 at this point; an unknown id must be refused all the same.
    EXPECT_FALSE(bundle->LoadDialog(999, dialog));
}

TEST_F(Kelores, BitmapsIconsAndInitialData) {
    const struct {
        UINT id;
        int width, height, bits;
    } bitmaps[] = {
        {145, 33, 21, 24}, {147, 16, 15, 4},  {148, 25, 23, 24}, {149, 25, 23, 24}, {150, 25, 23, 24},
        {151, 25, 23, 24}, {152, 25, 23, 24}, {153, 25, 23, 24}, {154, 25, 23, 24}, {155, 25, 23, 24},
        {156, 25, 23, 24}, {157, 16, 16, 24}, {158, 16, 16, 24}, {159, 16, 16, 24}, {160, 140, 105, 24},
        {161, 202, 150, 24},
    };
    platform::Bitmap sheet(560, 420, 0xFFFFFFFF);
    int x = 4, y = 4, rowHeight = 0;
    // Fills the sheet in rows with gaps of 4 pixels. Bitmap 160 ends at 522; 161 would start at
    // 526 and end at 728, past the width of 560, so it opens a new row at y = 4 + 105 + 4 = 113.
    auto place = [&](const platform::Bitmap& image) {
        if (x + image.Width() > sheet.Width()) {
            x = 4;
            y += rowHeight + 4;
            rowHeight = 0;
        }
        Blit(sheet, image, x, y);
        x += image.Width() + 4;
        rowHeight = std::max(rowHeight, image.Height());
    };
    for (const auto& b : bitmaps) {
        const std::string* raw = bundle->Entry("bitmap/" + std::to_string(b.id) + ".bmp");
        ASSERT_NE(raw, nullptr) << b.id;
        // The depth is read from the file's own bytes: 14 bytes of file header and 14 into the
        // info header make offset 28, a field of two bytes.
        EXPECT_EQ(Le(*raw, 28, 2), static_cast<std::uint32_t>(b.bits)) << b.id;
        std::unique_ptr<platform::Bitmap> image(bundle->LoadBitmap(b.id));
        ASSERT_TRUE(image) << b.id;
        EXPECT_EQ(image->Width(), b.width) << b.id;
        EXPECT_EQ(image->Height(), b.height) << b.id;
        place(*image);
    }
    EXPECT_EQ(bundle->LoadBitmap(260), nullptr);  // named by dialogs 240 to 242, never held
    const struct {
        int size, bits;
    } icons[] = {{256, 32}, {48, 32}, {32, 32}, {24, 32}, {16, 32}, {48, 8}, {32, 8}, {24, 8}, {16, 8}};
    for (const auto& i : icons) {
        // Builds names such as "icon/128/48-8.png", the size first and then the depth.
        const std::string name = "icon/128/" + std::to_string(i.size) + "-" + std::to_string(i.bits) + ".png";
        const std::string* raw = bundle->Entry(name);
        ASSERT_NE(raw, nullptr) << name;
        // In a PNG, 8 bytes of signature and 8 of chunk length and type come before the width,
        // hence offset 16; the bit depth follows at 24 and the colour type at 25.
        EXPECT_EQ(Be32(*raw, 16), static_cast<std::uint32_t>(i.size)) << name;
        // 8 bits: an 8-bit palette (colour type 3); 32 bits: 8-bit RGBA (colour type 6).
        EXPECT_EQ(static_cast<BYTE>((*raw)[24]), 8) << name;
        EXPECT_EQ(static_cast<BYTE>((*raw)[25]), i.bits == 8 ? 3 : 6) << name;
        std::unique_ptr<platform::Bitmap> image(bundle->LoadIconImage(128, i.size, i.bits));
        ASSERT_TRUE(image) << name;
        EXPECT_EQ(image->Width(), i.size) << name;
        place(*image);
    }
    // The sheet is a picture to look at; the checks on the images above do not depend on it.
    EXPECT_TRUE(platform::SavePng(sheet, testsupport::ScreenshotPath("resources.png").c_str()));

    const struct {
        UINT dialog, control;
        int width, height;
    } extents[] = {{102, 1000, 10610, 8678}, {102, 1002, 5450, 4048}, {218, 1058, 7938, 8678}};
    for (const auto& e : extents) {
        // Set to zero in each round, so that sizes left from the round before cannot pass for this
        // one's.
        int width = 0, height = 0;
        ASSERT_TRUE(bundle->ControlExtent(e.dialog, e.control, width, height)) << e.control;
        EXPECT_EQ(width, e.width);
        EXPECT_EQ(height, e.height);
    }
}
