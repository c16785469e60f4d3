// The learning server's address as the learner types it in the server dialog:
// a host name or an IPv4 address, optionally followed by ":" and a port from 1
// to 65535 ("lessons.example.org", "127.0.0.1:41495"). A host name is made of
// labels of 1 to 63 letters, digits and hyphens, a hyphen neither first nor
// last, joined by dots, 253 bytes at most; a name whose labels are all
// numbers as the resolver reads them (decimal, octal "010", hexadecimal
// "0x7f") must be an IPv4 address in dotted decimal: four numbers from 0 to
// 255 without leading zeros. Spaces around the text are ignored; anything else
// (a scheme, a path, a blank, an IPv6 address, a port of 0) is refused with a
// sentence that says what is wrong, for the learner to read.
//
// Plain functions on text; any thread.
#pragma once

#include "platform/CString.h"
#include "platform/Types.h"

namespace serveraddress {

struct Parsed {
    bool ok = false;
    CString address;  // the accepted text, spaces around it removed: "host" or "host:port"
    CString host;
    WORD port = 0;    // 0 when none was given
    CString problem;  // when refused: what is wrong, as a sentence for the learner
};

Parsed Parse(const CString& text);

}  // namespace serveraddress
