/*
 * Follows the lesson-server address from the installer's INI file through the user's registry key
 * into the addresses the program opens. HKLM_To_HKCU copies the machine's values to the user
 * first, then ReadAllSetting finds and unscrambles the URL and fills in the members, ChangeServer
 * swaps the host, and SaveAllSetting stores the result for the next start. The culture name and
 * version are set by the caller before ReadAllSetting, since they go into the home URL. Each
 * fixture test has its own settings store and installation folder.
 */
#include "app/shell/ZorvanSetting.h"

#include <gtest/gtest.h>

#include <string>

#include "app/Deployment.h"
#include "app/shell/ZorvanApp.h"
#include "controls/VCComm.h"
#include "platform/IniFile.h"
#include "platform/Settings.h"
#include "tests/support/platform_TempFolder.h"

namespace {

// Gives the scrambled form of a plain URL. The shift selects which one: kInstallerShift for the
// INI file, kProgramShift for what the program keeps in m_strWebURL and the registry.
CString scrambled(const char* url, BYTE shift) {
    char out[520] = {};
    CVCComm().MagicString2(2, url, out, shift, 0);
    return out;
}

// Supplies a machine key with an installation folder and a content provider, but no INI file: a
// test that needs one calls InstallUrl. The provider holds an "&" so that the home URL shows
// whether it was escaped.
class Settings : public testing::Test {
protected:
    // The members are constructed before SetUp runs, so these writes already go to the temporary
    // store.
    void SetUp() override {
        platform::SetSettingString(HKEY_LOCAL_MACHINE, kKeloRegistryKey, "HomeDirectory", (home.path() + "/").c_str());
        platform::SetSettingString(HKEY_LOCAL_MACHINE, kKeloRegistryKey, "ContentProvider", "Kids&Co");
    }
    // Puts the URL into the INI file in the installer's form, with its checksum
    // as a signed decimal; the checksum.
    DWORD InstallUrl(const char* url) {
        // The checksum is taken over the plain URL, not the scrambled text, so the reader can
        // verify it only after unscrambling.
        const DWORD crc = CVCComm::MagicChecksum(url);
        const std::string ini = home.file("kelo.ini");
        WritePrivateProfileString("PRG_SECTION", "KeloReserved", scrambled(url, CZorvanSetting::kInstallerShift), ini.c_str());
        // From 0x80000000 upwards the signed form is negative: 0x80000001 is written as
        // "-2147483647". The reader has to get the same 32 bits back from it.
        WritePrivateProfileString("PRG_SECTION", "KeloReserved2", std::to_string(static_cast<INT>(crc)).c_str(),
                                  ini.c_str());
        return crc;
    }

    // Order matters: each folder comes before the variable that names it, so on the way out the
    // environment is restored before the folder goes.
    testsupport::TempFolder settingsDir;
    testsupport::TempFolder home;
    testsupport::ScopedEnv settings{"KELO_SETTINGS_DIR", settingsDir.path()};
    testsupport::ScopedEnv locale{"LC_ALL", "en_US.UTF-8"};
};

// A lesson-server path whose URL has a checksum in the upper (or lower) half.
std::string urlWithChecksumHalf(bool upper) {
    // Each number gives another URL and so another checksum; the first one in the wanted half is
    // returned. The upper half is the one written to the INI file as a negative number.
    for (int i = 0;; ++i) {
        const std::string url = "http://lessons.example.org:8080/Vessa" + std::to_string(i) + "/Default_%s.aspx?";
        if ((CVCComm::MagicChecksum(url) >= 0x80000000u) == upper) return url;
    }
}

}  // namespace

TEST_F(Settings, MachineValuesAreCopiedEmptyOnesIncluded) {
    CZorvanSetting setting;
    ASSERT_EQ(setting.HKLM_To_HKCU(kKeloRegistryKey), 0);
    CString value = "unset";
    EXPECT_TRUE(platform::GetSettingString(HKEY_CURRENT_USER, kKeloRegistryKey, "MediaLocation", value));
    EXPECT_EQ(value, "") << "a machine key without MediaLocation still gives the user an empty one";
    EXPECT_TRUE(platform::GetSettingString(HKEY_CURRENT_USER, kKeloRegistryKey, "ContentProvider", value));
    EXPECT_EQ(value, "Kids&Co");
}

