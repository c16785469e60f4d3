// Finds a lesson page's data island in the page's bytes (already UTF-8): the
// element whose id attribute is "Kelo" (tag and attribute names in any case,
// the value quoted with ' or " or not at all) and its content up to the
// matching end tag of the same name (nested elements of that name counted; no
// end tag: to the end of the page). Comments are skipped. Any bytes may be
// given; the page's own bytes are read, never a browser's serialisation (which
// would lower-case the island's tag names).
#pragma once

#include <string>
#include <string_view>

namespace web {

// True with content set when the page has the island.
bool FindIsland(std::string_view page, std::string& content);

// Line and position (both from 1) of byte offset in text, as a parser reports them.
void LineAndPosition(std::string_view text, std::size_t offset, int& line, int& position);

}  // namespace web
