// Reads arbitrary bytes as a request head sent to the lesson server: the head
// is refused with 400, 411 or 413, or read with a method, a target and a body
// length within the bound.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tools/lesson-server/RequestHead.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kMaxBodyBytes = 1u << 20;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const lessonserver::HeadEnd end = lessonserver::FindHeadEnd(bytes);
    if (end.Found() && (end.headBytes >= end.bodyStart || end.bodyStart > bytes.size())) __builtin_trap();
    const std::string_view head = bytes.substr(0, end.headBytes);
    const lessonserver::RequestHead request = lessonserver::ParseRequestHead(head, kMaxBodyBytes);
    if (request.status == 0) {
        if (request.method.empty() || request.target.empty() || request.bodyBytes > kMaxBodyBytes) __builtin_trap();
        if (request.method.find(' ') != std::string::npos || request.target.find(' ') != std::string::npos)
            __builtin_trap();
    } else if ((request.status != 400 && request.status != 411 && request.status != 413) || request.bodyBytes != 0) {
        __builtin_trap();
    }
    return 0;
}
