/*
 * Runs disk files and memory files through one shared sequence of calls, then checks what differs
 * between them: open modes and file management on disk, block ownership in memory. The sequence
 * works through a CFile reference, so both kinds must agree on positions, lengths and contents.
 * Disk tests work in a temporary folder and compare the result with what independent helpers read
 * back.
 */
#include "platform/File.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "tests/support/platform_TempFolder.h"

namespace {

// Reads everything after the current position through the common interface.
std::string readRest(CFile& f) {
    std::string out;
    char buf[3];
    // The 3-byte buffer forces several reads: "world" arrives as 3 bytes, then 2, and a count of 0
    // ends the loop.
    for (UINT n; (n = f.Read(buf, sizeof buf)) > 0;) out.append(buf, n);
    return out;
}

// The same sequence of calls on a disk file and a memory file.
void exercise(CFile& f) {
    f.Write("hello world", 11);
    EXPECT_EQ(f.GetLength(), 11u);
    EXPECT_EQ(f.GetPosition(), 11u);
    EXPECT_EQ(f.Seek(-5, CFile::end), 6u);
    EXPECT_EQ(readRest(f), "world");
    f.SeekToBegin();
    f.Write("J", 1);
    // Writing J left the position at 1, so moving on by 2 gives 3.
    EXPECT_EQ(f.Seek(2, CFile::current), 3u);
    f.SetLength(5);
    f.SeekToBegin();
    EXPECT_EQ(readRest(f), "Jello");
    EXPECT_EQ(f.SeekToEnd(), 5u);
    f.Seek(7, CFile::begin);  // writing past the end fills the gap with zeros
    f.Write("!", 1);
    f.SeekToBegin();
    EXPECT_EQ(readRest(f), std::string("Jello\0\0!", 8));
    // The position is 8 after the read, so going back 100 would land before the start.
    EXPECT_THROW(f.Seek(-100, CFile::current), CFileException);
}

}  // namespace

TEST(CFile, DiskAndMemoryFilesShareOneInterface) {
    testsupport::TempFolder dir;
    CFile disk(dir.file("a.bin").c_str(), CFile::modeCreate | CFile::modeReadWrite | CFile::typeBinary);
    exercise(disk);
    EXPECT_EQ(disk.GetFileName(), "a.bin");
    EXPECT_EQ(disk.GetFileTitle(), "a");
    disk.Close();
    EXPECT_EQ(testsupport::ReadWholeFile(dir.file("a.bin")), std::string("Jello\0\0!", 8));

    CMemFile mem(4);
    exercise(mem);
}

TEST(CFile, OpenModes) {
    testsupport::TempFolder dir;
    std::string path = dir.file("f.txt");
    CFile f;
    CFileException error;
    // Open reports failure through its result and fills in the error object, while the constructor
    // further down throws.
    EXPECT_FALSE(f.Open(path.c_str(), CFile::modeRead, &error));
    EXPECT_EQ(error.m_cause, CFileException::fileNotFound);
    EXPECT_EQ(error.m_lOsError, ENOENT);
    EXPECT_EQ(error.m_strFileName, path.c_str());

    testsupport::WriteWholeFile(path, "abc");
    // modeNoTruncate keeps the existing "abc"; the later open with modeCreate but without that
    // flag empties the file.
    ASSERT_TRUE(f.Open(path.c_str(), CFile::modeCreate | CFile::modeNoTruncate | CFile::modeWrite));
    f.SeekToEnd();
    f.Write("d", 1);
    f.Close();
    EXPECT_EQ(testsupport::ReadWholeFile(path), "abcd");
    ASSERT_TRUE(f.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::shareDenyNone));
    f.Close();
    EXPECT_EQ(testsupport::ReadWholeFile(path), "");

    try {
        CFile bad(dir.path().c_str(), CFile::modeRead);  // a folder is not a file
        FAIL() << "no exception";
    } catch (CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::accessDenied);
    }
    CFile reader(path.c_str(), CFile::modeRead);
    EXPECT_THROW(reader.Write("x", 1), CFileException);
}

TEST(CFile, RemoveAndRename) {
    testsupport::TempFolder dir;
    testsupport::WriteWholeFile(dir.file("a"), "1");
    CFile::Rename(dir.file("a").c_str(), dir.file("b").c_str());
    EXPECT_EQ(testsupport::ReadWholeFile(dir.file("b")), "1");
    CFile::Remove(dir.file("b").c_str());
    try {
        CFile::Remove(dir.file("b").c_str());
        FAIL() << "no exception";
    } catch (CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::fileNotFound);
    }
}

TEST(CMemFile, AttachedBlockWithoutGrowth) {
    BYTE block[4] = {'a', 'b', 'c', 'd'};
    CMemFile f(block, 4);
    EXPECT_EQ(f.GetLength(), 4u);
    char buf[8] = {};
    EXPECT_EQ(f.Read(buf, 8), 4u);
    EXPECT_STREQ(buf, "abcd");
    f.SeekToBegin();
    f.Write("AB", 2);
    EXPECT_EQ(block[1], 'B');  // writes land in the caller's block
    f.SeekToEnd();
    // The block was attached without a growth step, so a write past its 4 bytes has nowhere to go.
    EXPECT_THROW(f.Write("e", 1), CMemoryException);
    EXPECT_EQ(f.Detach(), block);
    EXPECT_EQ(f.GetLength(), 0u);
}

TEST(CMemFile, AttachedBlockThatGrowsMovesToItsOwn) {
    BYTE block[2] = {'a', 'b'};
    CMemFile f;
    // The growth step of 16 lets the file outgrow the 2 bytes: it moves to memory of its own and
    // leaves the caller's block behind.
    f.Attach(block, 2, 16);
    f.SeekToEnd();
    f.Write("cd", 2);
    EXPECT_EQ(block[0], 'a');
    BYTE* own = f.Detach();
    ASSERT_NE(own, block);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(own), 4), "abcd");
    // After Detach the grown block belongs to the caller, who releases it with free.
    std::free(own);
}
