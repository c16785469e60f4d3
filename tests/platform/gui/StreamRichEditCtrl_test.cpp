// The stream-in reader hands a text out from its front in pieces of at most
// the buffer's size, and an empty text ends the stream.
#include <gtest/gtest.h>

#include <string>

#include "platform/gui/StreamRichEditCtrl.h"

namespace {

TEST(MEditStreamInCallback, GivesThePiecesInOrderThenNothing) {
    CString text("{\\rtf1 abcdefghij}");
    const auto cookie = reinterpret_cast<std::uintptr_t>(&text);
    BYTE buffer[8];
    std::string streamed;
    for (int round = 0; round < 10; ++round) {
        LONG got = -1;
        ASSERT_EQ(MEditStreamInCallback(cookie, buffer, sizeof buffer, &got), 0u);
        ASSERT_GE(got, 0);
        ASSERT_LE(got, LONG(sizeof buffer));
        if (got == 0) break;
        streamed.append(reinterpret_cast<const char*>(buffer), size_t(got));
    }
    EXPECT_EQ(streamed, "{\\rtf1 abcdefghij}");
    EXPECT_TRUE(text.IsEmpty()) << "what was given out is removed";
}

TEST(StreamRichEditCtrl, WithoutAControlTheDocumentIsStillRead) {
    CStreamRichEditCtrl control;
    control.SetText("{\\rtf1{\\colortbl ;\\red0\\green0\\blue255;}\\cf1 blue\\par}");
    ASSERT_EQ(control.GetRuns().size(), 1u);
    EXPECT_EQ(control.GetRuns()[0].text, "blue\n");
    EXPECT_EQ(control.GetRuns()[0].colour, 0xFF0000u);
}

}  // namespace
