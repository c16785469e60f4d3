#include "controls/VamloSkin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/SkinFileBuilder.h"
#include "tests/support/platform_TempFolder.h"

using testsupport::SkinFile;
using testsupport::SkinItem;
using testsupport::SolidBmp;

namespace {

class SkinLoader : public testing::Test {
protected:
    // Loads the bytes as a skin file through the path interface.
    INT Load(const std::string& bytes) {
        const std::string path = folder.file("test.qsk");
        testsupport::WriteWholeFile(path, bytes);
        return skin.LoadSkin(path.c_str());
    }
    void TearDown() override { skin.FreeSkin(); }

    testsupport::TempFolder folder;
    CVamloSkin skin;
};

const std::string kRed = SolidBmp(3, 2, 0xFF0000);
const std::string kBlue = SolidBmp(2, 2, 0x0000FF);

}  // namespace

TEST_F(SkinLoader, ItemsByIdWithImagesAndColours) {
    const std::vector<SkinItem> items = {
        {"Background", 19, 0x01, 3, 2, 10, 20, kRed},
        {"WaveColour", 3, 0x00, 0, 0, 255, 128, ""},
        {"Button", 40, 0x10, 2, 2, 100, 200, kBlue},  // 0x10 alone still carries an image
        {"Background again", 19, 0x00, 7, 8, 1, 2, ""},  // a later record with the same id wins
    };
    ASSERT_EQ(Load(SkinFile(items, 2, -5, 300)), 0);
    EXPECT_EQ(skin.GetTotalItems(), 4);
    EXPECT_EQ(skin.GetDisplayMode(), 2);
    EXPECT_EQ(skin.GetOutsideX(), -5);
    EXPECT_EQ(skin.GetOutsideY(), 300);

    char name[32];
    skin.GetName(19, name);
    EXPECT_STREQ(name, "Background again");
    EXPECT_EQ(skin.GetWidth(19), 7);
    EXPECT_EQ(skin.GetBitmap(19), nullptr);

    HBITMAP button = skin.GetBitmap(40);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->Width(), 2);
    EXPECT_EQ(button->Pixel(1, 1), 0xFF0000FFu);
    SkinButtonInfo info{};
    skin.GetBtnInfo(40, &info);
    EXPECT_EQ(info.bitmap, button);
    EXPECT_EQ(info.x, 100);
    EXPECT_EQ(info.y, 200);
    RECT rect{};
    skin.GetItemRect(40, &rect);
    EXPECT_EQ(rect.left, 100);
    EXPECT_EQ(rect.bottom, 202);
    EXPECT_EQ(skin.GetType(40), 0x10);

    COLORREF colour = 1;
    EXPECT_EQ(*skin.GetItemColor(3, &colour), 0x0080FFu);
    // An id no record has answers with the first record.
    EXPECT_EQ(skin.GetType(200), 0x01);
    EXPECT_EQ(skin.GetPosY(200), 20);
    EXPECT_EQ(skin.GetBitmap(200)->Pixel(0, 0), 0xFFFF0000u);
    // Colours only for ids below the item count.
    EXPECT_EQ(*skin.GetItemColor(4, &colour), 0u);

    // Copies share the table; freeing empties it for all of them.
    CVamloSkin copy = skin;
    EXPECT_EQ(copy.GetBitmap(40), button);
    skin.FreeSkin();
    EXPECT_EQ(copy.GetBitmap(40), nullptr);
    EXPECT_EQ(copy.GetWidth(40), -1);
}

