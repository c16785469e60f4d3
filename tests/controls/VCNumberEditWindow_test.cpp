// Window test: keys typed into the number edit with the toolkit's input
// simulator (run under tools/xvfb-test.sh).
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/uiaction.h>

#include <cstdlib>
#include <vector>

#include "controls/VCNumberEdit.h"
#include "platform/MessageBox.h"
#include "tests/support/WxTestApp.h"

// Types real keys and watches both the text and the messages. The range is 10 to 50 with a minimum
// length of 2, so a single digit is never judged.
TEST(NumberEditWindow, TypedKeys) {
    if (!std::getenv("KELO_TEST_SCREEN")) GTEST_SKIP() << "runs under tools/xvfb-test.sh";
    ASSERT_TRUE(testsupport::StartToolkit());
    std::vector<CString> messages;
    // The handler collects the messages and answers at once, so no box opens and waits for a
    // click.
    auto previous = platform::SetMessageBoxHandler([&messages](const CString& text, const CString&, UINT) {
        messages.push_back(text);
        return IDOK;
    });
    auto* frame = new wxFrame(nullptr, wxID_ANY, "number", wxPoint(0, 0), wxSize(300, 100), wxBORDER_NONE);
    auto* edit = new CVCNumberEdit(frame, wxID_ANY, wxPoint(10, 10), wxSize(200, 30));
    frame->Show();
    // The screen position used for the click below is meaningful only once the control is on the
    // screen.
    ASSERT_TRUE(testsupport::RunEventsUntil([edit] { return edit->IsShownOnScreen(); }));
    testsupport::RunEventsFor(100);
    wxUIActionSimulator input;
    const wxPoint centre = edit->GetScreenRect().GetPosition() + wxPoint(20, 15);
    input.MouseMove(centre);
    input.MouseClick();
    testsupport::RunEventsFor(100);
    edit->SetFocus();
    testsupport::RunEventsFor(100);

    ASSERT_EQ(edit->SetMaxMinRange(50, 10, 2), 1);
    EXPECT_EQ(edit->SetMaxMinRange(10, 20, 1), 0);  // refused; 10..50 stays
    input.Text("a1b");  // letters are refused
    testsupport::RunEventsUntil([edit] { return edit->GetValue() == "1"; });
    // The wait above ends as soon as the "1" arrives. The "b" may still be on its way, so a letter
    // let through by mistake needs this time to show.
    testsupport::RunEventsFor(100);
    EXPECT_EQ(edit->GetValue(), "1");
    EXPECT_TRUE(messages.empty()) << "one digit is below the minimum length: no message";
    input.Text("9");  // 19: in range
    testsupport::RunEventsUntil([edit] { return edit->GetValue() == "19"; });
    EXPECT_EQ(edit->GetValue(), "19");
    EXPECT_EQ(static_cast<INT>(*edit), 19);
    EXPECT_TRUE(messages.empty());

    // ChangeValue sends no text event, so clearing the field does not itself start a range check.
    edit->ChangeValue("");
    input.Text("0");
    testsupport::RunEventsUntil([edit] { return edit->GetValue() == "0"; });
    EXPECT_TRUE(messages.empty());
    input.Text("5");  // 05: below the range, the second digit brings the message
    testsupport::RunEventsUntil([&messages] { return !messages.empty(); });
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "The value must be within the range (10..50).");
    // The refused 05 is replaced by the lower bound.
    EXPECT_EQ(edit->GetValue(), "10");

    // The handler refers to the local messages, so it must be taken out before the test returns.
    platform::SetMessageBoxHandler(previous);
    frame->Destroy();
    testsupport::RunEventsFor(50);
}
