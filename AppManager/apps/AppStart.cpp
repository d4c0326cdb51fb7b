// Starting an app: the launch command becomes a running process recorded against the
// app, or a page of the running shared browser program. Also the embedding arguments,
// the browser program's start through a shared memory block, the exit watching that
// removes the records, and the sign-on arguments of Tallis Cloud apps.
#include "App.h"

#include "AppContext.h"
#include "AppIpc.h"
#include "AppManager.h"
#include "BrowserShmData.h"
#include "JsonText.h"
#include "LightArgsInfo.h"
#include "Log.h"
#include "MPTool.h"
#include "PageEntry.h"
#include "ServerInvoker.h"
#include "TabUIManager.h"
#include "Util.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace {

// Process-wide state shared by the starts of every app.
std::mutex g_settleLock;  // guards g_settle
// Empty until setStartSettle installs a function, which settleAfterStart then calls instead of
// sleeping.
App::StartSettle g_settle;

// A program that ends this soon after its start did not start: the start fails.
void settleAfterStart(const UProcessHandlePtr& handle)
{
    // The function is copied under the lock and called after its release, so that a long settle
    // holds up neither setStartSettle nor other starts, and a replacement meanwhile cannot destroy
    // the function being run.
    App::StartSettle settle;
    {
        std::lock_guard hold(g_settleLock);
        settle = g_settle;
    }
    if (settle)
        settle(handle);
    else
        std::this_thread::sleep_for(std::chrono::microseconds(500));
}

// For these two ids, start() adds no pipe argument when an embedded start has no page.
bool isSocialApp(const UString& id)
{
    return id == "brindle" || id == "brindle-xp";
}

// The steady clock does not follow changes of the system time, so a difference of two values is a
// true duration; a single value is no time of day.
unsigned long long steadyMillis()
{
    return static_cast<unsigned long long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// Gives 0 to 3: flash alone is 2, flash with cors is 3. The starts and onBrowserProcessExit must
// compute it from the same flags, or an ended browser would be looked for in the wrong slot.
int slotIndex(bool useFlash, bool cors)
{
    return (useFlash ? 2 : 0) + (cors ? 1 : 0);
}

// Callers hold the shared pointer for the whole start, because the helpers they call take the page
// as a raw pointer.
std::shared_ptr<PageEntry> lookUpPage(const UString& pageKey)
{
    return TabUIManager::findPageOf(pageKey);
}

// What the started program's arguments may name; each is replaced inside the
// argument that holds it.
LaunchCommand::Placeholders placeholdersFor(const UString& ipcName)
{
    ServerInvoker* service = ServerInvoker::getInstance();
    // The spelling {pipe.name} must match the one buildEmbedArgs writes and the one start()
    // searches for when it decides whether the program learns its channel name.
    return {{UString("{pipe.name}"), ipcName},
            {UString("{userId}"), service->getUserId()},
            {UString("{skiffcloud}"), service->getCloudUrl()},
            {UString("{username}"), service->getUserName()}};
}

// A record without a process counts as not running, so the predicates built on this also take a
// record whose launch never finished.
bool runs(const AppProcess& record)
{
    return record.process && record.isProcessRunning();
}

// The record of a start, before its process is handed over.
AppProcessPtr newRecord(const LaunchCommand& command, int startFlags, const UString& appId, const UString& ipcName,
                        UWndHandle pageWindow)
{
    // The process and its handle stay unset here; launchRecord fills them once the launch has
    // succeeded. startFlags is a set of bits: 1 marks an administrator start and 2 a warm one, so
    // 3 is both.
    auto record = std::make_shared<AppProcess>();
    record->warmPortFile = command.warmPortFile;
    record->adminFlag = (startFlags & 1) != 0;
    record->entryTag = command.entryTag;
    record->kind = command.kind;
    record->appId = appId;
    record->ipcName = ipcName;
    record->pageWindow = pageWindow;
    return record;
}

// The text of a setting, empty when it is not set.
UString settingText(const char* key)
{
    // A null context reads like an unset setting, and the caller goes on with an empty text.
    AppContext* context = AppContext::getInstance(false);
    return context ? context->getSetting(UString(key)).toString() : UString();
}

} // namespace

