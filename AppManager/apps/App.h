#pragma once

#include "AppProcess.h"
#include "DaemonThread.h"
#include "LaunchCommand.h"
#include "ProfileInfo.h"
#include "ResourceEntry.h"
#include "UModel.h"
#include "UProcess.h"
#include "UString.h"
#include "uptr.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <vector>

class AppManager;
class PageEntry;
class UXmlNode;

// Declares the setter and getter of one named property of an app.
#define APP_TEXT_PROPERTY(Name)                \
    virtual bool set##Name(const UString& value); \
    virtual UString get##Name();
#define APP_FLAG_PROPERTY(Name)        \
    virtual bool set##Name(bool value); \
    virtual bool get##Name();
#define APP_INT_PROPERTY(Name)        \
    virtual bool set##Name(int value); \
    virtual int get##Name();

// One app the user has installed, can install, or sees in a list: a Java client, a web
// ("light") app, a native program, a market entry or a plug-in. Every kind derives from
// it (JavaApp, KirraApp, LightApp, ExeApp, Plugin, MarketApp) and is made by name
// through the class registry; the descriptor decides which.
//
// An app is an observable model: it holds 43 named properties, and every change of one
// is announced to the model's listeners with the property's name. Most live in the
// model's property table; seven that the installers and views change often ("Path",
// "File", "InstallError", "LatestVer", "InstallProgress", "Status", "EventInfo") live in
// fields, guarded by the same object lock. A property never set reads as "", false or 0.
//
// Locks, all recursive, never one taken while another is held by this class's own
// operations: the object lock (the property table and the seven fields), the model's
// listener lock, and processMutex (the process records). The profiles, the resource
// entries, lastCommand and the manager pointer are guarded by none: they change while
// the descriptor is read, before the app is shared.
//
// From construction to destruction the app is registered in the UI service's
// live-object registry as an app; work that comes back later to an app it may have
// outlived asks isAlive() first.
class App : public UModel {
    U_DECLARE_CLASS(App)
public:
    // The class registry's factory: a new App, owned by the caller.
    static UObject* create();

    App();
    ~App() override;

    // "Name" is trimmed and accepted only when isValidName; "Id" and "ServerId" are
    // refused when they could not safely name a folder (isSafeFolderName). Every other
    // key is stored as given.
    bool setAttribute(const UString& key, const UValue& value) override;
    // Announces the change; a change of "Id" (or of every property at once) also tells
    // the catalogue that lists the app, whose index by id must follow.
    void onAttributeChanged(const UString& name) override;
    // A new app of the same class made through the descriptor: save, then load into
    // the new object; "Onbuild", the folder and the manager are copied directly.
    uptr<UObject> clone() override;

    // --- The 43 named properties, in their fixed order ---
    APP_TEXT_PROPERTY(Id)
    APP_TEXT_PROPERTY(Appid)
    APP_TEXT_PROPERTY(ServerId)
    APP_TEXT_PROPERTY(NameHans)
    APP_TEXT_PROPERTY(NameEng)
    APP_TEXT_PROPERTY(NameHant)
    APP_TEXT_PROPERTY(Version)
    APP_TEXT_PROPERTY(Codebase)
    APP_TEXT_PROPERTY(DescriptionHans)
    APP_TEXT_PROPERTY(DescriptionEng)
    APP_TEXT_PROPERTY(DescriptionHant)
    APP_TEXT_PROPERTY(ProductVersion)
    // The kinds answer their own class: "LIGHT", "GREEN", "Plugin".
    APP_TEXT_PROPERTY(Category)
    APP_TEXT_PROPERTY(OpenMode)
    APP_TEXT_PROPERTY(Icon)
    APP_TEXT_PROPERTY(OriginAddress)
    APP_TEXT_PROPERTY(Address)
    APP_TEXT_PROPERTY(Enterprise)
    APP_TEXT_PROPERTY(Project)
    APP_TEXT_PROPERTY(ProjectVersion)
    APP_FLAG_PROPERTY(Byversion)
    APP_FLAG_PROPERTY(Onbuild)
    APP_FLAG_PROPERTY(Autogen)
    APP_FLAG_PROPERTY(Internal)
    APP_TEXT_PROPERTY(Netenv)
    APP_TEXT_PROPERTY(Discriminator)
    APP_INT_PROPERTY(StartMode)
    APP_FLAG_PROPERTY(AutoStart)
    APP_TEXT_PROPERTY(Splash)
    APP_TEXT_PROPERTY(Path)
    APP_TEXT_PROPERTY(File)
    APP_TEXT_PROPERTY(InstallError)
    APP_TEXT_PROPERTY(LatestVer)
    APP_INT_PROPERTY(InstallProgress)
    APP_INT_PROPERTY(Status)
    APP_TEXT_PROPERTY(EventInfo)
    APP_FLAG_PROPERTY(Kvorand)
    APP_FLAG_PROPERTY(Sso)
    APP_FLAG_PROPERTY(Ipv6)
    APP_FLAG_PROPERTY(MarketApp)
    APP_FLAG_PROPERTY(AutoUpdate)
    APP_FLAG_PROPERTY(AutoClean)
    APP_TEXT_PROPERTY(SignField)

