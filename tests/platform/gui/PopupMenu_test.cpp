// Window test: a resource menu as the toolkit's pop-up. The bundle's command
// numbers lie above the toolkit's item-id bound; building the menu raises no
// toolkit assertion (the window tests' support fails the test on one) and each
// item's toolkit id gives back its own command.
#include "platform/gui/PopupMenu.h"

#include <gtest/gtest.h>
#include <wx/menu.h>

#include "platform/CodePage.h"
#include "tests/support/WxTestApp.h"

namespace {

TEST(PopupMenuWindow, ItemsGetToolkitIdsAndGiveBackTheirCommands) {
    if (!testsupport::StartToolkit()) GTEST_SKIP() << "no display";
    platform::Menu menu;
    menu.popup = "Help";
    // "Caf\xe9" is Windows-1252, as the bundle stores its texts.
    menu.items = {{"Help Menu", 32774}, {"About Kelo", 32775}, {"Caf\xe9", 32772}, {"Last", 65535}};
    const std::unique_ptr<wxMenu> popup = platform::BuildPopupMenu(menu, platform::CP_WINDOWS_1252);
    ASSERT_EQ(popup->GetMenuItemCount(), menu.items.size());
    for (std::size_t i = 0; i < menu.items.size(); ++i) {
        const wxMenuItem* item = popup->FindItemByPosition(i);
        ASSERT_NE(item, nullptr);
        EXPECT_GT(item->GetId(), 0) << i;
        EXPECT_LT(item->GetId(), 0x7fff) << i;
        EXPECT_EQ(platform::PopupMenuCommand(menu, item->GetId()), menu.items[i].command) << i;
    }
    EXPECT_EQ(popup->FindItemByPosition(2)->GetItemLabelText(), wxString::FromUTF8("Caf\xc3\xa9"));
    // An id of no item (the toolkit's "nothing chosen", another menu's) is no command.
    for (const int other : {int{wxID_NONE}, 0, platform::PopupMenuItemId(menu.items.size()), 32774})
        EXPECT_EQ(platform::PopupMenuCommand(menu, other), 0u) << other;
}

}  // namespace