TEST_F(SkinLoader, WithoutALoadedSkin) {
    EXPECT_EQ(skin.GetBitmap(1), nullptr);
    EXPECT_EQ(skin.GetWidth(1), -1);
    EXPECT_EQ(skin.GetPosX(1), -1);
    EXPECT_EQ(skin.GetType(1), 999);
    char name[32] = "x";
    skin.GetName(1, name);
    EXPECT_STREQ(name, "");
    RECT rect{1, 2, 3, 4};
    skin.GetItemRect(1, &rect);
    EXPECT_EQ(rect.right, 3);
    COLORREF colour = 7;
    EXPECT_EQ(*skin.GetItemColor(0, &colour), 0u);
    // An empty skin loads.
    EXPECT_EQ(Load(SkinFile({}, 1, 2, 3)), 0);
    EXPECT_EQ(skin.GetTotalItems(), 0);
    EXPECT_EQ(skin.GetOutsideY(), 3);
    EXPECT_EQ(skin.GetType(0), 999);
    EXPECT_EQ(skin.LoadSkin((folder.path() + "/missing.qsk").c_str()), -1);
}

TEST_F(SkinLoader, DamagedFilesFail) {
    const std::string whole = SkinFile({{"A", 1, 0, 1, 1, 0, 0, ""}, {"B", 2, 0x01, 3, 2, 0, 0, kRed}});
    const size_t imageStart = 8 + 2 * 44;
    std::string lengthPastEnd = whole;
    lengthPastEnd[imageStart + 3] = '\x7F';  // 2 GB announced
    std::string badImage = whole;
    badImage[imageStart + 4] = 'X';  // no image signature
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"header cut", whole.substr(0, 7)},
        {"record cut", whole.substr(0, 8 + 44 + 43)},
        {"image length cut", whole.substr(0, imageStart + 2)},
        {"image cut", whole.substr(0, whole.size() - 1)},
        {"image length past the end", lengthPastEnd},
        {"image that does not decode", badImage},
    };
    for (const auto& c : cases) {
        CVamloSkin fresh;
        std::string path = folder.file("bad.qsk");
        testsupport::WriteWholeFile(path, c.bytes);
        EXPECT_EQ(fresh.LoadSkin(path.c_str()), -1) << c.what;
        fresh.FreeSkin();
    }
    // Records read before a bad image stay reachable until FreeSkin.
    ASSERT_EQ(Load(badImage), -1);
    EXPECT_EQ(skin.GetWidth(2), 3);
    EXPECT_EQ(skin.GetBitmap(2), nullptr);
}

TEST_F(SkinLoader, IdsAndIndexesBeyondTheMap) {
    std::vector<SkinItem> items;
    items.push_back({"First", 5, 0, 1, 1, 0, 0, ""});
    items.push_back({"Id 300", 300, 0, 30, 30, 0, 0, ""});  // would be id 44 if cut to a byte
    items.push_back({"Id 44", 44, 0, 44, 44, 0, 0, ""});
    for (int i = 3; i < 300; ++i) {
        // Records 3 to 299 carry ids 100 + i % 100; the ones past index 255 are not mapped.
        items.push_back({"R" + std::to_string(i), static_cast<std::uint16_t>(100 + i % 100), 0,
                         static_cast<std::uint16_t>(i), 0, 0, 0, ""});
    }
    items.push_back({std::string(40, 'N'), 250, 0x01, 3, 2, 0, 0, kRed});  // index 300, with an image
    ASSERT_EQ(Load(SkinFile(items)), 0);
    EXPECT_EQ(skin.GetTotalItems(), 301);
    EXPECT_EQ(skin.GetWidth(44), 44);  // id 300 did not overwrite id 44
    EXPECT_EQ(skin.GetWidth(100), 200);  // index 200: the last mapped record with id 100
    EXPECT_EQ(skin.GetWidth(155), 255);  // index 255 is still mapped
    EXPECT_EQ(skin.GetWidth(156), 156);  // index 256 is not
    EXPECT_EQ(skin.GetWidth(250), 1);    // index 300 is not: the first record answers
}

TEST_F(SkinLoader, NamesWithoutTerminatorKeep31Bytes) {
    ASSERT_EQ(Load(SkinFile({{std::string(32, 'n'), 1, 0, 1, 1, 0, 0, ""}})), 0);
    char name[32];
    skin.GetName(1, name);
    EXPECT_EQ(std::string(name), std::string(31, 'n'));
}
