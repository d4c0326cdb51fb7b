// Turning every local package into its installed form, and the finish: the app's
// descriptors written into its folders.
#include "AppInstaller.h"

#include "App.h"
#include "AppManager.h"
#include "FilePlatform.h"
#include "Log.h"
#include "MPUtil.h"
#include "Plugin.h"
#include "UProcess.h"
#include "UZipFile.h"
#include "Util.h"

// Setup covers the stretch from 90 to 95 of the install progress. The share done is cut to a whole
// percent first: resource 1 of 3 gives 100 / 3 = 33, so 90 + 1.65 is stored as 91, and the last
// one gives 90 + 5 = 95. The list must not be empty, since its size is the divisor; the calls in
// setup() come from inside its loop, where that holds.
void AppInstaller::updateSetupProgress(size_t position)
{
    const double progress = 90 + static_cast<double>(position * 100 / resources.size()) * 0.05;
    app->setInstallProgress(progress > 95 ? 95 : static_cast<int>(progress));
}

// Works through the resources in list order and picks the setup step by kind. Events with number 0
// concern the whole install, those with i + 1 a single resource. A failing resource that is not
// optional ends the run with false, and what was set up before it stays in place. An empty list
// succeeds.
bool AppInstaller::setup()
{
    const UString id = app->getId();
    ULOG_DEBUG("Install process start setup, app %s", id.c_str());
    setEventInfo(0, UString("InstallSetup"), UString("..."), UString());
    Util::createDirectory(app->getInstallDir());
    Util::createDirectory(getInstallDir(id));

    // Owned only while a sharable resource is set up and released at the top of the next pass, so
    // a private resource never holds it. Without that release, two sharable resources in a row
    // would call lock() on a lock already owned, which throws. An early return releases it through
    // the destructor.
    std::unique_lock<std::mutex> shared(sharedSetupLock, std::defer_lock);
    for (size_t i = 0; i < resources.size(); ++i) {
        DownloadItem& resource = resources[i];
        const int position = static_cast<int>(i + 1);
        if (shared.owns_lock())
            shared.unlock();
        if (resource.sharable)
            shared.lock();
        const UString target = resource.setupName;
        // A package that is not ready is reported and passed over, whether optional or not, and
        // does not move the progress.
        if (resource.state != 1) {
            setEventInfo(position, UString("Setup"), target, UString("FileNotReady"));
            continue;
        }
        // False is no failure here: the resource then goes through the step for its kind below.
        if (resource.located && setupJreResource(resource)) {
            setEventInfo(position, UString("Setup"), target, UString("UserSetupReady"));
            updateSetupProgress(i + 1);
            continue;
        }
        bool done = false;
        if (resource.kind == "j2se") {
            setEventInfo(position, UString("SetupJRE"), target, UString("Setup"));
            done = prepareJre(resource);
        } else if (resource.kind == "zip") {
            setEventInfo(position, UString("UnZip"), target, UString("UnZip"));
            done = unzipResource(resource);
        } else if (resource.kind == "install") {
            setEventInfo(position, UString("SetupInstall"), target, UString("Setup"));
            done = runInstallProgram(resource);
        } else if (resource.kind == "chrome") {
            setEventInfo(position, UString("SetupChrome"), target, UString("Setup"));
            done = setupChrome(resource);
        } else if (resource.kind == "icon") {
            setEventInfo(position, UString("CopyFile"), target, UString("Setup"));
            done = copyIcon(resource);
        } else {
            // Kinds without a branch of their own, such as "splash", are plain copies.
            setEventInfo(position, UString("CopyFile"), target, UString("Setup"));
            done = copyResource(resource);
        }
        if (!done) {
            setEventInfo(position, UString("Setup"), target, UString("SetupFailed"));
            const UString address = Util::addressForLog(resource.href);
            if (!resource.optional) {
                setEventInfo(0, UString("SetupFailed"), target, UString("..."));
                ULOG_ERROR("setup for app: %s error, resource: %s", id.c_str(), address.c_str());
                return false;
            }
            ULOG_DEBUG("fail to setup for app %s whith optional resource: %s", id.c_str(), address.c_str());
        }
        setEventInfo(position, UString("Setup"), target, UString("SetupSucceed"));
        updateSetupProgress(i + 1);
        ULOG_DEBUG("Install process setup ended, app %s", id.c_str());
    }
    return true;
}

