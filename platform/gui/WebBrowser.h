// WebBrowser: the program's browser control, a panel that holds a wxWebView on
// WebKitGTK and gives its owner what the lesson pages need of it:
// - the events of a navigation, raised to one WebBrowserEvents listener;
// - the bytes of the top document as the server sent them, read through
//   WebKit and converted to UTF-8 from the document's character set (the
//   toolkit's page source is empty for pages in Big5 and lower-cases tag
//   names, so the data island is read from these bytes);
// - a user style sheet that keeps the page's data island ("#Kelo") from being
//   drawn;
// - a filter of the mouse buttons pressed on the page, and one of the keys
//   pressed and released while the page has the keyboard (the web view hands
//   neither to the toolkit's key events of its windows).
//
// Ownership: a child window of its parent, destroyed with it (or by Destroy).
// The listener is not owned and must outlive the browser or be reset first.
//
// Threads: the UI thread only. Every event and every ReadDocument answer comes
// on the UI thread from the event loop; an answer pending when the browser is
// destroyed is never given.
//
// Events, in the order of one main-frame load:
//   OnNavigating   before a navigation of the page or one of its frames (also
//                  one the page starts by script or a redirect); cancel stops it.
//   OnLoadStart    the main frame starts loading.
//   OnNavigated    the main frame's new document was committed.
//   OnError        the main frame failed (network, refused, not displayable)
//                  or its server answered with an HTTP status of 400 or more,
//                  which WebKit still shows as a page: raised before that page's
//                  OnLoaded. A load cancelled (Stop, a newer navigation) is no
//                  error.
//   OnLoadEnd      the main frame's load ended, loaded, failed or cancelled.
//   OnLoaded       the main frame's document completed. After a failed load
//                  this is WebKit's error page, reported under the URL that
//                  failed; a cancelled load, or one that failed leaving the old
//                  page in place (a download), completes nothing.
// WebKit's own loads that no navigation announced (the empty document a new
// browser starts with) raise nothing.
//   OnNewWindow    a link or script asked for a new window (target=_blank):
//                  only this is raised and nothing opens; the owner decides
//                  (as a rule it navigates this browser to the URL).
//   OnCommandState after any event, when CanGoBack or CanGoForward changed.
#pragma once

#include <wx/panel.h>

#include <functional>
#include <string>

class wxWebView;
class wxWebViewEvent;
struct _GError;

namespace platform {

class WebBrowser;

// The owner's handlers; each does nothing unless overridden. URLs are UTF-8.
class WebBrowserEvents {
public:
    virtual ~WebBrowserEvents() = default;
    // targetFrame: the frame name the navigation targets ("" for the page itself).
    virtual void OnNavigating(WebBrowser&, const std::string& /*url*/, const std::string& /*targetFrame*/,
                              bool& /*cancel*/) {}
    virtual void OnNavigated(WebBrowser&, const std::string& /*url*/) {}
    virtual void OnLoaded(WebBrowser&, const std::string& /*url*/) {}
    // httpStatus: the server's status (400 or more), or 0 when the load failed
    // without one; description: WebKit's reason or the status text.
    virtual void OnError(WebBrowser&, const std::string& /*url*/, int /*httpStatus*/,
                         const std::string& /*description*/) {}
    virtual void OnLoadStart(WebBrowser&) {}
    virtual void OnLoadEnd(WebBrowser&) {}
    virtual void OnNewWindow(WebBrowser&, const std::string& /*url*/) {}
    virtual void OnCommandState(WebBrowser&, bool /*canGoBack*/, bool /*canGoForward*/) {}
};

// The top document as ReadDocument found it.
struct WebDocument {
    bool read = false;        // false: no document, or its bytes could not be read
    std::string url;          // the main resource's URL
    std::string contentType;  // its MIME type as the server gave it ("text/html")
    std::string charset;      // document.characterSet ("UTF-8", "Big5")
    std::string utf8;         // the bytes converted from charset to UTF-8
    bool converted = false;   // false when iconv does not know the charset (utf8 is then empty)
};

// A mouse button on the page: button 1 left, 2 middle, 3 right.
struct WebMouseButton {
    int button = 0;
    bool release = false;      // a release (else a press)
    bool doublePress = false;  // a double (or triple) press
};

// A key pressed or released while the page has the keyboard.
struct WebKey {
    int code = 0;  // a printable ASCII key's character (' ', 'a', 'A', ...), else 0
    bool release = false;
    bool control = false;
    bool shift = false;
    bool alt = false;
};

class WebBrowser : public wxPanel {
public:
    // The user style sheet that every page gets: the island is never drawn.
    static constexpr const char* kIslandHiddenStyle = "#Kelo{display:none!important}";

