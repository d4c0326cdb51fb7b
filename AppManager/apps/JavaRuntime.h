#pragma once

#include "UString.h"

// What the folder of an installed Java runtime says about it: its version and
// architecture, from the "release" file every runtime carries since Java 7, and the
// JVM options it refuses. A runtime that refuses an option does not start at all, so
// the launch leaves such options out rather than fail.
class JavaRuntime {
public:
    // The runtime of a Java home; an empty home is the runtime whose "java" the
    // search path finds, as a launch without a home runs it.
    explicit JavaRuntime(const UString& home);

    // The home whose "release" file was read; empty when none was found.
    const UString& getHome() const { return home; }
    // "17.0.9", "1.8.0_292"; empty when the runtime does not say.
    const UString& getVersion() const { return version; }
    // The feature release: 8 for "1.8.0_292", 17 for "17.0.9"; 0 when unknown.
    int getFeatureVersion() const;
    // As the runtime names it: "x86_64", "amd64", "i386", "aarch64"...; empty when unknown.
    const UString& getArch() const { return arch; }
    // 1 for a 64-bit runtime, 2 for a 32-bit one, 0 when unknown.
    int getArchKind() const;

    // The JVM options without those this runtime refuses: the permanent-generation
    // sizes, gone since Java 9. A runtime of unknown version keeps them all.
    UString removeRefusedOptions(const UString& options) const;

    // The home of the "java" the search path finds, links resolved; empty when none.
    static UString findHomeOnPath();

private:
    UString home;
    UString version;
    UString arch;
};
