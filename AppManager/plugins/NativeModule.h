#pragma once

#include "UString.h"

// The system's loader of native plug-in libraries (linux/NativeModule.cpp).
namespace NativeModule {

// Whether the file or folder at the path (links followed) can be changed by nobody
// but the user: owned by the user or by root, and writable neither by its group nor
// by others. False for a missing path.
bool isPrivate(const UString& path);
// Maps the library with every symbol bound now and none shared with later libraries;
// it is never unmapped. Null on failure, with the loader's message in `error`.
void* load(const UString& path, UString& error);
// The address of an exported symbol; null when the library has none of that name.
void* symbol(void* module, const char* name);

} // namespace NativeModule