// With -1 the app's open mode decides, and every mode but "disembed" embeds. Otherwise 1 embeds
// and any other value, such as 0, does not.
bool App::wantsEmbedding(int embed)
{
    if (embed == -1)
        return getOpenMode() != "disembed";
    return embed == 1;
}

// A page keeps the first name it gets: a later start for it returns the same name, and openPage
// posts to the browser under it. told says whether the program's arguments carry the name.
UString App::ipcNameFor(PageEntry* page, bool told)
{
    if (page) {
        const UString name = page->getIpcName();
        if (!name.isEmpty())
            return name;
    }
    // Nobody could connect to a channel whose name neither a page nor the program
    // holds, and it would stay open, with its thread, for the program's life.
    const UString name = newIpcChannelName(page || told);
    if (page)
        page->setIpcName(name);
    return name;
}

// The text depends on the kind of command: a url gets both windows, the page key and the channel
// name as bare words, java gets system properties, exe gets one option. Without a page, without a
// command, or for another kind, the result is empty.
UString App::buildEmbedArgs(int startFlags, PageEntry* page)
{
    if (!page)
        return UString();
    // Built only to learn the kind and then dropped. start() builds the command it runs
    // afterwards, with the text returned here as its embedding arguments.
    uptr<LaunchCommand> command = buildLaunchCommand(startFlags, UString(), UString(), 1);
    if (!command)
        return UString();
    const auto window = static_cast<unsigned long>(page->pageWindow);
    if (command->kind == "url")
        return UString::format("0x%x 0x%x  %s %s", static_cast<unsigned>(page->pageWindow),
                               static_cast<unsigned>(page->mainWindow), page->key.c_str(),
                               page->getIpcName().c_str());
    // The placeholder is left in the text on purpose: start() settles the channel name later
    // through ipcNameFor, and argumentsWith then puts it in.
    if (command->kind == "java")
        return UString::format(" -Dparent.window=%ld ", static_cast<long>(window)) + " -Dpipe.name={pipe.name} "
            + UString::format(" -Dprocess.tabid=%s ", page->key.c_str());
    if (command->kind == "exe")
        return UString::format(" --parentwindow=%ld ", static_cast<long>(window));
    return UString();
}

