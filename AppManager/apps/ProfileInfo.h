#pragma once

#include "ExecuteInfo.h"
#include "OsMatch.h"
#include "uptr.h"

#include <vector>

// One start profile of an app: an optional system condition and the execute entries,
// in descriptor order. A profile the reader keeps has at least one entry.
class ProfileInfo {
public:
    virtual ~ProfileInfo() = default;

    // Null: the profile fits every system.
    uptr<OsMatch> match;
    std::vector<uptr<ExecuteInfo>> executes;
};
