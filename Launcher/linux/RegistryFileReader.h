#pragma once

// Reads one string value out of the text of a per-user registry store file, without the
// registry library: the launcher links none of the program's units. The file is the JSON
// document the store writes ({"format": 1, "root": {"name", "values", "keys"}}, each value
// {"name", "type", "data"}); key and value names compare without regard to case, as the
// store compares them, and where two names fold alike the later one counts, as in the store.

#include <cstddef>
#include <string>

namespace Launcher {

// The text of the string value `valueName` of the key at the '\'-separated `keyPath`, up to
// its first NUL. Empty when the text is no JSON document, the key or the value is missing,
// the value holds another type, or it is longer than `maxBytes` bytes (NUL and all).
std::string findStringValue(const std::string& fileText, const std::string& keyPath,
                            const std::string& valueName, size_t maxBytes);

} // namespace Launcher
