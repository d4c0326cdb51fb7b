#pragma once

#include "UString.h"

#include <cstdint>

// One row of the user-app table in memory.
struct UserAppRecord {
    int32_t id = 0;
    UString userid;
    UString appid;
    // 0: the app is the user's; -1: the user removed it.
    int32_t status = 0;
};