TEST_F(Settings, InstallerUrlIsReadFromTheIniAndKeptInTheProgramsForm) {
    // Covers a checksum written as a positive number and one written as a negative number.
    for (bool upper : {false, true}) {
        const std::string url = urlWithChecksumHalf(upper);
        // The first round saves its URL under this name. Without the reset the second round would
        // read that one instead of its own INI entry.
        platform::SetSettingString(HKEY_CURRENT_USER, kKeloRegistryKey, "VVhVer", "");
        InstallUrl(url.c_str());
        CZorvanSetting first;
        first.HKLM_To_HKCU(kKeloRegistryKey);
        first.m_strCultureName = "enUS";
        first.m_strVersion = "7018";
        ASSERT_EQ(first.ReadAllSetting(kKeloRegistryKey), 1) << url;
        const char* expected =
            "?ContentProvider=Kids%26Co&Version=7018&MediaLocation=&ServerKey=&Prod=Kelo";
        // The URL is cut at "%s" and the culture name put in its place: "Default_%s.aspx?" becomes
        // "Default_enUS.aspx", and the query text above brings its own question mark.
        const std::string base = url.substr(0, url.find("%s")) + "enUS.aspx";
        EXPECT_EQ(first.m_strHomeURL, (base + expected).c_str()) << url;
        EXPECT_EQ(first.m_strHomeServer, "lessons.example.org:8080") << "the server keeps its port";
        EXPECT_EQ(first.m_strCurrentURL, first.m_strHomeURL);
        EXPECT_EQ(first.m_strWebURL, scrambled(url.c_str(), CZorvanSetting::kProgramShift)) << "program's form";
        ASSERT_EQ(first.SaveAllSetting(kKeloRegistryKey), 1);

        // The next start reads the registry's value.
        CString stored;
        ASSERT_TRUE(platform::GetSettingString(HKEY_CURRENT_USER, kKeloRegistryKey, "VVhVer", stored));
        // Spoils the INI entry, so the next object can arrive at the same home URL only through
        // the registry value.
        WritePrivateProfileString("PRG_SECTION", "KeloReserved", "00", home.file("kelo.ini").c_str());
        CZorvanSetting next;
        next.m_strCultureName = "enUS";
        next.m_strVersion = "7018";
        ASSERT_EQ(next.ReadAllSetting(kKeloRegistryKey), 1);
        EXPECT_EQ(next.m_strHomeURL, first.m_strHomeURL);
        // The teacher page lies in the same folder as the start page: for
        // ".../Vessa0/Default_%s.aspx?" the path cut out is "/Vessa0".
        EXPECT_EQ(next.m_strTeacherIntroURL, ("http://lessons.example.org:8080" +
                                              url.substr(url.find("/Vessa"), url.find("/Default") - url.find("/Vessa")) +
                                              "/teacherintro.aspx").c_str());
    }
}

TEST_F(Settings, UnreadableInstallerUrlGivesTheTemplate) {
    InstallUrl("http://lessons.example.org/VessaWeb/Default_%s.aspx?");
    // Overwrites the checksum alone. The scrambled URL is still intact, so it is the mismatch that
    // makes ReadAllSetting turn to the template.
    WritePrivateProfileString("PRG_SECTION", "KeloReserved2", "12345", home.file("kelo.ini").c_str());
    CZorvanSetting setting;
    setting.HKLM_To_HKCU(kKeloRegistryKey);
    setting.ReadAllSetting(kKeloRegistryKey);
    EXPECT_EQ(setting.m_strWebURL, scrambled(kKeloServerTemplate, CZorvanSetting::kProgramShift));
    EXPECT_EQ(setting.m_strCultureName, "zhTW") << "an empty culture name";

    // Without a user key at all the defaults hold and the template is used too.
    platform::SetSettingString(HKEY_LOCAL_MACHINE, kKeloRegistryKey, "HomeDirectory", "");
    testsupport::TempFolder empty;
    // A second, empty store hides the one filled by SetUp, machine key included. The variable goes
    // back when the test ends.
    testsupport::ScopedEnv fresh("KELO_SETTINGS_DIR", empty.path());
    CZorvanSetting defaults;
    defaults.m_strCultureName = "enUS";
    // Having no stored settings is no error: the call still reports 1 and the defaults stay in
    // place.
    EXPECT_EQ(defaults.ReadAllSetting(kKeloRegistryKey), 1);
    EXPECT_EQ(defaults.m_nAverageValue, 32767);
    EXPECT_EQ(defaults.m_nShowAnimation, 1);
    EXPECT_EQ(defaults.m_strORNUVer, "20001.20001.20001");
    // A position of 0 means that the URL begins with this text; the query behind it is left open.
    EXPECT_EQ(defaults.m_strHomeURL.Find("http://127.0.0.1:8642/VessaWeb/Default_enUS.aspx?"), 0)
        << defaults.m_strHomeURL;
}

