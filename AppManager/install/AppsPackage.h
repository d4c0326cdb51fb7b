#pragma once

#include "UString.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class App;

// Apps packages: a ZIP archive (".vpk" from the export) or a folder holding
// "MANIFEST.xml" (one entry per app) and one folder per app below "apps" with the app's
// "app.esc" or "client.esc" and its icon; "share" and "downloads" carry resources for
// the package installers. Every path that is not an existing folder is read as a ZIP
// archive. The functions keep no state between calls.

// One app entry of a package's manifest.
struct ManifestAppInfo {
    UString id;    // one plain folder name; never empty in a record that reading produced
    UString name;    // the id when the entry names none
    UString version;
    UString logo;    // one plain file name, or empty
    UString desc;
    UString platform;    // "windows64" or "windows", as written
    UString category;
};

// The manifest entry of one app, "<app><id>..</id>...<category>..</category></app>",
// its texts with '&', '<' and '>' as entities; empty for no app. The platform is
// "windows64" for a 64-bit app, "windows" for a 32-bit one: a Java app by its Java
// runtime, another app by the program path of its launch command, else by this system.
UString formatManifestEntry(App* app);

// Appends the usable entries of a manifest text ("app" elements below the root, in
// order): an entry whose id is empty or could not name a folder is left out, a logo
// that could not name a file is cleared, an empty name becomes the id. False, with the
// list unchanged, when the text is no XML.
bool parseManifest(const UString& text, std::vector<ManifestAppInfo>& apps);

// A path that names an existing folder as it is; otherwise the temp folder +
// "/import/" + the path's file name without its extension. Empty when that name is
// empty or cannot name a folder of its own ("." or ".."). Nothing is created.
UString getImportFolder(const UString& packagePath);

// Reads the package's manifest into `apps` (which should be empty), keeps the entries
// whose "app.esc" or "client.esc" is there, and answers the folder that holds the
// package in its layout: a package folder itself, or the import folder of a ZIP
// package, emptied first and filled with the manifest and each kept entry's descriptor
// ("app.esc" before "client.esc") and icon. Empty when the package cannot be read or no
// entry is left; `problem` then tells why: -20 a file that is no readable ZIP archive,
// -1 anything else. A ZIP package's import is held under PackageImportLock meanwhile.
UString unpackAppsPackage(const UString& packagePath, std::vector<ManifestAppInfo>& apps, int* problem = nullptr);

// The lighter reading for a list to choose from: a package folder as unpackAppsPackage
// reads it; of a ZIP package only the manifest is read, in memory, and all its usable
// entries stay. Answers the package's folder (for a ZIP package the import folder,
// which is not written), or empty when no entry is there.
UString readPackageManifest(const UString& packagePath, std::vector<ManifestAppInfo>& apps);

// Held by one operation while it owns a folder that operations on files of the same
// name share (the import or export folder of a package): they take turns. An empty
// folder holds nothing.
class FolderTurn {
public:
    explicit FolderTurn(const UString& folder);
    ~FolderTurn();

    FolderTurn(const FolderTurn&) = delete;
    FolderTurn& operator=(const FolderTurn&) = delete;

private:
    std::string m_folder;
    std::shared_ptr<std::mutex> m_mutex;
};

// Held by an import of a ZIP package from the emptying of its import folder until its
// installs have ended: packages of one file name share an import folder, so that
// their imports take turns. Holds nothing for a package folder.
class PackageImportLock : public FolderTurn {
public:
    explicit PackageImportLock(const UString& packagePath);
};
