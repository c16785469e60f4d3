// The main dialog's two browsers: the content browser (control 1000, on the
// skin's content area) and the teacher browser (control 1002, parked with the
// size of the teacher-page item until a page shows it). They take the places
// of the template's placeholders.
#include "app/shell/ZorvanDlg.h"
#include "audio/ErrorReport.h"
#include "platform/gui/WebBrowser.h"

namespace {

constexpr BYTE kContentBrowserItem = 3, kTeacherPageItem = 35;

}  // namespace

void CZorvanDlg::PlaceBrowsers() {
    const auto replace = [this](int id, const wxPoint& at, const wxSize& size) -> platform::WebBrowser* {
        if (wxWindow* placeholder = FindWindow(id); placeholder && !dynamic_cast<platform::WebBrowser*>(placeholder))
            placeholder->Destroy();
        return new platform::WebBrowser(this, id, at, size);
    };
    m_pContentBrowser = replace(IDC_BROWSER,
                                wxPoint(m_skin.GetPosX(kContentBrowserItem), m_skin.GetPosY(kContentBrowserItem)),
                                wxSize(m_skin.GetWidth(kContentBrowserItem), m_skin.GetHeight(kContentBrowserItem)));
    m_pTeacherBrowser = replace(IDC_TEACHER_BROWSER, wxPoint(m_skin.GetOutsideX(), m_skin.GetOutsideY()),
                                wxSize(m_skin.GetWidth(kTeacherPageItem), m_skin.GetHeight(kTeacherPageItem)));
    // A press on the page ends any word selection in the panels.
    m_pContentBrowser->SetMouseFilter([this](const platform::WebMouseButton& button) {
        if (!button.release) OnPrivateCommand(CMD_END_SELECTION, 0);
        return false;
    });
}

void CZorvanDlg::Navigate(const CString& url) {
    m_strLastNavigation = url;
    if (m_pContentBrowser) m_pContentBrowser->Navigate(url.str());
    if (m_onNavigate) m_onNavigate(url);
}
