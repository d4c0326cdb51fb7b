#pragma once

// Helpers that the desktop-integration parts of MPUtil share.

#include "UString.h"

#include <mutex>
#include <vector>

namespace MPUtil::detail {

// The running program's path, bare.
UString programPath();
// The program as the first word of a command written for it: quoted when it has a blank
// (or a tab or a double quote).
UString programCommand();
// Logs a text at most once per process (warning level): a bad value met at every call
// would otherwise fill the log.
void logOnce(const UString& text);
// The list text split at "\n", empty entries kept.
std::vector<UString> splitList(const UString& list);
// The entries joined by "\n".
UString joinList(const std::vector<UString>& entries);
// The site of a URL: scheme "://" host, without port, path or query; false when the URL has
// no "://".
bool siteOfUrl(const UString& url, UString& site);

// Adds the site of a URL to a list read and written whole, unless an entry equals it
// already; under the list's lock, so that concurrent additions keep each other.
void addSiteToList(const UString& url, std::mutex& lock, UString (*read)(), void (*write)(const UString&));

} // namespace MPUtil::detail
