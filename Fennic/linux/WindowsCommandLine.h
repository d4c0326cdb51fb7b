#pragma once

// Splitting a command line given as one text into its arguments by the rules of the
// Windows C runtime, so that command texts stored for Windows keep their meaning here.

#include <string>
#include <vector>

// The program part (first argument) is taken as Windows does: up to the closing quote when
// it starts with one, else up to the first blank or tab; backslashes are ordinary there.
// The other arguments follow the backslash and quote rules of the C runtime: 2n backslashes
// before a quote give n backslashes and open or close quoting, 2n+1 give n and a literal
// quote, "" inside quotes is a literal quote, other backslashes stay as they are.
std::vector<std::string> splitWindowsCommandLine(const std::string& commandLine);
