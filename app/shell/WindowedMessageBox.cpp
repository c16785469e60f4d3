#include "app/shell/WindowedMessageBox.h"

#include <wx/app.h>
#include <wx/arrstr.h>
#include <wx/dcscreen.h>
#include <wx/font.h>
#include <wx/msgdlg.h>  // before the generic box, which builds on it
#include <wx/generic/msgdlgg.h>
#include <wx/string.h>
#include <wx/thread.h>

#include <cstdio>

#include "platform/CodePage.h"
#include "platform/gui/QuitRequest.h"

namespace {

long dialogStyle(UINT type) {
    long style = 0;
    switch (type & MB_TYPEMASK) {
        case MB_OKCANCEL:
        case MB_RETRYCANCEL: style = wxOK | wxCANCEL; break;
        case MB_YESNO: style = wxYES_NO; break;
        case MB_YESNOCANCEL:
        case MB_ABORTRETRYIGNORE: style = wxYES_NO | wxCANCEL; break;
        default: style = wxOK; break;
    }
    switch (type & 0xF0) {
        case MB_ICONERROR: style |= wxICON_ERROR; break;
        case MB_ICONQUESTION: style |= wxICON_QUESTION; break;
        case MB_ICONWARNING: style |= wxICON_WARNING; break;
        case MB_ICONINFORMATION: style |= wxICON_INFORMATION; break;
        default: break;
    }
    // The default button follows the box's.
    const int preferred = platform::DefaultButton(type);
    if (preferred == IDNO || preferred == IDRETRY) style |= wxNO_DEFAULT;
    if (preferred == IDCANCEL || preferred == IDIGNORE) style |= wxCANCEL_DEFAULT;
    return style;
}

// The box's own answer for the toolkit's.
int answerOf(int result, UINT type) {
    const UINT kind = type & MB_TYPEMASK;
    switch (result) {
        case wxID_OK: return kind == MB_RETRYCANCEL ? IDRETRY : IDOK;
        case wxID_YES: return kind == MB_ABORTRETRYIGNORE ? IDABORT : IDYES;
        case wxID_NO: return kind == MB_ABORTRETRYIGNORE ? IDRETRY : IDNO;
        case wxID_CANCEL:
            if (kind == MB_ABORTRETRYIGNORE) return IDIGNORE;
            return kind == MB_OK ? IDOK : IDCANCEL;
        default: return platform::DefaultButton(type);
    }
}

// Breaks a text into lines no wider than a column in a font, at blanks; a word wider than the
// column (a long address) is broken where the column ends. Its own line breaks stay. Measured
// on the screen: the box has no window of its own until it is shown.
wxString ColumnLines(const wxFont& font, const wxString& text, int columnPixels) {
    wxScreenDC dc;
    dc.SetFont(font);
    const auto fits = [&](const wxString& piece) { return dc.GetTextExtent(piece).x <= columnPixels; };
    wxString lines;
    const wxArrayString paragraphs = wxSplit(text, '\n', '\0');
    for (size_t p = 0; p < paragraphs.size(); ++p) {
        const wxArrayString words = wxSplit(paragraphs[p], ' ', '\0');
        wxString line;
        for (size_t w = 0; w < words.size(); ++w) {
            const wxString joined = w == 0 ? words[w] : line + ' ' + words[w];
            if (fits(joined)) {
                line = joined;
                continue;
            }
            if (w > 0) lines += line + '\n';
            // The word on lines of its own, each as long as fits (one character at least).
            wxString rest = words[w];
            while (!fits(rest)) {
                size_t length = 1;
                while (length < rest.length() && fits(rest.Left(length + 1))) ++length;
                lines += rest.Left(length) + '\n';
                rest = rest.Mid(length);
            }
            line = rest;
        }
        lines += line;
        if (p + 1 < paragraphs.size()) lines += '\n';
    }
    return lines;
}

// The box's owner: the program's top window while it is on the screen.
wxWindow* ownerWindow() {
    wxWindow* top = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
    return top && top->IsShown() && !top->IsBeingDeleted() ? top : nullptr;
}

int showModal(const wxString& text, const wxString& caption, UINT type) {
    // The toolkit's own dialog, not the window system's: it ends like every
    // other dialog when the program is asked to quit.
    if (platform::QuitRequested()) return platform::DefaultButton(type);
    wxGenericMessageDialog box(ownerWindow(), text, caption, dialogStyle(type));
    // The toolkit's box writes each line of the text whole, however long: a long notice is
    // wrapped to the column of the program's other texts, so it fits the smallest screens.
    box.SetMessage(ColumnLines(box.GetFont(), text, CWindowedMessageBox::kTextColumnPixels));
    if ((type & MB_TYPEMASK) == MB_RETRYCANCEL) box.SetOKCancelLabels("Retry", "Cancel");
    if ((type & MB_TYPEMASK) == MB_ABORTRETRYIGNORE) box.SetYesNoCancelLabels("Abort", "Retry", "Ignore");
    const int result = box.ShowModal();
    return platform::QuitRequested() ? platform::DefaultButton(type) : answerOf(result, type);
}

CWindowedMessageBox::Presenter& AppLookPresenter() {
    static CWindowedMessageBox::Presenter presenter;  // UI thread only
    return presenter;
}

}  // namespace

void CWindowedMessageBox::SetAppLookPresenter(Presenter presenter) { AppLookPresenter() = std::move(presenter); }

CWindowedMessageBox::CWindowedMessageBox(std::function<UINT()> codePage) : m_codePage(std::move(codePage)) {
    m_previous = platform::SetMessageBoxHandler(
        [this](const CString& text, const CString& caption, UINT type) { return Show(text, caption, type); });
}

CWindowedMessageBox::~CWindowedMessageBox() { platform::SetMessageBoxHandler(std::move(m_previous)); }

int CWindowedMessageBox::Show(const CString& text, const CString& caption, UINT type) {
    if (!wxTheApp) {
        if (m_previous) return m_previous(text, caption, type);
        std::fprintf(stderr, "[message box] %s: %s\n", caption.GetString(), text.GetString());
        return platform::DefaultButton(type);
    }
    if ((type & MB_APPLOOK) != 0 && wxIsMainThread() && AppLookPresenter()) return AppLookPresenter()(text, type);
    const UINT codePage = m_codePage ? m_codePage() : platform::CP_WINDOWS_1252;
    const wxString wideText = wxString::FromUTF8(platform::CodePageToUtf8(codePage, text.str()).str());
    const wxString wideCaption = wxString::FromUTF8(platform::CodePageToUtf8(codePage, caption.str()).str());
    if (wxIsMainThread()) return showModal(wideText, wideCaption, type);
    wxTheApp->CallAfter([wideText, wideCaption, type] { showModal(wideText, wideCaption, type); });
    return platform::DefaultButton(type);
}
