#include "platform/Settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/platform_TempFolder.h"

namespace {

const char kKey[] = "SOFTWARE\\Vamlo\\Kelo\\CurrentVersion";

class SettingsStore : public testing::Test {
protected:
    testsupport::TempFolder dir;
    testsupport::ScopedEnv env{"KELO_SETTINGS_DIR", dir.path()};
};

}  // namespace

TEST_F(SettingsStore, FolderFollowsTheEnvironment) {
    EXPECT_EQ(platform::SettingsFolder(), (dir.path() + "/").c_str());
    testsupport::ScopedEnv none("KELO_SETTINGS_DIR", "");
    testsupport::ScopedEnv xdg("XDG_CONFIG_HOME", "/x/config");
    EXPECT_EQ(platform::SettingsFolder(), "/x/config/kelo/");
}

TEST_F(SettingsStore, ScopesAreSeparateAndValuesRoundTrip) {
    ASSERT_TRUE(platform::SetSettingDword(HKEY_LOCAL_MACHINE, kKey, "vessadbug", 0xFFFFFFFF));
    ASSERT_TRUE(platform::SetSettingDword(HKEY_CURRENT_USER, kKey, "vessadbug", 3));
    // Bytes of any code page, quotes, backslashes, line ends and '=' survive.
    const char tricky[] = "C:\\Vamlo\\\"x\"=y\r\n\t\xA4\xA4\xA4\xE5 ]";
    ASSERT_TRUE(platform::SetSettingString(HKEY_CURRENT_USER, kKey, "HomeDirectory", tricky));
    ASSERT_TRUE(platform::SetSettingString(HKEY_CURRENT_USER, kKey, "Empty", ""));

    DWORD d = 0;
    EXPECT_TRUE(platform::GetSettingDword(HKEY_LOCAL_MACHINE, kKey, "vessadbug", d));
    EXPECT_EQ(d, 0xFFFFFFFFu);
    EXPECT_TRUE(platform::GetSettingDword(HKEY_CURRENT_USER, "software\\VAMLO\\kelo\\currentversion\\",
                                          "VESSADBUG", d));
    EXPECT_EQ(d, 3u);
    CString s;
    EXPECT_TRUE(platform::GetSettingString(HKEY_CURRENT_USER, kKey, "HomeDirectory", s));
    EXPECT_EQ(s, tricky);
    EXPECT_TRUE(platform::GetSettingString(HKEY_CURRENT_USER, kKey, "Empty", s));
    EXPECT_EQ(s, "");
    EXPECT_FALSE(platform::GetSettingString(HKEY_LOCAL_MACHINE, kKey, "HomeDirectory", s));
    EXPECT_FALSE(platform::GetSettingDword(HKEY_CURRENT_USER, kKey, "HomeDirectory", d));  // another type

    // Nothing but the two scope files and their locks is left behind.
    for (auto& entry : std::filesystem::directory_iterator(dir.path())) {
        std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "machine.settings" || name == "user.settings" || name == "machine.lock" ||
                    name == "user.lock")
            << name;
    }
}

TEST_F(SettingsStore, RegistryShapedCalls) {
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    DWORD disposition = 0;
    ASSERT_EQ(
        RegCreateKeyEx(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &disposition),
        ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    const BYTE bin[] = {0, 1, 2, 0xFF};
    EXPECT_EQ(RegSetValueEx(key, "Blob", 0, REG_BINARY, bin, 4), ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueEx(key, "Level", 0, REG_DWORD, reinterpret_cast<const BYTE*>("\x06\0\0\0"), 4),
              ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);

    ASSERT_EQ(
        RegCreateKeyEx(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &disposition),
        ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    RegCloseKey(key);

    // A parent of an existing key opens; a read handle cannot write.
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vamlo", 0, KEY_READ, &key), ERROR_SUCCESS);
    HKEY sub = nullptr;
    ASSERT_EQ(RegOpenKeyEx(key, "Kelo\\CurrentVersion", 0, KEY_READ, &sub), ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueEx(sub, "x", 0, REG_DWORD, bin, 4), ERROR_ACCESS_DENIED);
    DWORD type = 0, size = 0;
    EXPECT_EQ(RegQueryValueEx(sub, "blob", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(size, 4u);
    BYTE small[2] = {9, 9};
    size = 2;
    EXPECT_EQ(RegQueryValueEx(sub, "Blob", nullptr, &type, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(small[0], 9);
    BYTE got[4];
    size = 4;
    EXPECT_EQ(RegQueryValueEx(sub, "Blob", nullptr, &type, got, &size), ERROR_SUCCESS);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(got), 4),
              std::string(reinterpret_cast<const char*>(bin), 4));
    EXPECT_EQ(RegQueryValueEx(sub, "missing", nullptr, &type, got, &size), ERROR_FILE_NOT_FOUND);
    RegCloseKey(sub);
    RegCloseKey(key);

    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, kKey, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValue(key, "Blob"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValue(key, "Blob"), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
    EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vamlo"), ERROR_ACCESS_DENIED);  // has sub-keys
    EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, kKey), ERROR_SUCCESS);
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
}

TEST_F(SettingsStore, ReadsAHandWrittenFileWithCrLfAndSkipsBadLines) {
    testsupport::WriteWholeFile(dir.file("machine.settings"),
                                "; note\r\n[\"SOFTWARE\\\\Vamlo\\\\Kelo\\\\CurrentVersion\"]\r\n"
                                "\"vessadbug\"=dword:00000104\r\n"
                                "garbage line\r\n"
                                "\"bad\"=dword:zz\r\n"
                                "\"Name\"=sz:\"a\\x01b\"\r\n");
    DWORD d = 0;
    EXPECT_TRUE(platform::GetSettingDword(HKEY_LOCAL_MACHINE, kKey, "vessadbug", d));
    EXPECT_EQ(d, 0x104u);
    EXPECT_FALSE(platform::GetSettingDword(HKEY_LOCAL_MACHINE, kKey, "bad", d));
    CString s;
    EXPECT_TRUE(platform::GetSettingString(HKEY_LOCAL_MACHINE, kKey, "Name", s));
    EXPECT_EQ(s,
              "a\x01"
              "b");
}

TEST_F(SettingsStore, SavingThroughALinkKeepsTheLink) {
    const std::string real = dir.file("elsewhere.settings");
    ASSERT_TRUE(platform::SetSettingDword(HKEY_CURRENT_USER, kKey, "First", 1));
    std::filesystem::rename(dir.file("user.settings"), real);
    std::filesystem::create_symlink(real, dir.file("user.settings"));
    ASSERT_TRUE(platform::SetSettingDword(HKEY_CURRENT_USER, kKey, "Second", 2));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("user.settings")));
    DWORD d = 0;
    EXPECT_TRUE(platform::GetSettingDword(HKEY_CURRENT_USER, kKey, "First", d));
    EXPECT_NE(testsupport::ReadWholeFile(real).find("Second"), std::string::npos);
}
