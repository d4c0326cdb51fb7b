#pragma once

#include "UString.h"

// The operating-system condition of a start profile, from the attributes of its
// "match/os" element. An empty text asks nothing.
struct OsMatch {
    UString family;
    UString name;
    UString version;
    UString arch;
};
