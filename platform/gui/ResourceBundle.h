// A resource bundle: the user-interface resources of one culture, packed in a
// zip archive ("Vdata/<culture>/kelores.DLL" beside the program), answering
// lookups by number as the resource module of the program.
//
// Entries: "strings.txt" (always there; UTF-8 lines "id TAB text", escapes \n \" \\, lines
// starting with '#' are comments), "menus.xml", "version.xml". Texts are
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

namespace platform {

struct MenuItem {
    CString text;  // in the bundle's code page
    UINT command = 0;
};

struct Menu {
    CString popup;  // the pop-up's title
    std::vector<MenuItem> items;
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
    std::map<std::string, CString> m_version;
    UINT m_codePage = 1252;
};

}  // namespace platform