// The value 0 needs both the zh_TW locale and the zh-TW culture. The Hong Kong row has the culture
// without the locale, and the last row the locale without the culture; both give 1.
TEST_F(Settings, PhonemeSystemIsKKOnlyOnTaiwaneseInterfaces) {
    platform::SetSettingDword(HKEY_CURRENT_USER, kKeloRegistryKey, "CacheSize", 5);
    struct Row {
        const char* locale;
        const char* culture;
        INT phonemeSystem;
    } rows[] = {{"zh_TW.UTF-8", "zh-TW", 0}, {"zh_HK.UTF-8", "zh-TW", 1}, {"en_US.UTF-8", "en-US", 1},
                {"zh_TW.UTF-8", "en-US", 1}};
    for (const Row& row : rows) {
        // Set anew for each row, and before the setting object is made and reads it.
        testsupport::ScopedEnv locale("LC_ALL", row.locale);
        CZorvanSetting setting;
        setting.SetUICulture(row.culture);
        setting.ReadAllSetting(kKeloRegistryKey);
        EXPECT_EQ(setting.m_nPhoSys, row.phonemeSystem) << row.locale << " " << row.culture;
        EXPECT_EQ(setting.m_nCacheSize, 5u);
    }
}

TEST_F(Settings, ChangingTheServer) {
    const char* url = "http://Lessons.Example.org:8080/VessaWeb/Default_%s.aspx?";
    InstallUrl(url);
    CZorvanSetting setting;
    setting.HKLM_To_HKCU(kKeloRegistryKey);
    setting.m_strCultureName = "enUS";
    ASSERT_EQ(setting.ReadAllSetting(kKeloRegistryKey), 1);
    // The server is named with its port wherever an address is built from it.
    EXPECT_EQ(setting.m_strHomeServer, "Lessons.Example.org:8080");
    EXPECT_EQ(setting.m_strServerName, "Lessons.Example.org:8080");
    EXPECT_EQ(setting.m_strTeacherIntroURL, "http://Lessons.Example.org:8080/VessaWeb/teacherintro.aspx");

    // The typed server is the whole of host and port: without a port it is the default. Only the
    // server changes: a lesson server on Linux tells "/VessaWeb/" and "/vessaweb/" apart.
    setting.m_strServerKey = "k1";
    ASSERT_EQ(setting.ChangeServer("backup.example.org"), 1);
    // The version is empty because this test never sets m_strVersion. Port 80 is written out in
    // the URL, although the server members keep the name just as it was typed, without a port.
    EXPECT_EQ(setting.m_strHomeURL,
              "http://backup.example.org:80/VessaWeb/Default_enUS.aspx?ContentProvider=Kids%26Co&Version="
              "&MediaLocation=&ServerKey=")
        << "the rest of the stored URL keeps its case; no product";
    EXPECT_EQ(setting.m_strServerKey, "");
    EXPECT_EQ(setting.m_strHomeServer, "backup.example.org");
    EXPECT_EQ(setting.m_strServerName, "backup.example.org");
    ASSERT_EQ(setting.ChangeServer("127.0.0.1:8643"), 1);
    EXPECT_EQ(setting.m_strHomeURL.Find("http://127.0.0.1:8643/VessaWeb/"), 0) << setting.m_strHomeURL;
    EXPECT_EQ(setting.m_strHomeServer, "127.0.0.1:8643");
    EXPECT_EQ(setting.m_strTeacherIntroURL, "http://127.0.0.1:8643/VessaWeb/teacherintro.aspx");

    // A home server that the stored URL no longer names still gives way: the URL's host is replaced.
    setting.m_strHomeServer = "elsewhere.example.org";
    ASSERT_EQ(setting.ChangeServer("third.example.org"), 1);
    EXPECT_EQ(setting.m_strHomeURL.Find("http://third.example.org:80/VessaWeb/"), 0) << setting.m_strHomeURL;
    EXPECT_EQ(setting.m_strHomeServer, "third.example.org");

    // What is stored is read back at the next start the same way, the product's key included.
    ASSERT_EQ(setting.SaveAllSetting(kKeloRegistryKey), 1);
    // A new object stands for the next start. Its URL ends in "&Prod=Kelo" again, because
    // ReadAllSetting adds the product while ChangeServer builds the URL without it.
    CZorvanSetting next;
    next.m_strCultureName = "enUS";
    ASSERT_EQ(next.ReadAllSetting(kKeloRegistryKey), 1);
    EXPECT_EQ(next.m_strHomeURL,
              "http://third.example.org:80/VessaWeb/Default_enUS.aspx?ContentProvider=Kids%26Co&Version="
              "&MediaLocation=&ServerKey=&Prod=Kelo");
}

