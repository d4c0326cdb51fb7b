#pragma once

#include "UString.h"

// Finds the Java runtime installer a Kirra server's login page offers: the first
// "Client/jre-" (else the first "Client/Kirra_Client_") up to and including the next
// ".exe". `installer` becomes that text and `version` the runtime version its name
// gives ("jre-6u31-..." gives "1.6.0_31", "..._1_6_0_31.exe" gives "1.6.0_31"; empty
// when the name gives none). Nothing changes, and the answer is false, when the page
// names no installer.
bool findJreInstaller(const UString& page, UString& installer, UString& version);
