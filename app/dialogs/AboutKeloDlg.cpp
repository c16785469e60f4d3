/*
 * Prepares two texts when the dialog is initialised and paints them over the skin image whenever
 * DrawOver is called. OnInitDialog has to run first, because painting uses the strings and
 * rectangles stored there. The language picks the notice's position once, at initialisation, but
 * the version line's font again at each paint.
 */
#include "app/dialogs/AboutKeloDlg.h"

#include <wx/statbox.h>

#include <algorithm>
#include <string>

#include "app/dialogs/DialogHost.h"
#include "platform/MessageBox.h"

namespace {
constexpr int kNoticeGroup = 1144;
constexpr UINT kVersionString = 1104, kNoticeString = 1105;
}  // namespace

CAboutKeloDlg::CAboutKeloDlg(HBITMAP bitmap, int width, int height, bool bCanMove, void* pUserData,
                             const CString& strProgramVersion, wxWindow* pParent)
    : CSkinTextDialog(bitmap, width, height, bCanMove, pUserData, 486, pParent),
      m_strProgramVersion(strProgramVersion) {}

// The rectangles are all 378 by 140 pixels; the language changes just the vertical position, with
// a top of 272, 275 or 283.
RECT CAboutKeloDlg::NoticeRect(int language) {
    switch (language) {
        case 3:
        case 6:
        case 7:
            return RECT{19, 272, 397, 412};
        case 4:
        case 5:
            return RECT{19, 275, 397, 415};
        default:
            return RECT{19, 283, 397, 423};
    }
}

// The braces fill charSet, height, width and weight in that order, so {204, 10, 4, 0} is 10 high
// and 4 wide.
CAboutKeloDlg::VersionFont CAboutKeloDlg::VersionFontOf(int language) {
    if (language == 6) return {163, 12, 6, 1};
    if (language == 7) return {204, 10, 4, 0};
    return {1, 12, 6, 1};
}

CString CAboutKeloDlg::FormatVersion(const CString& format, const CString& version) {
    // The format is only searched for its place holder, never handed to printf.
    std::string text = format.GetString();
    const size_t at = text.find("%s");
    // Just the first "%s" goes: "v%s" with "2.1" gives "v2.1", and a format without one comes back
    // unchanged.
    if (at != std::string::npos) text.replace(at, 2, version.GetString());
    return CString(text.c_str());
}

int CAboutKeloDlg::Language() const {
    const IDialogHost* host = IDialogHost::Of(m_pUserData);
    // Without a host the language is 1, which takes the fallback in both tables above.
    return host ? host->GetLangType() : 1;
}

void CAboutKeloDlg::OnInitDialog() {
    BindPainting();
    m_rcNotice = NoticeRect(Language());
    m_strVersion = FormatVersion(BundleString(kVersionString), m_strProgramVersion);
    m_strNotice = BundleString(kNoticeString);
    MoveControl(IDOK, 172, 329, 61, 24);
    MoveControl(kNoticeGroup, 14, 266, 385, 60);
    // The notice starts below the group box's top line, which the toolkit draws lower than the system did.
    if (auto* group = dynamic_cast<wxStaticBox*>(FindWindow(kNoticeGroup))) {
        int borderTop = 0, borderOther = 0;
        group->GetBordersForSizer(&borderTop, &borderOther);
        const LONG inside = group->GetPosition().y + std::max(borderTop, borderOther) + 1;
        if (m_rcNotice.top < inside) {
            // The bottom moves first because the shift is taken from the old top. With inside at
            // 282, a top of 272 and a bottom of 412 become 282 and 422, so the height stays 140.
            m_rcNotice.bottom += inside - m_rcNotice.top;
            m_rcNotice.top = inside;
        }
    }
}

void CAboutKeloDlg::DrawOver(platform::RasterPainter& dc) {
    const VersionFont font = VersionFontOf(Language());
    DrawColorText(dc, m_rcVersion, m_strVersion, DT_VCENTER | DT_WORDBREAK, font.width, font.height, DialogFace(),
                  font.weight, false, 0, font.charSet);
    DrawColorText(dc, m_rcNotice, m_strNotice, DT_VCENTER | DT_WORDBREAK, 6, 12, DialogFace(), 1, false, 0);
}
