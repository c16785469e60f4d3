/*
 * Checks a sample store that one thread fills while another copies from it and clears it, and a
 * teacher list of fixed size that can be emptied back to its defaults.
 */
#include "app/web/Profiles.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(OralContestStore, AppendsCopiesAndClearsAcrossThreads) {
    COralContestStore store;
    std::thread aligner([&] {
        for (int i = 0; i < 2000; ++i) store.Append(ORALCONTEST{{static_cast<std::int16_t>(i)}, i % 3});
    });
    std::size_t copied = 0;
    for (int i = 0; i < 200; ++i) {
        copied += store.CopyBySentence(1).size();
        if (i % 50 == 0) store.Clear();
    }
    // The join comes before the final Clear, because a late append would spoil the Size of 2
    // expected below. That size also counts the record with index -1, which the copy of sentence 2
    // leaves out.
    aligner.join();
    store.Clear();
    store.Append(ORALCONTEST{{1, 2, 3}, 2});
    store.Append(ORALCONTEST{{4}, -1});
    const auto copies = store.CopyBySentence(2);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].samples, (std::vector<std::int16_t>{1, 2, 3}));
    EXPECT_EQ(store.Size(), 2u);
    (void)copied;
}

TEST(TeacherProfile, ClearResetsTheListAndDefaults) {
    CTeacherProfile teacher;
    teacher.SetTeacherCount(1);
    CTeacherInfo info;
    info.SetTeacherID("7");
    EXPECT_EQ(teacher.AddTeacher(info, true), 1);
    EXPECT_EQ(teacher.GetCurrentSelectedTeacherID(), "7");
    EXPECT_EQ(teacher.AddTeacher(info, false), static_cast<int>(0xF000083Eu));  // no free entry
    teacher.Clear();
    EXPECT_EQ(teacher.GetSelectedIndex(), -1);
    EXPECT_EQ(teacher.GetTeacherPerformerType(), 34);
    EXPECT_EQ(teacher.GetTeacherPerformerPlayTimes(), 999);
    EXPECT_EQ(teacher.GetTeacher(0), nullptr);
}

}  // namespace
