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
// Whether the text, split by those rules (without firstIsProgram), ends inside a quoted
// part: put into a command line, it would take everything after it into its last
// argument.
bool leavesQuoteOpen(const UString& text);

// One argument written so that splitCommandLine (without firstIsProgram) reads it back whole
// and unchanged: as it is when it is not empty and holds no blank, tab or double quote,
// otherwise between double quotes with the backslashes before a quote doubled. A value
// spliced into a command line this way can never open or close another argument. With
// `always` it is put between quotes even when it needs none.
UString quoteArgument(const UString& argument, bool always = false);
// The arguments, each quoted by quoteArgument, joined by single blanks.
UString joinCommandLine(const std::vector<UString>& arguments);

// A command line or request text as it may be written to a log: the sign-in token of every
// "orvex://sso:" address in it (the text after the prefix up to a "/", a blank, a double
// quote or the end) replaced by "***". Everything else stays as it is.
UString hideLoginTokens(const UString& text);

} // namespace Util
