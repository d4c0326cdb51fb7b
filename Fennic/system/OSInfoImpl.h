#pragma once

#include "OSInfo.h"

class OSInfoImpl : public OSInfo {
public:
    void detect() override;

    bool matchOS(OSPattern pattern) const;
    bool is64Bit() const;
};

// The one process-wide instance, detected before the program's entry point runs.
extern OSInfoImpl* osInfo;
