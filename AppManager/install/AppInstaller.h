#pragma once

#include "DownloadItem.h"
#include "Installer.h"
#include "UBag.h"
#include "UString.h"
#include "uptr.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

class App;

// Installs one app on this machine by a fixed pipeline: prepare, take over the
// source's description, list the resources, decide which are already here, fetch the
// others (one thread each), set each up, write the descriptors, report. `run` calls the
// steps in that order; the variants (an upgrade, a runtime switch, a local folder, an
// apps package, an export, a clone, the browser runtime) override single steps.
//
// Progress goes two ways: the app's "Status", "InstallProgress" and "EventInfo", which
// the views observe, and the records handed to the callback: a start ("stage" 0), a
// notice per step ("stage" 2, "result" 2, "eventinfo" "%d#%s#%s#%s#"), and one end
// ("stage" 1, "result"; "owner" on success, "errorCode" -7 on failure). The start and
// end carry "eventID", "appid" and "appName". Notices come from the download threads
// too, so the callback must be safe from several threads at once.
//
// "Status" keeps its low byte throughout: 0x100 while the install runs (0x8 added for
// an upgrade), 0 once it succeeded, the low byte with 0x1 after a failure.
//
// Nothing is written outside the app's, the shared and the download folders: resource
// names that could name another place are refused when the list is made. A failure
// deletes the app's install folder only when this install made it.
class AppInstaller : public Installer {
public:
    // The app stays its owner's (the catalogue's); the callback may be empty.
    AppInstaller(App* app, AppEventCallback callback);
    ~AppInstaller() override;

    bool run(bool upgrade) override;

    // --- The steps, in the order of their slots ---
    // The resource's full address: its href resolved against the source's codebase.
    virtual UString getPackagePath(DownloadItem& resource);
    // Addresses on the built-in service hosts rewritten to the content-delivery
    // network, or to the app's own server.
    virtual UString getCloudBaseUrl(const UString& url);
    virtual UString getBaseUrl(const UString& url);
    // Finds or unpacks the Java runtime of a "j2se" resource and points the app at it.
    virtual bool prepareJre(DownloadItem& resource);
    virtual bool prepare();
    virtual void cleanUp();
    // Where the resource is set up: its name below the app's install folder, or below
    // the shared folder for a sharable one.
    virtual UString getShareDir(DownloadItem& resource);
    // The owner's folder of an app id: "<work>/apps/<id>" for "anonymous", else
    // "<work>/users/<owner>/apps/<id>".
    virtual UString getInstallDir(const UString& id);
    // The local file a resource is downloaded into.
    virtual UString getDownloadFile(DownloadItem& resource);
    // Whether a resource with a local address is copied into its download file first.
    virtual bool isPackageLocal();
    // Adds "eventID", "appid" and "appName" and hands the record on.
    virtual void reportEvent(UBag& record);
    // Whether a runtime of the resource is already on the machine (state 1).
    virtual bool locateResource(DownloadItem& resource);
    virtual void checkResources();
    virtual bool readInstallParams();
    virtual bool setupJreResource(DownloadItem& resource);
    virtual bool finish();
    virtual bool setup();
    virtual void reportToManager();
    virtual bool download();
    virtual void applyLightAppParams();
    virtual bool applyOpenByChrome();
    virtual bool installIcons();

    // --- Members the steps share ---
    void setEventId(int id) { eventId = id; }
    int getEventId() const { return eventId; }
    // Formats "%d#%s#%s#%s#", stores it as the app's "EventInfo" and sends it as a
    // notice.
    void setEventInfo(int number, const UString& stage, const UString& detail1, const UString& detail2);
    // The file the setup takes the package from: the download file for a web address
    // (or when isPackageLocal), else the local address itself.
    UString getLocalPackagePath(DownloadItem& resource);
    bool copyResource(DownloadItem& resource);
    bool copyIcon(DownloadItem& resource);
    bool unzipResource(DownloadItem& resource);
    // Runs an "install" resource's program in its setup folder and waits for it; true
    // only when it started and ended with 0.
    bool runInstallProgram(DownloadItem& resource);
    // An installed runtime folder for a "j2se" resource, or empty.
    UString findInstalledJre(DownloadItem& resource);
    // The downloadable Java runtime of the version family: href and version of the
    // resource from the runtime table; false, nothing written, for another family.
    static bool getJreDownload(const UString& version, bool x64, DownloadItem& resource);
    bool locateChromeRuntime(DownloadItem& resource);
    bool setupChrome(DownloadItem& resource);
    // Writes the app's icon as its install folder's tile image "logo.png".
    void installLogo();
    // sum(downloaded) * 100 / sum(size), a size of 0 counting 1000; 0 before anything
    // is known.
    double getDownloadPercent();
    // One download thread: re-checks the local file, fetches it in up to four
    // attempts, verifies it. 0, the client's result code, or 52 for a failed copy.
    int downloadWorker(DownloadItem& resource, int position);
    int fetchResource(DownloadItem& resource, const UString& localPath, const UString& address, int position);
    void onDownloadProgress(DownloadItem& resource, const UString& address, int position, int& lastPercent,
                            int64_t done, int64_t total);

    const std::vector<DownloadItem>& getResources() const { return resources; }
    App* getApp() const { return app; }

    // Held by a download thread of a sharable resource, and by the setup of one, so
    // that no two installs fetch or set up one shared runtime at once.
    static std::mutex sharedDownloadLock;
    static std::mutex sharedSetupLock;

    // The folder part of a path: before its last '/', else before its last '\'; empty
    // when it has neither.
    static UString parentOf(const UString& path);
    // The path is not empty and names a file or folder.
    static bool exists(const UString& path);

    // How the pipeline waits (between attempts, before the end record, after a warm
    // start). Tests put their own in its place; null restores sleeping.
    using Pause = std::function<void(int milliseconds)>;
    static void setPause(Pause pause);
    static void pause(int milliseconds);

protected:
    // serverApp when readInstallParams loaded one, else app.
    App* sourceApp() const;
    // Sets "InstallProgress" from the overall download percentage.
    void updateDownloadProgress();
    void updateSetupProgress(size_t position);
    // The resource's digest for comparing: empty when it has none or it is "null".
    static UString expectedDigest(const DownloadItem& resource);
    // Compares a computed MD5 with the expected one, ignoring case.
    static bool digestMatches(const UString& computed, const UString& expected);
    // Writes the digest as the digest file of the local package.
    static void writeDigestFile(const UString& localPath, const UString& digest);

    App* app;    // not owned, never null
    uptr<App> serverApp;
    AppEventCallback callback;
    std::vector<DownloadItem> resources;
    int eventId = 5;
    int64_t startTime = 0;
    int64_t endTime = 0;
    UString owner;
    // The install folder did not exist when the run began: a failure may delete it.
    bool madeInstallDir = false;
    // "Status" when the run began.
    int statusBefore = 0;

private:
    bool stepsSucceeded(bool upgrade);
};
