/*
 * Lists the network interfaces with their link-layer addresses by filtering what getifaddrs
 * returns; a failed call gives an empty list.
 */
#include "platform/Network.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <net/if_arp.h>

#include <algorithm>

namespace platform {

namespace {
// glibc keeps link addresses of up to 24 bytes (InfiniBand's are 20) in the
// room that follows sockaddr_ll's own 8.
constexpr size_t kMaxLinkAddressBytes = 24;
}  // namespace

std::vector<NetworkInterface> ListNetworkInterfaces() {
    std::vector<NetworkInterface> list;
    ifaddrs* all = nullptr;
    if (::getifaddrs(&all) != 0) return list;
    for (const ifaddrs* a = all; a; a = a->ifa_next) {
        // An interface has one entry per address, so keeping only AF_PACKET avoids repeats for
        // IPv4 and IPv6. ifa_addr can be null.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_PACKET) continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
        NetworkInterface item;
        item.name = a->ifa_name ? a->ifa_name : "";
        item.index = static_cast<unsigned>(link->sll_ifindex);
        item.loopback = (a->ifa_flags & IFF_LOOPBACK) != 0 || link->sll_hatype == ARPHRD_LOOPBACK;
        // The kernel's length is capped before it bounds the copy; Ethernet's 6 passes unchanged.
        size_t length = std::min<size_t>(link->sll_halen, kMaxLinkAddressBytes);
        item.address.assign(link->sll_addr, link->sll_addr + length);
        list.push_back(std::move(item));
    }
    ::freeifaddrs(all);
    return list;
}

}  // namespace platform
