#pragma once

#include "UString.h"

#include <cstdint>

// The launch arguments of one execute entry of a start profile. The entry owns its
// record; the app kinds derive richer records (JavaArgsInfo, KirraArgsInfo,
// LightArgsInfo) that their descriptor readers fill. A reader gives no record when
// it would carry nothing, so an entry may hold none.
class ArgsInfo {
public:
    virtual ~ArgsInfo() = default;

    // Whether the entry is started ahead of use: -1 unset, 0 off, 2 on. A plain
    // record never says.
    virtual int32_t getWarmMode() const { return -1; }

    // Extra arguments appended to the app's command line (edit attribute "cmdargs").
    UString commandLine;
};
