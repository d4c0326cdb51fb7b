#pragma once

// The file of a per-user registry store, and the one reader of it. The store and the
// launcher program (which links none of the units and builds this file in) read every
// file through it, so that both take the same files and find the same values in them.
//
// The file is one JSON document, {"format": 1, "root": {"name", "values", "keys"}}, each
// value {"name", "type", "data"}. It is read strictly: one JSON text with nothing after
// it but blanks, tabs and line breaks; containers nested at most kRegistryFileMaxNesting
// deep; every value entry with a name, a type and data readable as that type; every key
// name reachable by a key path (not empty, no '\'). A file that breaks any of these is
// damaged as a whole: neither reader takes anything from it.

#include "Registry.h"

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

// The deepest the reader nests containers (objects and arrays together).
constexpr int kRegistryFileMaxNesting = 1000;
// The deepest key path the store keeps (keys below the root). A key at depth d (the root
// at 0) is an object at nesting 2d + 2 whose value records sit at 2d + 4, so a deeper one
// would make a file the reader refuses.
constexpr size_t kRegistryMaxKeyDepth = (kRegistryFileMaxNesting - 4) / 2;

// The tree the reader fills is a RegistryNode (Registry.h): where two names of a file fold
// alike, the later one counts.

// The non-empty key names of a '\'-separated path.
std::vector<std::string> registryPathParts(const std::string& path);

// Reads the text of a store file into `root`. False, with what is wrong in `fault` and
// `root` untouched, when the file is damaged. String data keeps every byte, NULs too.
bool readRegistryFile(const std::string& text, RegistryNode& root, std::string& fault);
