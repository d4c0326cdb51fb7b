#pragma once

#include "ArgsInfo.h"
#include "UString.h"
#include "uptr.h"

#include <cstdint>

// One execute entry of a start profile: the element's name is its kind ("java",
// "url", "exe"), "main" the program, class or page to start.
class ExecuteInfo {
public:
    virtual ~ExecuteInfo() = default;

    UString kind;
    UString main;
    // Above 0: the entry can be started ahead of use (warmed); -1 when not given.
    int32_t warmable = -1;
    // Null when the entry has no arguments.
    uptr<ArgsInfo> args;
};
