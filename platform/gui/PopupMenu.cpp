#include "platform/gui/PopupMenu.h"

#include <gtk/gtk.h>
#include <wx/defs.h>
#include <wx/menu.h>
#include <wx/window.h>

#include "platform/CodePage.h"
#include "platform/gui/QuitRequest.h"

namespace platform {

namespace {

// Clear of the toolkit's own ids (wxID_LOWEST to wxID_HIGHEST) and far below its bound.
constexpr int kFirstItemId = wxID_HIGHEST + 1;

wxMenu* g_shown = nullptr;  // the pop-up on the screen now; UI thread

}  // namespace

int PopupMenuItemId(std::size_t index) { return kFirstItemId + static_cast<int>(index); }

std::unique_ptr<wxMenu> BuildPopupMenu(const Menu& menu, UINT codePage) {
    auto popup = std::make_unique<wxMenu>();
    for (std::size_t i = 0; i < menu.items.size(); ++i)
        popup->Append(PopupMenuItemId(i),
                      wxString::FromUTF8(CodePageToUtf8(codePage, menu.items[i].text.str()).str()));
    return popup;
}

UINT PopupMenuCommand(const Menu& menu, int toolkitId) {
    const long index = static_cast<long>(toolkitId) - kFirstItemId;
    if (index < 0 || index >= static_cast<long>(menu.items.size())) return 0;
    return menu.items[static_cast<std::size_t>(index)].command;
}

UINT ChooseFromPopupMenu(wxWindow& window, const Menu& menu, UINT codePage, const wxPoint& where) {
    if (QuitRequested()) return 0;
    const std::unique_ptr<wxMenu> popup = BuildPopupMenu(menu, codePage);
    wxMenu* const outer = g_shown;
    g_shown = popup.get();
    const int chosen = window.GetPopupMenuSelectionFromUser(*popup, where);
    g_shown = outer;
    return PopupMenuCommand(menu, chosen);
}

bool DismissPopupMenu() {
    // The toolkit's loop for the pop-up runs until the menu hides.
    if (!g_shown || !g_shown->m_menu) return false;
    gtk_menu_popdown(GTK_MENU(g_shown->m_menu));
    return true;
}

}  // namespace platform
