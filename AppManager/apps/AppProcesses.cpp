// Warming, embedding and the app's processes: the entry of every start, which reuses
// a running process when it can; the queries over the process records; activating,
// closing and stopping processes; and moving a running program's window into a page.
#include "App.h"

#include "AppIpc.h"
#include "JsonText.h"
#include "Log.h"
#include "PageEntry.h"
#include "TabUIManager.h"
#include "WindowEmbedder.h"

#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr int kEndWaitMs = 5000;

bool isSocialApp(const UString& id)
{
    return id == "brindle" || id == "brindle-xp";
}

int runStateOf(const AppProcess& record)
{
    std::shared_ptr<UProcess> process = record.process.get();
    return process ? process->getRunState() : 0;
}

bool contains(const UString& text, const char* part)
{
    return text.str().find(part) != std::string::npos;
}

std::shared_ptr<PageEntry> lookUpPage(const UString& pageKey)
{
    return TabUIManager::findPageOf(pageKey);
}

void terminateProcess(const AppProcess& record)
{
    if (std::shared_ptr<UProcess> process = record.process.get())
        process->terminate();
}

// Runs the body on a thread of its own that keeps the record; false (logged) when
// no thread could be made.
bool runDetached(void (*body)(AppProcessPtr), const AppProcessPtr& record)
{
    try {
        std::thread(body, record).detach();
        return true;
    } catch (const std::system_error& error) {
        ULOG_ERROR("app %s: no thread to stop its process: %s", record->appId.c_str(), error.what());
        return false;
    }
}

} // namespace

int App::warm(int startFlags, const UString& arguments, const UString& passThrough, const UString& pageKey,
              int embed)
{
    UString extended = arguments;
    ExecuteInfo* entry = getExecuteInfo(startFlags);
    if (!entry)
        return -2;
    const UString entryKind = entry->kind;
    const int32_t entryWarmable = entry->warmable;

    // Sign-on of Tallis Cloud apps, asked for before the process lock: the ticket
    // request goes out to the network.
    if (isTallisCloud() && entryKind != "url" && getSso() && (startFlags & 2) == 0) {
        const bool activated = activateProcess(startFlags);
        const UString upper = extended.toUpper();
        const bool report = !upper.isEmpty()
            && (contains(upper, "REPORTDESIGN") || contains(upper, "REPTYPE") || contains(upper, "STRREPID"));
        const bool corbelCloud = contains(getCategory().toUpper(), "CORBEL CLOUD");
        if (!activated && !corbelCloud && !report)
            extended += getTallisCloudSignOnArgs();
    }

    const bool warmStart = (startFlags & 2) != 0;
    std::lock_guard lock(processMutex);

    // The page already has the app's process: bring it forward with the arguments.
    if (!pageKey.isEmpty()) {
        if (AppProcessPtr record = findProcess(pageKey)) {
            if (!record->activate(arguments, true))
                return -1;
            if (std::shared_ptr<PageEntry> page = lookUpPage(pageKey))
                page->setArguments(arguments);
            return 0;
        }
    }

    if (AppProcessPtr running = findRunningRecord((startFlags & 1) != 0, entryKind)) {
        if (warmStart) {
            ULOG_DEBUG("try to warm app %s but app is already warmd", getId().c_str());
            return 0;
        }
        const bool wanted = getOpenMode() == "embed";
        if (wanted != running->embedded) {
            // A hidden process of the other mode makes room for a new start.
            if (runStateOf(*running) != 2)
                return running->activate(extended, false) ? 0 : -1;
            if (!runDetached(closeProcessForRestart, running))
                return -1;
        } else if (!wanted) {
            return running->activate(extended, false) ? 0 : -1;
        } else if (embedProcessWindow(pageKey, running)) {
            postToIpcPeer(running->ipcName,
                          mapToJsonString({{UString("identifier"), UString("settabid")}, {UString("tabId"), pageKey}}));
            for (auto record = processes.begin(); record != processes.end(); ++record) {
                if (record->second == running) {
                    processes.erase(record);
                    break;
                }
            }
            tabProcesses.emplace(pageKey, running);
            return running->activate(extended, true) ? 0 : -1;
        } else if (!runDetached(stopProcessForRestart, running)) {
            return -1;
        }
    }

    const int result = start(startFlags, extended, pageKey, embed);

    // A normal start also readies the profile's warmable entry for the next one.
    if (!warmStart && entryWarmable <= 0) {
        ExecuteInfo* warmable = getExecuteInfo(startFlags | 2);
        if (warmable && warmable->warmable > 0 && warmable != entry)
            warm(startFlags | 2, extended, passThrough, UString(), -1);
    }
    return result;
}

void App::terminate()
{
    const UString id = getId();
    if (isSocialApp(id))
        return;
    std::map<ProcessKey, AppProcessPtr> taken;
    {
        std::lock_guard lock(processMutex);
        taken.swap(processes);
    }
    for (const auto& [key, record] : taken) {
        ULOG_DEBUG("app terminate: id=%s", id.c_str());
        record->close(true, record->embedded);
    }
}

