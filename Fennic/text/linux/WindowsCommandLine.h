#pragma once

// Splitting a command line given as one text into its arguments by the rules of the
// Windows C runtime, so that command texts stored for Windows keep their meaning here.

#include <string>
#include <vector>

// The std::string form of Util::splitCommandLine, with the first argument read as the
// program part, for the registry and desktop layer that works in std::string.
std::vector<std::string> splitWindowsCommandLine(const std::string& commandLine);
