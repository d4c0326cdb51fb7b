#pragma once

#include "JavaArgsInfo.h"

// The launch arguments of a Kirra client's Java entry: a Java entry with the client's
// proxy policy: "no_proxy", "use_system_proxy", "use_orvex_proxy", or empty for the
// launch's default rule.
class KirraArgsInfo : public JavaArgsInfo {
public:
    UString proxyPolicy;
};