// The server is found where the stored URL names it, whatever the case of either; a path or
// query that holds the server's name, or text in capitals, is left as it was stored.
TEST_F(Settings, ChangingTheServerReplacesOnlyTheServer) {
    // In the second row "kelo:8080" is both host and path segment, and only the host gives way.
    // The typed name keeps its case, and a typed name without a port drops the old port.
    const struct {
        const char* stored;
        const char* typed;
        const char* expected;  // the stored URL as ChangeServer makes it
    } rows[] = {
        {"http://KELO.example.org/Kelo/Default_%s.aspx?Prod=Kelo&", "kelo.example.net",
         "http://kelo.example.net/Kelo/Default_%s.aspx?Prod=Kelo&"},
        {"http://kelo:8080/kelo/kelo:8080/Default_%s.aspx?", "Other:81", "http://Other:81/kelo/kelo:8080/Default_%s.aspx?"},
        {"HTTP://127.0.0.1:41495/VessaWeb/Default_%s.htm?Server=127.0.0.1", "localhost",
         "HTTP://localhost/VessaWeb/Default_%s.htm?Server=127.0.0.1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.stored);
        InstallUrl(row.stored);
        CZorvanSetting setting;
        setting.HKLM_To_HKCU(kKeloRegistryKey);
        setting.m_strCultureName = "enUS";
        ASSERT_EQ(setting.ReadAllSetting(kKeloRegistryKey), 1);
        CString problem;
        // The result is the plain URL with "%s" still in it, since the stored form serves any
        // culture; the name is put in when the home URL is built.
        EXPECT_EQ(setting.StoredUrlWithServer(row.typed, &problem), row.expected) << problem.GetString();
    }
}

// A server that is no server, or whose lesson address could not be stored whole (the store keeps
// 259 bytes), changes nothing, and the right server is taken after it.
TEST_F(Settings, ARefusedServerChangesNothingAndTheWayBackStays) {
    InstallUrl("http://127.0.0.1:41495/VessaWeb/Default_%s.aspx?");
    CZorvanSetting setting;
    setting.HKLM_To_HKCU(kKeloRegistryKey);
    setting.m_strCultureName = "enUS";
    ASSERT_EQ(setting.ReadAllSetting(kKeloRegistryKey), 1);
    setting.m_strServerKey = "kept";
    // Taken before the refused calls, so that each of them can be compared with the state it had
    // to leave alone.
    const CString stored = setting.m_strWebURL, home = setting.m_strHomeURL, server = setting.m_strHomeServer;
    // The longest host name that still fits: the URL without it, "http:///VessaWeb/Default_%s.aspx?", is 33 bytes.
    const int room = CZorvanSetting::kMaxStoredUrlBytes - 33;
    // Three labels of 60 letters with their dots take 183 bytes, and the last label fills the
    // rest. With 259 bytes for the URL, room is 226 and the last label has 43 letters. All stay
    // below the 63 that DNS allows a label, so only the total length can be at fault.
    const std::string fits = std::string(60, 'a') + "." + std::string(60, 'b') + "." + std::string(60, 'c') + "." +
                             std::string(room - 183, 'd');
    // One letter more makes the URL 260 bytes, the number the message has to name.
    const std::string over = fits + "d";
    // Four ways to be refused: nothing typed, no host between the colons, port 0, and one byte too
    // long.
    for (const std::string& bad : {std::string(""), std::string(":::"), std::string("localhost:0"), over}) {
        SCOPED_TRACE(bad);
        CString problem;
        // An empty result means refusal, and the reason goes to the second argument. ChangeServer
        // refuses the same input by returning 0.
        EXPECT_TRUE(setting.StoredUrlWithServer(bad.c_str(), &problem).IsEmpty());
        EXPECT_FALSE(problem.IsEmpty());
        EXPECT_EQ(setting.ChangeServer(bad.c_str()), 0);
        EXPECT_EQ(setting.m_strWebURL, stored);
        EXPECT_EQ(setting.m_strHomeURL, home);
        EXPECT_EQ(setting.m_strHomeServer, server);
        EXPECT_EQ(setting.m_strServerKey, "kept");
    }
    CString problem;
    setting.StoredUrlWithServer(over.c_str(), &problem);
    EXPECT_NE(problem.str().find("260 characters"), std::string::npos) << problem.GetString();
    // The longest that fits is stored whole and read back whole.
    ASSERT_EQ(setting.ChangeServer(fits.c_str()), 1);
    EXPECT_EQ(setting.m_strHomeServer, fits.c_str());
    ASSERT_EQ(setting.SaveAllSetting(kKeloRegistryKey), 1);
    CZorvanSetting next;
    next.m_strCultureName = "enUS";
    ASSERT_EQ(next.ReadAllSetting(kKeloRegistryKey), 1);
    EXPECT_EQ(next.m_strHomeServer, fits.c_str());
    // And the way back is open.
    ASSERT_EQ(next.ChangeServer("127.0.0.1:41495"), 1);
    EXPECT_EQ(next.m_strHomeURL.Find("http://127.0.0.1:41495/VessaWeb/Default_enUS.aspx?"), 0) << next.m_strHomeURL;
    EXPECT_EQ(next.ChangeServer(""), 0);
}

// Only the first "%s" of the page is replaced, and a "%n" passes through untouched. Provider and
// server key are percent-encoded, so "%s%n key" arrives as "%25s%25n%20key" and cannot be taken
// for a placeholder. Port 65535 is the largest a WORD holds.
TEST(HomeUrl, BuiltBySubstitution) {
    struct Row {
        const char* what;
        const char* page;
        WORD port;
        const char* provider;
        const char* serverKey;
        const char* expected;
    } rows[] = {
        {"page with %s", "Default_%s.aspx?", 80, "", "",
         "http://h:80/VessaWeb/Default_enUS.aspx?ContentProvider=&Version=7018&MediaLocation=m&ServerKey="},
        {"page without %s", "Default.aspx?", 8080, "", "",
         "http://h:8080/VessaWeb/Default.aspx?ContentProvider=&Version=7018&MediaLocation=m&ServerKey="},
        {"%n and a second %s stay text", "D%n%s_%s.aspx?", 65535, "", "",
         "http://h:65535/VessaWeb/D%nenUS_%s.aspx?ContentProvider=&Version=7018&MediaLocation=m&ServerKey="},
        {"values with & and # and %s", "P_%s?", 80, "A&B#C", "%s%n key",
         "http://h:80/VessaWeb/P_enUS?ContentProvider=A%26B%23C&Version=7018&MediaLocation=m&ServerKey="
         "%25s%25n%20key"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(CZorvanSetting::GenerateWebUrl("h", row.port, "/VessaWeb", row.page, "enUS", row.provider, "7018",
                                                 "m", row.serverKey),
                  row.expected)
            << row.what;
    // Letters, digits and "-._~" stay as they are. Every other byte here becomes "%" with two hex
    // digits: a space is "%20", not "+", and the byte A4 is escaped by itself.
    EXPECT_EQ(CZorvanSetting::EncodeQueryValue("Az09-._~ /?\xA4"), "Az09-._~%20%2F%3F%A4");
}

TEST(HomeUrl, DecodingWithoutHostFails) {
    testsupport::TempFolder dir;
    testsupport::ScopedEnv settings("KELO_SETTINGS_DIR", dir.path());
    CZorvanSetting setting;
    // The text is scrambled properly, so what fails is the search for a host in it, not the
    // unscrambling. The home server must then stay empty.
    setting.m_strWebURL = scrambled("not a url", CZorvanSetting::kProgramShift);
    EXPECT_EQ(setting.DecodeWebURL(false), -3);
    EXPECT_EQ(setting.m_strHomeServer, "");
}
