/*
 * Feeds blocks of bytes to a MessageFramer and checks which messages and which drop sizes come
 * back through its two callbacks. Frame runs one framer over a list of blocks and gathers both
 * kinds of output in a Framed, so a test compares plain vectors. The reset test drives a framer by
 * hand because it has to act between two blocks. Streams are cut at zero bytes, except in the web
 * test, which cuts them at line feeds.
 */
#include "app/movie/MessageFramer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kelo::movie::kMaxMessageBytes;
using kelo::movie::MessageFramer;

// dropped gets one byte count per call of the drop callback, so its size tells how many messages
// were given up.
struct Framed {
    std::vector<std::string> messages;
    std::vector<std::size_t> dropped;
};

// The framer lives for one call, so a partial message left at the end of the blocks shows up in
// neither vector. The view is copied into a string inside the callback, so the result does not
// depend on the framer's buffer.
Framed Frame(char terminator, const std::vector<std::string>& blocks) {
    Framed out;
    MessageFramer framer(
        terminator, [&](std::string_view m) { out.messages.emplace_back(m); },
        [&](std::size_t bytes) { out.dropped.push_back(bytes); });
    for (const std::string& block : blocks) framer.Feed(block);
    return out;
}

// The zero byte is appended as a char, since a string built from a C string stops before its
// terminator.
std::string Z(const char* text) { return std::string(text) + '\0'; }

TEST(MessageFramer, SplitsTheStreamAtZeroBytes) {
    struct Case {
        const char* what;
        std::vector<std::string> blocks;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"two messages and the start of a third", {Z("<a/>") + Z("<b/>") + "<c"}, {"<a/>", "<b/>"}},
        {"the third ends in the next block", {Z("<a/>") + Z("<b/>") + "<c", Z("/>")}, {"<a/>", "<b/>", "<c/>"}},
        {"two zero bytes in a row give an empty message", {Z("<a/>") + '\0' + Z("<b/>")}, {"<a/>", "", "<b/>"}},
        {"one message over three blocks", {"<Flash", "Game Action=", Z("\"ADD\"/>")}, {"<FlashGame Action=\"ADD\"/>"}},
        {"a block of zero bytes only", {std::string(2, '\0')}, {"", ""}},
        {"no zero byte yet", {"<a", "b"}, {}},
    };
    for (const Case& c : cases) {
        const Framed got = Frame('\0', c.blocks);
        EXPECT_EQ(got.messages, c.expected) << c.what;
        EXPECT_TRUE(got.dropped.empty()) << c.what;
    }
}

TEST(MessageFramer, DropsAMessageOverOneMebibyteAndServesTheNext) {
    const std::string longest(kMaxMessageBytes, 'x');
    const std::string tooLong(kMaxMessageBytes + 1, 'y');
    // In one block, and spread over blocks of 4,096 bytes as a socket gives them.
    const std::string stream = longest + '\0' + tooLong + '\0' + Z("<next/>");
    std::vector<std::string> blocks;
    // The last block is shorter when the size is no multiple of 4,096, because substr stops at the
    // end of the stream.
    for (std::size_t at = 0; at < stream.size(); at += 4096) blocks.push_back(stream.substr(at, 4096));
    for (const auto& input : {std::vector<std::string>{stream}, blocks}) {
        const Framed got = Frame('\0', input);
        ASSERT_EQ(got.messages.size(), 2u);
        EXPECT_EQ(got.messages[0].size(), kMaxMessageBytes);
        EXPECT_EQ(got.messages[1], "<next/>");
        ASSERT_EQ(got.dropped.size(), 1u);
        // The reported size counts the message's own bytes without its terminator.
        EXPECT_EQ(got.dropped[0], kMaxMessageBytes + 1);
    }
}

TEST(MessageFramer, WebLinesEndAtLineFeedsWithOrWithoutCarriageReturn) {
    // The first line ends in "\r\n" and loses both characters. The second is cut between the
    // blocks and ends in a bare line feed, and the line feed right after it gives the empty third
    // line.
    const Framed got = Frame('\n', {"SELECT_TEACHER 12\r\nNAV", "IGATE x\n\n"});
    EXPECT_EQ(got.messages, (std::vector<std::string>{"SELECT_TEACHER 12", "NAVIGATE x", ""}));
}

TEST(MessageFramer, ResetForgetsAPartialMessage) {
    std::vector<std::string> messages;
    MessageFramer framer('\0', [&](std::string_view m) { messages.emplace_back(m); });
    framer.Feed("<from the old connection");
    framer.Reset();
    framer.Feed(Z("<new/>"));
    // Without the reset the two pieces would join into one message, "<from the old
    // connection<new/>".
    EXPECT_EQ(messages, std::vector<std::string>{"<new/>"});
}

}  // namespace
