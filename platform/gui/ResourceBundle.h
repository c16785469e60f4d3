// A resource bundle: the user-interface resources of one culture, packed in a
// zip archive ("Vdata/<culture>/kelores.DLL" beside the program), answering
// lookups by number as the resource module of the program.
//
// Entries: "strings.txt" (always there; UTF-8 lines "id TAB text", escapes \n \" \\, lines
// starting with '#' are comments), "menus.xml", "dialogs.xml", "version.xml",
// "init/<dialog>-<control>.bin", "bitmap/<id>.bmp", "icon/<group>/<size>-<bits>.png". Texts are
// answered in the culture's ANSI code page (string 5000 names the culture:
// en-US CP1252, zh-TW Big5, zh-CN GB, ja-JP Shift-JIS).
//
// Every entry is read and checked when the bundle opens; afterwards the bundle
// does not change, so any thread may look things up.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/CString.h"
#include "platform/ResourceModule.h"
#include "platform/Types.h"
#include "platform/gui/Bitmap.h"

namespace platform {

struct MenuItem {
    CString text;  // in the bundle's code page
    UINT command = 0;
};

struct Menu {
    CString popup;  // the pop-up's title
    std::vector<MenuItem> items;
};

// One control of a dialog template. Sizes are dialog units, 0 when the
// template leaves them to the dialog.
struct DialogControl {
    UINT id = 0;
    CString type;   // "button", "ownerdraw", "static", "picture", "browser", ...
    CString text;   // in the bundle's code page
    CString style;  // space-separated words: "default", "hidden", "vertical", ...
    UINT image = 0;  // the bitmap or icon a picture or icon shows
    int width = 0;
    int height = 0;
};

struct DialogTemplate {
    UINT id = 0;
    int width = 0;   // dialog units
    int height = 0;  // dialog units
    CString caption;
    CString font;  // face; the size is 8 points
    CString style;
    UINT language = 0;  // 0: the bundle's
    std::vector<DialogControl> controls;
};

class ResourceBundle : public ResourceModule {
public:
    // Limits of what a bundle may hold.
    static constexpr size_t kMaxArchiveBytes = 64u << 20;
    static constexpr size_t kMaxEntryBytes = 16u << 20;
    static constexpr size_t kMaxTotalBytes = 64u << 20;
    static constexpr size_t kMaxEntries = 4096;

    // Opens the bundle at an absolute path; null (with the reason in error)
    // when it is missing, is no zip archive, or an entry breaks the rules.
    static std::unique_ptr<ResourceBundle> Open(const char* path, CString* error = nullptr);
    // The same from the archive's bytes.
    static std::unique_ptr<ResourceBundle> FromBytes(std::string_view archive, CString* error = nullptr);

    bool LoadString(UINT id, CString& text) override;
    UINT CodePage() const override { return m_codePage; }

    // Menu id; false when the bundle has none.
    bool LoadMenu(UINT id, Menu& menu) const;
    // Dialog template id; false when the bundle has none.
    bool LoadDialog(UINT id, DialogTemplate& dialog) const;
    // The extent (in 0.01 mm) that the initial data of a dialog's browser
    // control begins with (entry "init/<dialog>-<control>.bin": two
    // little-endian int32, then bytes nobody reads); false without one.
    bool ControlExtent(UINT dialog, UINT control, int& width, int& height) const;
    // Bitmap id ("bitmap/<id>.bmp") decoded; the caller deletes it
    // (DeleteObject). Null when the bundle has none.
    HBITMAP LoadBitmap(UINT id) const;
    // The image of icon group id with that size (pixels square) and depth
    // (bits per pixel), "icon/<id>/<size>-<bits>.png", decoded; the caller
    // deletes it. Null when the group has no such image.
    HBITMAP LoadIconImage(UINT id, int size, int bits) const;
    // A value of the version block's string table ("FileDescription"), or an
    // attribute of its fixed part ("fileVersion"); false when missing.
    bool VersionValue(const char* name, CString& value) const;

    // The raw bytes of an entry (for readers of further entries); null when missing.
    const std::string* Entry(const std::string& name) const;

private:
    ResourceBundle() = default;
    bool Parse(CString& error);

    std::map<std::string, std::string> m_entries;
    std::map<UINT, CString> m_strings;  // already in the code page
    std::map<UINT, Menu> m_menus;
    std::map<UINT, DialogTemplate> m_dialogs;
    std::map<std::string, CString> m_version;
    UINT m_codePage = 1252;
};

}  // namespace platform
