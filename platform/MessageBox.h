// Message boxes. Library code never talks to a window system directly: it asks
// the installed handler. The default handler never blocks: it writes the
// message to standard error and answers with the box's default button, so
// headless runs, workers and tests can never hang on a box. The program
// installs the windowed handler at start-up.
#pragma once

#include <functional>

#include "platform/CString.h"
#include "platform/Types.h"

// Box styles and answers, with the values of the system's message-box API.
enum : UINT {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_ABORTRETRYIGNORE = 0x2,
    MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4,
    MB_RETRYCANCEL = 0x5,
    MB_ICONHAND = 0x10,
    MB_ICONERROR = 0x10,
    MB_ICONSTOP = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONEXCLAMATION = 0x30,
    MB_ICONWARNING = 0x30,
    MB_ICONASTERISK = 0x40,
    MB_ICONINFORMATION = 0x40,
    MB_DEFBUTTON1 = 0x000,
    MB_DEFBUTTON2 = 0x100,
    MB_DEFBUTTON3 = 0x200,
    MB_TYPEMASK = 0xF,
    MB_DEFMASK = 0xF00,
    // A box the program would rather show in its own look (a handler that
    // cannot ignores the bit).
    MB_APPLOOK = 0x100000,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };

namespace platform {

// Shows (or records) a box and returns the button chosen.
using MessageBoxHandler = std::function<int(const CString& text, const CString& caption, UINT type)>;

// Installs a handler; an empty one restores the default. Returns the previous handler.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

// The button a box of this type answers with when nobody can press one.
int DefaultButton(UINT type);

int MessageBox(const CString& text, const CString& caption, UINT type = MB_OK);

}  // namespace platform

// The framework's convenience form: caption is the application's title.
int AfxMessageBox(const CString& text, UINT type = MB_OK);
