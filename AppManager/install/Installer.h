#pragma once

#include "UBag.h"
#include "UString.h"
#include "uptr.h"

#include <atomic>
#include <functional>

class App;

// The root of every installer: the catalogue's tasks drive an install, an upgrade, a
// runtime switch, an export or a clone through these three operations without knowing
// the installer's kind. An installer is made for one run on one thread: constructed,
// held in a uptr<Installer>, run once, deleted through this base.
class Installer {
public:
    Installer() = default;
    virtual ~Installer();

    Installer(const Installer&) = delete;
    Installer& operator=(const Installer&) = delete;

    // The whole pipeline on the calling thread; true when it succeeded. `upgrade` is
    // set only by the upgrade task.
    virtual bool run(bool upgrade) = 0;
    // Marks the installer cancelled and answers true. The mark is atomic: a pipeline
    // may read it from its own threads; nothing here reacts to it.
    virtual bool cancel();

    bool isCancelled() const { return cancelled.load(); }

protected:
    std::atomic<bool> cancelled {false};
};

// What a task asks of an installer: its kind, the app and the event callback, and what
// one kind needs beside them.
enum class InstallerKind {
    Install,           // an app listed for the user, from the folder its descriptor came from
    Local,             // an app folder the user named
    PackageFolder,     // one app of an unpacked apps package
    Upgrade,
    SwitchJre,
    Export,
    Clone,
    BrowserRuntime,    // the browser runtime an installed web app needs
};

struct InstallerRequest {
    InstallerKind kind = InstallerKind::Install;
    App* app = nullptr;    // not owned; the catalogue keeps it alive for the run
    AppEventCallback callback;
    bool useX64 = false;    // SwitchJre: the 64-bit runtime, else the 32-bit one
    App* source = nullptr;    // Clone: the app the copy is made from
    // Export: the folder the package is built in, whether the app's data goes along,
    // and what the exporter asks when it ends (app id, success) -> the end's result.
    UString exportFolder;
    bool includeAppData = false;
    std::function<bool(const UString& appId, bool success)> completion;
};

// Makes the installer of each kind: the install pipeline (AppInstaller) and its
// variants are built in. Tests set scripted installers in their place.
class InstallerFactory {
public:
    using Maker = std::function<uptr<Installer>(const InstallerRequest& request)>;

    // Any thread. A null maker restores the built-in one (or none).
    static void setMaker(InstallerKind kind, Maker maker);
    // Null when the kind has no installer, or the maker gave none.
    static uptr<Installer> create(const InstallerRequest& request);

    // The "eventID" of the kind's records: 8 upgrade, 17 runtime switch, 13 export,
    // 18 browser runtime, 5 the rest.
    static int eventId(InstallerKind kind);
    // The kind's name for the log: "install", "upgrade", ...
    static const char* name(InstallerKind kind);
};
