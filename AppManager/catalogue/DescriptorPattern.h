#pragma once

#include "UClass.h"
#include "URegex.h"
#include "UString.h"
#include "uptr.h"

// One entry of the catalogue's descriptor-pattern tables: a regular expression tried
// against a descriptor's text, and the app class that reads a descriptor it matches.
struct DescriptorPattern {
    UString className;
    UString pattern;
    // The class record, in the class registry; not owned.
    UClass* cls = nullptr;
    // The pattern compiled once, when the entry is registered; null until then.
    uptr<URegex> compiled;
};
