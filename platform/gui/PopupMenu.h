// A menu of the resource bundle shown as a pop-up. The bundle's command
// numbers (the menus' own, such as 32772) may lie above what the toolkit takes
// as an item id (below 0x7fff): the items get toolkit ids of their own here,
// and what the learner picks comes back as the item's command. This is the
// one place where the two kinds of number meet. UI thread only.
#pragma once

#include <wx/gdicmn.h>

#include <memory>

#include "platform/gui/ResourceBundle.h"

class wxMenu;
class wxWindow;

namespace platform {

// The toolkit's menu of `menu`, its texts converted from the code page; item
// i has the toolkit id PopupMenuItemId(i).
std::unique_ptr<wxMenu> BuildPopupMenu(const Menu& menu, UINT codePage);
int PopupMenuItemId(std::size_t index);
// The command of the item with that toolkit id; 0 for any other id.
UINT PopupMenuCommand(const Menu& menu, int toolkitId);

// Shows the menu at `where` (the window's client coordinates) until the
// learner picks an item or dismisses it, or DismissPopupMenu takes it down;
// the item's command, 0 when none. Once the program is asked to quit
// (QuitRequest.h) no menu shows: 0 at once.
UINT ChooseFromPopupMenu(wxWindow& window, const Menu& menu, UINT codePage, const wxPoint& where);

// Takes down the pop-up menu that ChooseFromPopupMenu shows, if one is shown:
// its loop, nested in the window's, ends as if the learner had dismissed it
// (at the toolkit's next turn). True when a menu was shown. A request to quit
// calls it, so the program's own flow unwinds.
bool DismissPopupMenu();

}  // namespace platform
