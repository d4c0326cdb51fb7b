/*
 * Reaches a program again after its start, to bring it forward or to make it exit. There are two
 * routes: JSON requests over the IPC connection registered under the record's channel name, or
 * short binary messages to a loopback port whose number is read from a file. Activation falls back
 * to showing the main window, and closing falls back to terminating the process. Methods copy the
 * shared process pointer out of its holder and work on the copy, because another thread may empty
 * the holder meanwhile. Fixed delays go through one replaceable pause function.
 */
#include "AppProcess.h"

#include "IPCConnectInterface.h"
#include "IPCConnectMgr.h"
#include "LaunchCommand.h"
#include "Log.h"
#include "JsonText.h"
#include "USocketImpl.h"
#include "UtilFile.h"
#include "WideText.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kActivateTimeoutMs = 1000;
constexpr int kExitTimeoutMs = 2000;
constexpr int kEndWaitMs = 5000;
constexpr int kPortFileReads = 20;

std::mutex g_pauseMutex;
AppProcess::PauseFunction g_pause; // guarded by g_pauseMutex; empty sleeps

// One synchronous request to the connection of the name, or to every connection
// for "ALL" (which counts as sent whatever each gave). The manager gone at exit or
// an empty name sends nothing.
bool sendRequest(const UString& ipcName, const std::string& text, bool wideText, int timeoutMs)
{
    std::shared_ptr<IPCConnectMgr> manager = IPCConnectMgr::getInstance();
    if (!manager || !manager->hasTable() || ipcName.isEmpty())
        return false;
    if (ipcName == "ALL") {
        if (wideText) {
            std::u16string reply;
            manager->sendSyncToAllW(utf8ToWide(text), reply, timeoutMs);
        } else {
            std::string reply;
            manager->sendSyncToAll(text, reply, timeoutMs);
        }
        return true;
    }
    IPCConnectMgr::ConnectPtr connect = manager->getConnect(ipcName.str());
    if (!connect)
        return false;
    // The reply is discarded; the caller learns only whether the connection reported the request
    // as sent.
    if (wideText) {
        std::u16string reply;
        return connect->sendSyncW(utf8ToWide(text), reply, timeoutMs);
    }
    std::string reply;
    return connect->sendSync(text, reply, timeoutMs);
}

bool showMainWindow(const std::shared_ptr<UProcess>& process)
{
    return process && process->showMainWindow();
}

} // namespace

std::shared_ptr<UProcess> AppProcess::ProcessHolder::get() const
{
    std::lock_guard lock(m_mutex);
    return m_process;
}

AppProcess::ProcessHolder& AppProcess::ProcessHolder::operator=(uptr<UProcess> process)
{
    // Declared outside the locked block so that the old process object, if this was its last
    // owner, is destroyed after the mutex is released.
    std::shared_ptr<UProcess> previous;
    {
        std::lock_guard lock(m_mutex);
        previous = std::move(m_process);
        m_process = std::move(process);
    }
    return *this;
}

std::shared_ptr<UProcess> AppProcess::ProcessHolder::take()
{
    std::lock_guard lock(m_mutex);
    // Moving from a shared_ptr leaves it empty, so when two threads take at once only one gets the
    // object.
    return std::move(m_process);
}

AppProcess::AppProcess() = default;

AppProcess::~AppProcess()
{
    if (releaseSharedMemory)
        releaseSharedMemory();
}

void AppProcess::setPauseFunction(PauseFunction pause)
{
    std::lock_guard lock(g_pauseMutex);
    g_pause = std::move(pause);
}

