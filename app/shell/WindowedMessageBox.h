// The program's message boxes: a handler for the platform's message-box hook
// (platform/MessageBox.h) that shows a toolkit message dialog. On the UI
// thread the box is modal and returns the button pressed; once the program is
// asked to quit (platform/gui/QuitRequest.h) boxes end, and new ones are not
// shown, with their default button. A box asked for by
// any other thread is posted to the UI thread and shown there later, and the
// caller gets the box's default button at once, so a worker never waits for
// the user (nor for a UI thread that may be waiting for it). Without a running
// toolkit the platform's default (non-blocking) handler answers.
//
// Texts arrive in the code page of the resource bundle and are shown as
// UTF-8, wrapped to kTextColumnPixels. Install on the UI thread after the toolkit has started; the object
// restores the previous handler when it goes.
#pragma once

#include <functional>

#include "platform/CString.h"
#include "platform/MessageBox.h"
#include "platform/Types.h"

class CWindowedMessageBox {
public:
    // The widest line of a box's text: longer lines are wrapped at blanks.
    static constexpr int kTextColumnPixels = 420;

    // codePage tells the code page of the texts at the moment a box is shown.
    explicit CWindowedMessageBox(std::function<UINT()> codePage);
    ~CWindowedMessageBox();
    CWindowedMessageBox(const CWindowedMessageBox&) = delete;
    CWindowedMessageBox& operator=(const CWindowedMessageBox&) = delete;

    // Shows the box on the UI thread (modal) and returns the button; on
    // another thread posts it and returns platform::DefaultButton(type).
    int Show(const CString& text, const CString& caption, UINT type);

    // The program's own look for boxes of type MB_APPLOOK (OK, or Yes and No):
    // runs modally on the UI thread with the text in the bundle's code page
    // and returns the button. While one is set (the main window sets its
    // skinned message dialog), such boxes go to it; none: the toolkit's box.
    using Presenter = std::function<int(const CString& text, UINT type)>;
    static void SetAppLookPresenter(Presenter presenter);

private:
    std::function<UINT()> m_codePage;
    platform::MessageBoxHandler m_previous;
};
