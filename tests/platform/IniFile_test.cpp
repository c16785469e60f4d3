/*
 * Checks reading and writing of INI files through GetProfileString and the Windows-style profile
 * calls. A test seeds a file in its own temporary folder, either as raw bytes or through the write
 * call, then reads values back or compares the whole file. The raw comparisons pin down line ends,
 * key order and spelling, which reading values back would not show. Many cases use two-byte
 * characters led by 0xA4, because a second byte may look like "]" or a letter and must not be
 * treated as one.
 */
#include "platform/IniFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/platform_TempFolder.h"

using testsupport::ReadWholeFile;
using testsupport::TempFolder;
using testsupport::WriteWholeFile;

namespace {

class IniFileTest : public ::testing::Test {
protected:
    // Uses a default that appears in none of the files, so that "dflt" in a result means the key
    // was not found. The size is the buffer size, with room for the terminator included.
    std::string Get(const char* section, const char* key, const char* defaultValue = "dflt",
                    DWORD size = 256) {
        return platform::GetProfileString(section, key, defaultValue, m_path.c_str(), size).str();
    }

    TempFolder m_folder;
    // Built from m_folder, so it has to stay declared after it. The file itself does not exist
    // until a test writes it.
    std::string m_path = m_folder.file("test.ini");
};

TEST_F(IniFileTest, ReadsWithTheProfileRules) {
    // Line ends are mixed on purpose, and both kinds must be accepted. Blanks around names and
    // values are dropped, a matching pair of quotes is removed with the blanks inside it kept, and
    // a lone quote stays. The first "=" splits the line, so "Expr" reads as "a=b".
    WriteWholeFile(m_path,
                   "top=ignored\r\n"
                   "[Main]\r\n"
                   "  Name = Alice Smith  \r\n"
                   "Quoted=\" padded \"\n"
                   "Single='x'\n"
                   "Half=\"x\n"
                   "Empty=\n"
                   "Expr=a=b\n"
                   "no equals sign\n"
                   "[ main ]\n"
                   "Name=second section\n"
                   "Other=only here\n"
                   "[\xA4\x5D]\n"  // a two-byte name whose second byte is "]"
                   "K=v\n"
                   "[\xA4\x61]\n"
                   "K=w\n");
    struct Case {
        const char* section;
        const char* key;
        std::string value;
    } cases[] = {
        {"Main", "Name", "Alice Smith"},
        {"MAIN", "name", "Alice Smith"},  // names ignore case
        {"Main", "Quoted", " padded "},
        {"Main", "Single", "x"},
        {"Main", "Half", "\"x"},
        {"Main", "Empty", ""},
        {"Main", "Expr", "a=b"},
        {"Main", "Other", "dflt"},  // only the first section of a name counts
        {"Main", "top", "dflt"},
        {"Main", "no equals sign", "dflt"},
        {"Missing", "Name", "dflt"},
        {"\xA4\x5D", "K", "v"},
        {"\xA4\x61", "K", "w"},
        {"\xA4\x41", "K", "dflt"},  // second bytes are not folded
    };
    for (const Case& c : cases) EXPECT_EQ(Get(c.section, c.key), c.value) << c.section << "/" << c.key;
    // The default goes through the same trimming of trailing blanks as a value; a null default
    // acts as an empty string.
    EXPECT_EQ(Get("Main", "Missing", "trailing  "), "trailing");
    EXPECT_EQ(Get("Main", "Missing", nullptr), "");
    // A missing file is treated like a missing key.
    EXPECT_EQ(platform::GetProfileString("Main", "Name", "dflt", m_folder.file("none.ini").c_str()), "dflt");
}

TEST_F(IniFileTest, ValuesAreCutToTheBuffer) {
    std::string longValue(300, 'v');
    ASSERT_TRUE(WritePrivateProfileString("S", "Long", longValue.c_str(), m_path.c_str()));
    char buffer[256];
    // 256 bytes hold 255 characters and the terminator, and the count returned leaves the
    // terminator out.
    EXPECT_EQ(GetPrivateProfileString("S", "Long", "", buffer, sizeof buffer, m_path.c_str()), 255u);
    EXPECT_EQ(std::string(buffer), std::string(255, 'v'));
    // A two-byte character that does not fit whole is left out.
    ASSERT_TRUE(WritePrivateProfileString("S", "Big5", "ab\xA4\xA4", m_path.c_str()));
    // A size of 4 leaves three bytes for text, which would split the character after "ab". A size
    // of 5 holds all four bytes.
    EXPECT_EQ(Get("S", "Big5", "", 4), "ab");
    EXPECT_EQ(Get("S", "Big5", "", 5), "ab\xA4\xA4");
    EXPECT_EQ(GetPrivateProfileString("S", "Long", "", buffer, 0, m_path.c_str()), 0u);
    // Without a section name the default "x" is not used either: the count is 0 and the buffer is
    // emptied.
    EXPECT_EQ(GetPrivateProfileString(nullptr, "Long", "x", buffer, sizeof buffer, m_path.c_str()), 0u);
    EXPECT_STREQ(buffer, "");
    // A zero byte inside a value ends it: the count matches the C string handed back.
    WriteWholeFile(m_path, std::string("[Z]\nK=ab\0cd\n", 12));
    EXPECT_EQ(GetPrivateProfileString("Z", "K", "", buffer, sizeof buffer, m_path.c_str()), 2u);
    EXPECT_STREQ(buffer, "ab");
}

TEST_F(IniFileTest, Integers) {
    WriteWholeFile(m_path, "[N]\nA=42\nB= -7 \nC=12abc\nD=abc\nE=\nF=99999999999\n");
    // Digits are read up to the first other character, so "12abc" gives 12, and a number too large
    // stops at the largest INT. A key without digits gives 0; the default of 1900 is for a missing
    // key.
    struct Case {
        const char* key;
        INT value;
    } cases[] = {{"A", 42}, {"B", -7}, {"C", 12}, {"D", 0}, {"E", 0}, {"F", 2147483647}, {"Missing", 1900}};
    for (const Case& c : cases)
        EXPECT_EQ(static_cast<INT>(GetPrivateProfileInt("N", c.key, 1900, m_path.c_str())), c.value) << c.key;
}

TEST_F(IniFileTest, WritesAddReplaceAndDelete) {
    ASSERT_TRUE(WritePrivateProfileString("A", "One", "1", m_path.c_str()));
    ASSERT_TRUE(WritePrivateProfileString("B", "Two", "2", m_path.c_str()));
    ASSERT_TRUE(WritePrivateProfileString("a", "Three", "3", m_path.c_str()));  // into section A
    ASSERT_TRUE(WritePrivateProfileString("A", "ONE", "uno", m_path.c_str()));  // replaces One
    // A replaced key keeps its place but takes the new spelling, while the section keeps its first
    // one. "Three" goes to the end of its section, ahead of [B].
    EXPECT_EQ(ReadWholeFile(m_path), "[A]\r\nONE=uno\r\nThree=3\r\n[B]\r\nTwo=2\r\n");
    // A null value deletes the key and a null key deletes the section. Deleting what is not there
    // succeeds as well.
    ASSERT_TRUE(WritePrivateProfileString("A", "Three", nullptr, m_path.c_str()));
    ASSERT_TRUE(WritePrivateProfileString("B", nullptr, nullptr, m_path.c_str()));
    ASSERT_TRUE(WritePrivateProfileString("Gone", "Key", nullptr, m_path.c_str()));
    EXPECT_EQ(ReadWholeFile(m_path), "[A]\r\nONE=uno\r\n");
    EXPECT_EQ(Get("A", "One"), "uno");
    EXPECT_FALSE(WritePrivateProfileString("A", "K", "v", m_folder.file("no/such/folder.ini").c_str()));
}

TEST_F(IniFileTest, RefusesTextThatWouldChangeTheStructure) {
    // Written out as they stand, these would end a header early, start a new line or move the "=".
    // Empty names are refused too.
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"T1]\r\n[Other", "K", "v"}, {"T1]", "K", "v"}, {"", "K", "v"},  {"T1", "K\nX", "v"},
        {"T1", "K=X", "v"},          {"T1", "[K", "v"}, {"T1", "", "v"}, {"T1", "K", "a\r\nB=c"},
        {"T1", "K", "a\rb"},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(WritePrivateProfileString(c.section, c.key, c.value, m_path.c_str()));
    // None of the refused calls may have written anything, not even a section header.
    EXPECT_EQ(ReadWholeFile(m_path), "");
    // A second byte equal to "]" is part of its character.
    ASSERT_TRUE(WritePrivateProfileString("\xA4\x5D", "K", "[v]", m_path.c_str()));
    EXPECT_EQ(Get("\xA4\x5D", "K"), "[v]");
}

