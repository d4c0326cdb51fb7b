#pragma once

#include "ArgsInfo.h"

#include <vector>

// The launch arguments of a Java execute entry: JVM options, Java home, heap sizes,
// the warm-start choice and the class path entries the descriptor names.
class JavaArgsInfo : public ArgsInfo {
public:
    int32_t getWarmMode() const override { return warmMode; }

    // Whether a memory text may be stored as a heap size: split at "+", "-", "*",
    // "/", "(" and ")", every piece is empty, "{TotalPhys}", "{AvailPhys}" or digits
    // only. Blanks, letters (a trailing "M" too) and decimal points fail. The value
    // itself is the evaluator's to judge (JavaApp::expandMemoryPlaceholders).
    static bool isValidMemoryText(const UString& text);

    // Extra JVM options (edit attribute "jvmargs").
    UString jvmArgs;
    // The Java home as written in the descriptor, trimmed, with '/' separators.
    UString jrePath;
    // Megabytes, or an expression over the machine's memory ("{TotalPhys}/4").
    UString maxMemory;
    UString minMemory;
    UString permMemory;
    // -1 unset, 0 off, 2 on.
    int32_t warmMode = -1;
    std::vector<UString> classpath;
};
