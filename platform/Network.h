// The machine's network interfaces, as the kernel lists them.
#pragma once

#include <vector>

#include "platform/CString.h"
#include "platform/Types.h"

namespace platform {

struct NetworkInterface {
    CString name;               // "eth0"
    unsigned index = 0;         // the kernel's interface index (1 upward)
    bool loopback = false;      // a loopback interface
    std::vector<BYTE> address;  // the link-layer (hardware) address, as long as the kernel gives it
};

// Every interface that has a link-layer address entry, in the kernel's listing
// order. Empty when the system cannot list them.
std::vector<NetworkInterface> ListNetworkInterfaces();

}  // namespace platform