    // --- Start profiles and the execute entry (AppLaunch.cpp) ---
    // The first profile that fits the running system, in descriptor order; null when
    // none fits. Owned by the app: valid until its profiles are read again.
    virtual ProfileInfo* getProfile();
    // The chosen profile's first entry that fits the flags: a warmable one when the
    // flags hold 2 or 4, else one that is not; the first entry when none fits.
    virtual ExecuteInfo* getExecuteInfo(int startFlags);
    // The chosen entry's arguments; with `create`, an entry without any gets an empty
    // record that it keeps.
    virtual ArgsInfo* getArgsInfo(int startFlags, bool create);

    // --- Folders (AppFolders.cpp) ---
    virtual UString getInstallDir();
    virtual UString getDownloadDir();
    virtual UString getShareDir();
    // The address the app's relative resource, icon and splash addresses resolve against.
    virtual UString getBaseAddress();

    // --- Icons (AppIcons.cpp) ---
    using IconCallback = std::function<void(const UString& localPath)>;
    virtual UString getIconPath(bool downloadAllowed);
    virtual UString getIconPathAsync(bool downloadAllowed, IconCallback callback);
    virtual UString resolveIcon(const UString& reference, bool downloadAllowed);
    // The theme's built-in icon for the app's category.
    virtual UString getIconName();

    // --- Display texts and user folders (AppFolders.cpp) ---
    virtual UString getTooltip();
    virtual UString getUserInstallDir();
    virtual UString getUserDataDir();

    // --- The descriptor (AppDescriptor.cpp) ---
    // Reads the properties, start profiles and resource entries from the descriptor's
    // root element. False, with nothing changed and the reason logged, only when the
    // descriptor's id or server id could not safely name a folder; the app must then
    // not be used.
    virtual bool load(UXmlNode* root);
    // Writes the app into an empty root element; only the profile chosen for this
    // system is written, without its condition.
    virtual bool save(UXmlNode* root);
    // Makes the descriptor text of an app from an address that offers no descriptor;
    // the web and Kirra kinds can. False, with `descriptor` untouched, when this kind
    // cannot.
    virtual bool createFromAddress(const UString& address, UString& descriptor);
    // Not empty, and none of > < = " '.
    virtual bool isValidName(const UString& name);

    // --- The launch command (AppLaunch.cpp) ---
    // The command of the entry getExecuteInfo(startFlags) chooses; null without one.
    // A non-empty argsOverride replaces the entry's arguments; a non-empty extraArgs is
    // appended after one blank. The kinds build their own.
    virtual uptr<LaunchCommand> buildLaunchCommand(int startFlags, const UString& argsOverride,
                                                   const UString& extraArgs, int embedMode);

