#include "JsonText.h"

#include "UJsonDocument.h"

#include <string>

UString mapToJsonString(const std::map<UString, UString>& entries)
{
    std::string object = "{";
    for (const auto& [key, value] : entries) {
        if (value.isEmpty())
            continue;
        if (object.size() > 1)
            object += ',';
        object += UJsonDocument::quoteString(key).str() + ":" + UJsonDocument::quoteString(value).str();
    }
    object += '}';
    return UString(object);
}
