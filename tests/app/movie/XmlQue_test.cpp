/*
 * Checks CXmlQue's byte limit and the named event that shows whether the queue is empty. Messages
 * enter through Append and leave oldest first. The tests open the event by name, as a second
 * holder would, instead of asking the queue.
 */
#include "app/movie/XmlQue.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(XmlQue, TheSyncEventIsSetExactlyWhileTheQueueIsEmpty) {
    CXmlQue queue;
    const auto drained = platform::OpenNamedEvent("FlashPageAndApQueueSync", true, true);
    EXPECT_TRUE(drained->IsSignalled());
    queue.Append("<a/>");
    queue.Append("<b/>");
    EXPECT_FALSE(drained->IsSignalled());
    EXPECT_STREQ(queue.Get(), "<a/>");
    EXPECT_STREQ(queue.GetAndRemove(), "<a/>");
    EXPECT_FALSE(drained->IsSignalled());
    queue.Remove();
    EXPECT_TRUE(drained->IsSignalled());
    bool found = true;
    EXPECT_STREQ(queue.GetAndRemove(&found), "");
    EXPECT_FALSE(found);
    queue.Append("<c/>");
    queue.Clear();
    EXPECT_TRUE(drained->IsSignalled());
    EXPECT_EQ(queue.SizeBytes(), 0u);
}

TEST(XmlQue, HasNoRoomFromSixteenMebibytesUntilAMessageLeaves) {
    CXmlQue queue;
    const std::string mebibyte(std::size_t{1} << 20, 'x');
    // Fifteen messages stop 1 MiB below kMaxQueueBytes; the sixteenth reaches it exactly, which
    // already counts as full.
    for (int i = 0; i < 15; ++i) queue.Append(mebibyte);
    EXPECT_TRUE(queue.WaitForRoom(0));
    queue.Append(mebibyte);
    EXPECT_EQ(queue.SizeBytes(), kMaxQueueBytes);
    EXPECT_FALSE(queue.WaitForRoom(0));
    queue.Remove();
    EXPECT_TRUE(queue.WaitForRoom(0));
}

}  // namespace
