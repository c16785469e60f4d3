/*
 * Exercises the general helper class of the controls: screen classes, paths and folders, stored
 * settings, the system's name, texts from a resource module and the network adapter's address.
 * Pure decisions are checked with tables, while answers about the machine are compared with a
 * second source, such as files under /proc and /sys or the platform's own settings calls. Cases
 * that touch folders or settings work in a temporary folder. Many cases sit at the edge of a
 * 260-byte buffer, which holds 259 bytes of text and the closing zero.
 */
#include "controls/VCComm.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "platform/CodePage.h"
#include "platform/Settings.h"
#include "tests/support/platform_MemoryResourceModule.h"
#include "tests/support/platform_TempFolder.h"

namespace fs = std::filesystem;

namespace {

// Gives an empty string when the file cannot be read, so callers need no separate check for a
// missing file.
std::string FirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

}  // namespace

// The cases sit on both sides of each border. A width below 800 or a height below 600 gives 99; a
// width from 800 to 1023 gives 1; from 1024 on the height decides, with 3 below 768 and 0 from
// there. So 1023 x 768 is 1 although its height would do for 0.
TEST(ScreenClass, ByTable) {
    const struct {
        INT width, height;
        UINT expected;
    } cases[] = {
        {1024, 600, 3}, {800, 600, 1},   {1024, 599, 99}, {799, 600, 99}, {1280, 1024, 0},
        {1024, 768, 0}, {1023, 768, 1},  {1366, 700, 3},  {0, 0, 99},     {1920, 599, 99},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KeloScreenClass(c.width, c.height), c.expected) << c.width << " x " << c.height;
}

// Run by the window tests on X servers of several sizes (tools/xvfb-test.sh
// sets KELO_TEST_SCREEN), and once with no display at all ("0x0").
TEST(ScreenUnderServer, SizeAndClassAreTheServers) {
    const char* screen = std::getenv("KELO_TEST_SCREEN");
    if (!screen) GTEST_SKIP() << "runs under tools/xvfb-test.sh";
    const std::map<std::string, UINT> classOf = {{"1024x600", 3},   {"800x600", 1},  {"1024x599", 99},
                                                 {"799x600", 99},   {"1280x1024", 0}, {"0x0", 99}};
    // A size that is not in the map fails here with its name, before at() could throw.
    ASSERT_TRUE(classOf.count(screen)) << screen;
    int width = 0, height = 0;
    ASSERT_EQ(std::sscanf(screen, "%dx%d", &width, &height), 2);
    CVCComm comm;
    EXPECT_EQ(comm.GetScreenWidth(), width);
    EXPECT_EQ(comm.GetScreenHeight(), height);
    EXPECT_EQ(comm.GetKeloScreenResolution(), classOf.at(screen));
    // The class must survive copying the object, not only its construction.
    CVCComm copy = comm;
    EXPECT_EQ(copy.GetKeloScreenResolution(), classOf.at(screen));
}

// Splitting happens at the last separator of either kind, which stays with the folder part. A path
// with no separator, or with one only at its first position, is not split and gives 0.
TEST(VCCommPaths, SplitFileName) {
    CVCComm comm;
    const struct {
        const char* what;
        std::string path;
        INT result;
        const char* dir;   // expected outputs; null: untouched
        const char* name;
    } cases[] = {
        {"linux path", "/opt/kelo/Kelo", 1, "/opt/kelo/", "Kelo"},
        {"windows path", "C:\\Vamlo\\Kelo\\Kelo.exe", 1, "C:\\Vamlo\\Kelo\\", "Kelo.exe"},
        {"mixed, last separator wins", "/home/u\\Vdata/en-US\\kelores.DLL", 1, "/home/u\\Vdata/en-US\\",
         "kelores.DLL"},
        {"folder", "/tmp/x/", 1, "/tmp/x/", ""},
        {"bare name", "Kelo.exe", 0, nullptr, nullptr},
        {"separator only first", "/Kelo", 0, nullptr, nullptr},
        {"259 bytes", "/" + std::string(250, 'd') + "/abcdefg", 1, nullptr, "abcdefg"},
        {"260 bytes", "/" + std::string(250, 'd') + "/abcdefgh", 0, "", ""},
    };
    for (const auto& c : cases) {
        // The filler tells an output that was never written from one that was emptied. An unsplit
        // name leaves both buffers alone, whereas a path that is too long empties both.
        char dir[kVCBufferBytes] = "untouched";
        char name[kVCBufferBytes] = "untouched";
        EXPECT_EQ(comm.SplitFileName(c.path.c_str(), dir, name), c.result) << c.what;
        // A null dir means "untouched" only when the result is 0. For the 259-byte path it just
        // leaves the folder part unchecked. That path is 1 + 250 + 1 + 7 bytes; one letter more
        // makes 260, which no longer fits with its closing zero.
        if (c.dir) {
            EXPECT_STREQ(dir, c.dir) << c.what;
        } else if (c.result == 0) {
            EXPECT_STREQ(dir, "untouched") << c.what;
        }
        EXPECT_STREQ(name, c.name ? c.name : "untouched") << c.what;
    }
    // Either output may be null.
    char dir[kVCBufferBytes];
    EXPECT_EQ(comm.SplitFileName("/a/b", dir, nullptr), 1);
    EXPECT_STREQ(dir, "/a/");
}

