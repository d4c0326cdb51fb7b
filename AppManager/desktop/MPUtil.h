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

// True for an empty host, a host without a dot, and a host whose IPv4 address (or,
// when it does not resolve, whose own text) lies in a private range (10/8, 172.16/12,
// 192.168/16), the loopback range (127/8) or the link-local range (169.254/16).
// Blocks while the name resolves.
bool isIntranetHost(const UString& host);

} // namespace MPUtil
