#pragma once

#include "UString.h"

class App;

// What the installers do with a Java runtime package: make its runtime available,
// point a Java app at a runtime, and read the runtime version a Kirra client's
// installer name announces. A runtime is a Java home: a folder holding "bin/java".

// Makes the runtime of the package (a ZIP archive named ".zip", a folder, or any other
// file) available in `target`. The runtime is built in a fresh folder beside the target
// and takes the target's place only once it is whole, so a package that fails never
// costs the runtime already there. A ZIP archive with "bin/java" at its root becomes the
// runtime itself; one that holds the runtime deeper is unpacked beside itself (its path
// without ".zip") and read as a folder. In a folder, the first "bin/java" names the Java
// home, whose tree is copied (modes kept, links leading out of it left out). Without a
// runtime, an installer program in the package (".exe", ".msi", ".pkg"; never run here)
// or the file itself stands for the version, and an installed runtime of that version
// answers. True when the target now holds a runtime or the system has one of the
// version; the target is not changed for the latter.
bool prepareJavaRuntime(const UString& packagePath, const UString& target, const UString& version);

// Stores the Java home as the Java home of the app's first "java" entry (made when it
// has no record yet), with the work path replaced by "{ORVEX_HOME}"; false, with
// nothing changed, for an app that is no Java app or has no "java" entry. Saving the
// descriptor is the caller's.
bool setAppJavaHome(const UString& javaHome, App* app);

// Reads a Kirra client installer's name out of an address or path: from "Client/jre-"
// (else "Client/Kirra_Client_") through the next ".exe" into `installer`, and the Java
// version between the prefix and the next '-' into `version` ("6u31" gives 1.6.0_31, "7"
// 1.7.0, "1_7_0_80" 1.7.0_80, "1_8" 1.8). An output that cannot be read is left alone.
void parseClientJreVersion(const UString& text, UString& installer, UString& version);
