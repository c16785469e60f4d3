// The main window's own look: its rounded outline, its icon and the tooltips
// of its skinned buttons.
#include <wx/iconbndl.h>

#include <memory>

#include "app/dialogs/SkinTextDialog.h"
#include "app/dialogs/VCBmpButton.h"
#include "app/shell/ZorvanDlg.h"
#include "audio/ErrorReport.h"
#include "platform/gui/DialogBuilder.h"
#include "platform/gui/ResourceBundle.h"
#include "platform/gui/WxBitmap.h"

namespace {

constexpr int kCornerRadius = 10;  // 20-pixel corners
constexpr UINT kIconGroup = 128;
constexpr int kIconSizes[] = {16, 24, 32, 48, 256};
constexpr int kIconBits = 32;

}  // namespace

void CZorvanDlg::ApplyWindowLook() {
    SetShape(RoundedRegion(m_nWidth, m_nHeight, kCornerRadius));
    m_bRgnMade = true;
    wxIconBundle icons;
    if (const platform::ResourceBundle* bundle = platform::DialogBundle()) {
        for (const int size : kIconSizes) {
            std::unique_ptr<platform::Bitmap> image(bundle->LoadIconImage(kIconGroup, size, kIconBits));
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