// Tells whether a located resource needs no further setup, and is asked for every kind, not just
// for a JRE. For "j2se" with an installed JRE found, the answer is that of prepareJre(). In the
// other cases it is enough that the target exists.
bool AppInstaller::setupJreResource(DownloadItem& resource)
{
    if (resource.kind == "j2se") {
        const UString found = findInstalledJre(resource);
        if (!found.isEmpty())
            return prepareJre(resource);
    }
    return exists(getShareDir(resource));
}

// The package may be a folder or a single file; an empty path or one that leads nowhere gives
// false.
bool AppInstaller::copyResource(DownloadItem& resource)
{
    const UString package = getLocalPackagePath(resource);
    const UString target = getShareDir(resource);
    const int type = package.isEmpty() ? Util::PATH_NONE : Util::getPathType(package);
    if (type == Util::PATH_DIRECTORY)
        return Util::copyDirectory(package, target);
    if (type != Util::PATH_FILE)
        return false;
    // For a file the target is the file's own path, so only its parent is created; a folder made
    // at the target itself would stand where the file has to go.
    Util::createDirectory(parentOf(target));
    return Util::copyFile(package, target);
}

// The result is that of the first copy alone. The second one, into the folder that getInstallDir()
// gives for the app's id, is an extra that is left out for the owner "anonymous" and for a package
// that is no file.
bool AppInstaller::copyIcon(DownloadItem& resource)
{
    const bool copied = copyResource(resource);
    const UString package = getLocalPackagePath(resource);
    if (copied && owner != "anonymous" && Util::getPathType(package) == Util::PATH_FILE) {
        const UString folder = getInstallDir(app->getId());
        Util::createDirectory(folder);
        Util::copyFile(package, folder + "/" + Util::getFileName(getShareDir(resource), true));
    }
    return copied;
}

// A package that is already a folder has nothing to extract and is copied as it is. Otherwise the
// target is the folder that receives the archive's content.
bool AppInstaller::unzipResource(DownloadItem& resource)
{
    const UString package = getLocalPackagePath(resource);
    const UString target = getShareDir(resource);
    ULOG_DEBUG("setup brindle %s %s", target.c_str(), package.c_str());
    if (Util::getPathType(package) == Util::PATH_DIRECTORY)
        return copyResource(resource);
    std::unique_ptr<UZipFile> zip = UZipFile::create();
    if (!zip->openFile(package))
        return false;
    const bool extracted = zip->extractAll(target);
    zip->close();
    return extracted;
}

// Succeeds only when the program was started, gave a handle and ended with exit code 0. Here the
// target from getShareDir() is the program's working folder, not a place the package is copied to.
bool AppInstaller::runInstallProgram(DownloadItem& resource)
{
    const UString program = getLocalPackagePath(resource);
    const UString folder = getShareDir(resource);
    if (Util::getPathType(program) != Util::PATH_FILE)
        return false;
    Util::createDirectory(folder);
    // A downloaded program has no execute bit; it is started itself, never opened by
    // whatever the desktop associates with its name.
    FilePlatform::setMode(program.str(), 0755);
    uptr<UProcess> process = UProcess::create();
    process->setFile(program);
    process->setArguments(resource.args);
    process->setWorkDir(folder);
    if (!process->shellRun(UProcess::kNoWait))
        return false;
    UProcessHandlePtr handle = process->getHandle();
    if (!handle)
        return false;
    // shellRun() was told not to wait, so the wait happens here; the exit code means nothing
    // before the program has ended. The caller's setup lock, if the resource is sharable, stays
    // held all that time.
    handle->wait(-1);
    const unsigned code = handle->exitCode();
    if (code != 0)
        ULOG_ERROR("setup program %s ended with %u", program.c_str(), code);
    return code == 0;
}

