#pragma once

#include "UString.h"

// What one scan of a Kirra server's login page found. Addresses are relative to the
// server.
struct LoginJarInfo {
    // The Java runtime installer the page names ("Client/jre-....exe"), or empty.
    UString jreInstaller;
    // The runtime version the installer's name gives ("1.6.0_31"), or empty.
    UString jreVersion;
    // From the login jar's name: "5.x", "6.x", or a number such as "5.7" or "6.3".
    UString productVersion;
    // "Client/....jar": the login jar.
    UString loginJar;
};