TEST_F(IniFileTest, RefusesNamesAndValuesEndingInALoneLeadByte) {
    // Read back, a lead byte would take the "]" or "=" after it as its second
    // byte, and the keys of the record would land in the section before it.
    ASSERT_TRUE(WritePrivateProfileString("First", "Notes", "kept", m_path.c_str()));
    // Blanks after the lead byte do not complete it, so those rows are refused like the ones where
    // it comes last.
    struct Case {
        const char* what;
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"section", "X\xA4", "Notes", "lost"},
        {"section before blanks", "X\xA4  ", "Notes", "lost"},
        {"key", "First", "Notes\xA4", "lost"},
        {"value", "First", "Notes", "lost\xA4"},
        {"value before blanks", "First", "Notes", "lost\xA4 "},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(WritePrivateProfileString(c.section, c.key, c.value, m_path.c_str())) << c.what;
    EXPECT_EQ(ReadWholeFile(m_path), "[First]\r\nNotes=kept\r\n");
    // A lead byte followed by its second byte is a whole character anywhere.
    ASSERT_TRUE(WritePrivateProfileString("X\xA4\x40", "K\xA4\x40", "v\xA4\x40", m_path.c_str()));
    EXPECT_EQ(Get("X\xA4\x40", "K\xA4\x40"), "v\xA4\x40");
    EXPECT_EQ(Get("First", "Notes"), "kept");
}

TEST_F(IniFileTest, WritingThroughALinkKeepsTheLink) {
    const std::string real = m_folder.file("real.ini");
    WriteWholeFile(real, "[A]\r\nK=1\r\n");
    // The target is relative and resolves from the link's own folder, where real.ini lies.
    std::filesystem::create_symlink("real.ini", m_path);
    ASSERT_TRUE(WritePrivateProfileString("A", "K", "2", m_path.c_str()));
    // A writer that put a new file in place of the path itself would turn the link into a plain
    // file and leave real.ini with the old value.
    EXPECT_TRUE(std::filesystem::is_symlink(m_path));
    EXPECT_EQ(ReadWholeFile(real), "[A]\r\nK=2\r\n");
}

}  // namespace
