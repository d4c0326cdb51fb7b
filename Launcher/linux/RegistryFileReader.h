#pragma once

// Reads one string value out of the text of a per-user registry store file with the store's
// own reader (RegistryFile.h), built into the launcher, which links none of the program's
// units: the launcher takes exactly the files the store takes, and finds the same values.

#include <cstddef>
#include <string>

namespace Launcher {

// The text of the string value `valueName` of the key at the '\'-separated `keyPath`, up to
// its first NUL. Empty when the store would refuse the file as damaged, the key or the value
// is missing, the value holds another type, or it is longer than `maxBytes` bytes (NUL and all).
std::string findStringValue(const std::string& fileText, const std::string& keyPath,
                            const std::string& valueName, size_t maxBytes);

} // namespace Launcher