    // --- Processes: starting, warming, stopping (AppStart.cpp, AppProcesses.cpp) ---
    // Start flags: 1 as administrator, 2 warm start. Embed value: -1 decide from
    // "OpenMode", 1 embed, anything else not. Results: 1 started, 0 a running process
    // was reused, -1 not started (or a running process that could not be brought to
    // the front), -2 no launch command.
    //
    // The entry of every start: reuses the page's process or a running process of
    // the entry (activating it, embedding its window into the page, or finding it
    // already warm), else starts the app; after a normal start, pre-starts the
    // profile's warmable entry. The pass-through text goes to that pre-start only.
    virtual int warm(int startFlags, const UString& arguments, const UString& passThrough,
                     const UString& pageKey, int embed);
    // Closes the processes started without a page and drops their records.
    virtual void terminate();
    // Closes the hidden processes started without a page; the records stay until
    // the processes' exits remove them.
    virtual void closeProcesses();
    // A process started without a page runs without a window of its own.
    virtual bool isRunning();
    virtual bool hasProcess();

    virtual bool clearCache();

    // A process started without a page runs, was not brought to the front and was
    // not warmed.
    virtual bool hasLiveProcess();
    // The first record, in handle order, of a running process with this administrator
    // bit and launch kind; null when none. Valid while processMutex is held.
    AppProcess* findRunningProcess(bool admin, const UString& kind);
    // The running process of the execute entry the flags choose; null without one.
    AppProcess* getRunningProcess(int startFlags);
    // Brings the window of getRunningProcess to the front when it is shown or
    // minimized (the process then no longer counts as live); false when it has no
    // such window.
    bool activateProcess(int startFlags);
    // The record of the process started for the page; null when none.
    AppProcessPtr findProcess(const UString& pageKey);
    // getStatus has one of the mask's bits.
    bool hasStatusFlag(uint8_t mask);
    // Installed for the signed-in user (AppIcons.cpp).
    virtual bool isInstalled();
    virtual bool isStarting();
    // The chosen profile has an entry that can be warmed.
    virtual bool isWarmable();
    // The chosen profile has an entry whose arguments ask to be warmed.
    virtual bool isAutoWarm();

    virtual UString getLastCommand();

    // Takes over a newly installed descriptor read into another app (AppIcons.cpp).
    virtual bool updateFrom(App* other);
    // Writes the app's descriptor as "client.esc" (or to the path given), replaced
    // whole; the first save of a file in a run clears what interrupted saves left.
    virtual bool saveClientDescriptor(const UString& path);
    // Removes the temporary files that saves of the descriptor left when their
    // program was ended in the middle ("client.esc.tmp-" and six characters). A save
    // under way, in this process or another, holds its file locked and keeps it.
    static void clearInterruptedSaves(const UString& descriptorPath);

    // Whether an address names this app's codebase (or address): equal without regard
    // to case, or the same scheme, host, port and folder (AppFolders.cpp).
    virtual bool matchesCodebase(const UString& address);
    virtual bool matchesAddress(const UString& address);

    // "embed", or "disembed" for kinds that never live in a tab; the default "OpenMode".
    virtual UString getEmbedMode();

    // Brings the resources in line with a changed runtime choice of the app (the web
    // kind's browser); nothing in App.
    virtual void applyBrowser();

    // The name and description in the UI language: Hans for "zh-Hans" or no language,
    // Eng for "English", Hant for any other; reading falls back to Hans (AppFolders.cpp).
    virtual bool setLocalizedName(const UString& text);
    virtual bool setLocalizedDescription(const UString& text);
    virtual UString getLocalizedName();
    virtual UString getLocalizedDescription();

    // Starts a process for the launch command of the flags and records it, or opens
    // the page in the running shared browser; called by warm, with the arguments
    // already extended. The record goes under the page key, or under the process
    // when there is no page.
    virtual int start(int startFlags, const UString& arguments, const UString& pageKey, int embed);
    // The arguments that tell a started program which page it lives in, by launch
    // kind; empty without a page or a launch command.
    UString buildEmbedArgs(int startFlags, PageEntry* page);
    // Starts the browser program for an embedded web page, handing it the page
    // through a shared memory block; the results of start.
    int startAppProcessWithSharedMemory(int startFlags, const UString& arguments, const UString& pageKey);
    // Drops the records of the process.
    void removeProcess(const UProcessHandlePtr& handle);
    // " orvexKey=<ticket>&usercode=<user>" for a Tallis Cloud app; empty when no
    // ticket comes.
    UString getTallisCloudSignOnArgs();

