#pragma once

#include "UString.h"

// One file an app needs, from a child of the descriptor's "resources" element; the
// element's name is the entry's kind.
struct ResourceEntry {
    UString kind;
    UString href;
    UString file;
    UString version;
    UString digest;
    UString args;
    UString family;
    UString os;
    UString osVersion;
    UString arch;
    bool sharable = false;
    bool optional = false;
};
