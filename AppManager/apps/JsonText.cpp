/*
 * Puts JSON text together by hand and leaves the escaping to UJsonDocument::quoteString, whose
 * result is joined or stripped of its quotes.
 */
#include "JsonText.h"

#include "UJsonDocument.h"

#include <string>

UString mapToJsonString(const std::map<UString, UString>& entries)
{
    std::string object = "{";
    for (const auto& [key, value] : entries) {
        if (value.isEmpty())
            continue;
        // The size passes 1 once an entry is written, so skipped entries leave no stray comma.
        if (object.size() > 1)
            object += ',';
        object += UJsonDocument::quoteString(key).str() + ":" + UJsonDocument::quoteString(value).str();
    }
    object += '}';
    return UString(object);
}

UString jsonStringContents(const UString& text)
{
    const std::string quoted = UJsonDocument::quoteString(text).str();
    return UString(quoted.size() >= 2 ? quoted.substr(1, quoted.size() - 2) : std::string());
}