TEST(VCCommPaths, AppPathIsTheProgramsFolder) {
    CVCComm comm;
    char out[kVCBufferBytes];
    std::string expected = fs::read_symlink("/proc/self/exe").parent_path().string() + "/";
    // A path of exactly the buffer's size is skipped too, as its closing zero would have no room.
    if (expected.size() >= kVCBufferBytes) GTEST_SKIP() << "the build folder's path is too long";
    EXPECT_EQ(comm.GetAppPath(out), 1);
    EXPECT_EQ(std::string(out), expected);
}

TEST(VCCommPaths, FolderAndFileTests) {
    testsupport::TempFolder tmp;
    CVCComm comm;
    const std::string file = tmp.file("file.txt");
    testsupport::WriteWholeFile(file, "x");

    // The second argument says whether a missing folder is to be made: 0 only asks, 1 creates it
    // and then reports 1.
    EXPECT_EQ(comm.IsDirectory(tmp.path().c_str(), 0), 1);
    EXPECT_EQ(comm.IsDirectory(file.c_str(), 1), 0);  // a file is no folder and is left alone
    EXPECT_EQ(comm.IsDirectory(tmp.file("new").c_str(), 0), 0);
    EXPECT_FALSE(fs::exists(tmp.file("new")));
    EXPECT_EQ(comm.IsDirectory(tmp.file("new").c_str(), 1), 1);
    EXPECT_TRUE(fs::is_directory(tmp.file("new")));
    // Windows-style paths are mapped.
    EXPECT_EQ(comm.IsDirectory((tmp.path() + "\\new\\inner\\").c_str(), 1), 1);
    EXPECT_TRUE(fs::is_directory(tmp.file("new/inner")));
    // One level only: a missing parent makes nothing.
    EXPECT_EQ(comm.IsDirectory(tmp.file("missing/child").c_str(), 1), 0);
    EXPECT_FALSE(fs::exists(tmp.file("missing")));
    // Creating an existing folder fails, as the system's call does.
    EXPECT_EQ(comm.CreateDirectoryA(tmp.path().c_str()), 0);

    EXPECT_EQ(comm.IsFileExit(file.c_str()), 1);
    // A folder counts as existing here too, so a result of 1 does not prove that the path is a
    // regular file.
    EXPECT_EQ(comm.IsFileExit(tmp.path().c_str()), 1);
    EXPECT_EQ(comm.IsFileExit(tmp.file("none").c_str()), 0);
}

