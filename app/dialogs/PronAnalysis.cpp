/*
 * Shows the tips page for one sound in a web view set into a skinned dialog. RunPronAnalysis takes
 * the picture, size and place from the host's skin, builds the dialog on the stack, hands it the
 * server name and runs it modally. The constructor settles the language code and display value;
 * OnInitDialog then joins them with the server into the page address and navigates once. DrawOver
 * uses the same display value to choose the font of the symbol it paints.
 */
#include "app/dialogs/PronAnalysis.h"

#include "app/dialogs/ClipPlayer.h"
#include "app/dialogs/LanguageOption.h"
#include "app/dialogs/PronDlg.h"
#include "app/dialogs/PronTips.h"
#include "audio/ErrorReport.h"
#include "controls/VamloSkin.h"
#include "platform/MessageBox.h"

namespace {
constexpr int kStatics[] = {1096, 1093, 1091, 1092};
constexpr UINT kSymbolFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE;  // 37
constexpr COLORREF kSymbolColour = 0x262626;
constexpr int kSymbolHeight = -18;
constexpr BYTE kTipsSkinImage = 45;
}  // namespace

CPronAnalysis::CPronAnalysis(HBITMAP bitmap, int width, int height, bool bCanMove, void* pUserData, bool bCenter,
                             int nX, int nY, char cPhoneme, char cStress, int* pbVowel, wxWindow* pParent,
                             int nL2Type, int nSubL2Type, CLanguageOption* LanguageOption, const char* kana)
    : CSkinTextDialog(bitmap, width, height, bCanMove, bCenter, nX, nY, pUserData, 218, pParent),
      m_cPhoneme(cPhoneme),
      m_cTone(cStress),
      m_pbVowel(pbVowel),
      m_pLanguageOption(LanguageOption),
      m_nL2Type(nL2Type),
      m_nSubL2Type(nSubL2Type),
      m_strKana(kana ? kana : ""),
      m_bHasKana(kana != nullptr) {
    // Without a host the language code stays empty and the interface language keeps its default of
    // 1.
    if (const IDialogHost* host = IDialogHost::Of(pUserData)) {
        m_strLangCode = host->GetLangCode();
        m_nLangType = host->GetLangType();
    }
    dLog(CErrorReport::LOG_DEBUG, "<Analysis> Language = %d", int(m_nLangType));
    // The display value of the lesson's language.
    if (m_nL2Type == 0)
        m_nDisplayValue = m_pLanguageOption ? m_pLanguageOption->m_nEnPhonemeSystem.load() : prontips::kKK;
    else if (m_nL2Type == 3)
        m_nDisplayValue = m_pLanguageOption ? m_pLanguageOption->m_nJpPhonemeSystem.load() : prontips::kRomaji;
    else
        m_nDisplayValue = m_pLanguageOption ? m_pLanguageOption->m_nZhPhonemeSystem.load() : prontips::kBPMF;
}

CPronAnalysis::~CPronAnalysis() {
    // Both 0 and UINT(-1) count as no device, so _PlayEnd is called only for another id.
    if (m_nClipDevice != 0 && m_nClipDevice != UINT(-1)) _PlayEnd(m_nClipDevice);
}

CString CPronAnalysis::TipsAddress() const {
    // A null kana, not an empty one, tells the address builder to name the page after the phoneme,
    // hence the separate flag.
    return prontips::TipsAddress(m_strServer, m_strLangCode, m_nDisplayValue, m_cPhoneme, m_cTone,
                                 m_bHasKana ? m_strKana.GetString() : nullptr);
}

const char* CPronAnalysis::PhonemeFace(int displayValue) {
    switch (displayValue) {
        case prontips::kKK: return "Vamlo's KK Phonetic Symbol";
        case prontips::kDJ:
        case prontips::kBPMF: return "Vamlo's DJ Phonetic Symbol";
        default: return "Arial";
    }
}

