#pragma once

#include "UString.h"

#include <vector>

// One app entry of an apps package's manifest ("MANIFEST.xml").
struct ManifestAppInfo {
    UString id;
    UString version;
    UString name;
    UString logo;
    UString platform;
    UString desc;
    UString category;
};

// The entries of a package's manifest: "MANIFEST.xml" of an unpacked package folder,
// or the entry "MANIFEST.xml" of a ZIP package. Entries without an id are left out;
// a missing name reads as the id. The list stays empty when no manifest can be read.
void readPackageManifest(const UString& packagePath, std::vector<ManifestAppInfo>& apps);

// A path that names an existing folder as it is; otherwise the temp folder +
// "/import/" + the path's file name without its extension. Empty when that name is
// empty or cannot name a folder of its own ("." or ".."). Nothing is created.
UString getImportFolder(const UString& packagePath);
