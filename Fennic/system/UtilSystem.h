#pragma once

// Time, web-resource facts and machine facts.

#include "UString.h"

#include <cstdint>

namespace Util {

// The local time of Unix seconds formatted with strftime ("%Y-%m-%d %H:%M:%S"); empty when
// the result would not fit in 63 bytes or the time cannot be converted.
UString formatTime(const UString& format, int64_t seconds);
// Milliseconds since 1970-01-01 UTC.
int64_t currentTimeMillis();
// Milliseconds of the steady clock, for intervals only.
int64_t steadyTimeMillis();

// Facts of a web resource from a HEAD request; 0 (false) on any failure.
int64_t getUrlContentLength(const UString& url);
int64_t getUrlLastModified(const UString& url);         // a Windows file time (100 ns since 1601)
bool remoteFileExists(const UString& url);               // a resource without Last-Modified counts as absent

// An environment variable; empty when unset or empty.
UString getEnv(const UString& name);
// Total physical memory in megabytes (0 when unknown); `available` receives the available megabytes.
uint32_t getMemoryStatus(uint32_t* available = nullptr);
// The megabyte figures from the raw facts: when little memory is available on a large machine,
// the part the memory load leaves free is taken when it is larger.
uint32_t memoryStatusFrom(uint64_t totalBytes, uint64_t availableBytes, uint32_t memoryLoad, uint32_t* available);

// This machine's IPv4 address and the MAC address of its main adapter, as texts.
UString getIpAddress();
UString getMacAddress();

} // namespace Util
