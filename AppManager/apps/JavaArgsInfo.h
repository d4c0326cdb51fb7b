#pragma once

#include "ArgsInfo.h"

#include <vector>

// The launch arguments of a Java execute entry: JVM options, Java home, heap sizes,
// the auto-warm choice and the class path entries the descriptor names.
class JavaArgsInfo : public ArgsInfo {
public:
    int32_t getAutoWarm() const override { return autoWarm; }

    UString jvmArgs;
    // The Java home as written in the descriptor, with '/' separators.
    UString jrePath;
    // Megabytes, or an expression over the machine's memory.
    UString memoryMax;
    UString memoryMin;
    UString memoryPerm;
    // -1 unset, 0 off, above 0 on.
    int32_t autoWarm = -1;
    std::vector<UString> classpath;
};
