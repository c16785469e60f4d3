// The settings key operator's string writers as a reader of the store sees their values.
#include "app/shell/RegistryOperator.h"

#include <gtest/gtest.h>

#include "platform/Settings.h"
#include "tests/support/platform_TempFolder.h"

namespace {

constexpr const char* kKey = "Software\\KeloTest\\Strings";

}  // namespace

// Each row goes in through the operator and is read back twice: straight from the settings store
// and through the operator's own query. The two must agree, so the stored form suits readers that
// know nothing of CRegistryOperator.
TEST(RegistryOperator, StringWritersStoreWhatTheyAreGiven) {
    testsupport::TempFolder settingsDir;
    // Points the store at the temporary folder before the key is opened. The key is declared last
    // and so is destroyed first, while folder and variable still stand.
    testsupport::ScopedEnv settings{"KELO_SETTINGS_DIR", settingsDir.path()};
    CRegistryOperator key;
    key.SetRegistryKey(kKey);
    ASSERT_EQ(key.Open(HKEY_CURRENT_USER, true, KEY_READ | KEY_WRITE), 1) << "created";

    const BYTE withTerminator[] = {'l', 'e', 's', 's', 'o', 'n', 0};
    const BYTE bare[] = {'d', 'e', 'm', 'o'};
    const struct {
        const char* name;
        const BYTE* data;
        DWORD lengthBytes;
        const char* read;
    } rows[] = {
        {"Terminated", withTerminator, sizeof withTerminator, "lesson"},
        {"Bare", bare, sizeof bare, "demo"},
        {"Empty", withTerminator, 0, ""},
    };
    for (const auto& r : rows) {
        // The result is the byte count passed in: 7 with the terminator, 4 without, 0 for the
        // empty value.
        EXPECT_EQ(key.SetStringValue(r.name, r.data, r.lengthBytes), int(r.lengthBytes)) << r.name;
        // A preset text shows up a read that succeeds without filling in the value, which the
        // empty row would otherwise hide.
        CString value = "unset";
        EXPECT_TRUE(platform::GetSettingString(HKEY_CURRENT_USER, kKey, r.name, value)) << r.name;
        EXPECT_EQ(value, r.read) << r.name;
        CString queried = "unset";
        EXPECT_GE(key.QueryCStringValue(r.name, queried), 0) << r.name;
        EXPECT_EQ(queried, r.read) << r.name;
    }
    // Beside it the text writer, which counts the terminator.
    EXPECT_EQ(key.SetCStringValue("Text", "lesson"), 7);
    CString text;
    EXPECT_TRUE(platform::GetSettingString(HKEY_CURRENT_USER, kKey, "Text", text));
    EXPECT_EQ(text, "lesson");

    // A closed key, or bytes that are not there, are refused.
    EXPECT_EQ(key.SetStringValue("Missing", nullptr, 4), CRegistryOperator::kValueFailed);
    ASSERT_EQ(key.Close(), 1);
    EXPECT_EQ(key.SetStringValue("Closed", bare, sizeof bare), CRegistryOperator::kValueFailed);
    // The refused write must also leave no value behind in the store.
    EXPECT_FALSE(platform::GetSettingString(HKEY_CURRENT_USER, kKey, "Closed", text));
}