int CPronAnalysis::PhonemeWeight(int displayValue) { return displayValue == prontips::kRomaji ? 400 : 600; }

void CPronAnalysis::OnInitDialog() {
    BindPainting();
    // The page area and the close button's place come from the application's skin.
    if (CVamloSkin* skin = ApplicationSkin()) {
        // The rectangle must be read before the web view is created below, which takes its place
        // from it.
        skin->GetItemRect(kBrowserItem, &m_rcBrowser);
        SkinButton(kClose, kCloseImage, skin->GetPosX(kCloseItem), skin->GetPosY(kCloseItem));
    } else {
        SkinButton(kClose, kCloseImage);
    }
    // The template's browser place holder gives way to the web view.
    if (wxWindow* holder = FindWindow(kBrowser)) holder->Destroy();
    dLog(CErrorReport::LOG_DEBUG, "m_WebPhonemeBrowser::SetRegisterAsDropTarget");
    // The view is given the id the place holder had, so the holder has to be gone first or a
    // lookup by that id would be ambiguous.
    if (m_browser.Create(this, kBrowser, m_rcBrowser)) m_browser.Window()->Show();
    dLog(CErrorReport::LOG_DEBUG, "m_WebPhonemeBrowser::ShowWindow");
    for (int id : kStatics) ShowControl(id, false);
    ShowControl(kPractice, false);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(IDOK); }, kClose);
    Bind(wxEVT_BUTTON, &CPronAnalysis::OnPractice, this, kPractice);

    const CString address = TipsAddress();
    dLog(CErrorReport::LOG_DEBUG, "<Analysis> %s", address.GetString());
    m_browser.Navigate(address);
    ShowControl(kClose, true);
}

void CPronAnalysis::OnPractice(wxCommandEvent&) { _Play(m_nClipDevice, this, 0, 0); }

void CPronAnalysis::DrawOver(platform::RasterPainter& dc) {
    if (m_nL2Type != 0) return;  // only an English lesson shows the symbol
    // The phoneme is a single character, so a terminator makes it a string; phoneme 0 gives an
    // empty one.
    const char symbol[2] = {m_cPhoneme, 0};
    const CString face = PhonemeFace(m_nDisplayValue);
    const int weight = PhonemeWeight(m_nDisplayValue);
    for (const RECT& r : {prontips::FirstSymbolRect(), prontips::SecondSymbolRect(m_nLangType)})
        DrawColorText(dc, r, symbol, kSymbolFormat, 0, kSymbolHeight, face, weight, false, kSymbolColour, 0);
}

int RunPronAnalysis(wxWindow& parent, const PronTipsRequest& request, IDialogHost* host, const CString& server,
                    const wxPoint& origin) {
    // Without a host the image stays null and the size and place stay 0.
    HBITMAP image = nullptr;
    int width = 0, height = 0, x = 0, y = 0;
    if (host) {
        const CVamloSkin& skin = host->GetSkin();
        image = skin.GetBitmap(kTipsSkinImage);
        width = skin.GetWidth(kTipsSkinImage);
        height = skin.GetHeight(kTipsSkinImage);
        x = skin.GetPosX(kTipsSkinImage) + origin.x;
        y = skin.GetPosY(kTipsSkinImage) + origin.y;
    }
    // The dialog keeps a pointer to this local, so it is declared before the dialog and outlives
    // it.
    int vowel = request.vowel ? 1 : 0;
    CPronAnalysis dialog(image, width, height, true, host, false, x, y, request.phoneme, request.tone, &vowel, &parent,
                         request.l2Type, request.subL2Type, request.languageOption,
                         request.hasKana ? request.kana.GetString() : nullptr);
    // The constructor does not take the server, and OnInitDialog builds the address from it, so
    // this assignment must stay ahead of ShowModal.
    dialog.m_strServer = server;
    return dialog.ShowModal();
}
