/*
 * Turns the bytes of a zip archive into lookup tables in two passes: ReadEntries unpacks every
 * entry into memory, then Parse builds strings, menus, dialogs and version values from the named
 * text entries. Open feeds FromBytes, which drops the half-built bundle as soon as either pass
 * fails, so a caller gets a complete bundle or null. The Load functions copy from the finished
 * tables and leave the caller's output untouched on a miss. Images and control data stay as raw
 * entries and are interpreted at each request.
 */
#include "platform/gui/ResourceBundle.h"

#include <zip.h>

#include <pugixml.hpp>

#include <charconv>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/CodePage.h"

namespace platform {

namespace {

constexpr UINT kCultureStringId = 5000;

// Discarding closes the archive without writing anything back and also releases the source that
// the opened archive has taken over.
struct ZipCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};

// Unpacks the whole archive under the bundle's limits. On failure, entries may already hold some
// of the contents, so the caller must throw the map away.
bool ReadEntries(std::string_view bytes, std::map<std::string, std::string>& entries, CString& error) {
    zip_error_t zerror;
    zip_error_init(&zerror);
    // The 0 leaves the buffer with the caller: libzip reads from bytes without copying or freeing
    // it, so bytes must outlive the archive, which closes when this function returns.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &zerror);
    if (!source) {
        error = "cannot read the archive";
        return false;
    }
    std::unique_ptr<zip_t, ZipCloser> archive(zip_open_from_source(source, ZIP_RDONLY, &zerror));
    if (!archive) {
        // A failed open leaves the source with the caller; after a successful one the archive owns
        // it and freeing it here would be a double free.
        zip_source_free(source);
        // The message text belongs to zerror, so it must be formatted before zip_error_fini.
        error.Format("not a zip archive (%s)", zip_error_strerror(&zerror));
        zip_error_fini(&zerror);
        return false;
    }
    zip_error_fini(&zerror);
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0 || static_cast<size_t>(count) > ResourceBundle::kMaxEntries) {
        error.Format("%lld entries, at most %zu allowed", static_cast<long long>(count), ResourceBundle::kMaxEntries);
        return false;
    }
    size_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        // libzip marks in valid which fields it filled in; name and size are used below, so an
        // entry lacking either is refused.
        if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0 ||
            !(st.valid & ZIP_STAT_NAME) || !(st.valid & ZIP_STAT_SIZE)) {
            error.Format("entry %lld cannot be read", static_cast<long long>(i));
            return false;
        }
        // Declared sizes are checked before memory is allocated for them. The single-entry test
        // comes first, which keeps the sum from wrapping. With 60 MiB already unpacked, a 5 MiB
        // entry passes the first test but fails the second, since 65 exceeds 64.
        if (st.size > ResourceBundle::kMaxEntryBytes || total + st.size > ResourceBundle::kMaxTotalBytes) {
            error.Format("entry %s holds %llu bytes, at most %zu allowed (%zu in all)", st.name,
                         static_cast<unsigned long long>(st.size), ResourceBundle::kMaxEntryBytes,
                         ResourceBundle::kMaxTotalBytes);
            return false;
        }
        std::string data(static_cast<size_t>(st.size), '\0');
        zip_file_t* file = zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(i), 0);
        zip_int64_t got = file ? zip_fread(file, data.data(), data.size()) : -1;
        if (file) zip_fclose(file);
        // An entry that could not be opened gives -1 and a short or failed read gives another
        // mismatch, so one test covers them all. An empty entry reads 0 of 0 bytes and is
        // accepted.
        if (got != static_cast<zip_int64_t>(data.size())) {
            error.Format("entry %s is damaged", st.name);
            return false;
        }
        total += data.size();
        // When a name is repeated, the later entry replaces the earlier one, though both count
        // towards the total.
        entries[st.name] = std::move(data);
    }
    return true;
}

