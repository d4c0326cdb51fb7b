#pragma once

#include "UString.h"

// A URL text split into its parts. Callers mostly rebuild an origin from it
// (scheme, "://", host and ":" with the port when there is one) or compare
// scheme and port of two addresses. A part that the text lacks is empty.
class UUrl {
public:
    explicit UUrl(const UString& url = UString());
    ~UUrl();

    // "?" and what follows it, or empty.
    UString query;
    // From the first '/' after the host up to the query, or empty.
    UString path;
    // The text before "://", or empty when the text has no "://".
    UString scheme;
    UString host;
    // The digits after the host's ':', or empty.
    UString port;
};