// Returns 1 when a program was started or a page was posted to the running browser, -2 when the
// app's configuration gives no usable command, and -1 when the launch fails or the page it needs
// is not there.
int App::start(int startFlags, const UString& arguments, const UString& pageKey, int embed)
{
    // Watchers whose watch has ended go first.
    {
        // The exit callbacks remove records but leave their watcher in processWatchers, so ended
        // watchers are cleared at the next start. The loop continues from what erase returns,
        // because the erased iterator is no longer valid.
        std::lock_guard lock(processMutex);
        for (auto entry = processWatchers.begin(); entry != processWatchers.end();) {
            if (entry->second->get_status() != 1)
                entry = processWatchers.erase(entry);
            else
                ++entry;
        }
    }
    // Held across launch and insertion, so that the exit callback of a program that ends at once
    // waits in removeProcess until its record is in the map. launchRecord and insertRecord lock
    // processMutex again on this thread, which therefore has to be a recursive mutex.
    std::lock_guard lock(processMutex);
    const UString id = getId();
    std::shared_ptr<PageEntry> page = lookUpPage(pageKey);
    const bool embedding = wantsEmbedding(embed);

    UString embedArgs;
    if (embedding) {
        if (page)
            embedArgs = buildEmbedArgs(startFlags, page.get());
        else if (!isSocialApp(id))
            embedArgs = UString(" -Dpipe.name={pipe.name} ");
    }
    ULOG_ERROR("start app : startFlag - %d", startFlags);
    uptr<LaunchCommand> command = buildLaunchCommand(startFlags, arguments, embedArgs, embed);
    if (!command) {
        ULOG_ERROR("start app %s error, app config error", id.c_str());
        return -2;
    }
    ULOG_ERROR("start app : startinfo - %s", command->kind.c_str());
    ULOG_ERROR("start app : %s", command->kind == "url" ? " webpage" : "not webpage");

    if (command->kind == "url") {
        // A url command needs the browser attributes; a missing record or one of another type ends
        // the start.
        auto* web = dynamic_cast<LightArgsInfo*>(getArgsInfo(startFlags, false));
        if (!web)
            return -2;
        const bool chrome = web->browser.toLower() == "chrome";
        const bool cors = chrome && web->options.indexOf(UString("disable-web-security")) >= 0;
        const bool useFlash = chrome && web->useFlash;
        // Where the browser program is not installed, the page opens in a browser's
        // own window instead: that start goes on as a page handed over.
        if (embedding && command->viewer == LaunchCommand::PageViewer::BrowserProgram) {
            // A browser that has ended is taken out of its slot and closed first, then the slot is
            // read again, so alive is true only for one that still runs. A chrome page goes to
            // that one through openPage; any other case starts a browser program with a shared
            // memory block.
            const int index = slotIndex(useFlash, cors);
            bool alive = false;
            if (AppManager* manager = getAppManager()) {
                AppProcessPtr stopped =
                    manager->takeSharedBrowserIf(index, [](AppProcess& record) { return !runs(record); });
                closeAppProcess(stopped);
                const AppProcessPtr shared = manager->getSharedBrowser(index);
                alive = shared && runs(*shared);
            }
            if (chrome && alive)
                return openPage(page.get(), startFlags, arguments);
            return startAppProcessWithSharedMemory(startFlags, arguments, pageKey);
        }
        // The desktop's opener takes nothing but the address.
        if (chrome && command->viewer != LaunchCommand::PageViewer::Opener)
            command->arguments = UString(" --user-data-dir=\"") + command->workDir + "/cef_cache\" "
                + command->arguments;
    }

    // Settled only now, when the arguments are complete, since the search for {pipe.name} decides
    // what ipcNameFor is told.
    const UString ipcName = ipcNameFor(page.get(), command->arguments.indexOf(UString("{pipe.name}")) >= 0);
    const LaunchCommand::Placeholders placeholders = placeholdersFor(ipcName);
    const UString programArguments = command->argumentsWith(placeholders);
    // A second command holds the arguments with their placeholders filled in, for display only;
    // the launch below gets programArguments unredacted.
    LaunchCommand shown;
    shown.program = command->program;
    shown.arguments = programArguments;
    // The program receives its sign-on values; the kept and logged line does not.
    setLastCommand(LaunchCommand::redact(shown.commandLine()));

    AppProcessPtr record = newRecord(*command, startFlags, id, ipcName, page ? page->pageWindow : 0);
    record->embedded = embedding;
    if (launchRecord(record, *command, programArguments, startFlags, page.get(), makeExitCallback(false, false, false))
        != 1)
        return -1;
    // Comes after the launch because a start without a page key is filed under the handle that
    // launchRecord sets. A failed launch therefore leaves no record in the maps.
    insertRecord(pageKey, record);
    ULOG_DEBUG("App %s start finished time: %llu ", id.c_str(), steadyMillis());
    return 1;
}

// Applies to later starts of all apps. Passing an empty function brings back the short sleep; a
// settle already under way keeps the function it copied.
void App::setStartSettle(StartSettle settle)
{
    std::lock_guard hold(g_settleLock);
    g_settle = std::move(settle);
}

