#include "app/dialogs/TipsBrowser.h"

#include <wx/webview.h>

#include <algorithm>
#include <cctype>

bool CTipsBrowser::Create(wxWindow* parent, int id, const RECT& rect) {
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
    if (!m_pBrowser || !MayOpen(url)) return false;
    m_bLoaded = false;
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