    // --- The descriptor's parts, the hooks through which the kinds read and write
    //     their own elements (AppDescriptor.cpp) ---
    virtual UXmlNode* writeResource(ResourceEntry* entry, UXmlNode* resources);
    virtual UXmlNode* writeArgs(ExecuteInfo* entry, UXmlNode* profile);
    // The Kirra kind answers its argument; App writes nothing and answers null.
    virtual UXmlNode* writeExtra(UXmlNode* root);
    virtual void parseStartProfile(UXmlNode* start);
    virtual uptr<ResourceEntry> readResource(UXmlNode* element);
    // installedCopy is true while the Java kind reads an installed copy back.
    virtual uptr<ProfileInfo> readProfile(UXmlNode* profile, int profileIndex, bool installedCopy);
    virtual uptr<ArgsInfo> readArgs(UXmlNode* execute, int profileIndex, int execIndex, bool installedCopy);

    // --- Not virtual ---
    // Brings the icon of an app from a server list into its local place, on the icon
    // thread; the app's "Icon" is announced again once the file is there.
    void loadIcon();
    // Still registered as an app in the live-object registry.
    bool isAlive() const;
    // Gives an app without "Id" the id "%x-%x" of the hashes of its localized name
    // and its address (Codebase, else OriginAddress, else Address).
    void ensureId();
    bool isTallisCloud();
    bool isKirraCloud();
    // isKirraCloud on the stored "Category", not on a kind's own category.
    bool hasKirraCloudCategory();
    bool isCorbel();

    // "UG_" + kind + "_" + the hash of the address without surrounding blanks and '/'.
    static UString makeGeneratedId(const UString& address, const UString& kind);
    // The display text of the installers' "#"-separated event texts: the latest
    // message of every event number seen so far, one per line.
    static UString formatEventInfo(const UString& eventInfo);
    // The one notice alone: its fields after the first, localized, each with a
    // blank after it; what formatEventInfo keeps under the notice's number.
    static UString formatEventMessage(const UString& eventInfo);
    // Whether the notice tells how a whole install ended (number 0, "SetupSucceed"
    // or "SetupFailed"), not one of its steps.
    static bool isInstallOutcome(const UString& eventInfo);
    // An id or server id becomes a folder name: refused when it holds a path separator,
    // "..", a drive letter, a control character, or is ".". The empty text passes.
    static bool isSafeFolderName(const UString& text);

    // What a start does between starting its program and asking whether it still runs
    // (not for "LightApp"): by default it waits 500 microseconds. Tests put a wait of
    // their own in its place; null restores the default.
    using StartSettle = std::function<void(const UProcessHandlePtr& handle)>;
    static void setStartSettle(StartSettle settle);

    AppManager* getAppManager() const { return appManager; }
    void setAppManager(AppManager* manager) { appManager = manager; }
    // The app owns both lists; entries stay valid until the descriptor is read again.
    std::vector<uptr<ResourceEntry>>& getResources() { return resources; }
    std::vector<uptr<ProfileInfo>>& getProfiles() { return profiles; }

protected:
    // The catalogue's activation reads the process records under processMutex.
    friend class AppManager;

    // The process records are keyed by the started program's handle, which the key
    // keeps alive so that its address is never reused while the entry exists.
    using ProcessKey = UProcessHandlePtr;

    // Stores a field property under the object lock and announces it after the lock
    // is released, only when it changed.
    bool setField(UString& field, const UString& value, const char* key);
    bool setField(int32_t& field, int32_t value, const char* key);
    UString getField(const UString& field);
    int32_t getField(const int32_t& field);

