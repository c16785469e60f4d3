// The English resource bundle as built: its texts, menus and version block.
#include <gtest/gtest.h>

#include <string>

#include "controls/VCComm.h"
#include "platform/gui/ResourceBundle.h"

namespace {

class Kelores : public testing::Test {
protected:
    static void SetUpTestSuite() {
        CString error;
        bundle = platform::ResourceBundle::Open(KELORES_FILE, &error).release();
        ASSERT_NE(bundle, nullptr) << error.GetString();
    }
    static void TearDownTestSuite() {
        delete bundle;
        bundle = nullptr;
    }
    static std::string Text(UINT id) {
        CString text;
        EXPECT_TRUE(bundle->LoadString(id, text)) << id;
        return text.str();
    }

    static platform::ResourceBundle* bundle;
};

platform::ResourceBundle* Kelores::bundle = nullptr;

}  // namespace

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
         "Another instance of Kelo, Ruvex, or Sandor is running.\nPlease close it before launching this program."},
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
    for (UINT id = 0; id <= 0xFFFF; ++id) count += bundle->LoadString(id, text) ? 1 : 0;
    EXPECT_EQ(count, 180);
    for (UINT missing : {844u, 887u, 2003u}) EXPECT_FALSE(bundle->LoadString(missing, text)) << missing;
    // Comment blocks by score: base + score / 10.
    for (UINT base : {780u, 810u, 850u, 870u, 890u}) {
        for (int score : {0, 19}) EXPECT_EQ(Text(base + score / 10), "Is your microphone working?") << base;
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
}
