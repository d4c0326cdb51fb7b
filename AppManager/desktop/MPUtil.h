#pragma once

#include "UString.h"

// Questions about the machine that the app kinds ask before they start something:
// where an installed Java runtime lives and how wide it is, and whether a server
// host is on the intranet. No state.
namespace MPUtil {

// The home of an installed Java runtime of that version (empty: any), looked up in
// the six registry roots in their fixed order; '/' separators; empty when none.
// The runtime named "CurrentVersion" answers when the version has no entry of its own.
UString findJavaHome(const UString& version);

// 1 for a 64-bit Java home, 2 for a 32-bit one, 0 when it cannot be told: first by
// the architecture folders of older runtimes ("lib/amd64", "lib/i386"), then by the
// architecture the runtime's "release" file names.
int getJreArch(const UString& javaHome);

// True for an empty host, a host with fewer than two dots, and a host whose address
// (or, when it does not resolve, whose own text) begins with "192.", "127.", "10.",
// "20.", "169." or "172.". Blocks while the name resolves.
bool isIntranetHost(const UString& host);

} // namespace MPUtil
