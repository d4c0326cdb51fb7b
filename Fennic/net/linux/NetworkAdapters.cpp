/*
 * Filters raw interface records into the adapter list, formats their hardware addresses, and
 * decides which network-change wake-ups count.
 */
#include "NetworkAdapters.h"

#include <cstdio>

std::string formatMac(const std::vector<uint8_t>& bytes)
{
    std::string text;
    for (size_t i = 0; i < bytes.size(); ++i) {
        char pair[4];
        std::snprintf(pair, sizeof pair, "%.2X", bytes[i]);
        if (i)
            text += '-';
        text += pair;
    }
    return text;
}

std::vector<NetworkAdapterInfo> buildAdapterList(const std::vector<RawAdapter>& adapters)
{
    static const char* const virtualNames[] = {"VirtualBox", "VMWare", "虚拟", "VMnet"};
    std::vector<NetworkAdapterInfo> list;
    for (const RawAdapter& adapter : adapters) {
        if (adapter.loopback)
            continue;
        bool isVirtual = false;
        // Matched as a case-sensitive substring anywhere in the name, so "VMnet8" is passed over
        // and "vmnet8" is not.
        for (const char* name : virtualNames)
            isVirtual = isVirtual || adapter.name.find(name) != std::string::npos;
        if (isVirtual)
            continue;
        // Stays empty when no usable address exists; the adapter is still listed if it has a
        // hardware address.
        std::string ip;
        bool preferred = false;
        for (const auto& [address, addressPreferred] : adapter.addresses) {
            if (address.rfind("127", 0) == 0)
                continue;
            if (ip.empty() || addressPreferred) {
                ip = address;
                preferred = preferred || addressPreferred;
            }
        }
        if (adapter.hardwareAddress.empty())
            continue;
        list.push_back({ip, formatMac(adapter.hardwareAddress), adapter.up, preferred, adapter.tunnel});
    }
    return list;
}

bool NetworkChangeThrottle::report(int64_t nowMs)
{
    // Wake-ups at 40000, 60000 and 91000 give true, false (20000 since the last) and true (31000).
    const bool due = nowMs - m_last > 30000;
    m_last = nowMs;
    return due;
}
