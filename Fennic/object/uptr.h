#pragma once

#include <memory>

// The foundation's single-owner pointer; it deletes its object through the virtual destructor.
template<typename T>
using uptr = std::unique_ptr<T>;
