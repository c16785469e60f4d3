// CLessonWebBrowser: a browser control (platform::WebBrowser) as the main
// window's lesson browser. It forwards the window's requests (navigate, back,
// place ...) to the control and the control's events to the window's
// handlers: NAVIGATING to OnBeforeNavigate2... (a veto cancels), NAVIGATED,
// LOADED (after the top document's bytes are read), ERROR, load start and end,
// and CanGoBack/CanGoForward. A link that asks for a new window takes the same
// check and opens in this browser. On the page, right-button presses and
// double presses are swallowed and a left-button release ends the panels'
// multi-word selection (command 507); keys typed on the page go to the
// window's key rules first (CZorvanDlg::OnPageKey). The error page of a load that no server
// answered reads as that URL's document: NAVIGATED, then LOADED.
//
// The teacher browser forwards nothing but the mouse and key filters. Both belong to
// the UI thread; the control must outlive this object or be reset first.
#pragma once

#include <string>

#include "app/shell/LessonBrowser.h"
#include "platform/gui/WebBrowser.h"

class CZorvanDlg;

class CLessonWebBrowser : public ILessonBrowser, public platform::WebBrowserEvents {
public:
    enum class Role { Content, Teacher };
    CLessonWebBrowser(CZorvanDlg& dialog, platform::WebBrowser& browser, Role role);
    ~CLessonWebBrowser() override;

    void Navigate(const CString& url) override;
    void GoBack() override { m_browser.GoBack(); }
    void GoForward() override { m_browser.GoForward(); }
    void Stop() override { m_browser.Stop(); }
    void Reload() override { m_browser.Reload(); }
    void Place(int x, int y, int width, int height) override;
    void ShowStatus(const CString& text) override;

    void OnNavigating(platform::WebBrowser&, const std::string& url, const std::string& targetFrame,
                      bool& cancel) override;
    void OnNavigated(platform::WebBrowser&, const std::string& url) override;
    void OnLoaded(platform::WebBrowser&, const std::string& url) override;
    void OnError(platform::WebBrowser&, const std::string& url, int httpStatus,
                 const std::string& description) override;
    void OnLoadStart(platform::WebBrowser&) override;
    void OnLoadEnd(platform::WebBrowser&) override;
    void OnNewWindow(platform::WebBrowser&, const std::string& url) override;
    void OnCommandState(platform::WebBrowser&, bool canGoBack, bool canGoForward) override;

private:
    CZorvanDlg& m_dialog;
    platform::WebBrowser& m_browser;
    Role m_role;
    std::string m_checkedUrl;  // a new window's URL, already let through once
    std::string m_failedUrl;   // a load that failed without a server's answer: its error page is to come
};
