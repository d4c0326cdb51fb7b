#pragma once

// The rules that turn the machine's interfaces into the adapter list, and the 30 s
// throttle of the network-change watcher, apart from the system calls that feed them.

#include "Utilities.h"

#include <cstdint>
#include <string>
#include <vector>

struct RawAdapter {
    std::string name;          // the interface name, or its alias when it has one
    bool loopback = false;
    bool tunnel = false;
    bool up = false;
    std::vector<uint8_t> hardwareAddress;
    // IPv4 addresses in dotted form with whether each is in the preferred state.
    std::vector<std::pair<std::string, bool>> addresses;
};

// Loopback and virtual-machine adapters are passed over, addresses beginning with "127"
// too; the last preferred address wins, else the first; adapters without a hardware
// address are not listed.
std::vector<NetworkAdapterInfo> buildAdapterList(const std::vector<RawAdapter>& adapters);

// "00-1A-2B-3C-4D-5E".
std::string formatMac(const std::vector<uint8_t>& bytes);

// Decides which address-change wake-ups are reported: one more than 30,000 ms after the
// previous wake-up (the first counts from 0). Every wake-up restarts the interval.
class NetworkChangeThrottle {
public:
    bool report(int64_t nowMs);

private:
    int64_t m_last = 0;
};