void AppProcess::pause(int32_t milliseconds)
{
    // The function is copied under the lock and called outside it; otherwise one long pause would
    // hold up other pausing threads and setPauseFunction.
    PauseFunction pause;
    {
        std::lock_guard lock(g_pauseMutex);
        pause = g_pause;
    }
    if (pause)
        pause(milliseconds);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

UString AppProcess::getWarmPortFile()
{
    std::shared_ptr<UProcess> current = process.get();
    if (!current || warmPortFile.isEmpty())
        return UString();
    return current->getWorkDir() + "/" + warmPortFile;
}

int AppProcess::readWarmPort(const UString& path)
{
    UString text = Util::readFile(path);
    // The first read is immediate and waits counts the rereads: a file that stays empty is read 21
    // times, with 20 pauses of one second, before -1 is returned.
    for (int waits = 0; text.isEmpty(); ++waits) {
        if (waits == kPortFileReads)
            return -1;
        pause(1000);
        text = Util::readFile(path);
    }
    const std::string& bytes = text.str();
    size_t end = 0;
    while (end < bytes.size() && bytes[end] >= '0' && bytes[end] <= '9')
        ++end;
    // Ports have at most five digits; anything longer is no port.
    if (end == 0 || end > 5)
        return 0;
    // "8080" followed by a line break gives 8080, while "123456" has already been turned into 0
    // above. The limit of five digits also keeps stoi within the range of int.
    return std::stoi(bytes.substr(0, end));
}

bool AppProcess::connectWarmPort(int port, const void* bytes, int length)
{
    USocketImpl socket;
    if (!socket.connect(UString("127.0.0.1"), port))
        return false;
    // No answer is read from the program, so true means that the bytes were sent, not that they
    // were acted on.
    const bool sent = socket.send(bytes, length);
    socket.close();
    return sent;
}

bool AppProcess::sendWarmPortActivate(const UString& appId, int port, const UString& argument)
{
    if (argument.isEmpty()) {
        const unsigned char message[4] = {0, 0, 0, 1};
        return connectWarmPort(port, message, sizeof message);
    }
    const std::string& text = argument.str();
    const size_t length = text.size();
    // Six header bytes precede the text. An argument of 300 bytes, 0x012C, gives 00 00 00 02 01 2C
    // and a message of 306 bytes.
    std::vector<unsigned char> message(length + 6, 0);
    message[3] = 2;
    message[4] = static_cast<unsigned char>((length >> 8) & 0xFF);
    message[5] = static_cast<unsigned char>(length & 0xFF);
    std::copy(text.begin(), text.end(), message.begin() + 6);
    ULOG_DEBUG("Active app: %s, with: %s", appId.c_str(), LaunchCommand::redact(argument).c_str());
    return connectWarmPort(port, message.data(), static_cast<int>(message.size()));
}

bool AppProcess::activateThroughWarmPort(const UString& argument)
{
    std::shared_ptr<UProcess> current = process.get();
    if (!current)
        return false;
    ULOG_DEBUG("try to active app %s with argument: %s, wait 2 seconds", appId.c_str(),
               LaunchCommand::redact(argument).c_str());
    pause(2000);
    const UString path = getWarmPortFile();
    // Showing the window can stand in for a plain activation, but it cannot deliver an argument,
    // so a call with one fails here.
    if (path.isEmpty())
        return argument.isEmpty() ? showMainWindow(current) : false;
    const int port = readWarmPort(path);
    // Covers both -1, for a file that stayed empty, and 0, for text without a usable number.
    if (port <= 0) {
        ULOG_DEBUG("Fail to read warm port file: %s for app %s", path.c_str(), appId.c_str());
        return showMainWindow(current);
    }
    // The user sees the program now: it is no longer a hidden warm process.
    current->setUserData(0);
    if (sendWarmPortActivate(appId, port, argument)) {
        ULOG_DEBUG("Activate  app [%s] through port %d OK.", appId.c_str(), port);
        return true;
    }
    ULOG_DEBUG("Activate  app [%s] through port %d failure.", appId.c_str(), port);
    ULOG_DEBUG("try activate app [%s] through os support.", appId.c_str());
    return showMainWindow(current);
}

bool AppProcess::sendAppMessage(const UString& ipcName, const UString& argument, UWndHandle window)
{
    const long handle = static_cast<long>(window);
    if (argument.isEmpty()) {
        const std::string text = "{\"identifier\":\"appactive\", \"hwnd\":\"" + std::to_string(handle) + "\"}";
        return sendRequest(ipcName, text, true, kActivateTimeoutMs);
    }
    // The argument is escaped because a quote or backslash in it would break the JSON. This
    // request goes out as bytes through sendSync, whereas "appactive" is sent as UTF-16. The
    // window is written in decimal here: 255 appears as "255".
    const std::string text = "{\"identifier\":\"appcommand\", \"hwnd\":\"" + std::to_string(handle)
        + "\", \"command\":\"" + jsonStringContents(argument).str() + "\"}";
    return sendRequest(ipcName, text, false, kActivateTimeoutMs);
}

bool AppProcess::sendAppExit(const UString& ipcName, int exitCode, UWndHandle window)
{
    // The window is written in hexadecimal here, unlike in sendAppMessage: window 255 with exit
    // code 1 gives "0xff" and "1".
    const UString text = UString::format("{\"identifier\":\"appexit\", \"hwnd\":\"0x%x\", \"exitCode\":\"%d\"}",
                                         static_cast<unsigned>(window), exitCode);
    return sendRequest(ipcName, text.str(), true, kExitTimeoutMs);
}

bool AppProcess::activate(const UString& argument, bool throughIpc)
{
    // This copy keeps the process object alive through the pause and the request, even if a close
    // on another thread empties the holder.
    std::shared_ptr<UProcess> current = process.get();
    if (!current)
        return false;
    if (!throughIpc)
        return activateThroughWarmPort(argument);
    ULOG_DEBUG("try to active2 app %s with argument: %s, wait 2 seconds", appId.c_str(),
               LaunchCommand::redact(argument).c_str());
    pause(2000);
    if (ipcName.isEmpty()) {
        ULOG_DEBUG("ipc name is NULL");
        return false;
    }
    if (sendAppMessage(ipcName, argument, pageWindow)) {
        ULOG_DEBUG("Activate app [%s] through ipc OK.", appId.c_str());
        return true;
    }
    ULOG_DEBUG("Activate app [%s] through ipc failure.", appId.c_str());
    return showMainWindow(current);
}

bool AppProcess::waitForEnd(int milliseconds)
{
    std::shared_ptr<UProcess> current = process.get();
    UProcessHandlePtr handle = current ? current->getHandle() : nullptr;
    // Any result other than the time-out counts as ended, and so does a missing handle; callers
    // terminate only after a real time-out.
    return !handle || handle->wait(milliseconds) != UProcess::kWaitTimeout;
}

bool AppProcess::isProcessRunning() const
{
    std::shared_ptr<UProcess> current = process.get();
    UProcessHandlePtr handle = current ? current->getHandle() : nullptr;
    // A missing handle counts as not running, which agrees with waitForEnd treating it as ended.
    return handle && handle->exitCode() == UProcess::kStillActive;
}

void AppProcess::close(bool graceful, bool throughIpc)
{
    if (throughIpc) {
        // A request that could not be sent leaves no reason to wait for a voluntary exit, so the
        // process is terminated at once. On this route the process object stays in the record.
        if (!sendAppExit(ipcName, graceful ? 0 : 1, pageWindow)) {
            if (std::shared_ptr<UProcess> current = process.get())
                current->terminate();
        }
        if (sharedBrowser && graceful)
            return;
        // Also reached after the termination above; the wait then gives the process time to go,
        // and a second terminate follows only if it is still there after 5000 ms.
        if (process && !waitForEnd(kEndWaitMs)) {
            if (std::shared_ptr<UProcess> current = process.get())
                current->terminate();
        }
        return;
    }

    // The path must be worked out before the process is taken out below, since it is built from
    // the process object's working folder. Reading the port can itself block while the file is
    // empty.
    const UString path = getWarmPortFile();
    const int port = path.isEmpty() ? -1 : readWarmPort(path);
    // The first four bytes set this message apart from the activations, which begin 00 00 00 01 or
    // 00 00 00 02. The same eight bytes go out whether or not graceful is set.
    const unsigned char exitMessage[8] = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    if (port > 0 && connectWarmPort(port, exitMessage, sizeof exitMessage)) {
        // The port file goes once the exit message is sent, so that a later start in the same
        // folder does not read the old port.
        Util::deletePath(path);
        // Emptying the holder first makes queries on the record see no process while this thread
        // is still waiting for the end.
        std::shared_ptr<UProcess> current = process.take();
        UProcessHandlePtr handle = current ? current->getHandle() : nullptr;
        if (current && handle && handle->wait(kEndWaitMs) == UProcess::kWaitTimeout)
            current->terminate();
        return;
    }
    // Without a port or a delivered message the program cannot be asked to leave, so it is
    // terminated without a wait.
    if (std::shared_ptr<UProcess> current = process.take())
        current->terminate();
}

void closeAppProcess(AppProcessPtr& holder)
{
    // The record moves into a local before anything blocks: the caller's holder is empty at once,
    // and the record survives until the waiting is done.
    AppProcessPtr record = std::move(holder);
    holder.reset();
    if (!record)
        return;
    if (!AppProcess::sendAppExit(record->ipcName, 1, record->pageWindow)) {
        if (std::shared_ptr<UProcess> current = record->process.get())
            current->terminate();
    }
    // Unlike close(), this makes no exception for a shared browser: it is waited for and, after
    // the time-out, terminated like any other process.
    if (record->process && !record->waitForEnd(kEndWaitMs)) {
        if (std::shared_ptr<UProcess> current = record->process.get())
            current->terminate();
    }
}
