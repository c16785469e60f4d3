/*
 * Searches raw page bytes with a small tag scanner and builds no document tree. FindIsland runs
 * two nested walks over NextTag: the outer one looks for the marked start tag, the inner one
 * counts tags of the same name until the element closes. NextTag goes from one '<' to the next,
 * lets SkipMarkup step over comments and declarations, and hands the rest to ReadTag. Tag names
 * are views into the page, so its bytes must stay in place during the search; only the content
 * found is copied out.
 */
#include "app/web/IslandReader.h"

#include <cctype>

namespace web {
namespace {

bool IsNameChar(char c) {
    // The cast keeps bytes above 0x7F, as in UTF-8 text, from reaching isalnum as negative values,
    // for which its behaviour is undefined.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == ':' || c == '.';
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

struct Tag {
    bool end = false;
    std::string_view name;
    bool isIsland = false;   // id="Kelo"
    std::size_t after = 0;   // offset just past '>' (or the page's end)
};

// Reads the tag that starts at page[at] == '<'; false when it is no tag.
bool ReadTag(std::string_view page, std::size_t at, Tag& tag) {
    std::size_t i = at + 1;
    tag = Tag();
    if (i < page.size() && page[i] == '/') {
        tag.end = true;
        ++i;
    }
    const std::size_t nameStart = i;
    while (i < page.size() && IsNameChar(page[i])) ++i;
    // A name must start with a letter, so the '<' in "a < b" or "<3" is left as plain text.
    if (i == nameStart || !std::isalpha(static_cast<unsigned char>(page[nameStart]))) return false;
    tag.name = page.substr(nameStart, i - nameStart);
    // Attributes: name, optional "=" and a quoted or bare value.
    while (i < page.size() && page[i] != '>') {
        if (std::isspace(static_cast<unsigned char>(page[i])) || page[i] == '/') {
            ++i;
            continue;
        }
        const std::size_t attrStart = i;
        while (i < page.size() && page[i] != '=' && page[i] != '>' && !std::isspace(static_cast<unsigned char>(page[i])))
            ++i;
        const std::string_view attrName = page.substr(attrStart, i - attrStart);
        while (i < page.size() && std::isspace(static_cast<unsigned char>(page[i]))) ++i;
        std::string_view value;
        if (i < page.size() && page[i] == '=') {
            ++i;
            while (i < page.size() && std::isspace(static_cast<unsigned char>(page[i]))) ++i;
            // A quoted value runs to the same quote character, so a '>' inside it, as in
            // title="a>b", does not end the tag.
            if (i < page.size() && (page[i] == '"' || page[i] == '\'')) {
                const char quote = page[i++];
                const std::size_t valueStart = i;
                while (i < page.size() && page[i] != quote) ++i;
                value = page.substr(valueStart, i - valueStart);
                if (i < page.size()) ++i;
            } else {
                const std::size_t valueStart = i;
                while (i < page.size() && page[i] != '>' && !std::isspace(static_cast<unsigned char>(page[i]))) ++i;
                value = page.substr(valueStart, i - valueStart);
            }
        }
        // Only a start tag can be the island, and the value is compared with its case: "kelo" does
        // not match.
        if (!tag.end && EqualNoCase(attrName, "id") && value == "Kelo") tag.isIsland = true;
        if (i == attrStart) ++i;  // never stand still
    }
    tag.after = i < page.size() ? i + 1 : page.size();
    return true;
}

// Offset past a comment, declaration or processing instruction starting at at,
// or 0 when none starts there.
std::size_t SkipMarkup(std::string_view page, std::size_t at) {
    if (page.compare(at, 4, "<!--") == 0) {
        const std::size_t end = page.find("-->", at + 4);
        return end == std::string_view::npos ? page.size() : end + 3;
    }
    if (at + 1 < page.size() && (page[at + 1] == '!' || page[at + 1] == '?')) {
        const std::size_t end = page.find('>', at);
        return end == std::string_view::npos ? page.size() : end + 1;
    }
    // 0 can mean "nothing here" because a real skip ends past at and so is at least 1.
    return 0;
}

// The next tag at or after from: true with the tag and its start offset.
bool NextTag(std::string_view page, std::size_t from, Tag& tag, std::size_t& tagStart) {
    std::size_t i = from;
    while ((i = page.find('<', i)) != std::string_view::npos) {
        if (const std::size_t skipped = SkipMarkup(page, i)) {
            // Unclosed markup gives the page's size here, from which find meets no further '<' and
            // the search ends.
            i = skipped;
            continue;
        }
        if (ReadTag(page, i, tag)) {
            tagStart = i;
            return true;
        }
        // This '<' opened no tag; step past it, or find would return it again without end.
        ++i;
    }
    return false;
}

}  // namespace

bool FindIsland(std::string_view page, std::string& content) {
    Tag tag;
    std::size_t at = 0;
    for (std::size_t from = 0; NextTag(page, from, tag, at); from = tag.after) {
        if (tag.end || !tag.isIsland) continue;
        // The island: its content up to the matching end tag.
        const std::string_view name = tag.name;
        const std::size_t contentStart = tag.after;
        // The island's own start tag counts as 1. In <xml id="Kelo">a<xml>b</xml>c</xml> depth
        // goes 1, 2, 1, 0, and the content is a<xml>b</xml>c.
        int depth = 1;
        Tag inner;
        for (std::size_t j = contentStart; NextTag(page, j, inner, at); j = inner.after) {
            if (EqualNoCase(inner.name, name)) depth += inner.end ? -1 : 1;
            if (depth == 0) {
                // at now holds the start of the closing tag, because the inner walk reuses the
                // variable; contentStart was saved before that.
                content.assign(page.substr(contentStart, at - contentStart));
                return true;
            }
        }
        content.assign(page.substr(contentStart));
        return true;
    }
    return false;
}

void LineAndPosition(std::string_view text, std::size_t offset, int& line, int& position) {
    line = 1;
    position = 1;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            position = 1;
        } else {
            ++position;
        }
    }
}

}  // namespace web
