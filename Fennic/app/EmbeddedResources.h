#pragma once

#include <cstddef>

// The resource archives linked into the program at build time (the zipped
// "resources" folder is archive 129).
class EmbeddedResources {
public:
    // The bytes of archive `id`; false when the program carries none.
    static bool find(int id, const void*& bytes, size_t& size);
};
