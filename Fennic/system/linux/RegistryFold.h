#pragma once

// How the registry compares key and value names: without regard to case, as Windows does.
// Kept apart from the store so that the launcher program, which links none of the units,
// compares the names of the store's file exactly as the store does.

#include <string>

// The case-folded form of a name (Unicode simple lower case).
std::string registryFold(const std::string& name);
