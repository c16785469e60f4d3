// Dialogs from the bundle's templates: the controls of a template made as
// toolkit windows in a dialog (ids, classes, texts, styles), and the dialog
// units of a template converted to pixels through the average character size
// of the template's font, as the system converts them.
//
// The program names the bundle that dialogs take their templates from once
// at start-up (SetDialogBundle); the bundle stays the caller's and must outlive
// every dialog built from it. Everything here runs on the UI thread.
#pragma once

#include <wx/font.h>
#include <wx/gdicmn.h>

#include <functional>

#include "platform/gui/ResourceBundle.h"

class wxWindow;

namespace platform {

// The bundle of the dialog templates (null: none; dialogs then have no controls).
void SetDialogBundle(const ResourceBundle* bundle);
const ResourceBundle* DialogBundle();

// The template's font: its face at 8 points ("MS Shell Dlg", "System" and an
// unknown face resolve through fontconfig like any other).
wxFont TemplateFont(const DialogTemplate& dialog);

// The dialog base units of a font in pixels: x the average width of the 52
// letters A-Z and a-z (rounded), y the character height.
wxSize DialogBaseUnits(const wxFont& font);

// Dialog units to pixels: x * baseX / 4, y * baseY / 8, rounded to nearest.
wxSize DialogUnitsToPixels(const wxSize& units, const wxSize& baseUnits);

// Makes the window of an owner-drawn control ("ownerdraw"), sized in pixels
// (wxDefaultSize when the template gives no size).
using OwnerDrawMaker = std::function<wxWindow*(wxWindow* parent, const DialogControl& control, const wxSize& size)>;

// Creates the template's controls as children of parent, in template order,
// with the template's ids (65535, the "any" id of labels, becomes a fresh id),
// texts (from the bundle's code page), sizes and styles ("hidden", "disabled",
// "default"). An owner-drawn control is made by ownerDraw, a plain button when
// none is given; a picture or icon shows its image from bundle (when one is
// given and has it); a browser is an empty panel its owner fills. Controls
// start at (0, 0): the dialogs place them. Returns the number made.
int BuildDialogControls(wxWindow* parent, const DialogTemplate& dialog, const ResourceBundle* bundle,
                        const OwnerDrawMaker& ownerDraw = {});

}  // namespace platform
