/*
 * Wraps the browser control and lets it go to web addresses only, whether the address comes from
 * Navigate or from a link inside a page. A failed load takes two steps: OnError remembers the
 * address and status, and OnLoaded, seeing the same address arrive, overwrites that page with a
 * note. Until then m_failedUrl is set, which keeps OnLoadEnd from reporting the load as ended.
 */
#include "app/dialogs/TipsBrowser.h"

#include <wx/webview.h>

#include <algorithm>
#include <cctype>

#include "audio/ErrorReport.h"
#include "platform/Url.h"

bool CTipsBrowser::Create(wxWindow* parent, int id, const RECT& rect) {
    // A second call makes nothing new and still returns true; without a parent and a view it
    // returns false.
    if (m_pBrowser || !parent) return m_pBrowser != nullptr;
    m_pBrowser = new platform::WebBrowser(parent, id, wxPoint(rect.left, rect.top),
                                          wxSize(rect.right - rect.left, rect.bottom - rect.top));
    m_pBrowser->SetEvents(this);
    if (wxWebView* view = m_pBrowser->View()) {
        view->DragAcceptFiles(false);
        view->EnableContextMenu(false);
    }
    return true;
}

bool CTipsBrowser::Navigate(const CString& address) {
    const std::string url = address.GetString();
    // A refused address leaves the page, the note and the loaded flag as they were.
    if (!m_pBrowser || !MayOpen(url)) return false;
    m_bLoaded = false;
    // A failure left from the load before would otherwise hold back m_bLoaded.
    m_failedUrl.clear();
    m_note.clear();
    m_pBrowser->Navigate(url);
    return true;
}

CString CTipsBrowser::GetLocationURL() const {
    if (!m_pBrowser) return CString();
    const std::string url = m_pBrowser->CurrentUrl();
    return url == "about:blank" ? CString() : CString(url.c_str());
}

bool CTipsBrowser::MayOpen(const std::string& address) {
    std::string lower = address.substr(0, 8);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}

void CTipsBrowser::OnNavigating(platform::WebBrowser&, const std::string& url, const std::string&, bool& cancel) {
    if (!MayOpen(url)) cancel = true;
}

std::string CTipsBrowser::FailureNote(const std::string& address, int httpStatus) {
    if (httpStatus != 0) return "The lesson server has no tips for this sound.";
    platform::UrlParts parts;
    // An address that cannot be split still gives a full sentence: "The lesson server of this
    // lesson did not answer".
    const std::string server = platform::SplitUrl(address.c_str(), parts) ? platform::HostWithPort(parts).str()
                                                                           : std::string("of this lesson");
    return "The lesson server " + server +
           " did not answer, so the tips for this sound cannot be shown now. Please try again later.";
}

void CTipsBrowser::OnError(platform::WebBrowser&, const std::string& url, int httpStatus, const std::string&) {
    dLog(CErrorReport::LOG_WARNING, "<CTipsBrowser> no tips page [%s] (status %d)", url.substr(0, 1024).c_str(),
         httpStatus);
    m_failedUrl = url;
    m_nFailedStatus = httpStatus;
}

void CTipsBrowser::OnLoaded(platform::WebBrowser& browser, const std::string& url) {
    if (m_failedUrl.empty() || url != m_failedUrl) return;
    // The page that came instead (the server's or the browser's error page) gives way to the note.
    m_note = FailureNote(url, m_nFailedStatus);
    m_failedUrl.clear();
    // ScriptString makes the note a script literal and textContent inserts it as plain text, so
    // characters of the address cannot act as markup.
    browser.RunScript(
        "(function(){document.title='Kelo';document.body.innerHTML='';"
        "document.body.style.cssText='margin:0;padding:14px;background:#f4f7fb;color:#223;"
        "font:15px/1.5 sans-serif';"
        "var p=document.createElement('p');p.id='kelo-tips-note';p.setAttribute('role','status');"
        "p.style.cssText='margin:0;padding:10px 12px;background:#fff;border:1px solid #c8d4e6;"
        "border-radius:6px;color:#1a2a50';"
        "p.textContent=" +
        platform::ScriptString(m_note) + ";document.body.appendChild(p);})();");
    m_bLoaded = true;
}