// Runs the command and fills the record only on success. The caller must have called
// setLastCommand first, because the log shows that redacted line and not the arguments passed in.
int App::launchRecord(const AppProcessPtr& record, const LaunchCommand& command, const UString& arguments,
                      int startFlags, PageEntry* page, DaemonThread::Callback onExit)
{
    std::lock_guard lock(processMutex);
    const UString id = getId();
    const UString shownCommand = getLastCommand();
    if (startFlags & 2)
        ULOG_DEBUG("Warm app by commandline: %s", shownCommand.c_str());
    else
        ULOG_DEBUG("Start app by commandline: %s", shownCommand.c_str());

    uptr<UProcess> process = UProcess::create();
    process->setFile(command.program);
    process->setArguments(arguments);
    process->setWorkDir(command.workDir);
    const UString className = getClass()->getName();
    // Native programs are not watched: their records stay until the app stops them.
    uptr<DaemonThread> watcher;
    if (className != "ExeApp")
        watcher = std::make_unique<DaemonThread>(process.get(), std::move(onExit));
    process->setDaemon(watcher.get());
    // An administrator start (flag 1) runs the program elevated.
    if (!process->shellRun((startFlags & 1) ? UProcess::kElevated : 0)) {
        ULOG_ERROR("App id: %s, name: start error: %s", id.c_str(), getLocalizedName().c_str());
        // The watcher was declared after the process and is destroyed before it, so the process
        // must not keep a pointer to it.
        process->setDaemon(nullptr);
        return -1;
    }
    if (page && page->processStarted)
        page->processStarted(process->getProcessId());
    const UProcessHandlePtr handle = process->getHandle();
    if (watcher && handle)
        processWatchers.emplace(handle, std::move(watcher));
    process->setUserData(startFlags);
    // Other classes must still be running after the settle time: a null handle or an exit code
    // already set makes the start fail. A LightApp start counts as soon as shellRun succeeds.
    if (className != "LightApp") {
        settleAfterStart(handle);
        if (!handle || handle->exitCode() != UProcess::kStillActive)
            return -1;
    }
    // Set last, so that after a failed launch runs() still answers false for the record.
    record->processHandle = handle;
    record->process = std::move(process);
    return 1;
}

// A record started for a page is filed under the page key, any other under its process handle, so
// launchRecord must have set the handle before.
void App::insertRecord(const UString& pageKey, const AppProcessPtr& record)
{
    std::lock_guard lock(processMutex);
    if (!pageKey.isEmpty())
        tabProcesses.emplace(pageKey, record);
    else
        processes.emplace(record->processHandle, record);
}

// Starts no process and makes no record: the page joins a browser that already runs, and 1 means
// that the message was posted.
int App::openPage(PageEntry* page, int startFlags, const UString& arguments)
{
    if (!page)
        return -1;
    uptr<LaunchCommand> command = buildLaunchCommand(startFlags, arguments, UString(), 1);
    if (!command)
        return -1;
    // The browser program reads this exact form; the values are escaped, so that an
    // address can never end its string early.
    const UString text = UString("{\"identifier\":\"openpage\", \"url\":\"") + jsonStringContents(command->arguments)
        + "\", \"id\":\"" + jsonStringContents(page->key) + "\", \"wnd\":\""
        + UString::format("0x%x", static_cast<unsigned>(page->pageWindow)) + "\",\"workdir\":\""
        + jsonStringContents(command->workDir) + "\"}";
    // The kept line is redacted, while the message posted below carries the full address. The
    // prefix tells such a line from a command line.
    setLastCommand(UString("IPC: ") + LaunchCommand::redact(text));
    postToIpcPeer(page->getIpcName(), text);
    return 1;
}