// A null subkey stands for the product's own key, and any other subkey is taken below the maker's
// key. Values that were never stored read as 0 or as an empty string.
TEST(VCCommSettings, ValuesUnderTheMakersKey) {
    testsupport::TempFolder tmp;
    testsupport::ScopedEnv env("KELO_SETTINGS_DIR", tmp.path());
    CVCComm comm;
    EXPECT_EQ(comm.GetRegistryKeyValuebyInt(nullptr, "vessadbug"), 0u);
    EXPECT_EQ(comm.GetRegistryKeyValuebyString(nullptr, "HomeDirectory"), "");

    comm.SetRegistryKeyValue(nullptr, "vessadbug", 5);
    // All 32 bits are set, so a value squeezed through a signed or narrower type on the way would
    // show.
    comm.SetRegistryKeyValue("Extra", "commdbug", 0xFFFFFFFF);
    DWORD seen = 0;
    // Reading through the platform's call proves where the value was stored; reading it back with
    // the same class would also succeed if both sides used a wrong key.
    EXPECT_TRUE(platform::GetSettingDword(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vamlo\\Kelo\\CurrentVersion",
                                          "vessadbug", seen));
    EXPECT_EQ(seen, 5u);
    EXPECT_EQ(comm.GetRegistryKeyValuebyInt(nullptr, "vessadbug"), 5u);
    EXPECT_EQ(comm.GetRegistryKeyValuebyInt("Extra", "commdbug"), 0xFFFFFFFFu);
    EXPECT_EQ(comm.GetRegistryKeyValuebyInt("Other", "commdbug"), 0u);

    const char kProduct[] = "SOFTWARE\\Vamlo\\Kelo\\CurrentVersion";
    platform::SetSettingString(HKEY_LOCAL_MACHINE, kProduct, "HomeDirectory", "/srv/kelo/");
    platform::SetSettingString(HKEY_LOCAL_MACHINE, kProduct, "Long259", std::string(259, 'a').c_str());
    platform::SetSettingString(HKEY_LOCAL_MACHINE, kProduct, "Long260", std::string(260, 'a').c_str());
    EXPECT_EQ(comm.GetRegistryKeyValuebyString(nullptr, "HomeDirectory"), "/srv/kelo/");
    // Naming the product's key in full must reach the same value as passing null.
    EXPECT_EQ(comm.GetRegistryKeyValuebyString("Kelo\\CurrentVersion", "HomeDirectory"), "/srv/kelo/");
    // 259 bytes and the zero just fill the buffer. One byte more gives an empty string instead of
    // a cut text, so a caller never gets half a path.
    EXPECT_EQ(comm.GetRegistryKeyValuebyString(nullptr, "Long259").GetLength(), 259);
    EXPECT_EQ(comm.GetRegistryKeyValuebyString(nullptr, "Long260"), "");
    EXPECT_EQ(comm.GetRegistryKeyValuebyInt(nullptr, "HomeDirectory"), 0u);  // a string is no DWORD
}

TEST(VCCommSystem, OsVersionNamesTheSystem) {
    CVCComm comm;
    char out[kVCBufferBytes] = "";
    ASSERT_EQ(comm.GetOSVersion(out), 0);
    const std::string release = FirstLine("/proc/sys/kernel/osrelease");
    const std::string text = out;
    EXPECT_NE(text.find("(Linux " + release + ")"), std::string::npos) << text;
    std::ifstream osRelease("/etc/os-release");
    for (std::string line; std::getline(osRelease, line);) {
        if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
        std::string name = line.substr(12);
        // 12 is the length of "PRETTY_NAME=". The value may stand in quotes, which are taken off
        // before comparing.
        if (name.size() >= 2 && name.front() == '"') name = name.substr(1, name.size() - 2);
        // rfind with position 0 can match only at the start, which makes this a test for a prefix.
        EXPECT_EQ(text.rfind(name + " (Linux ", 0), 0u) << text;
    }
    // A null buffer is accepted and gives the same 0 as success, so the result does not tell
    // whether a text was written.
    EXPECT_EQ(comm.GetOSVersion(nullptr), 0);
}

TEST(VCCommStrings, LoadsFromTheModule) {
    testsupport::MemoryResourceModule english({{100, "Hello world"}, {105, CString(std::string(300, 'L'))}});
    char defaultBuffer[400];
    // The known filler shows below how far the loader wrote.
    std::memset(defaultBuffer, 'Z', sizeof defaultBuffer);
    CVCComm comm;
    comm.LoadStringInit(&english, defaultBuffer);

    char buffer[kVCBufferBytes];
    EXPECT_EQ(comm.VCLoadString(100, buffer, sizeof buffer), buffer);
    EXPECT_STREQ(buffer, "Hello world");
    EXPECT_STREQ(comm.VCLoadString(844, buffer, sizeof buffer), "????");
    EXPECT_STREQ(buffer, "????");
    // Six bytes hold the five letters of "Hello" and the closing zero.
    char small[6];
    EXPECT_STREQ(comm.VCLoadString(100, small, sizeof small), "Hello");
    // Without a buffer the default one takes at most 260 bytes.
    EXPECT_EQ(comm.VCLoadString(105, nullptr, 1000), defaultBuffer);
    EXPECT_EQ(std::strlen(defaultBuffer), 259u);
    // The caller claimed 1000 bytes, yet the text ends at 258 and its zero stands at 259, so the
    // byte at 260 must still be the filler.
    EXPECT_EQ(defaultBuffer[260], 'Z');
    // Null arguments keep what LoadStringInit had.
    comm.LoadStringInit(nullptr, nullptr);
    EXPECT_STREQ(comm.VCLoadString(100, buffer, sizeof buffer), "Hello world");
}

