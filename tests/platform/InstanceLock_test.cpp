/*
 * Checks a named lock that one holder at a time can have, across processes and within one. Acquire
 * answers 1 when the lock is taken, 0 when another holder has it and -1 when the name or file is
 * refused. The fixture points XDG_RUNTIME_DIR at a temporary folder, so the tests do not meet the
 * locks of running programs.
 */
#include "platform/InstanceLock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/ChildLock.h"
#include "tests/support/platform_TempFolder.h"

namespace {

class InstanceLockTest : public testing::Test {
protected:
    testsupport::TempFolder dir;
    // Declared after dir because it uses its path; the variable is also restored before the folder
    // object goes.
    testsupport::ScopedEnv runtime{"XDG_RUNTIME_DIR", dir.path()};
};

}  // namespace

TEST_F(InstanceLockTest, HeldByAnotherProcessUntilItIsKilled) {
    const pid_t child = testsupport::HoldInChild([] {
        static platform::InstanceLock held;  // the child's, kept until it is killed
        return held.Acquire("VessaPreventSecondInstance-me");
    });
    ASSERT_GT(child, 0);
    platform::InstanceLock lock;
    EXPECT_EQ(lock.Acquire("VessaPreventSecondInstance-me"), 0);
    EXPECT_EQ(lock.Acquire("VessaPreventSecondInstance-other"), 1) << "another name is not blocked";
    testsupport::KillChild(child);
    EXPECT_EQ(lock.Acquire("VessaPreventSecondInstance-me"), 1) << "a killed holder leaves no lock";
    EXPECT_EQ(lock.Path(), (dir.path() + "/VessaPreventSecondInstance-me").c_str());
    platform::InstanceLock second;
    EXPECT_EQ(second.Acquire("VessaPreventSecondInstance-me"), 0) << "a second open in the same process";
    // The two objects exclude each other although they share a process, so the second gets the
    // lock once the first releases it.
    lock.Release();
    EXPECT_EQ(second.Acquire("VessaPreventSecondInstance-me"), 1);
}

TEST_F(InstanceLockTest, RefusesPathsAndPlantedFiles) {
    platform::InstanceLock lock;
    for (const char* name : {"", ".", "..", "a/b", "../x"}) EXPECT_EQ(lock.Acquire(name), -1) << name;
    // A link planted under the lock's name is not followed.
    ASSERT_EQ(::symlink(dir.file("target").c_str(), dir.file("planted").c_str()), 0);
    EXPECT_EQ(lock.Acquire("planted"), -1);
    // Opening through the link could have created the target.
    EXPECT_FALSE(testsupport::ReadWholeFile(dir.file("target")).size() > 0);
}

TEST_F(InstanceLockTest, UnsafeRuntimeFolderFallsBackToAPrivateOne) {
    // A folder that others can write to must not hold the lock.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    const CString folder = platform::InstanceLockFolder();
    EXPECT_EQ(folder, ("/tmp/kelo-" + std::to_string(::getuid()) + "/").c_str());
    struct stat st {};
    // The slash is cut off because with it lstat would follow a link instead of reporting on it.
    ASSERT_EQ(::lstat(folder.Left(folder.GetLength() - 1).GetString(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ::chmod(dir.path().c_str(), 0700);
}
