#pragma once

#include "UString.h"

#include <cstdint>

// The launch arguments of one execute entry of a start profile. The entry owns its
// record; the app kinds derive richer records (JavaArgsInfo, KirraArgsInfo,
// LightArgsInfo) that their descriptor readers fill.
class ArgsInfo {
public:
    virtual ~ArgsInfo() = default;

    // Whether the entry is started ahead of use: -1 unset, 0 off, above 0 on. A plain
    // record never says.
    virtual int32_t getAutoWarm() const { return -1; }

    // The program's arguments as one command-line text.
    UString commandline;
};