    WebBrowser(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
               const wxSize& size = wxDefaultSize);
    ~WebBrowser() override;
    WebBrowser(const WebBrowser&) = delete;
    WebBrowser& operator=(const WebBrowser&) = delete;

    void SetEvents(WebBrowserEvents* events) { m_events = events; }

    void Navigate(const std::string& url);
    void GoBack();
    void GoForward();
    void Stop();
    void Reload();
    bool CanGoBack() const;
    bool CanGoForward() const;
    std::string CurrentUrl() const;
    bool IsBusy() const;
    // Runs a script in the page without waiting for it (links are clicked by "click()"); one
    // still running when the browser is destroyed ends without effect.
    void RunScript(const std::string& javascript);

    // Reads the top document's bytes and character set; done gets them later on
    // the UI thread (never when the browser is destroyed first). A navigation
    // that replaces the document meanwhile gives read == false.
    void ReadDocument(std::function<void(const WebDocument&)> done);

    // Called for every mouse button pressed or released on the page; true
    // swallows it (the page never sees it). None set: every button reaches the page.
    void SetMouseFilter(std::function<bool(const WebMouseButton&)> filter) { m_mouseFilter = std::move(filter); }
    // Called for every key pressed or released while the page has the keyboard,
    // before the page sees it; true swallows it. None set: every key reaches the page.
    // Not called while the page's focus is in an editable element (an input that
    // takes text, a textarea, contenteditable content): what is typed there is the
    // page's. The page tells its focus by a script of the browser's own, so the
    // first key after the focus moved may come before the page has told it.
    void SetKeyFilter(std::function<bool(const WebKey&)> filter) { m_keyFilter = std::move(filter); }
    // Called when the page tells that its focus went into an editable element
    // (true) or out of it (false): from then on its keys skip the key filter, or
    // take it again.
    void SetEditingObserver(std::function<void(bool)> observer) { m_editingObserver = std::move(observer); }

    wxWebView* View() const { return m_view; }

private:
    struct GtkHandlers;
    struct PendingRead;

    void OnNavigatingEvent(wxWebViewEvent& event);
    void OnNewWindowEvent(wxWebViewEvent& event);
    void OnLoadChanged(int loadEvent);
    void OnLoadFailed(int loadEvent, const std::string& url, const ::_GError* error);
    void CheckHttpStatus();
    bool FilterMouse(const WebMouseButton& button) const { return m_mouseFilter && m_mouseFilter(button); }
    bool FilterKey(const WebKey& key) const { return m_keyFilter && m_keyFilter(key); }
    void RaiseCommandState();

    wxWebView* m_view = nullptr;
    WebBrowserEvents* m_events = nullptr;
    std::function<bool(const WebMouseButton&)> m_mouseFilter;
    std::function<bool(const WebKey&)> m_keyFilter;
    std::function<void(bool)> m_editingObserver;
    void* m_cancellable = nullptr;  // GCancellable of the pending reads, cancelled on destruction
    bool m_canGoBack = false;
    bool m_canGoForward = false;
    bool m_navigationAllowed = false;  // a navigation was let through since the last load started
    bool m_pageEditing = false;        // the page's focus is in an editable element (the page's script says)
    bool m_quietLoad = false;      // the current main-frame load raises no events
    bool m_loadCancelled = false;  // the current main-frame load was cancelled
    bool m_committed = false;      // it committed a document (its own or the error page)
    std::string m_failedUrl;       // the URL whose load failed in the current main-frame load
    bool m_errorPageFollows = false;  // WebKit's error page for m_failedUrl is to come
    bool m_inErrorPage = false;       // loading that error page
};

// The text as a JavaScript string literal: quotes, backslashes and control
// characters escaped, "<" too, so that nothing in it can end a script.
std::string ScriptString(const std::string& text);

}  // namespace platform
