// The main dialog's two browsers: the content browser (control 1000, on the
// skin's content area) and the teacher browser (control 1002, parked with the
// size of the teacher-page item until a page shows it). They take the places
// of the template's placeholders, and the lesson pages see them through
// CLessonWebBrowser (the content browser's events go to the page handlers).
#include "app/shell/LessonWebBrowser.h"
#include "app/shell/ZorvanDlg.h"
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
    m_pContentWeb = replace(IDC_BROWSER,
                            wxPoint(m_skin.GetPosX(kContentBrowserItem), m_skin.GetPosY(kContentBrowserItem)),
                            wxSize(m_skin.GetWidth(kContentBrowserItem), m_skin.GetHeight(kContentBrowserItem)));
    m_pTeacherWeb = replace(IDC_TEACHER_BROWSER, wxPoint(m_skin.GetOutsideX(), m_skin.GetOutsideY()),
                            wxSize(m_skin.GetWidth(kTeacherPageItem), m_skin.GetHeight(kTeacherPageItem)));
    m_pContentLessonBrowser =
        std::make_unique<CLessonWebBrowser>(*this, *m_pContentWeb, CLessonWebBrowser::Role::Content);
    m_pTeacherLessonBrowser =
        std::make_unique<CLessonWebBrowser>(*this, *m_pTeacherWeb, CLessonWebBrowser::Role::Teacher);
    UseOwnBrowsers();
}

void CZorvanDlg::SetBrowsers(ILessonBrowser* content, ILessonBrowser* teacher) {
    m_pContentBrowser = content;
    m_pTeacherBrowser = teacher;
    if (!m_pContentWeb || !m_pContentLessonBrowser) return;
    const bool own = content == m_pContentLessonBrowser.get();
    if (!own) m_pContentWeb->Stop();
    m_pContentWeb->SetEvents(own ? m_pContentLessonBrowser.get() : nullptr);
}

void CZorvanDlg::UseOwnBrowsers() { SetBrowsers(m_pContentLessonBrowser.get(), m_pTeacherLessonBrowser.get()); }
