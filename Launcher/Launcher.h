#pragma once

// The launcher program, "orvex-launcher". Desktop shortcuts of apps run a copy of it with
// their arguments; it finds the installed main program through the per-user registry value
// "PathName" under SOFTWARE\Quarrin\Orvex (the main program writes it at start) and starts
// it with the launcher's own arguments, then ends at once. It opens no window, shows no
// message and links none of the program's units, so any copy of the one file works.

#include <string>
#include <vector>

namespace Launcher {

// The largest "PathName" the launcher takes, in bytes; a longer value counts as missing.
constexpr size_t kMaxPathNameBytes = 5120;

// "PathName" as the registry store holds it, up to its first NUL; empty when it is missing,
// no string, or longer than kMaxPathNameBytes.
std::string readPathName();

// The main program's path when "PathName" names one the launcher may start: an absolute
// path of a regular file this user may execute that is not the launcher itself (which
// would start itself again and again). Empty otherwise.
std::string getPathName();

// Starts the program at `path` with `arguments` as its own, one for one (its first
// argument is the path; no shell sees them), in a session of its own, without waiting
// for it. False when it did not start.
bool startProgram(const std::string& path, const std::vector<std::string>& arguments);

// The whole run: the exit code, 1 when the main program was started, 0 otherwise.
int run(const std::vector<std::string>& arguments);

} // namespace Launcher
