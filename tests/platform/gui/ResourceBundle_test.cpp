/*
 * Packs small sets of entries into zip archives in memory and loads them as bundles, then reads
 * texts, menus and version values back. Texts go in as UTF-8 and come out in the code page of the
 * bundle's culture, and a failed lookup returns false. The refusal cases share one table, which
 * pairs each faulty archive with a part of the error text it must give.
 */
#include "platform/gui/ResourceBundle.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/ZipBuilder.h"

using platform::ResourceBundle;

namespace {

std::unique_ptr<ResourceBundle> Bundle(const std::map<std::string, std::string>& entries, CString* error = nullptr) {
    return ResourceBundle::FromBytes(testsupport::ZipArchive(entries), error);
}

}  // namespace

TEST(ResourceBundle, StringsWithEscapesInTheCulturesCodePage) {
    // Entry 5000 names the culture, and en-US selects code page 1252. The sample mixes CRLF and LF
    // line ends, and the space closing entry 7 has to survive.
    auto bundle = Bundle({{"strings.txt",
                           "# a comment\r\n"
                           "5000\ten-US\n"
                           "7\tline\\none \\\"quoted\\\" back\\\\slash \n"
                           "8\tcaf\xC3\xA9 \xE2\x80\x99\n"
                           "9\t\n"}});
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->CodePage(), 1252u);
    CString text;
    ASSERT_TRUE(bundle->LoadString(7, text));
    EXPECT_EQ(text, "line\none \"quoted\" back\\slash ");
    ASSERT_TRUE(bundle->LoadString(8, text));
    EXPECT_EQ(text, "caf\xE9 \x92");  // CP1252
    // An empty text is still an entry, so the load succeeds; the absent id 10 fails and leaves the
    // caller's string alone.
    ASSERT_TRUE(bundle->LoadString(9, text));
    EXPECT_EQ(text, "");
    text = "kept";
    EXPECT_FALSE(bundle->LoadString(10, text));
    EXPECT_EQ(text, "kept");

    // zh-TW selects code page 950, so the six UTF-8 bytes of entry 1 come back as four.
    auto chinese = Bundle({{"strings.txt", "5000\tzh-TW\n1\t\xE4\xB8\xAD\xE6\x96\x87\n"}});
    ASSERT_TRUE(chinese);
    EXPECT_EQ(chinese->CodePage(), 950u);
    ASSERT_TRUE(chinese->LoadString(1, text));
    EXPECT_EQ(text, "\xA4\xA4\xA4\xE5");  // Big5
}

TEST(ResourceBundle, MenusAndVersion) {
    // The string table may be empty but has to be there, as a bundle without one is refused.
    auto bundle = Bundle({{"strings.txt", ""},
                          {"menus.xml",
                           "<menus><menu id='138'><popup text='Help'><item text='Help Menu' command='32774'/>"
                           "<item text='About' command='32775'/></popup></menu></menus>"},
                          {"version.xml",
                           "<version fileVersion='1.0.1.0'><strings><value name='ProductName'>Kelo</value>"
                           "</strings></version>"}});
    ASSERT_TRUE(bundle);
    platform::Menu menu;
    ASSERT_TRUE(bundle->LoadMenu(138, menu));
    EXPECT_EQ(menu.popup, "Help");
    ASSERT_EQ(menu.items.size(), 2u);
    EXPECT_EQ(menu.items[1].text, "About");
    EXPECT_EQ(menu.items[1].command, 32775u);
    EXPECT_FALSE(bundle->LoadMenu(137, menu));
    CString value;
    ASSERT_TRUE(bundle->VersionValue("ProductName", value));
    EXPECT_EQ(value, "Kelo");
    // fileVersion is an attribute of the root element, yet it is read by the same call as the
    // named values.
    ASSERT_TRUE(bundle->VersionValue("fileVersion", value));
    EXPECT_EQ(value, "1.0.1.0");
    EXPECT_FALSE(bundle->VersionValue("CompanyName", value));
}

TEST(ResourceBundle, RefusesBrokenBundles) {
    // Empty bytes pass as an archive without entries, so the missing string table is what gets
    // reported. The oversized entry is one byte over the limit, and its error comes first although
    // that archive has no string table either.
    const struct {
        const char* what;
        std::string archive;
        const char* reason;  // a part of the error text
    } cases[] = {
        {"no archive", "PK\x03\x04 not really", "not a zip archive"},
        {"empty bytes", "", "strings.txt is missing"},
        {"no string table", testsupport::ZipArchive({{"menus.xml", "<menus/>"}}), "strings.txt is missing"},
        {"line without tab", testsupport::ZipArchive({{"strings.txt", "1\tok\n2 no tab\n"}}), "line 2"},
        {"id is no number", testsupport::ZipArchive({{"strings.txt", "x1\tbad\n"}}), "line 1"},
        {"id too large", testsupport::ZipArchive({{"strings.txt", "65536\tbad\n"}}), "line 1"},
        {"unknown escape", testsupport::ZipArchive({{"strings.txt", "1\tbad \\t\n"}}), "line 1"},
        {"escape at the end", testsupport::ZipArchive({{"strings.txt", "1\tbad \\"}}), "line 1"},
        {"menus no XML", testsupport::ZipArchive({{"strings.txt", ""}, {"menus.xml", "<menus><menu"}}), "menus.xml"},
        {"menu command no number",
         testsupport::ZipArchive({{"strings.txt", ""},
                                  {"menus.xml", "<menus><menu id='1'><popup><item command='x'/></popup></menu></menus>"}}),
         "command"},
        {"entry too large",
         testsupport::ZipArchive({{"big.bin", std::string(ResourceBundle::kMaxEntryBytes + 1, '\0')}}), "at most"},
    };
    for (const auto& c : cases) {
        // A fresh string per case keeps an earlier message from satisfying this one's check.
        CString error;
        EXPECT_FALSE(ResourceBundle::FromBytes(c.archive, &error)) << c.what;
        EXPECT_NE(error.Find(c.reason), -1) << c.what << ": " << error.GetString();
    }
    CString error;
    EXPECT_FALSE(ResourceBundle::Open("/nonexistent/kelores.DLL", &error));
    EXPECT_NE(error.Find("/nonexistent/kelores.DLL"), -1);
}
