// The default skins as built: every item the program reads is there, every
// picture decodes, and the main window fits its screen class.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "controls/VamloSkin.h"
#include "tests/support/TestPaths.h"

namespace {

// The skin ids the program reads: the main dialog's buttons, places, panels and
// colours, the dialogs' backgrounds and buttons, the hint pop-ups.
std::vector<BYTE> IdsTheProgramReads() {
    std::vector<BYTE> ids = {0,  1,  2,  3,  5,  6,  7,  8,  9,  10, 11, 12, 13, 15, 16, 17, 18, 19, 20, 21,
                             22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 35, 36, 37, 38, 39, 40, 41, 42,
                             43, 44, 45, 49, 50, 53, 55, 74, 75, 80, 81, 82, 83, 84, 86, 87, 92, 93, 94, 95,
                             96, 97};
    for (BYTE id = 56; id <= 73; ++id) ids.push_back(id);
    for (BYTE id = 76; id <= 79; ++id) ids.push_back(id);
    for (BYTE id = 88; id <= 91; ++id) ids.push_back(id);
    return ids;
}

const struct {
    const char* file;
    int screenWidth, screenHeight;
} kSkins[] = {{"standard.qsk", 1024, 768}, {"standard-l.qsk", 800, 600}, {"standard-m.qsk", 1024, 600}};

}  // namespace

TEST(DefaultSkins, HoldEveryItemAndEveryPictureDecodes) {
    for (const auto& s : kSkins) {
        CVamloSkin skin;
        ASSERT_EQ(skin.LoadSkin((testsupport::SkinDir() + "/" + s.file).c_str()), 0) << s.file;
        char first[32];
        skin.GetName(0, first);
        for (BYTE id : IdsTheProgramReads()) {
            char name[32];
            skin.GetName(id, name);
            // An id without a record would answer with the first record.
            if (id != 0) {
                EXPECT_STRNE(name, first) << s.file << " id " << int(id);
            }
            const WORD type = skin.GetType(id);
            if (type & 0x11) {
                HBITMAP bitmap = skin.GetBitmap(id);
                ASSERT_NE(bitmap, nullptr) << s.file << " id " << int(id);
                EXPECT_EQ(bitmap->Width(), skin.GetWidth(id)) << s.file << " id " << int(id);
                // Buttons are strips of four looks, one below the other.
                EXPECT_EQ(bitmap->Height(), skin.GetHeight(id) * (type & 0x10 ? 4 : 1)) << s.file << " id " << int(id);
            }
        }
        // The main window fits the screen, and its buttons and places lie inside it.
        const int width = skin.GetWidth(0), height = skin.GetHeight(0);
        EXPECT_LE(width, s.screenWidth) << s.file;
        EXPECT_LE(height, s.screenHeight) << s.file;
        for (BYTE id : {1, 3, 5, 15, 17, 18, 19, 20, 27, 31, 35, 87}) {
            RECT r{};
            skin.GetItemRect(id, &r);
            EXPECT_GE(r.left, 0) << s.file << " id " << int(id);
            EXPECT_LE(r.right, width) << s.file << " id " << int(id);
            EXPECT_LE(r.bottom, height) << s.file << " id " << int(id);
        }
        EXPECT_LT(skin.GetOutsideX(), -width);  // parked controls are out of sight
        skin.FreeSkin();
    }
}

// The five score fields are read against the window's ground behind them: the overall score in
// colour 65, the four others in colour 66, each clearly darker or lighter than that ground.
TEST(DefaultSkins, ScoreTextsStandOutFromTheirGround) {
    const auto luma = [](int r, int g, int b) { return (299 * r + 587 * g + 114 * b) / 1000; };
    for (const auto& s : kSkins) {
        CVamloSkin skin;
        ASSERT_EQ(skin.LoadSkin((testsupport::SkinDir() + "/" + s.file).c_str()), 0) << s.file;
        HBITMAP window = skin.GetBitmap(0);
        ASSERT_NE(window, nullptr);
        for (BYTE field : {28, 29, 30, 32, 31}) {
            const std::uint32_t ground =
                window->Pixel(skin.GetPosX(field) + skin.GetWidth(field) / 2, skin.GetPosY(field) + skin.GetHeight(field) / 2);
            COLORREF text = 0;
            ASSERT_TRUE(skin.GetItemColor(field == 28 ? 65 : 66, &text));
            const int difference = luma(int(text & 0xFF), int((text >> 8) & 0xFF), int((text >> 16) & 0xFF)) -
                                   luma(int((ground >> 16) & 0xFF), int((ground >> 8) & 0xFF), int(ground & 0xFF));
            EXPECT_GE(std::abs(difference), 100) << s.file << " field " << int(field);
        }
        skin.FreeSkin();
    }
}