// The match is exact and case-sensitive; an unlisted culture gets Windows-1252 and is not an
// error.
UINT CodePageOfCulture(const std::string& culture) {
    if (culture == "zh-TW") return CP_BIG5;
    if (culture == "zh-CN") return CP_GBK;
    if (culture == "ja-JP") return CP_SHIFT_JIS;
    return CP_WINDOWS_1252;
}

// One "id TAB text" line; false when it breaks the form.
bool ParseStringLine(std::string_view line, UINT& id, std::string& text) {
    size_t tab = line.find('\t');
    if (tab == std::string_view::npos || tab == 0) return false;
    auto [end, ec] = std::from_chars(line.data(), line.data() + tab, id);
    // from_chars takes no sign or leading space, and it must stop exactly at the tab. "5000 TAB
    // ja-JP" gives 5000 and "ja-JP", while "50x TAB a" stops at the x and fails, as does 65536,
    // the first number over 16 bits.
    if (ec != std::errc() || end != line.data() + tab || id > 0xFFFF) return false;
    text.clear();
    for (size_t i = tab + 1; i < line.size(); ++i) {
        char c = line[i];
        if (c != '\\') {
            text += c;
            continue;
        }
        // Steps onto the character after the backslash; a backslash that ends the line has nothing
        // to escape and is refused. Further tabs in the text are ordinary characters.
        if (++i == line.size()) return false;
        switch (line[i]) {
            case 'n': text += '\n'; break;
            case '"': text += '"'; break;
            case '\\': text += '\\'; break;
            default: return false;
        }
    }
    return true;
}

// Splits the text at line feeds and stops at the first malformed line, leaving the lines before it
// in strings.
bool ParseStrings(const std::string& utf8, std::map<UINT, std::string>& strings, CString& error) {
    size_t start = 0, lineNumber = 0;
    while (start < utf8.size()) {
        size_t end = utf8.find('\n', start);
        // The last line may lack a line feed; start then moves past the end and the loop stops.
        if (end == std::string::npos) end = utf8.size();
        std::string_view line(utf8.data() + start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Counted before blank and comment lines are skipped, so the number in the error matches
        // what an editor shows.
        ++lineNumber;
        start = end + 1;
        if (line.empty() || line.front() == '#') continue;
        UINT id = 0;
        std::string text;
        if (!ParseStringLine(line, id, text)) {
            error.Format("strings.txt line %zu is not \"id TAB text\"", lineNumber);
            return false;
        }
        // A repeated id keeps its last text.
        strings[id] = std::move(text);
    }
    return true;
}

// The whole text must be a decimal number that fits a UINT. pugixml gives "" for a missing
// attribute, which fails here too, so leaving out an id or command rejects the bundle.
bool ParseUint(const char* text, UINT& value) {
    std::string_view s = text;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    return ec == std::errc() && end == s.data() + s.size();
}

}  // namespace

std::unique_ptr<ResourceBundle> ResourceBundle::Open(const char* path, CString* error) {
    // Opening at the end lets tellg report the file's size; the later seekg(0) goes back for the
    // read.
    std::ifstream in(path ? path : "", std::ios::binary | std::ios::ate);
    if (!in) {
        if (error) error->Format("cannot open %s", path ? path : "");
        return nullptr;
    }
    const std::streamoff size = in.tellg();
    // From here on path cannot be null, because a null path was opened as "" and has already
    // failed. The size is checked before the buffer is allocated.
    if (size < 0 || static_cast<unsigned long long>(size) > kMaxArchiveBytes) {
        if (error) error->Format("%s holds %lld bytes, at most %zu allowed", path, static_cast<long long>(size),
                                 kMaxArchiveBytes);
        return nullptr;
    }
    std::string bytes(static_cast<size_t>(size), '\0');
    in.seekg(0);
    if (!in.read(bytes.data(), size)) {
        if (error) error->Format("cannot read %s", path);
        return nullptr;
    }
    return FromBytes(bytes, error);
}

