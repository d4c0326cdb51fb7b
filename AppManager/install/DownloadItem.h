#pragma once

#include "UString.h"

#include <atomic>
#include <cstdint>
#include <vector>

class App;

// One resource of an app's descriptor as an installer fetches and sets it up: where it
// comes from, the file it is stored under in the download folder, and the name it is
// set up under (the folder of an unpacked archive or runtime). Copied by value into
// the installer's list. The byte counters are atomic: a download thread writes its own
// record's while the installer sums every record's for the overall progress.
struct DownloadItem {
    DownloadItem() = default;
    DownloadItem(const DownloadItem& other) { *this = other; }
    DownloadItem& operator=(const DownloadItem& other);

    UString kind;
    // The address or local path to fetch.
    UString href;
    // One plain name in the download folder.
    UString fileName;
    // One plain name the resource is set up under.
    UString setupName;
    UString digest;
    UString version;
    UString args;
    // "x64", "x86" or empty; set for "j2se" resources only.
    UString arch;
    // The installer's state of the download: the bytes expected (0 until known) and
    // received so far, whether a runtime already on the machine serves, and 0 (to
    // fetch), 1 (ready) or -1 (fetching failed).
    std::atomic<int64_t> size {0};
    std::atomic<int64_t> downloaded {0};
    bool optional = false;
    bool sharable = false;
    bool located = false;
    int32_t state = 0;
};

// The width an architecture name speaks of, ignoring case: 1 for 64-bit ("x86_64",
// "x86-64", "amd64", "x64"), 2 for 32-bit ("x86", "i386", "i586"), 0 when it names
// neither. The 64-bit names that contain "x86" are tested before the 32-bit ones.
int getArchKind(const UString& name);

// The file name of the path with "-" and the version before its extension:
// "75.0" and ".../chrome.zip" give "chrome-75.0.zip"; a name without an extension
// still gets the dot ("runtime-75.0.").
UString makeVersionedFileName(const UString& version, const UString& path);

// Appends one record per resource of the app that is for this system, in the app's
// order. A "chrome" resource takes the current runtime's address and version (also
// into the app's own entry). False, with a log line and nothing appended, when a
// record's file or setup name is not a plain file name (Util::isPlainFileName): the
// install must not write outside its folders.
bool collectDownloadItems(App* app, std::vector<DownloadItem>& items);
