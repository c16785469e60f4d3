/*
 * Builds each pop-up in one pass, after which it is only shown, hidden or moved. Create takes size
 * and background from the skin and the controls from the dialog template, then calls the virtual
 * SetButtons, which is where CPopSound adds its own button. The button handlers hide the pop-up
 * first and reach the parent only through a queued menu command. Page addresses go to one
 * process-wide opener, or to the desktop browser when none is installed.
 */
#include "app/dialogs/HintDlg.h"

#include <wx/region.h>
#include <wx/utils.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string_view>

#include "app/dialogs/SkinTextDialog.h"
#include "app/dialogs/VCBmpButton.h"
#include "app/dialogs/VCBmpDialog.h"
#include "audio/ErrorReport.h"
#include "platform/gui/DialogBuilder.h"
#include "platform/gui/ResourceBundle.h"
#include "platform/gui/WxBitmap.h"

namespace {

constexpr UINT kFaqPopSoundString = 5006;
constexpr int kCornerRadius = 10;  // a 20 x 20 corner ellipse

// A function-local static exists from the first call on, whatever order static objects are
// initialized in. An empty function tests false, which is how OpenPage knows to use its default.
CHintDlg::PageOpener& Opener() {
    static CHintDlg::PageOpener opener;
    return opener;
}

bool IsWebAddress(std::string_view address) {
    auto startsWith = [&](std::string_view prefix) {
        if (address.size() <= prefix.size()) return false;
        for (size_t i = 0; i < prefix.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(address[i])) != prefix[i]) return false;
        return true;
    };
    return startsWith("http://") || startsWith("https://");
}

}  // namespace

void CHintDlg::SetPageOpener(PageOpener opener) { Opener() = std::move(opener); }

bool CHintDlg::OpenPage(const CString& address) {
    // An installed opener decides alone; the http(s) test below guards just the browser fallback.
    if (Opener()) return Opener()(address);
    if (!IsWebAddress(address.GetString())) return false;
    return wxLaunchDefaultBrowser(wxString::FromUTF8(address.GetString()));
}

CHintDlg::CHintDlg(wxWindow* pParent, Look look) : m_pParent(pParent), m_look(look) {}

bool CHintDlg::Create(const CVamloSkin& skin, const HintArea& area) {
    m_nWidth = skin.GetWidth(m_look.sizeItem);
    m_nHeight = skin.GetHeight(m_look.sizeItem);
    // Without a size in the skin Create fails before any window exists.
    if (m_nWidth <= 0 || m_nHeight <= 0) return false;
    if (!wxDialog::Create(m_pParent, wxID_ANY, DialogTitle(m_look.nTemplate), wxDefaultPosition,
                          wxSize(m_nWidth, m_nHeight), wxBORDER_NONE | wxFRAME_SHAPED))
        return false;
    Hide();
    if (HBITMAP background = skin.GetBitmap(m_look.backgroundItem)) m_background = platform::ToWxBitmap(*background);
    SetBackgroundStyle(wxBG_STYLE_ERASE);
    Bind(wxEVT_ERASE_BACKGROUND, &CHintDlg::OnEraseBackground, this);
    platform::DialogTemplate dialogTemplate;
    const platform::ResourceBundle* bundle = platform::DialogBundle();
    // With no bundle or no such template the pop-up is still created, only without controls;
    // SetSkinButton then finds nothing and returns false.
    if (bundle && bundle->LoadDialog(m_look.nTemplate, dialogTemplate))
        platform::BuildDialogControls(this, dialogTemplate, bundle,
                                      [](wxWindow* parent, const platform::DialogControl& control, const wxSize& size) {
                                          return new CVCBmpButton(parent, static_cast<wxWindowID>(control.id),
                                                                  wxString(), wxDefaultPosition, size);
                                      });
    // The size is set again after the controls are built, so that the window matches the region
    // cut from the same numbers.
    SetSize(m_nWidth, m_nHeight);
    SetShape(RoundedRegion(m_nWidth, m_nHeight, kCornerRadius));
    PlaceOnHintArea(area);
    // Runs here and not in the constructor, where the virtual call would not reach CPopSound's
    // override. The template's buttons must exist by now.
    SetButtons(skin);
    Bind(wxEVT_BUTTON, &CHintDlg::OnOKHideDlg, this, kHideButton);
    Bind(wxEVT_BUTTON, &CHintDlg::OnInvokeSoundWiz, this, kWizardButton);
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
        if (IsCloseKey(event))
            Hide();
        else
            event.Skip();
    });
    return true;
}

void CHintDlg::PlaceOnHintArea(const HintArea& area) {
    const wxRect main = m_pParent ? m_pParent->GetScreenRect() : wxRect();
    // With the parent at x 100, an area at x 20 of width 300 and a pop-up 200 wide, x is 100 + 20
    // + 50 = 170. Without a parent the origin is 0, so the area counts as screen coordinates.
    Move(main.x + area.x + (area.width - m_nWidth) / 2, main.y + area.y + (area.height - m_nHeight) / 2);
}

bool CHintDlg::SetSkinButton(const CVamloSkin& skin, int id, BYTE record) {
    // The cast gives null both for a missing control and for one that is not a CVCBmpButton.
    auto* button = dynamic_cast<CVCBmpButton*>(FindWindow(id));
    if (!button) return false;
    SkinButtonInfo info{};
    // A record the skin lacks leaves the button's look alone; the button is still shown and the
    // result is still true.
    if (skin.GetBtnInfo(record, &info)) button->SetInfo(&info);
    button->ShowButton();
    return true;
}

void CHintDlg::SetButtons(const CVamloSkin& skin) {
    SetSkinButton(skin, kHideButton, 94);
    SetSkinButton(skin, kWizardButton, 95);
}

bool CHintDlg::IsCloseKey(const wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    return event.GetModifiers() == wxMOD_NONE &&
           (key == WXK_ESCAPE || key == WXK_RETURN || key == WXK_NUMPAD_ENTER);
}

void CHintDlg::OnOKHideDlg(wxCommandEvent&) { Hide(); }

void CHintDlg::OnInvokeSoundWiz(wxCommandEvent&) {
    Hide();
    // The queue takes ownership of the event and delivers it later, so this handler has returned
    // before the parent acts on the command.
    if (m_pParent) wxQueueEvent(m_pParent, new wxCommandEvent(wxEVT_MENU, kSoundWizardCommand));
}

void CHintDlg::OnEraseBackground(wxEraseEvent& event) { EraseWithBitmap(*this, event, m_background); }

void CPopSound::SetButtons(const CVamloSkin& skin) {
    CHintDlg::SetButtons(skin);
    SetSkinButton(skin, kFaqButton, 97);
    Bind(wxEVT_BUTTON, &CPopSound::OnFaqPopsound, this, kFaqButton);
}

void CPopSound::OnFaqPopsound(wxCommandEvent&) {
    if (!m_strPage.IsEmpty()) {
        OpenPage(m_strPage);
        return;
    }
    bool loaded = false;
    const CString address = CSkinTextDialog::BundleString(kFaqPopSoundString, &loaded);
    // The string is looked up at each click, and a failed load is logged and opens nothing.
    if (!loaded) {
        CErrorReport::LogInformation(1, "Can't Load resource IDS_FAQ_POP_SOUND.");
        return;
    }
    OpenPage(address);
}