TEST(VCCommStrings, CutsBetweenCharacters) {
    // Big5 "中文" is four bytes, two characters.
    testsupport::MemoryResourceModule chinese({{1, "\xA4\xA4\xA4\xE5"}}, platform::CP_BIG5);
    char defaultBuffer[kVCBufferBytes];
    CVCComm comm;
    comm.LoadStringInit(&chinese, defaultBuffer);
    // Three bytes are free for text, which would split the second character after its first byte.
    // The cut therefore falls back to two bytes, one whole character.
    char buffer[4];
    EXPECT_STREQ(comm.VCLoadString(1, buffer, sizeof buffer), "\xA4\xA4");
}

TEST(VCCommStrings, BeforeInitialisation) {
    CVCComm comm;
    char buffer[kVCBufferBytes] = "";
    EXPECT_STREQ(comm.VCLoadString(100, buffer, sizeof buffer), "????");
    EXPECT_STREQ(buffer, "????");
    // With neither a buffer nor a default one the call still returns a readable text, never null.
    EXPECT_STREQ(comm.VCLoadString(100, nullptr, 260), "????");
    // A module without a default buffer is not enough.
    testsupport::MemoryResourceModule english({{100, "Hello"}});
    comm.LoadStringInit(&english, nullptr);
    EXPECT_STREQ(comm.VCLoadString(100, buffer, sizeof buffer), "????");
}

// The choice goes by the lowest interface index, not by the place in the list, and passes over
// loopback, all-zero addresses and addresses that are not six bytes long.
TEST(AdapterAddress, PicksTheFirstRealAdapterByIndex) {
    using platform::NetworkInterface;
    const NetworkInterface lo{"lo", 1, true, {0, 0, 0, 0, 0, 0}};
    const NetworkInterface eth{"eth0", 3, false, {0x02, 0x42, 0xac, 0x11, 0x00, 0x02}};
    const NetworkInterface wlan{"wlan0", 2, false, {0x9c, 0xb6, 0xd0, 0x0a, 0x1b, 0xfe}};
    const NetworkInterface zero{"dummy0", 1, false, {0, 0, 0, 0, 0, 0}};
    const NetworkInterface infiniband{"ib0", 1, false, std::vector<BYTE>(20, 0x80)};
    const NetworkInterface tunnel{"tun0", 1, false, {}};
    // lo has index 1 but is loopback; wlan with 2 then comes before eth with 3, although eth
    // stands earlier in the list.
    EXPECT_EQ(AdapterAddressText({lo, eth, wlan}), "9C-B6-D0-0A-1B-FE");
    // The first three all have index 1 and would win over eth if their addresses were not ruled
    // out.
    EXPECT_EQ(AdapterAddressText({zero, infiniband, tunnel, eth}), "02-42-AC-11-00-02");
    // Without an adapter: random bytes, marked as no adapter's by the multicast bit.
    for (const auto& list : {std::vector<NetworkInterface>{lo}, std::vector<NetworkInterface>{}}) {
        CString text = AdapterAddressText(list);
        // Six pairs of digits and five dashes make 17 characters.
        ASSERT_EQ(text.GetLength(), 17);
        unsigned first = 0;
        ASSERT_EQ(std::sscanf(text.GetString(), "%2X-", &first), 1);
        // The multicast bit is the lowest bit of the first byte. The rest is random, so nothing
        // more can be compared.
        EXPECT_EQ(first & 1u, 1u) << text.GetString();
    }
}

TEST(AdapterAddress, MatchesTheSystemsListing) {
    // The oracle: the kernel's own view under /sys/class/net.
    std::string expected;
    // The largest unsigned value lets the first usable adapter win whatever its index is.
    unsigned bestIndex = ~0u;
    for (const auto& entry : fs::directory_iterator("/sys/class/net")) {
        const std::string dir = entry.path().string();
        if (FirstLine(dir + "/type") == "772") continue;  // loopback
        std::string address = FirstLine(dir + "/address");
        // 17 characters is a six-byte address in text, so longer, shorter and empty ones drop out,
        // as AdapterAddressText passes them over.
        if (address.size() != 17 || address == "00:00:00:00:00:00") continue;
        unsigned index = static_cast<unsigned>(std::stoul(FirstLine(dir + "/ifindex")));
        if (index < bestIndex) {
            bestIndex = index;
            expected = address;
        }
    }
    if (expected.empty()) GTEST_SKIP() << "this machine has no network adapter";
    // The kernel writes small letters and colons; GetMacAddr gives capitals and dashes.
    for (char& c : expected) c = c == ':' ? '-' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    char out[128];
    CVCComm().GetMacAddr(out);
    EXPECT_EQ(std::string(out), expected);
}