// Writes the descriptors first and makes the remaining settings last, so that an install refused
// on the way returns before them. It gives false when the app is no longer listed or its
// client.esc could not be saved.
bool AppInstaller::finish()
{
    const UString id = app->getId();
    App* source = sourceApp();
    ULOG_DEBUG("End the install process, app %s", id.c_str());
    UString descriptor = source->getDownloadDir() + "/app.esc";
    // A descriptor read from a local folder is taken from there.
    const UString file = source->getFile();
    if (Util::getPathType(descriptor) != Util::PATH_FILE && !Util::isUrl(file)
        && Util::getFileName(file, true) == "app.esc")
        descriptor = file;
    const UString installDir = source->getInstallDir();
    // Without a descriptor file this copy is skipped and the install goes on.
    if (Util::getPathType(descriptor) == Util::PATH_FILE)
        Util::copyFile(descriptor, installDir + "/app.esc");
    ULOG_DEBUG("End the install process - copy esc file end, app %s", id.c_str());

    AppManager* manager = AppManager::getInstance();
    // A plug-in is finished within this block: it gets no client.esc, browser settings or logo.
    // With an app.esc at hand its folder ends up with the same content under both names, app.esc
    // and ext.esc.
    if (app->getCategory().toUpper() == "PLUGIN") {
        // A plug-in fetched as such came with its "ext.esc".
        const UString ext = source->getDownloadDir() + "/ext.esc";
        Util::copyFile(Util::getPathType(descriptor) == Util::PATH_FILE ? descriptor : ext, installDir + "/ext.esc");
        // The plug-in listed for this install is read from its folder from now on; a
        // plug-in not listed yet is loaded from there.
        if (static_cast<App*>(manager->findPlugin(id)) == app)
            app->setPath(installDir);
        else
            manager->loadPlugin(installDir);
        ULOG_DEBUG("Install process ended, app %s", id.c_str());
        return true;
    }

    // An app that left the list meanwhile (removed, or replaced by another install)
    // is not written.
    if (manager->findApp(id) != app) {
        ULOG_WARN("install app %s stopped: it is no longer listed", id.c_str());
        return false;
    }
    const UString folder = getInstallDir(id);
    bool saved = false;
    // An existing object cannot change its class, so a server record of another class takes the
    // app's place in the list, while one of the same class is merged into it. The record is saved
    // before the move, which leaves serverApp empty.
    if (serverApp && serverApp->getClass() != app->getClass()) {
        serverApp->setPath(folder);
        saved = serverApp->saveClientDescriptor(folder + "/client.esc");
        uptr<App> replacement = std::move(serverApp);
        manager->addApp(replacement, true);
    } else {
        if (serverApp)
            app->updateFrom(serverApp.get());
        app->setPath(folder);
        saved = app->saveClientDescriptor(folder + "/client.esc");
    }
    ULOG_DEBUG("End the install process - save client esc file end, app %s", id.c_str());
    if (!saved) {
        ULOG_ERROR("install app %s: its descriptor could not be written to %s", id.c_str(), folder.c_str());
        return false;
    }

    // Placed after the check of the save, so that an install that failed there adds no site to
    // these lists.
    if (app->isCorbel()) {
        const UString codebase = app->getCodebase();
        MPUtil::addTrustedSites({codebase});
        MPUtil::addCompatibilityViewSite(codebase);
        MPUtil::addPopupAllowedSite({codebase});
        ULOG_DEBUG("End the install process - processInstallParam, app %s", id.c_str());
    }
    // Saves client.esc a second time when the parameters name a browser, into the folder that
    // app->getPath() gives, so it relies on the path being set by now.
    applyLightAppParams();
    ULOG_DEBUG("processInstallParam done  %s", id.c_str());
    installLogo();

    // The outcome of the warm start is not looked at: the install counts as done either way.
    if (sourceApp()->isWarmable()) {
        ULOG_DEBUG("Install end, try to warm app %s", id.c_str());
        manager->asyncStartApp(id, UString(), 2, UString(), -1, nullptr);
        pause(10000);
    }
    ULOG_DEBUG("Install process ended, app %s", id.c_str());
    return true;
}
