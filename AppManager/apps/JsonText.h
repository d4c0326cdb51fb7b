#pragma once

#include "UString.h"

#include <map>

// One flat JSON object {"key":"value",...} of the entries in key order; an entry with
// an empty value is left out. Keys and values are escaped, so that a quote or a line
// break in a value (an address, a page key) can never end a string early or change
// the object. For other texts the app model sends, UJsonDocument::quoteString.
UString mapToJsonString(const std::map<UString, UString>& entries);

// The text as the inside of a JSON string literal (without its quotes), escaped as
// UJsonDocument::quoteString escapes it: for texts put into a JSON text by format.
UString jsonStringContents(const UString& text);
