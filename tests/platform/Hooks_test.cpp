/*
 * Checks the replaceable hooks for message boxes and fatal errors. Without a handler a box answers
 * with its default button and a fatal error ends the process.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/Fatal.h"
#include "platform/MessageBox.h"

TEST(MessageBoxHook, DefaultAnswersWithoutBlocking) {
    struct Case { UINT type; int expected; };
    for (Case c : {Case{MB_OK, IDOK}, Case{MB_YESNO, IDYES}, Case{MB_YESNO | MB_DEFBUTTON2, IDNO},
                   Case{MB_OKCANCEL | MB_ICONEXCLAMATION, IDOK}, Case{MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL}})
        EXPECT_EQ(platform::MessageBox("text", "caption", c.type), c.expected) << c.type;
}

TEST(MessageBoxHook, InstalledHandlerSeesTheBox) {
    CString seen;
    auto previous = platform::SetMessageBoxHandler([&](const CString& text, const CString&, UINT) {
        seen = text;
        return IDNO;
    });
    EXPECT_EQ(AfxMessageBox("question?", MB_YESNO), IDNO);
    EXPECT_EQ(seen, "question?");
    // Handlers are global, so the earlier one is put back for later tests.
    platform::SetMessageBoxHandler(previous);
}

TEST(FatalHook, AbortsByDefault) {
    // The death test runs the call in a child process and matches its error output.
    EXPECT_DEATH(platform::Fatal("bad design %d", 3), "bad design 3");
}

TEST(FatalHook, HandlerMayUnwindInstead) {
    auto previous = platform::SetFatalHandler([](const char* m) { throw std::runtime_error(m); });
    EXPECT_THROW(platform::Fatal("x"), std::runtime_error);
    platform::SetFatalHandler(previous);
}