void App::closeProcesses()
{
    // The records stay in the map while their processes close, so that neither a
    // start made meanwhile nor an exit that removes a record is undone afterwards.
    std::vector<AppProcessPtr> records;
    {
        std::lock_guard lock(processMutex);
        for (const auto& [key, record] : processes)
            records.push_back(record);
    }
    for (const AppProcessPtr& record : records)
        if (runStateOf(*record) == 2)
            record->close(true, record->embedded);
}

bool App::isRunning()
{
    std::lock_guard lock(processMutex);
    for (const auto& entry : processes)
        if (runStateOf(*entry.second) == 2)
            return true;
    return false;
}

bool App::hasProcess()
{
    std::lock_guard lock(processMutex);
    for (const auto& entry : processes)
        if (entry.second->process)
            return true;
    return false;
}

bool App::hasLiveProcess()
{
    std::lock_guard lock(processMutex);
    for (const auto& entry : processes) {
        const AppProcess& record = *entry.second;
        std::shared_ptr<UProcess> process = record.process.get();
        if (!process || !record.isProcessRunning())
            continue;
        // The process object keeps the start flags; an activated process holds -1.
        const int flags = process->getUserData();
        if (flags >= 0 && (flags & 2) == 0)
            return true;
    }
    return false;
}

bool App::isStarting()
{
    std::lock_guard lock(processMutex);
    for (const auto& entry : processes)
        if (runStateOf(*entry.second) == 1)
            return true;
    for (const auto& entry : tabProcesses)
        if (entry.second->isProcessRunning())
            return true;
    return false;
}

AppProcessPtr App::findRunningRecord(bool admin, const UString& kind)
{
    std::lock_guard lock(processMutex);
    for (const auto& entry : processes) {
        const AppProcessPtr& record = entry.second;
        if (record->adminFlag == admin && record->isProcessRunning() && record->kind == kind)
            return record;
    }
    return nullptr;
}

AppProcess* App::findRunningProcess(bool admin, const UString& kind)
{
    std::lock_guard lock(processMutex);
    return findRunningRecord(admin, kind).get();
}

AppProcess* App::getRunningProcess(int startFlags)
{
    ExecuteInfo* entry = getExecuteInfo(startFlags);
    if (!entry)
        return nullptr;
    return findRunningProcess((startFlags & 1) != 0, entry->kind);
}

bool App::activateProcess(int startFlags)
{
    std::lock_guard lock(processMutex);
    AppProcess* record = getRunningProcess(startFlags);
    std::shared_ptr<UProcess> process = record ? record->process.get() : nullptr;
    // The window is looked up on the desktop by the process id; a process that shows
    // none cannot be activated.
    if (!process || !process->isWindowVisible())
        return false;
    process->setForeground();
    process->setUserData(-1);
    return true;
}

AppProcessPtr App::findProcess(const UString& pageKey)
{
    std::lock_guard lock(processMutex);
    auto found = tabProcesses.find(pageKey);
    return found == tabProcesses.end() ? nullptr : found->second;
}

bool App::hasStatusFlag(uint8_t mask)
{
    return (getStatus() & mask) != 0;
}

bool embedProcessWindow(const UString& pageKey, const AppProcessPtr& record)
{
    if (!record || !record->process || pageKey.isEmpty())
        return false;
    std::shared_ptr<PageEntry> page = lookUpPage(pageKey);
    if (!page)
        return false;
    // Only a hint to the program; the window search below decides.
    sendToIpcPeerAndWait(record->ipcName, UString("{\"identifier\":\"waitWndReady\"}"));
    // Four looks for the window, 2, 1 and 0 seconds apart.
    for (int tries = 3; tries >= 0; --tries) {
        std::shared_ptr<UProcess> process = record->process.get();
        const WindowEmbedder::Window window = process ? process->getMainWindow() : 0;
        if (!window || !WindowEmbedder::isWindow(window)) {
            if (tries > 1)
                AppProcess::pause((tries - 1) * 1000);
            continue;
        }
        if (page->kind != PageEntry::kAppPage)
            return false;
        if (WindowEmbedder::parentOf(window) != page->pageWindow) {
            page->setIpcName(record->ipcName);
            if (!WindowEmbedder::embed(window, page->pageWindow))
                return false;
        }
        record->pageWindow = page->pageWindow;
        return true;
    }
    return false;
}

void stopProcessForRestart(AppProcessPtr record)
{
    if (!AppProcess::sendAppExit(record->ipcName, 1, record->pageWindow))
        terminateProcess(*record);
    if (record->process && !record->waitForEnd(kEndWaitMs))
        terminateProcess(*record);
}

void closeProcessForRestart(AppProcessPtr record)
{
    record->close(false, false);
}

void closePageProcess(AppProcessPtr record)
{
    if (!record)
        return;
    if (!AppProcess::sendAppExit(record->ipcName, 0, record->pageWindow))
        terminateProcess(*record);
    // A shared browser goes on serving other pages.
    if (!record->sharedBrowser && record->process && !record->waitForEnd(kEndWaitMs))
        terminateProcess(*record);
}
