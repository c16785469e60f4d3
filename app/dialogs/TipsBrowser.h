// The page view of the tips dialog: the program's browser control placed over
// a rectangle of its dialog and sent to one address. It goes to http and
// https addresses only: anything else (a file dropped on it, a local path, a
// script address) is refused, so the view never shows a local file.
//
// A page the server does not have (an HTTP status of 400 or more) is replaced
// by a short note that the lesson server has no tips for this sound; a server
// that does not answer at all, by a note that names the server. The browser's
// own error page is never left on show.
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
    platform::WebBrowser* Window() const { return m_pBrowser; }

    // Whether the view may go to an address: http:// and https:// only.
    static bool MayOpen(const std::string& address);
    // The note shown in place of a page that failed with an HTTP status (400
    // or more), or without one (0: the server did not answer).
    static std::string FailureNote(const std::string& address, int httpStatus);
    // The note shown now; empty while the page itself is on show.
    const std::string& ShownNote() const { return m_note; }

private:
    void OnNavigating(platform::WebBrowser&, const std::string& url, const std::string&, bool& cancel) override;
    void OnError(platform::WebBrowser&, const std::string& url, int httpStatus, const std::string&) override;
    void OnLoaded(platform::WebBrowser&, const std::string& url) override;
    void OnLoadEnd(platform::WebBrowser&) override { m_bLoaded = m_failedUrl.empty(); }

    platform::WebBrowser* m_pBrowser = nullptr;
    bool m_bLoaded = false;
    std::string m_failedUrl;  // the address whose error page is to come
    int m_nFailedStatus = 0;
    std::string m_note;
};
