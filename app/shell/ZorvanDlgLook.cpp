// The main window's own look: its rounded outline, its icon, the tooltips of
// its skinned buttons, the score fields' font and its message dialog (skin
// image 74) for the program's notices and questions.
#include <wx/dcscreen.h>
#include <wx/font.h>
#include <wx/iconbndl.h>

#include <memory>

#include "app/dialogs/MsgDlg.h"
#include "app/dialogs/SkinTextDialog.h"
#include "app/dialogs/VCBmpButton.h"
#include "app/shell/WindowedMessageBox.h"
#include "app/shell/ZorvanDlg.h"
#include "audio/ErrorReport.h"
#include "platform/gui/DialogBuilder.h"
#include "platform/gui/ResourceBundle.h"
#include "platform/gui/WxBitmap.h"

namespace {

constexpr int kWindowCornerRadius = 10;  // 20-pixel corners
constexpr const char* kWidestScore = "100";
constexpr int kScoreMarginPixels = 2;  // kept free on each side of a score
// The shrinking in ScoreFont ends here, even if the text still does not fit.
constexpr int kSmallestScorePoints = 6;
constexpr UINT kIconGroup = 128;
constexpr int kIconSizes[] = {16, 24, 32, 48, 256};
constexpr int kIconBits = 32;
constexpr BYTE kMessageImage = 74;

}  // namespace

// Needs the final window size and the loaded skin buttons: the outline is cut from m_nWidth and
// m_nHeight as they are now, and a button that does not exist yet gets no tooltip.
void CZorvanDlg::ApplyWindowLook() {
    UseMessageDialog(true);
    SetShape(RoundedRegion(m_nWidth, m_nHeight, kWindowCornerRadius));
    m_bRgnMade = true;
    wxIconBundle icons;
    if (const platform::ResourceBundle* bundle = platform::DialogBundle()) {
        for (const int size : kIconSizes) {
            std::unique_ptr<platform::Bitmap> image(bundle->LoadIconImage(kIconGroup, size, kIconBits));
            // A missing size is skipped, so one image is enough for the window to get an icon.
            if (!image) continue;
            wxIcon icon;
            icon.CopyFromBitmap(platform::ToWxBitmap(*image));
            icons.AddIcon(icon);
        }
    }
    if (icons.IsEmpty())
        CErrorReport::LogInformation(1, "<CZorvanDlg> icon group %u is not in the resources", kIconGroup);
    else
        SetIcons(icons);
    for (const ButtonSkin& b : kButtons)
        if (CVCBmpButton* button = Button(b.id); button && b.tooltip != 0)
            button->SetToolTip(CSkinTextDialog::ToWx(String(b.tooltip, "")));
}

// Only MB_YESNO makes a question; any other button set is shown as a notice and returns IDOK
// however it was closed. For a question, every answer but kYes counts as IDNO.
int CZorvanDlg::RunMessageDialog(const CString& text, UINT type) {
    const bool question = (type & MB_TYPEMASK) == MB_YESNO;
    CMsgDlg dialog(m_skin.GetBitmap(kMessageImage), m_skin.GetWidth(kMessageImage), m_skin.GetHeight(kMessageImage),
                   true, DialogHost(), text, question ? CMsgDlg::kQuestion : CMsgDlg::kNotice, this);
    // ShowModal blocks, so the hook is queued beforehand and runs from the modal loop, while the
    // local dialog still exists.
    if (m_onDialogShown)
        dialog.CallAfter([this, &dialog] {
            // Tested again because the hook may have been cleared since the call was queued.
            if (m_onDialogShown) m_onDialogShown(dialog);
        });
    const int answer = dialog.ShowModal();
    if (!question) return IDOK;
    return answer == CMsgDlg::kYes ? IDYES : IDNO;
}

// The presenter captures this window, so it has to be taken back with false before the window is
// destroyed.
void CZorvanDlg::UseMessageDialog(bool use) {
    if (use)
        CWindowedMessageBox::SetAppLookPresenter([this](const CString& text, UINT type) { return RunMessageDialog(text, type); });
    else
        CWindowedMessageBox::SetAppLookPresenter(nullptr);
}

// Higher resolutions get fewer points, as a point then covers more pixels: 96 dpi gives 13, 120
// gives 11, 144 gives 9. Screen class 4 adds one, so 120 dpi there gives 12.
int CZorvanDlg::ScoreFontSize(int dpi, UINT screenClass) {
    const int size = dpi <= 96 ? 13 : dpi <= 120 ? 11 : 9;
    return screenClass == 4 ? size + 1 : size;
}

int CZorvanDlg::ScoreFontSize() const { return ScoreFontSize(wxScreenDC().GetPPI().x, ScreenClass()); }

wxFont CZorvanDlg::ScoreFont(const wxWindow& field, const wxSize& fieldSize) const {
    // The screen's size, or smaller where the field cannot hold the widest score whole.
    int size = ScoreFontSize();
    wxFont font(wxFontInfo(size).FaceName("Arial"));
    while (size > kSmallestScorePoints) {
        int width = 0, height = 0;
        field.GetTextExtent(kWidestScore, &width, &height, nullptr, nullptr, &font);
        // A field 30 pixels wide leaves 26 for the text; the height has no margin.
        if (width <= fieldSize.x - 2 * kScoreMarginPixels && height <= fieldSize.y) break;
        font.SetPointSize(--size);
    }
    return font;
}
