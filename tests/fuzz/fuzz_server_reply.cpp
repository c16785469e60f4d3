// Reads arbitrary bytes as the learning server's reply: the result is 16, 32
// or one of the reply codes, and the actions filled never pass their count.
#include <cstddef>
#include <cstdint>

#include "app/web/ReplyReader.h"
#include "app/web/WebErrors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CString message;
    CRequestActionArray actions;
    const int result = web::ReadServerReply(reinterpret_cast<const char*>(data), size, message, actions);
    const bool known = result == web::kReplySuccess || result == web::kReplyFault || result == web::kErrNoNode ||
                       result == web::kErrReplyRoot || result == web::kErrNoElement || result == web::kErrNoValue ||
                       result == web::kErrBadValue;
    if (!known || actions.GetActionCount() > actions.GetActionNum()) __builtin_trap();
    for (int i = 0; i < actions.GetActionCount(); ++i)
        if (!actions.GetActionParameter(i)) __builtin_trap();
    return 0;
}
