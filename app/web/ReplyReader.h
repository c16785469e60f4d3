// Reads the learning server's XML reply to a request: a Success (message and
// request actions) or a Fault (message). The bytes are parsed as UTF-8; any
// bytes may be given.
//
// Returns 16 for Success, 32 for Fault, or: 0xF00007E2 when the body is not
// XML (no document element), 0xF00007E9 when the root is neither "Success" nor
// "Fault" (names are case-sensitive), 0xF00007E1 when ErrMsg or an update
// offer's element is missing, 0xF00007E3 when an action has no Name, and
// 0xF00007E4 for an action name other than "AutoUpdateInfo" (the actions before
// it are kept). message receives ErrMsg's text; actions are set up for the
// reply's Action elements and filled in order.
#pragma once

#include <cstddef>

#include "app/web/RequestAction.h"
#include "platform/CString.h"

namespace web {

int ReadServerReply(const char* bytes, std::size_t byteCount, CString& message, CRequestActionArray& actions);

}  // namespace web
