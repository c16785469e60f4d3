/*
 * Exercises a teacher record and the INI-file database that stores it, one section per teacher id.
 * A database must be opened on a file whose header section gives a nonzero attribute count before
 * records can be searched or written. The tests write through WriteTeacherInfo, then check the
 * result through SearchByID, by reading the raw keys, or by opening the file with a second
 * database object. Several of them change the file behind an open database to show what is
 * remembered and what is read afresh.
 */
#include "engine/Dictionary/TeacherDB.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/IniFile.h"
#include "tests/engine/Dictionary/DictionaryFixture.h"

using dictfixture::TempFolder;

namespace {

// Open refuses a file without this section or with a count of zero, so the tests that need an open
// database start from this text.
const char kHeader[] = "[Vamlo-TeacherDB]\r\nNumOfAttributes=7\r\n";

// No accent is set, so a record written from this sample stores the accent name "Unknown".
CTeacher Sample() {
    CTeacher t;
    t.SetTeacherID("t01");
    t.SetName("Mary Lee");
    t.SetBirthYear(1975);
    t.SetGender(GENDER_FEMALE);
    t.SetBioURL("http://example.org/mary");
    t.SetNotes("Clear voice; slow");
    t.SetPlaceOfEducation("Taipei");
    return t;
}

// The accent is left out of the comparison because SearchByID does not restore it.
void ExpectSameRecord(const CTeacher& a, const CTeacher& b) {
    EXPECT_EQ(a.GetTeacherID(), b.GetTeacherID());
    EXPECT_EQ(a.GetName(), b.GetName());
    EXPECT_EQ(a.GetBirthYear(), b.GetBirthYear());
    EXPECT_EQ(a.GetGender(), b.GetGender());
    EXPECT_EQ(a.GetBioURL(), b.GetBioURL());
    EXPECT_EQ(a.GetNotes(), b.GetNotes());
    EXPECT_EQ(a.GetPlaceOfEducation(), b.GetPlaceOfEducation());
}

TEST(Teacher, DefaultsAndAccent) {
    CTeacher t;
    EXPECT_EQ(t.GetBirthYear(), 1900);
    EXPECT_EQ(t.GetGender(), GENDER_UNKNOWN);
    EXPECT_EQ(t.GetAccent(), nullptr);
    EXPECT_EQ(t.GetAccentName(), "Unknown");
    CAccent accent;
    accent.SetAccentName("British English");
    // The teacher keeps the address of the accent, not a copy, and copying the teacher copies that
    // address. The accent must therefore outlive every teacher that refers to it.
    t.SetAccent(accent);
    CTeacher copy(t);
    EXPECT_EQ(copy.GetAccent(), &accent);
    EXPECT_EQ(copy.GetAccentName(), "British English");
    t.SetTeacherID("ab\xA4\x61z");  // the second byte of a two-byte character stays
    EXPECT_EQ(t.GetTeacherID(), "AB\xA4\x61Z");
}

class TeacherDBTest : public ::testing::Test {
protected:
    // The file name is fixed, so a second call replaces the text of the first. Tests use this to
    // change the file under a database that is already open.
    std::string File(const std::string& text) { return m_folder.File("teachers.ini", text); }
    TempFolder m_folder;
};

TEST_F(TeacherDBTest, OpenAndClose) {
    CTeacherDB db;
    EXPECT_TRUE(!db);
    // A missing file, a zero attribute count and a missing header section all return -1 and leave
    // the database closed with an empty file name.
    EXPECT_EQ(db.Open(m_folder.Path("missing.ini").c_str()), -1);
    EXPECT_EQ(db.Open(File("[Vamlo-TeacherDB]\nNumOfAttributes=0\n").c_str()), -1);
    EXPECT_EQ(db.Open(File("[T01]\nV1=x\n").c_str()), -1);
    EXPECT_TRUE(!db);
    EXPECT_EQ(db.GetFilename(), "");
    // An empty path never opens, also on a closed database.
    EXPECT_EQ(db.Open(""), -1);
    EXPECT_TRUE(!db);

    std::string path = File(kHeader);
    ASSERT_EQ(db.Open(path.c_str()), 0);
    EXPECT_FALSE(!db);
    EXPECT_EQ(db.GetNumOfAttributes(), 7u);
    EXPECT_EQ(db.GetFilename(), path.c_str());
    // The same path again is not read again, even when the file changed.
    File("[Vamlo-TeacherDB]\nNumOfAttributes=3\n");
    EXPECT_EQ(db.Open(path.c_str()), 0);
    EXPECT_EQ(db.GetNumOfAttributes(), 7u);
    CTeacherDB copy(db);
    EXPECT_EQ(copy.GetNumOfAttributes(), 7u);
    // Closing forgets the path, so the next Open reads the file again and sees the changed count
    // of 3.
    db.Close();
    EXPECT_TRUE(!db);
    EXPECT_EQ(db.Open(path.c_str()), 0);
    EXPECT_EQ(db.GetNumOfAttributes(), 3u);
    // On an open database, an empty path fails and also closes it.
    EXPECT_EQ(db.Open(""), -1);
    EXPECT_TRUE(!db);
}

TEST_F(TeacherDBTest, WritesAndReadsRecords) {
    CTeacherDB db;
    ASSERT_EQ(db.Open(File(kHeader).c_str()), 0);
    CTeacher written = Sample();
    CAccent accent;
    accent.SetAccentName("Taiwan Mandarin");
    written.SetAccent(accent);
    ASSERT_EQ(db.WriteTeacherInfo(written), 0);
    // V1 holds the name, V2 the birth year, V3 the gender as a word and V4 the accent's name.
    EXPECT_EQ(platform::GetProfileString("T01", "V4", "", db.GetFilename()), "Taiwan Mandarin");
    EXPECT_EQ(platform::GetProfileString("T01", "V3", "", db.GetFilename()), "female");

    CTeacher found;
    // Set before the search so that the test can tell an untouched accent from one that was
    // cleared.
    CAccent kept;
    found.SetAccent(kept);
    ASSERT_TRUE(db.SearchByID("t01", found));  // ids ignore case
    ExpectSameRecord(found, written);
    EXPECT_EQ(found.GetTeacherID(), "T01");
    EXPECT_EQ(found.GetAccent(), &kept);  // the accent is not read

    CTeacher unknown = Sample();
    unknown.SetTeacherID("T02");
    unknown.SetGender(GENDER_UNKNOWN);
    ASSERT_EQ(db.WriteTeacherInfo(unknown), 0);
    EXPECT_EQ(platform::GetProfileString("T02", "V3", "", db.GetFilename()), "unknown gender");
    EXPECT_EQ(platform::GetProfileString("T02", "V4", "", db.GetFilename()), "Unknown");
    ASSERT_TRUE(db.SearchByID("T02", found));
    EXPECT_EQ(found.GetGender(), GENDER_UNKNOWN);
    EXPECT_EQ(found.GetName(), "Mary Lee");
}

TEST_F(TeacherDBTest, MissingValues) {
    CTeacherDB db;
    // T03 has a year that is not a number and lacks the later keys, while T04 has an empty name.
    ASSERT_EQ(db.Open(File(std::string(kHeader) + "[T03]\nV1=Bo\nV2=abc\n[T04]\nV1=\nV2=1980\n").c_str()), 0);
    // Starting from a filled record shows that missing keys overwrite old values: the gender falls
    // back to unknown and the notes become empty.
    CTeacher t = Sample();
    ASSERT_TRUE(db.SearchByID("T03", t));
    EXPECT_EQ(t.GetBirthYear(), 0);
    EXPECT_EQ(t.GetGender(), GENDER_UNKNOWN);
    EXPECT_EQ(t.GetNotes(), "");
    // No name: no teacher, and the record is left untouched.
    EXPECT_FALSE(db.SearchByID("T04", t));
    EXPECT_FALSE(db.SearchByID("T99", t));
    EXPECT_EQ(t.GetName(), "Bo");
    File(std::string(kHeader) + "[T05]\nV1=Al\n");
    // The section was added after Open, so the search reads the file itself and not a copy made on
    // opening. A missing year gives 0, not the 1900 of a new teacher.
    ASSERT_TRUE(db.SearchByID("T05", t));
    EXPECT_EQ(t.GetBirthYear(), 0);
}

TEST_F(TeacherDBTest, LongValuesAreCut) {
    CTeacherDB db;
    ASSERT_EQ(db.Open(File(kHeader).c_str()), 0);
    CTeacher t = Sample();
    t.SetNotes(std::string(400, 'n').c_str());
    ASSERT_EQ(db.WriteTeacherInfo(t), 0);
    CTeacher found;
    ASSERT_TRUE(db.SearchByID("T01", found));
    // Writing 400 characters succeeds, but only the first 255 come back.
    EXPECT_EQ(found.GetNotes(), std::string(255, 'n').c_str());
}

TEST_F(TeacherDBTest, ClosedDatabase) {
    CTeacherDB db;
    CTeacher t;
    EXPECT_FALSE(db.SearchByID("T01", t));
    EXPECT_EQ(db.WriteTeacherInfo(Sample()), -1);
}

TEST_F(TeacherDBTest, WrittenFileOpensAgain) {
    std::string path = File(kHeader);
    CTeacherDB db;
    ASSERT_EQ(db.Open(path.c_str()), 0);
    std::remove(path.c_str());  // the file is replaced behind the open database
    // The write has to create the header section again along with the record, otherwise the second
    // database could not open the file.
    ASSERT_EQ(db.WriteTeacherInfo(Sample()), 0);
    CTeacherDB reopened;
    ASSERT_EQ(reopened.Open(path.c_str()), 0);
    EXPECT_EQ(reopened.GetNumOfAttributes(), 7u);
    CTeacher found;
    EXPECT_TRUE(reopened.SearchByID("T01", found));
}

TEST_F(TeacherDBTest, TextThatWouldInjectIsRefused) {
    std::string path = File(kHeader);
    CTeacherDB db;
    ASSERT_EQ(db.Open(path.c_str()), 0);
    CTeacher bad = Sample();
    // Written as a section name, this id would close its own section after "T1" and begin a second
    // header section on the next line.
    bad.SetTeacherID("T1]\r\n[Vamlo-TeacherDB");
    EXPECT_EQ(db.WriteTeacherInfo(bad), -1);
    bad = Sample();
    // A line break inside a value would turn the rest into a key of its own, here a new attribute
    // count. Each attempt starts from a fresh sample, so just one field is at fault.
    bad.SetNotes("ok\r\nNumOfAttributes=0");
    EXPECT_EQ(db.WriteTeacherInfo(bad), -1);
    bad = Sample();
    bad.SetName("Mary\nV2=1");
    EXPECT_EQ(db.WriteTeacherInfo(bad), -1);
    CTeacher t;
    // The refused notes and name belonged to T01, so finding no such record shows that a refusal
    // writes nothing of it.
    EXPECT_FALSE(db.SearchByID("T01", t));
    CTeacherDB reopened;
    EXPECT_EQ(reopened.Open(path.c_str()), 0);
    EXPECT_EQ(reopened.GetNumOfAttributes(), 7u);
    // A Big5 id whose second byte is "]" is an ordinary id.
    CTeacher big5 = Sample();
    // The byte 5D is "]" on its own but here it completes a two-byte character, so the check must
    // step through the id by characters, not bytes.
    big5.SetTeacherID("\xA4\x5D");
    EXPECT_EQ(db.WriteTeacherInfo(big5), 0);
    EXPECT_TRUE(db.SearchByID("\xA4\x5D", t));
}

TEST_F(TeacherDBTest, IdEndingInALoneLeadByteCannotWriteIntoAnotherRecord) {
    // The record before has no notes and no URL yet.
    std::string path = File(std::string(kHeader) + "[T01]\r\nV1=Mary Lee\r\n");
    CTeacherDB db;
    ASSERT_EQ(db.Open(path.c_str()), 0);
    CTeacher other = Sample();
    // The lone lead byte would pair with the closing bracket of the section line, leaving that
    // section unclosed. The keys after it would then count as part of T01, the section before.
    other.SetTeacherID("T02\xA4");
    other.SetNotes("someone else's notes");
    EXPECT_EQ(db.WriteTeacherInfo(other), -1);
    CTeacher found;
    ASSERT_TRUE(db.SearchByID("T01", found));
    // T01 started without these two keys, so text from the other record would show up here.
    EXPECT_EQ(found.GetNotes(), "");
    EXPECT_EQ(found.GetBioURL(), "");
}

}  // namespace
