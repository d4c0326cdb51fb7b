#pragma once

#include "UString.h"

#include <cstdint>
#include <map>
#include <vector>

// The attributes of one markup tag: lower-cased attribute name to lower-cased
// value, ordered by bytes. A name occurs once; the first value seen for it stays.
using TagAttributes = std::map<UString, UString>;

namespace Util {

// Text checks for input forms.
bool isNumber(const UString& text);
bool isPhoneNumber(const UString& text);
bool isEmail(const UString& text);
bool isValidPassword(const UString& text);

// True when the ECMAScript pattern (case-sensitive) matches a part of the
// text's UTF-8 bytes. A pattern that does not compile gives false.
bool regexSearch(const UString& text, const UString& pattern);

// Options of a command line. `attached` is true when the value follows the
// name directly ("-Xmx512m"), false when a blank separates them ("-cp lib.jar").
UString getArgValue(const UString& commandLine, const UString& option, bool attached);
UString removeArg(const UString& commandLine, const UString& option, bool attached);

// Megabytes of a memory size: "512m", "2048K", or a plain byte count.
int parseMemorySize(const UString& text);

// Appends the attributes of every `tagName` tag of the markup to `tags`.
void parseTags(const UString& markup, const UString& tagName, std::vector<TagAttributes>& tags);

// The `wanted` attribute of the first tag whose attribute matches the
// condition "name=value"; an empty text when none has it.
UString findTagAttribute(const std::vector<TagAttributes>& tags, const UString& condition,
                         const UString& wanted);

// The name hash of file, folder and table names: h = h * 33 + each UTF-8 byte
// read as a signed 8-bit value, from 0, in 32 bits with wrap-around; the text
// form is h in lower-case hexadecimal without leading zeros ("%x").
uint32_t nameHash(const UString& text);
UString nameHashText(const UString& text);

// Web-address texts.
bool isUrl(const UString& text);
// True only for an http or https address (any case, after leading blanks): the
// addresses that outside content may make the program fetch or open.
bool isWebAddress(const UString& text);
// The host a browser visits for an http or https address, in lower case (an IPv6
// literal with its brackets): after the last '@' of the authority, which '/', '\\',
// '?' or '#' ends. Empty for any other address, and for a host a browser would not
// read as written (percent-escapes that stand for '@' or other characters no name
// holds, a name past ASCII), so that nothing is judged by a host it does not visit.
// `userPart`, when given, tells whether the address names a user before its host.
UString webAddressHost(const UString& address, bool* userPart = nullptr);
bool parseUrl(const UString& address, UString& host, UString& path, int& port, bool& https);
UString urlEncode(const UString& text);
// Every "%XX" back to its byte; a '%' without two hex digits after it, and '+',
// stay as they are.
UString percentDecode(const UString& text);
// What a log line may show of an address: no query or fragment (they may hold the
// user's data and fetched tickets) and no user name or password before the host.
UString addressForLog(const UString& address);
// What one log line may show of an outside text: at most `maxBytes` of it (cut where a
// character begins), every control character (line breaks, tabs) as a blank, and, when
// it was cut, its whole length after it: "{"category" : 0, "mess... (5320 bytes)".
UString textForLog(const UString& text, size_t maxBytes);
// True for an http or https address (isWebAddress); `safe` then holds it trimmed, with
// every byte that could end or split a command-line argument (blanks, control
// characters, the double quote) percent-encoded, so that the address stays one
// argument of whatever command it is put into.
bool toCommandLineAddress(const UString& address, UString& safe);

// The text with the five characters XML gives a meaning (& < > " ') written as their
// entities, fit for element texts and attribute values.
UString escapeXml(const UString& text);
// The text with only '&', '<' and '>' written as entities: character data between
// elements, quotes left as they are.
UString escapeXmlText(const UString& text);

// Colour texts: "#rrggbb", "#aarrggbb" or a colour name, as 0xAARRGGBB; 0 when
// the text is no colour.
int parseColor(const UString& text);
int parseHex(const UString& digits);

// Version comparison: whether version `a` is newer than version `b`.
bool isNewerVersion(const UString& a, const UString& b);
int compareVersionPart(const UString& a, const UString& b);

// Arithmetic over numbers, + - * / and parentheses. False for an expression
// that cannot be evaluated.
bool evaluate(const UString& expression, double& result);
UString infixToPostfix(const UString& expression);
bool evaluatePostfix(const UString& postfix, double& result);

} // namespace Util
