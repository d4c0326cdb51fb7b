#pragma once

#include "JavaArgsInfo.h"

// The launch arguments of a Kirra client's Java entry: a Java entry with the client's
// proxy policy.
class KirraArgsInfo : public JavaArgsInfo {
public:
    UString proxyPolicy;
};
