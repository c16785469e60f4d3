// Outside text (a URL's last part, a name from a page) made into one path
// component that cannot leave the folder it is joined to.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// "/", "\", NUL and the other control bytes (below 0x20 and 0x7F) become "_";
// "", "." and ".." become "_". The result is at most 255 bytes, cut before a
// UTF-8 character that would not fit whole.
std::string SafeFileName(std::string_view text);

}  // namespace platform