std::unique_ptr<ResourceBundle> ResourceBundle::FromBytes(std::string_view archive, CString* error) {
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<ResourceBundle> bundle(new ResourceBundle);
    // Collected locally because error may be null; the caller's string is written only on failure.
    CString reason;
    if (archive.size() > kMaxArchiveBytes) {
        reason.Format("the archive holds %zu bytes, at most %zu allowed", archive.size(), kMaxArchiveBytes);
    } else if (ReadEntries(archive, bundle->m_entries, reason) && bundle->Parse(reason)) {
        return bundle;
    }
    if (error) *error = reason;
    return nullptr;
}

// Builds the tables from m_entries, strings first, since they decide the code page that the texts
// of the three XML entries are converted to. The XML entries are optional, but one that is present
// and malformed fails the whole bundle.
bool ResourceBundle::Parse(CString& error) {
    std::map<UINT, std::string> utf8;
    const std::string* strings = Entry("strings.txt");
    if (!strings) {
        error = "strings.txt is missing";
        return false;
    }
    if (!ParseStrings(*strings, utf8, error)) return false;
    // The culture must be known before any text is converted, which is why the strings are first
    // gathered as UTF-8 in a map of their own. Without this string m_codePage keeps its initial
    // 1252.
    if (auto culture = utf8.find(kCultureStringId); culture != utf8.end())
        m_codePage = CodePageOfCulture(culture->second);
    for (auto& [id, text] : utf8) m_strings[id] = Utf8ToCodePage(m_codePage, text);
    auto toCodePage = [this](const char* text) { return Utf8ToCodePage(m_codePage, text); };

    if (const std::string* menus = Entry("menus.xml")) {
        pugi::xml_document doc;
        if (!doc.load_buffer(menus->data(), menus->size())) {
            error = "menus.xml is no XML document";
            return false;
        }
        // A missing root gives a null node whose children are an empty range, so the bundle simply
        // has no menus.
        for (pugi::xml_node node : doc.child("menus").children("menu")) {
            UINT id = 0;
            if (!ParseUint(node.attribute("id").value(), id)) {
                error.Format("menus.xml: a menu id \"%s\" is no number", node.attribute("id").value());
                return false;
            }
            Menu menu;
            // Without a popup element the menu is kept with an empty title and no items.
            pugi::xml_node popup = node.child("popup");
            menu.popup = toCodePage(popup.attribute("text").value());
            for (pugi::xml_node item : popup.children("item")) {
                MenuItem entry;
                entry.text = toCodePage(item.attribute("text").value());
                if (!ParseUint(item.attribute("command").value(), entry.command)) {
                    error.Format("menus.xml: menu %u has a command \"%s\" that is no number", id,
                                 item.attribute("command").value());
                    return false;
                }
                menu.items.push_back(std::move(entry));
            }
            m_menus[id] = std::move(menu);
        }
    }

    if (const std::string* dialogs = Entry("dialogs.xml")) {
        pugi::xml_document doc;
        if (!doc.load_buffer(dialogs->data(), dialogs->size())) {
            error = "dialogs.xml is no XML document";
            return false;
        }
        for (pugi::xml_node node : doc.child("dialogs").children("dialog")) {
            DialogTemplate dialog;
            if (!ParseUint(node.attribute("id").value(), dialog.id)) {
                error.Format("dialogs.xml: a dialog id \"%s\" is no number", node.attribute("id").value());
                return false;
            }
            // Unlike ids, these measures are read leniently: a missing or non-numeric value
            // becomes 0.
            dialog.width = node.attribute("width").as_int();
            dialog.height = node.attribute("height").as_int();
            dialog.caption = toCodePage(node.attribute("caption").value());
            dialog.font = toCodePage(node.attribute("font").value());
            dialog.style = node.attribute("style").value();
            dialog.language = node.attribute("language").as_uint();
            for (pugi::xml_node c : node.children("control")) {
                DialogControl control;
                if (!ParseUint(c.attribute("id").value(), control.id)) {
                    error.Format("dialogs.xml: dialog %u has a control id \"%s\" that is no number", dialog.id,
                                 c.attribute("id").value());
                    return false;
                }
                control.type = c.attribute("type").value();
                control.text = toCodePage(c.attribute("text").value());
                control.style = c.attribute("style").value();
                control.image = c.attribute("image").as_uint();
                control.width = c.attribute("width").as_int();
                control.height = c.attribute("height").as_int();
                dialog.controls.push_back(std::move(control));
            }
            // The key is read from dialog.id, a plain number that is unchanged by moving the rest;
            // a repeated id keeps the last dialog.
            m_dialogs[dialog.id] = std::move(dialog);
        }
    }

    if (const std::string* version = Entry("version.xml")) {
        pugi::xml_document doc;
        if (!doc.load_buffer(version->data(), version->size())) {
            error = "version.xml is no XML document";
            return false;
        }
        pugi::xml_node root = doc.child("version");
        // Attributes and string values share one map. The strings are stored second, so on an
        // equal name the string wins.
        for (pugi::xml_attribute a : root.attributes()) m_version[a.name()] = toCodePage(a.value());
        for (pugi::xml_node value : root.child("strings").children("value"))
            m_version[value.attribute("name").value()] = toCodePage(value.text().get());
    }
    return true;
}