    UString getText(const char* key);
    bool getFlag(const char* key);
    int getInt(const char* key);
    // Descriptor reading: the setter runs unless the text is empty and the app does not
    // hold the property.
    void loadText(bool (App::*setter)(const UString&), const char* key, const UString& value);

    UString path;
    UString file;
    UString installError;
    UString latestVer;
    int32_t installProgress = 0;
    int32_t status = 0;
    UString eventInfo;

    std::recursive_mutex processMutex;    // guards the three maps below
    std::map<ProcessKey, AppProcessPtr> processes;
    std::map<UString, AppProcessPtr> tabProcesses;
    std::map<ProcessKey, uptr<DaemonThread>> processWatchers;

    AppManager* appManager = nullptr;    // not owned
    // While the catalogue lists the app: its flag that an "Id" changed. Set by the
    // catalogue before it reads the id it indexes, so no change can slip between.
    std::atomic<std::atomic<bool>*> idChangeFlag {nullptr};
    // While the catalogue lists the app: the catalogue's count of changes, which
    // every change of the app's attributes raises (AppManager::getDirectory).
    std::atomic<std::atomic<uint64_t>*> changeCount {nullptr};
    std::vector<uptr<ResourceEntry>> resources;
    std::vector<uptr<ProfileInfo>> profiles;
    std::mutex lastCommandMutex;    // guards lastCommand
    UString lastCommand;

private:
    // Open while the app lives. An exit callback runs under its shared lock and only
    // while it is open; the destructor closes it, waiting for the callbacks that run.
    struct ExitGate {
        std::shared_mutex mutex;
        bool open = true;    // guarded by mutex
    };

    bool wantsEmbedding(int embed);
    void setLastCommand(const UString& command);
    // The page's IPC name, or a new channel's, which the page then keeps. Without a
    // page the channel listens only when `told`: the program is given its name.
    static UString ipcNameFor(PageEntry* page, bool told = true);
    // The callback of a started process's watcher; a browser's also looks after the
    // shared browser slot of its options.
    DaemonThread::Callback makeExitCallback(bool browser, bool cors, bool useFlash);
    void onAppProcessExit(const UProcessHandlePtr& handle, unsigned exitCode, bool ended, const UString& id,
                          const UString& name);
    void onBrowserProcessExit(const UProcessHandlePtr& handle, unsigned exitCode, bool ended, const UString& id,
                              const UString& name, bool cors, bool useFlash);
    // Sends "openpage" to the running shared browser.
    int openPage(PageEntry* page, int startFlags, const UString& arguments);
    // Creates, starts and hands over the record's process; 1, or -1 when it did not
    // start or ended at once. Holds processMutex.
    int launchRecord(const AppProcessPtr& record, const LaunchCommand& command, const UString& arguments,
                     int startFlags, PageEntry* page, DaemonThread::Callback onExit);
    // Puts the record under the page key, or under its process; an existing key
    // keeps its record.
    void insertRecord(const UString& pageKey, const AppProcessPtr& record);
    AppProcessPtr findRunningRecord(bool admin, const UString& kind);

    std::shared_ptr<ExitGate> exitGate = std::make_shared<ExitGate>();
};

// Makes the process window of a running record a child of the page's window; true
// when it is one. Waits a bounded time for the window to appear.
bool embedProcessWindow(const UString& pageKey, const AppProcessPtr& record);
// Bodies of the detached threads that stop a process without blocking their caller;
// each keeps its record until it is done.
// Asks the program to end ("appexit" 1), ending it when that fails or it stays.
void stopProcessForRestart(AppProcessPtr record);
// Asks the program to end through its warm port.
void closeProcessForRestart(AppProcessPtr record);
// The tab manager's stop of a page's process when the page closes: "appexit" 0,
// and for anything but a shared browser, the end within 5000 ms.
void closePageProcess(AppProcessPtr record);

// "Id" gives "id": the first letter lowered when it is one of A to Z.
UString lowerFirst(const UString& text);

#undef APP_TEXT_PROPERTY
#undef APP_FLAG_PROPERTY
#undef APP_INT_PROPERTY
