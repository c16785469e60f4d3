/*
 * Builds the child windows of a dialog from a template and converts the template's sizes to
 * pixels. BuildDialogControls takes the template's font, measures its base units once, then for
 * each control works out an id and size, has MakeControl create the window and applies font and
 * style words. The bundle it reads texts and images from is the one passed in; the pointer kept by
 * SetDialogBundle is only stored for callers to fetch with DialogBundle.
 */
#include "platform/gui/DialogBuilder.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dcmemory.h>
#include <wx/gauge.h>
#include <wx/panel.h>
#include <wx/scrolbar.h>
#include <wx/slider.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <atomic>
#include <memory>
#include <sstream>
#include <string>

#include "platform/CodePage.h"
#include "platform/gui/WxBitmap.h"

namespace platform {

namespace {

std::atomic<const ResourceBundle*> g_dialogBundle{nullptr};

constexpr UINT kAnyControlId = 65535;
constexpr int kTemplatePoints = 8;

// Compares whole words separated by white space, with case, so "hidden" is not found inside a
// longer word.
bool HasStyle(const CString& style, const char* word) {
    std::istringstream words(style.str());
    std::string w;
    while (words >> w)
        if (w == word) return true;
    return false;
}

// Without a bundle there is no code page to ask for, so the bytes are read as CP1252.
wxString Text(const CString& text, const ResourceBundle* bundle) {
    const UINT codePage = bundle ? bundle->CodePage() : CP_WINDOWS_1252;
    return wxString::FromUTF8(CodePageToUtf8(codePage, text.str()).str());
}

wxBitmap Image(const DialogControl& control, const ResourceBundle* bundle) {
    if (!bundle || control.image == 0) return wxNullBitmap;
    // The loaded image is owned here and freed on return. Icons are asked for at 32 x 32; pictures
    // are loaded without a size.
    std::unique_ptr<Bitmap> image(control.type == "icon" ? bundle->LoadIconImage(control.image, 32, 32)
                                                          : bundle->LoadBitmap(control.image));
    return image ? ToWxBitmap(*image) : wxNullBitmap;
}

// Maps the control's class name to a toolkit window. The parent owns the window made, so nothing
// here deletes it.
wxWindow* MakeControl(wxWindow* parent, const DialogControl& control, wxWindowID id, const wxSize& size,
                      const ResourceBundle* bundle, const OwnerDrawMaker& ownerDraw) {
    const wxString text = Text(control.text, bundle);
    const std::string& type = control.type.str();
    const wxPoint origin(0, 0);
    // The maker gets the control and the pixel size, not the id computed by the caller. Without a
    // maker the next line gives a button.
    if (type == "ownerdraw" && ownerDraw) return ownerDraw(parent, control, size);
    if (type == "button" || type == "ownerdraw") return new wxButton(parent, id, text, origin, size);
    if (type == "static") return new wxStaticText(parent, id, text, origin, size);
    if (type == "picture" || type == "icon") return new wxStaticBitmap(parent, id, Image(control, bundle), origin, size);
    if (type == "group") return new wxStaticBox(parent, id, text, origin, size);
    if (type == "edit") return new wxTextCtrl(parent, id, text, origin, size);
    if (type == "richedit")
        return new wxTextCtrl(parent, id, text, origin, size, wxTE_MULTILINE | wxTE_RICH2 | wxTE_READONLY);
    if (type == "combobox") return new wxChoice(parent, id, origin, size);
    if (type == "trackbar")
        return new wxSlider(parent, id, 0, 0, 100, origin, size,
                            HasStyle(control.style, "vertical") ? wxSL_VERTICAL : wxSL_HORIZONTAL);
    if (type == "progress") return new wxGauge(parent, id, 100, origin, size);
    if (type == "scrollbar")
        return new wxScrollBar(parent, id, origin, size, HasStyle(control.style, "vertical") ? wxSB_VERTICAL : wxSB_HORIZONTAL);
    // A browser, or a class this builder does not know: an empty area its owner fills.
    return new wxPanel(parent, id, origin, size);
}

}  // namespace

void SetDialogBundle(const ResourceBundle* bundle) { g_dialogBundle = bundle; }
const ResourceBundle* DialogBundle() { return g_dialogBundle; }

wxFont TemplateFont(const DialogTemplate& dialog) {
    wxFont font(wxFontInfo(kTemplatePoints).FaceName(wxString::FromUTF8(CodePageToUtf8(CP_WINDOWS_1252, dialog.font.str()).str())));
    // When the face yields no usable font, the toolkit's default face at the same point size
    // stands in, so measuring still works.
    return font.IsOk() ? font : wxFont(wxFontInfo(kTemplatePoints));
}

wxSize DialogBaseUnits(const wxFont& font) {
    wxBitmap scratch(1, 1);
    wxMemoryDC dc(scratch);
    dc.SetFont(font);
    wxCoord width = 0, height = 0;
    dc.GetTextExtent("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", &width, &height);
    // The 52 letters are 26 pairs, so halving the width of a pair, plus one, rounds the average: a
    // width of 338 gives 13 a pair and then 7 a letter.
    return wxSize((width / 26 + 1) / 2, height);
}

wxSize DialogUnitsToPixels(const wxSize& units, const wxSize& baseUnits) {
    auto scale = [](int value, int base, int divisor) {
        const long long product = static_cast<long long>(value) * base;
        // Integer division cuts toward zero, so negative products are rounded by magnitude and
        // negated again. With a base of 7, 50 units give 352 / 4 = 88 and -50 give -88.
        return static_cast<int>(product >= 0 ? (product + divisor / 2) / divisor : -((-product + divisor / 2) / divisor));
    };
    return wxSize(scale(units.x, baseUnits.x, 4), scale(units.y, baseUnits.y, 8));
}

int BuildDialogControls(wxWindow* parent, const DialogTemplate& dialog, const ResourceBundle* bundle,
                        const OwnerDrawMaker& ownerDraw) {
    const wxFont font = TemplateFont(dialog);
    const wxSize base = DialogBaseUnits(font);
    int made = 0;
    for (const DialogControl& control : dialog.controls) {
        // Several labels may carry the "any" id, so each gets an id of its own and they cannot be
        // confused in lookups or events.
        const wxWindowID id = control.id == kAnyControlId ? wxWindow::NewControlId() : static_cast<wxWindowID>(control.id);
        // Both dimensions must be positive; otherwise the toolkit picks the size.
        const wxSize size = control.width > 0 && control.height > 0
                                ? DialogUnitsToPixels(wxSize(control.width, control.height), base)
                                : wxDefaultSize;
        wxWindow* window = MakeControl(parent, control, id, size, bundle, ownerDraw);
        // A maker may return null; that control is skipped and left out of the count.
        if (!window) continue;
        ++made;
        window->SetFont(font);
        if (HasStyle(control.style, "hidden")) window->Hide();
        if (HasStyle(control.style, "disabled")) window->Disable();
        // The cast is null for windows that are not buttons, so "default" has no effect on them.
        if (auto* button = dynamic_cast<wxButton*>(window); button && HasStyle(control.style, "default"))
            button->SetDefault();
    }
    return made;
}

}  // namespace platform
