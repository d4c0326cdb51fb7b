#pragma once

#include "UString.h"

#include <vector>

namespace Util {

// Splits a command line into arguments by the rules of the Windows C runtime, the form in
// which the system builds command lines:
// - arguments are separated by blanks and tabs outside double quotes;
// - 2n backslashes before a double quote give n backslashes and the quote opens or closes a
//   quoted part; 2n+1 backslashes before a quote give n backslashes and a literal quote;
//   backslashes not before a quote are literal;
// - inside a quoted part, two double quotes give one literal quote;
// - "" gives an empty argument.
// With firstIsProgram the first argument is read as a program name is: quotes only group,
// backslashes are always literal.
std::vector<UString> splitCommandLine(const UString& line, bool firstIsProgram = true);

} // namespace Util
