#pragma once

#include "UString.h"

// Questions about the machine that the app kinds and the installers ask before they
// start or install something: where an installed Java runtime lives and how wide it
// is, where the Chrome browser is, whether a server host is on the intranet, and the
// digest of a downloaded file. No state.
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

// --- Java runtimes by version, the Chrome browser and file digests ---

// The home of the installed Java runtime registered under the feature form of the
// version ("1.8" for "1.8.0_202", "17" for "17.0.2"), as the registry holds it; empty,
// logged, when there is none. Runtimes come with the system's packages here: the
// setup program is never run, and only named in that log line.
UString ensureJavaRuntime(const UString& setupPath, const UString& version);

// The Chrome-family browser program: the registered Chrome command (the "ChromeHTML"
// open command of the classes root, then the "App Paths" entries of the machine and
// of the user), cut before its first " --" switch and stripped of blanks and quotes;
// without one, Chrome or Chromium as the platform utility object finds it. Empty when
// none is found or what is registered does not exist.
UString getChromePath();

// The MD5 digest of a file: 32 lower-case hexadecimal digits in `digest`, and 32 as
// the answer; 0, with `digest` unchanged, when the file cannot be opened or read. The
// file is read in pieces, so a file of any size takes little memory.
int getFileMd5(const UString& path, UString& digest);

} // namespace MPUtil
