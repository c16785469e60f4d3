#include "app/shell/LessonWebBrowser.h"

#include <cstdio>
#include <string>

#include "app/shell/ZorvanDlg.h"
#include "app/web/WebLog.h"
#include "audio/ErrorReport.h"

CLessonWebBrowser::CLessonWebBrowser(CZorvanDlg& dialog, platform::WebBrowser& browser, Role role)
    : m_dialog(dialog), m_browser(browser), m_role(role) {
    if (m_role == Role::Content) m_browser.SetEvents(this);
    m_browser.SetMouseFilter([this](const platform::WebMouseButton& b) {
        if (b.button == 3 && !b.release) return true;  // no context menu, no right-button clicks
        if (b.doublePress) return true;
        if (b.button == 1 && b.release) m_dialog.PostCommand(CZorvanDlg::CMD_END_SELECTION);
        return false;
    });
    // The window's keys count over the page too (Space records and stops, A, Z and S play).
    m_browser.SetKeyFilter([this](const platform::WebKey& key) { return m_dialog.OnPageKey(key); });
    // While the page's focus is in one of its text fields, what is typed there is the page's alone.
    m_browser.SetEditingObserver([](bool editing) {
        CErrorReport::LogInformation(2, "<LessonWebBrowser> the page's keys are %s", editing ? "its own" : "the window's too");
    });
}

CLessonWebBrowser::~CLessonWebBrowser() {
    m_browser.SetEvents(nullptr);
    m_browser.SetMouseFilter({});
    m_browser.SetKeyFilter({});
    m_browser.SetEditingObserver({});
}

void CLessonWebBrowser::Navigate(const CString& url) { m_browser.Navigate(url.str()); }

void CLessonWebBrowser::Place(int x, int y, int width, int height) {
    m_browser.SetSize(x, y, width, height);
    m_browser.Show(width > 0 && height > 0);
}

void CLessonWebBrowser::ShowStatus(const CString& text) {
    m_browser.RunScript(
        "(function(){var e=document.getElementById('kelo-status');"
        "if(!e){e=document.createElement('p');e.id='kelo-status';e.setAttribute('role','status');"
        "e.style.cssText='margin:4px;padding:6px 8px;background:#FFF4CE;color:#4A3500;"
        "border:1px solid #C9A227;font:bold 13px sans-serif';"
        "document.body.insertBefore(e,document.body.firstChild);}"
        "e.textContent=" + platform::ScriptString(text.str()) + ";})();");
}

void CLessonWebBrowser::OnNavigating(platform::WebBrowser&, const std::string& url, const std::string&,
                                     bool& cancel) {
    if (!m_checkedUrl.empty() && url == m_checkedUrl) {
        m_checkedUrl.clear();  // a new window's link, checked when it asked
        return;
    }
    cancel = !m_dialog.OnBeforeNavigate2ExplorerContentBrowser(url.c_str());
}

void CLessonWebBrowser::OnNavigated(platform::WebBrowser& browser, const std::string&) {
    m_dialog.OnNavigateComplete2ExplorerContentBrowser(&browser);
}

void CLessonWebBrowser::OnLoaded(platform::WebBrowser& browser, const std::string& url) {
    // The error page commits no navigation of its own: announce it, so that the window reads it as the page.
    if (!m_failedUrl.empty() && url == m_failedUrl)
        m_dialog.OnNavigateComplete2ExplorerContentBrowser(&browser);
    m_failedUrl.clear();
    // The island is read from the document's own bytes, once they are in.
    platform::WebBrowser* identity = &browser;
    browser.ReadDocument([this, identity, url](const platform::WebDocument& document) {
        if (!document.read) {
            web::WebLog(3, "<CLessonWebBrowser> [%s] was replaced before it could be read", url.c_str());
            return;
        }
        m_dialog.OnDocumentCompleteExplorerContentBrowser(identity, url.c_str(), document.utf8,
                                                          document.contentType);
    });
}

void CLessonWebBrowser::OnError(platform::WebBrowser&, const std::string& url, int httpStatus, const std::string&) {
    if (httpStatus == 0) m_failedUrl = url;
    m_dialog.OnNaviageErrorExplorerContentBrowser(url.c_str(), httpStatus);
}

void CLessonWebBrowser::OnLoadStart(platform::WebBrowser&) {
    m_failedUrl.clear();
    m_dialog.OnDownloadBegin();
}

void CLessonWebBrowser::OnLoadEnd(platform::WebBrowser&) { m_dialog.OnDownloadComplete(); }

void CLessonWebBrowser::OnNewWindow(platform::WebBrowser&, const std::string& url) {
    if (!m_dialog.OnBeforeNavigate2ExplorerContentBrowser(url.c_str())) return;
    m_checkedUrl = url;
    m_browser.Navigate(url);
}

void CLessonWebBrowser::OnCommandState(platform::WebBrowser&, bool canGoBack, bool canGoForward) {
    m_dialog.OnCommandStateChangeExplorerContentBrowser(2, canGoBack);
    m_dialog.OnCommandStateChangeExplorerContentBrowser(1, canGoForward);
}