// Fills the block, creates the shared memory, and then launches the browser with the block's name
// as its argument. It returns -2 without a command and -1 for every later failure, including a
// page key that finds no page.
int App::startAppProcessWithSharedMemory(int startFlags, const UString& arguments, const UString& pageKey)
{
    std::lock_guard lock(processMutex);
    const UString id = getId();
    uptr<LaunchCommand> command = buildLaunchCommand(startFlags, arguments, UString(), 1);
    if (!command) {
        ULOG_ERROR("start app %s error, app config error", id.c_str());
        return -2;
    }
    ULOG_ERROR("start app : startAppProcessWithSharedMemory %d %s", startFlags, command->kind.c_str());
    bool chromium = false;
    bool cors = false;
    bool useFlash = false;
    if (command->kind == "url") {
        if (auto* web = dynamic_cast<LightArgsInfo*>(getArgsInfo(startFlags, false))) {
            // Compared without lowering the case, because readBrowser already stores the name in
            // lower case. For edge and chrome alike the flags choose the slot; for other browsers
            // both stay false.
            chromium = web->browser == "chrome" || web->browser == "edge";
            cors = chromium && web->options.indexOf(UString("disable-web-security")) >= 0;
            useFlash = chromium && web->useFlash;
        }
    }
    std::shared_ptr<PageEntry> page = lookUpPage(pageKey);
    if (!page)
        return -1;
    const UString ipcName = ipcNameFor(page.get());

    BrowserShmData block;
    block.setPageWindow(page->pageWindow);
    // The chain stops at the first text that does not fit. An address of 2,047 UTF-16 units still
    // fits its field of 2,048, one of 2,048 does not, as the NUL needs a place.
    const bool fits = block.setAddress(command->arguments) && block.setPageKey(page->key)
        && block.setIpcName(ipcName) && block.setWorkDir(command->workDir)
        && block.setAccessType(settingText("NetworkAccessType")) && block.setProxy(settingText("NetworkProxy"));
    // A cut address or proxy would send the browser somewhere else.
    if (!fits) {
        ULOG_ERROR("start app %s error, its page does not fit the shared memory block", id.c_str());
        return -1;
    }
    UString blockNumber;
    std::function<void()> releaseBlock = MPTool::instance()->createSharedMemory(block.data(), blockNumber);
    // An empty number is how a failed creation shows.
    if (blockNumber.isEmpty()) {
        ULOG_ERROR("start app %s error, no shared memory block", id.c_str());
        return -1;
    }
    // The browser emulation of the IE edition is set here once the desktop
    // integration writes it; the edition has no use on this system.

    setLastCommand(LaunchCommand::redact(command->commandLine()));
    AppProcessPtr record = newRecord(*command, startFlags, id, ipcName, page->pageWindow);
    record->embedded = true;
    record->sharedBrowser = chromium;
    // The block lives as long as the record, which goes when the browser ends.
    record->releaseSharedMemory = std::move(releaseBlock);

    // Block number 12 gives "--shm=/QVTM.12". These arguments replace those of the command, whose
    // address travels in the block instead.
    UString shmArguments = UString("--shm=/QVTM.") + blockNumber;
    if (cors)
        shmArguments += " --cors=1";
    // No page is passed, so its processStarted function is not called for this start. The callback
    // keeps cors and useFlash to find the same slot again at exit.
    if (launchRecord(record, *command, shmArguments, startFlags, nullptr, makeExitCallback(true, cors, useFlash)) != 1)
        return -1;

    if (chromium) {
        if (AppManager* manager = getAppManager()) {
            const int index = slotIndex(useFlash, cors);
            // A stopped browser must leave the slot before this one is offered for it.
            AppProcessPtr stopped =
                manager->takeSharedBrowserIf(index, [](AppProcess& shared) { return !runs(shared); });
            closeAppProcess(stopped);
            manager->setSharedBrowserIfEmpty(index, record);
        }
    }
    insertRecord(pageKey, record);
    ULOG_DEBUG("App %s start finished time: %llu ", id.c_str(), steadyMillis());
    return 1;
}

// The id and name are copied now, so that the exit log needs nothing from the app. The callback
// holds the app as a plain pointer but shares ownership of the gate, which it can therefore still
// lock after the app is gone.
DaemonThread::Callback App::makeExitCallback(bool browser, bool cors, bool useFlash)
{
    const UString id = getId();
    const UString name = getLocalizedName();
    std::shared_ptr<ExitGate> gate = exitGate;
    return [this, gate, id, name, browser, cors, useFlash](const UProcessHandlePtr& handle, unsigned exitCode,
                                                          bool ended) {
        // Held until the handler returns, so that closing the gate under an exclusive lock waits
        // for handlers already running. Once open is false, nothing of the app is touched. Being
        // shared, the lock lets several exits run side by side.
        std::shared_lock lock(gate->mutex);
        if (!gate->open)
            return;
        if (browser)
            onBrowserProcessExit(handle, exitCode, ended, id, name, cors, useFlash);
        else
            onAppProcessExit(handle, exitCode, ended, id, name);
    };
}

// When ended is false the exit code is not looked at, but the record is removed all the same.
// Codes are logged as signed numbers: 0xFFFFFFFF appears as -1.
void App::onAppProcessExit(const UProcessHandlePtr& handle, unsigned exitCode, bool ended, const UString& id,
                           const UString& name)
{
    if (ended && exitCode != 0)
        ULOG_ERROR("App id: %s, name: %s, exited with code: %d ", id.c_str(), name.c_str(),
                   static_cast<int>(exitCode));
    removeProcess(handle);
}