bool ResourceBundle::LoadString(UINT id, CString& text) {
    auto found = m_strings.find(id);
    if (found == m_strings.end()) return false;
    text = found->second;
    return true;
}

bool ResourceBundle::LoadMenu(UINT id, Menu& menu) const {
    auto found = m_menus.find(id);
    if (found == m_menus.end()) return false;
    menu = found->second;
    return true;
}

bool ResourceBundle::LoadDialog(UINT id, DialogTemplate& dialog) const {
    auto found = m_dialogs.find(id);
    if (found == m_dialogs.end()) return false;
    dialog = found->second;
    return true;
}

bool ResourceBundle::ControlExtent(UINT dialog, UINT control, int& width, int& height) const {
    const std::string* data = Entry("init/" + std::to_string(dialog) + "-" + std::to_string(control) + ".bin");
    if (!data || data->size() < 8) return false;
    // Assembles the number byte by byte, independent of the machine's byte order. The cast to BYTE
    // keeps bytes of 0x80 and above from being sign-extended over the others. Bytes 10 27 00 00
    // (hex) give 0x2710, or 10000, which is 100 mm.
    auto int32 = [data](size_t at) {
        auto b = [data, at](size_t k) { return static_cast<std::uint32_t>(static_cast<BYTE>((*data)[at + k])); };
        return static_cast<std::int32_t>(b(0) | (b(1) << 8) | (b(2) << 16) | (b(3) << 24));
    };
    width = int32(0);
    height = int32(4);
    return true;
}

// Opening the bundle only checked that the bytes could be unpacked, so an image that does not
// decode is first noticed here.
HBITMAP ResourceBundle::LoadBitmap(UINT id) const {
    const std::string* data = Entry("bitmap/" + std::to_string(id) + ".bmp");
    return data ? DecodeImage(data->data(), data->size()) : nullptr;
}

// Size and depth must match exactly; no nearest image is chosen. Id 100, size 32 and 8 bits look
// up "icon/100/32-8.png".
HBITMAP ResourceBundle::LoadIconImage(UINT id, int size, int bits) const {
    const std::string* data =
        Entry("icon/" + std::to_string(id) + "/" + std::to_string(size) + "-" + std::to_string(bits) + ".png");
    return data ? DecodeImage(data->data(), data->size()) : nullptr;
}

bool ResourceBundle::VersionValue(const char* name, CString& value) const {
    auto found = m_version.find(name ? name : "");
    if (found == m_version.end()) return false;
    value = found->second;
    return true;
}

// The pointer leads into m_entries, so it is good only while the bundle lives. Names are compared
// exactly, including case.
const std::string* ResourceBundle::Entry(const std::string& name) const {
    auto found = m_entries.find(name);
    return found == m_entries.end() ? nullptr : &found->second;
}

}  // namespace platform
