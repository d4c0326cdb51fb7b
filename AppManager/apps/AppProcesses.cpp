// The app's processes. The records and the queries over them are here; starting,
// warming, embedding and closing come with the app-running side, which replaces the
// bodies of warm, start, terminate and closeProcesses. Until then no app ever has a
// process, and a start reports that nothing was started.
#include "App.h"

#include "AppProcess.h"
#include "DaemonThread.h"
#include "Log.h"

namespace {

bool isSocialApp(const UString& id)
{
    return id == "brindle" || id == "brindle-xp";
}

int runStateOf(const AppProcess& record)
{
    return record.process ? record.process->getRunState() : 0;
}

} // namespace

int App::warm(int startFlags, const UString& arguments, const UString&, const UString& pageKey, int embed)
{
    return start(startFlags, arguments, pageKey, embed);
}

int App::start(int, const UString&, const UString&, int)
{
    ULOG_ERROR("start app %s error, starting apps is not available", getId().c_str());
    return -1;
}

void App::terminate()
{
    if (isSocialApp(getId()))
        return;
    std::map<ProcessKey, uptr<AppProcess>> taken;
    {
        std::lock_guard lock(processMutex);
        taken.swap(processes);
    }
    // Closing each process comes with the running side; the records go with `taken`.
    for (size_t i = 0; i < taken.size(); ++i)
        ULOG_DEBUG("app terminate: id=%s", getId().c_str());
}

void App::closeProcesses()
{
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
        if (runStateOf(record) == 0)
            continue;
        // The process object keeps the start flags; an activated process holds -1.
        const int flags = record.process->getUserData();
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
        if (runStateOf(*entry.second) != 0)
            return true;
    return false;
}

AppProcess* App::findRunningProcess(bool admin, const UString& kind)
{
    std::lock_guard lock(processMutex);
    for (const auto& entry : processes) {
        AppProcess& record = *entry.second;
        if (record.adminFlag == admin && runStateOf(record) != 0 && record.kind == kind)
            return &record;
    }
    return nullptr;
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
    // The window is looked up on the desktop by the process id; a process that shows
    // none cannot be activated.
    if (!record || !record->process || !record->process->isWindowVisible())
        return false;
    record->process->setForeground();
    record->process->setUserData(-1);
    return true;
}
