// The page view of the tips dialog: a web view placed over a rectangle of its
// dialog and sent to one address. It goes to http and https addresses only:
// anything else (a file dropped on it, a local path, a script address) is
// refused, so the view never shows a local file.
//
// The view is a child window of its dialog and goes with it. UI thread only.
#pragma once

#include <wx/window.h>

#include "platform/CString.h"
#include "platform/Types.h"
#include "platform/gui/Bitmap.h"

class wxWebView;
class wxWebViewEvent;

class CTipsBrowser {
public:
    // Creates the view with control id `id` over `rect` of `parent`; false
    // when no web view can be made (then nothing is shown).
    bool Create(wxWindow* parent, int id, const RECT& rect);
    // Loads an address; false (nothing loaded) when it is not http(s).
    bool Navigate(const CString& address);
    // The address shown now; empty before the first load.
    CString GetLocationURL() const;
    // True once the last load has ended (whatever the server answered).
    bool IsLoaded() const { return m_bLoaded; }
    wxWindow* Window() const;

    // Whether the view may go to an address: http:// and https:// only.
    static bool MayOpen(const wxString& address);

private:
    void OnNavigating(wxWebViewEvent& event);

    wxWebView* m_pView = nullptr;
    bool m_bLoaded = false;
};
