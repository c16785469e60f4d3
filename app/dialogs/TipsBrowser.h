// The page view of the tips dialog: the program's browser control placed over
// a rectangle of its dialog and sent to one address. It goes to http and
// https addresses only: anything else (a file dropped on it, a local path, a
// script address) is refused, so the view never shows a local file.
//
// The view is a child window of its dialog and goes with it. UI thread only.
#pragma once

#include <wx/window.h>

#include <string>

#include "platform/CString.h"
#include "platform/Types.h"
#include "platform/gui/Bitmap.h"
#include "platform/gui/WebBrowser.h"

class CTipsBrowser : private platform::WebBrowserEvents {
public:
    // Creates the view with control id `id` over `rect` of `parent`; false
    // when it cannot be made (then nothing is shown).
    bool Create(wxWindow* parent, int id, const RECT& rect);
    // Loads an address; false (nothing loaded) when it is not http(s).
    bool Navigate(const CString& address);
    // The address shown now; empty before the first load.
    CString GetLocationURL() const;
    // True once the last load has ended (whatever the server answered).
    bool IsLoaded() const { return m_bLoaded; }
    wxWindow* Window() const { return m_pBrowser; }

    // Whether the view may go to an address: http:// and https:// only.
    static bool MayOpen(const std::string& address);

private:
    void OnNavigating(platform::WebBrowser&, const std::string& url, const std::string&, bool& cancel) override;
    void OnLoadEnd(platform::WebBrowser&) override { m_bLoaded = true; }

    platform::WebBrowser* m_pBrowser = nullptr;
    bool m_bLoaded = false;
};
