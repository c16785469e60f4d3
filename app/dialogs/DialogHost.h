// IDialogHost: what the program's skinned dialogs take from whoever runs them
// (the application object): the skin for their buttons and pictures, and the
// interface language. A dialog's pUserData, when not null, points to one, and
// is handed over as IDialogHost*; the dialogs only read it. UI thread only.
#pragma once

#include "platform/CString.h"
#include "platform/Types.h"

class CVamloSkin;

class IDialogHost {
public:
    virtual ~IDialogHost() = default;
    virtual CVamloSkin& GetSkin() = 0;
    // The interface language: its number (1 English) and its code ("en-US").
    virtual SHORT GetLangType() const = 0;
    virtual const CString& GetLangCode() const = 0;

    // The host a dialog was given as its user data (null for none).
    static IDialogHost* Of(void* pUserData) { return static_cast<IDialogHost*>(pUserData); }
};

// The message-box caption and dialog font face every dialog uses (the
// application sets them at start-up).
extern CString g_strMsgTitle;
extern CString g_strDlgFont;
