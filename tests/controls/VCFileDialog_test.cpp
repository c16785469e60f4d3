/*
 * Checks what the file dialog reports about its path or paths without ever showing it. The path
 * comes from the constructor or from SetSelection; the accessors then cut it into title,
 * extension, drive and folder, and GetStartPosition with GetNextPathName walks through a multiple
 * selection. The position is null when nothing is selected or the last path has been given out.
 */
#include "controls/VCFileDialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The extension starts at the last dot of the file name alone: "voice.take.2.wav" gives ".wav",
// ".hidden" is all extension with an empty title, and the dot in the folder "data.d" does not
// count.
TEST(FileDialogAccessors, PartsOfOnePath) {
    const struct {
        const char* path;
        const char* title;
        const char* ext;
        const char* drive;
        const char* dir;
    } cases[] = {
        {"C:\\Vamlo\\Kelo\\Sentence.owv", "Sentence", ".owv", "C:", "C:\\Vamlo\\Kelo\\"},
        {"/home/learner/voice.take.2.wav", "voice.take.2", ".wav", "", "/home/learner/"},
        {"/home/learner/.hidden", "", ".hidden", "", "/home/learner/"},
        {"/var/data.d/README", "README", "", "", "/var/data.d/"},
        {"plain.txt", "plain", ".txt", "", ""},
    };
    for (const auto& c : cases) {
        CVCFileDialog dialog(TRUE, nullptr, c.path);
        EXPECT_EQ(dialog.GetPathName(), c.path);
        EXPECT_EQ(dialog.GetFileTitle(), c.title) << c.path;
        EXPECT_EQ(dialog.GetFileExt(), c.ext) << c.path;
        EXPECT_EQ(dialog.GetFileDrive(), c.drive) << c.path;
        EXPECT_EQ(dialog.GetFileDir(), c.dir) << c.path;
        POSITION pos = dialog.GetStartPosition();
        // The call moves pos on, so after the only path it must be null, which is what ends a
        // caller's loop.
        EXPECT_EQ(dialog.GetNextPathName(pos), c.path);
        EXPECT_EQ(pos, nullptr);
    }
    // An overlong preset is cut to 259 bytes, unlike an overlong selection, which is refused.
    EXPECT_EQ(CVCFileDialog(TRUE, nullptr, std::string(300, 'x').c_str()).GetPathName().GetLength(), 259);
    EXPECT_EQ(CVCFileDialog().GetStartPosition(), nullptr);
    EXPECT_TRUE(CVCFileDialog().Flags() & OFN_EXPLORER);
    EXPECT_TRUE(CVCFileDialog(FALSE, "owv", nullptr, OFN_READONLY).GetReadOnlyPref());
}

TEST(FileDialogAccessors, MultipleSelection) {
    CVCFileDialog dialog(TRUE, nullptr, nullptr, OFN_ALLOWMULTISELECT);
    ASSERT_TRUE(dialog.SetSelection("/home/learner/Voice", {"a.owv", "b one.owv", "c.owv"}));
    POSITION pos = dialog.GetStartPosition();
    std::vector<std::string> paths;
    while (pos) paths.push_back(dialog.GetNextPathName(pos).str());
    EXPECT_EQ(paths, (std::vector<std::string>{"/home/learner/Voice/a.owv", "/home/learner/Voice/b one.owv",
                                               "/home/learner/Voice/c.owv"}));
    // Windows-style and ending folders join as they are written.
    ASSERT_TRUE(dialog.SetSelection("C:\\Voice", {"x.owv", "y.owv"}));
    pos = dialog.GetStartPosition();
    EXPECT_EQ(dialog.GetNextPathName(pos), "C:\\Voice\\x.owv");
    // The root already ends in a separator, so no second one may be added.
    ASSERT_TRUE(dialog.SetSelection("/", {"x.owv", "y.owv"}));
    pos = dialog.GetStartPosition();
    EXPECT_EQ(dialog.GetNextPathName(pos), "/x.owv");
    // One file of a multiple selection is one path.
    ASSERT_TRUE(dialog.SetSelection("/tmp", {"only.owv"}));
    pos = dialog.GetStartPosition();
    EXPECT_EQ(dialog.GetNextPathName(pos), "/tmp/only.owv");
    EXPECT_EQ(pos, nullptr);
    EXPECT_EQ(dialog.GetFileName(), "only.owv");
    // A selection that does not fit the buffer is refused and leaves it empty.
    EXPECT_FALSE(dialog.SetSelection("/tmp", std::vector<CString>(30, CString(std::string(10, 'n')))));
    EXPECT_EQ(dialog.GetStartPosition(), nullptr);
}
