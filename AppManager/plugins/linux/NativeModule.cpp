/*
 * Implements the plug-in loader with the dynamic linker's calls and checks ownership and mode bits
 * through stat.
 */
#include "NativeModule.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace NativeModule {

bool isPrivate(const UString& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return false;
    const bool owner = info.st_uid == ::getuid() || info.st_uid == 0;
    // Mode 0755 passes, while 0775 fails on the group's write bit.
    return owner && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

void* load(const UString& path, UString& error)
{
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* message = ::dlerror();
        // dlerror may return null, from which no text may be built.
        error = UString(message ? message : "");
    }
    return module;
}

void* symbol(void* module, const char* name)
{
    ::dlerror();
    return module ? ::dlsym(module, name) : nullptr;
}

} // namespace NativeModule
