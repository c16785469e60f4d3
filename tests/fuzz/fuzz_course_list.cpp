// Reads arbitrary bytes as the reply to the course-list download: either it is
// refused and the content stays as it was, or the content is the body from its
// first "<" on, within its bound.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "app/web/SrvCourList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream reply(std::string(reinterpret_cast<const char*>(data), size));
    std::string content = "unchanged";
    if (srv_cour_list::ReadListReply(reply, content) != 0) {
        if (content != "unchanged") __builtin_trap();
        return 0;
    }
    if (content.size() > srv_cour_list::kMaxContentBytes || content.size() > size) __builtin_trap();
    const std::size_t markup = content.find('<');
    if (markup != std::string::npos && markup != 0) __builtin_trap();
    return 0;
}
