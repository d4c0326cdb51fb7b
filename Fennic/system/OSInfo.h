#pragma once

#include "UString.h"

#include <cstdint>

// What the program knows of the system it runs on. One object is filled during static
// initialisation (see OSInfoImpl.h) and only read afterwards, from any thread.
class OSInfo {
public:
    virtual ~OSInfo() = default;
    virtual void detect() = 0;

    UString name;       // the distribution's name, e.g. "Debian GNU/Linux 12 (bookworm)"
    UString arch;       // "x86", "amd64", "ia64", "arm", "arm64" or "unknown"
    UString version;    // "%d.%d" of the kernel's version

    // Windows XP or Server 2003 ("5.1", "5.2"), which some paths treat apart; never so
    // here, whatever the kernel's version reads.
    bool isWindowsXpFamily() const
    {
        return name.startsWith("Windows") && (version == "5.1" || version == "5.2");
    }
};

// An operating-system condition of an app descriptor or an update release. Each text may
// be empty (no condition) or "*" (any).
struct OSPattern {
    UString family;
    UString name;
    UString arch;
    UString version;
};

// "zh-Hans" when the user's locale is Chinese, otherwise "English".
UString getDefaultLanguage();

namespace Utilities {
// The id of the first running process of this user whose executable is the given file
// (the lowest id), 0 when none. The process `except` (this one, say) is passed over.
uint32_t findProcessByPath(const UString& path, uint32_t except = 0);
// The executable file of a running process of this user, as the system names it (a
// program replaced on disk while it runs keeps its old path); empty for no such process,
// one of another user, or one whose executable cannot be read.
UString getProcessExecutable(uint32_t processId);
} // namespace Utilities