// The order matters: the slot is cleared first, the channel name is read while the record still
// exists, and the pages are told after the record has been removed.
void App::onBrowserProcessExit(const UProcessHandlePtr& handle, unsigned exitCode, bool ended, const UString& id,
                               const UString& name, bool cors, bool useFlash)
{
    if (ended && exitCode != 0)
        ULOG_ERROR("App id: %s, name: %s, exited with code: %d ", id.c_str(), name.c_str(),
                   static_cast<int>(exitCode));
    if (AppManager* manager = getAppManager()) {
        const int index = slotIndex(useFlash, cors);
        // This pass takes and closes a browser that no longer runs. The next one catches a record
        // that still passes as running but carries the ended handle, or that has no process.
        AppProcessPtr stopped = manager->takeSharedBrowserIf(index, [](AppProcess& record) { return !runs(record); });
        closeAppProcess(stopped);
        // The slot no longer names this browser; the record itself goes with the app's map.
        manager->takeSharedBrowserIf(index, [&handle](AppProcess& record) {
            return !record.process || record.processHandle == handle;
        });
    }
    // Copied out before removeProcess drops the record that holds it; it stays empty when no page
    // record has this handle.
    UString ipcName;
    {
        std::lock_guard lock(processMutex);
        for (const auto& [key, record] : tabProcesses)
            if (record->processHandle == handle)
                ipcName = record->ipcName;
    }
    removeProcess(handle);
    // The pages it served show nothing any more: they say so.
    if (ended)
        TabUIManager::tellBrowserEnded(ipcName);
}

// The first map is searched by its key; the second is keyed by page, so it is walked until a
// record with this handle turns up. A handle found in neither changes nothing, so a repeated call
// does no harm.
void App::removeProcess(const UProcessHandlePtr& handle)
{
    AppProcessPtr started;
    AppProcessPtr paged;
    {
        std::lock_guard lock(processMutex);
        auto found = processes.find(handle);
        if (found != processes.end()) {
            started = std::move(found->second);
            processes.erase(found);
        }
        for (auto entry = tabProcesses.begin(); entry != tabProcesses.end(); ++entry) {
            if (entry->second->processHandle == handle) {
                paged = std::move(entry->second);
                tabProcesses.erase(entry);
                break;
            }
        }
    }
    // The records go here, outside the lock, unless a stopping thread still holds one.
}

// The sign field "email" selects the email address. Any other non-empty field requires the mobile
// number, and without one the result is empty. An empty field prefers the mobile number and falls
// back to the email address.
UString App::getTallisCloudSignOnArgs()
{
    const UString codebase = getCodebase();
    const UString signField = getSignField();
    ServerInvoker* service = ServerInvoker::getInstance();
    const UString mobile = service->getUserMobile();
    const UString email = service->getUserEmail();
    bool useEmail = false;
    if (!signField.isEmpty()) {
        ULOG_DEBUG("TallisCloud login sign field is not empty, value is %s", signField.c_str());
        if (signField == "email") {
            useEmail = true;
        } else if (mobile.isEmpty()) {
            ULOG_DEBUG("TallisCloud login key is not email but user mobile is empty ");
            return UString();
        }
    } else {
        ULOG_DEBUG("TallisCloud login sign field is empty\xEF\xBC\x8C use mobile first");
        useEmail = mobile.isEmpty();
    }
    const UString user = useEmail ? email : mobile;
    const unsigned long long started = steadyMillis();
    UString ticket;
    // useEmail goes along so that the ticket is asked for the same identity that usercode names. A
    // ticket left empty means failure, and the app gets no sign-on arguments.
    service->getTallisCSignedTicket(codebase, ticket, UString(), useEmail);
    if (ticket.isEmpty()) {
        ULOG_DEBUG("Can't get ticket from TallisC server: %s, userMobile = %s ", Util::addressForLog(codebase).c_str(), mobile.c_str());
        return UString();
    }
    ULOG_DEBUG("Get ticket for TallisC Login OK time expend: %llu ", steadyMillis() - started);
    // Ticket T1 and user 100 give " orvexKey=T1&usercode=100"; the leading space parts it from
    // arguments before it.
    return UString(" orvexKey=") + ticket + "&usercode=" + user;
}
