#include "app/dialogs/TipsBrowser.h"

#include <wx/webview.h>

bool CTipsBrowser::Create(wxWindow* parent, int id, const RECT& rect) {
    if (m_pView || !parent || !wxWebView::IsBackendAvailable(wxWebViewBackendDefault)) return m_pView != nullptr;
    m_pView = wxWebView::New(parent, id, wxASCII_STR(wxWebViewDefaultURLStr), wxPoint(rect.left, rect.top),
                             wxSize(rect.right - rect.left, rect.bottom - rect.top));
    if (!m_pView) return false;
    m_pView->DragAcceptFiles(false);
    m_pView->EnableContextMenu(false);
    m_pView->Bind(wxEVT_WEBVIEW_NAVIGATING, &CTipsBrowser::OnNavigating, this);
    // The empty page the view starts with is not a load of ours.
    const auto ended = [this](wxWebViewEvent& e) {
        if (e.GetURL() != wxWebViewDefaultURLStr) m_bLoaded = true;
        e.Skip();
    };
    m_pView->Bind(wxEVT_WEBVIEW_LOADED, ended);
    m_pView->Bind(wxEVT_WEBVIEW_ERROR, ended);
    return true;
}

bool CTipsBrowser::Navigate(const CString& address) {
    const wxString url = wxString::FromUTF8(address.GetString());
    if (!m_pView || !MayOpen(url)) return false;
    m_bLoaded = false;
    m_pView->LoadURL(url);
    return true;
}

CString CTipsBrowser::GetLocationURL() const {
    if (!m_pView) return CString();
    const wxString url = m_pView->GetCurrentURL();
    return url == wxWebViewDefaultURLStr ? CString() : CString(url.utf8_string().c_str());
}

wxWindow* CTipsBrowser::Window() const { return m_pView; }

bool CTipsBrowser::MayOpen(const wxString& address) {
    const wxString lower = address.Lower();
    return lower.StartsWith("http://") || lower.StartsWith("https://");
}

void CTipsBrowser::OnNavigating(wxWebViewEvent& event) {
    const wxString url = event.GetURL();
    if (!MayOpen(url) && url != wxWebViewDefaultURLStr) event.Veto();
}
