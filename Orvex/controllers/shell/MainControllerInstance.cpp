// One instance per user and desktop session: the start that decides whether
// this process is the instance, the hand-over of a later process's command line
// over the pipe, the requests the running instance answers, and the copy
// restart.
#include "MainController.h"

#include "AppContext.h"
#include "BaseUI.h"
#include "FileLock.h"
#include "FilePlatform.h"
#include "InstancePlatform.h"
#include "Log.h"
#include "MainWnd.h"
#include "MPTool.h"
#include "MPUtil.h"
#include "NamedPipe.h"
#include "UJsonDocument.h"
#include "UProcess.h"
#include "UProcessComm.h"
#include "Util.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// The single-instance mutex's name.
constexpr const char* instanceMutexName = "XXX_051730C4-C823-4BA5-965D-F768C1E1FBBB";
constexpr const char* pipeBaseName = "Quarrin_Orvex";
constexpr int mutexAttempts = 10;
// A second process waits this long in all for the running instance's replies.
constexpr int handOverBudgetMs = 10000;
// A pipe request waits this long for the UI thread: less than the budget above,
// so that the second process hears the reply.
constexpr int pipeWorkWaitMs = 8000;
// "/t": the replaced process gets this long to end by itself.
constexpr int replacedProcessWaitMs = 10000;
constexpr int copyAttempts = 10;
constexpr int copyPauseMs = 1000;

std::function<int64_t()>& clockFunction()
{
    static std::function<int64_t()> clock;
    return clock;
}

int64_t nowMs()
{
    if (clockFunction())
        return clockFunction()();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::function<void(int)>& pauseFunction()
{
    static std::function<void(int)> pause;
    return pause;
}

void pauseFor(int milliseconds)
{
    if (pauseFunction())
        pauseFunction()(milliseconds);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// The leading decimal digits of a text; 0 when there are none.
int leadingNumber(const UString& text)
{
    const std::string& bytes = text.str();
    size_t at = 0;
    while (at < bytes.size() && (bytes[at] == ' ' || bytes[at] == '\t'))
        ++at;
    int64_t value = 0;
    for (; at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9' && value < 0x7FFFFFFF; ++at)
        value = value * 10 + (bytes[at] - '0');
    return static_cast<int>(value > 0x7FFFFFFF ? 0x7FFFFFFF : value);
}

// Writes the running program's bytes as the target: a temporary file in the
// target's folder, flushed, then renamed over it. A program that runs from the
// target keeps running from the file it opened, which stays until it ends;
// writing into a running program file in place is refused by the system.
bool copyProgram(const UString& source, const UString& target)
{
    std::string bytes;
    if (FilePlatform::readWhole(source.str(), bytes) != FilePlatform::ReadResult::Read || bytes.empty())
        return false;
    // The place may be new (a desktop folder that was never made).
    const int slash = target.lastIndexOf('/');
    if (slash > 0)
        Util::createDirectory(target.substring(0, slash));
    return FilePlatform::replaceFile(target.str(), bytes.data(), bytes.size(), 0755);
}

// The UI thread's work of a request another start handed over with its
// start-up notice: the main window takes the notice before the work may bring
// it forward, and the notice ends after the work, whether it did or not, so
// that the launcher of that start stops showing it as busy.
UString underStartupNotice(const UString& startupId, const std::function<UString()>& work)
{
    if (startupId.isEmpty())
        return work();
    if (MainWnd* wnd = getMainWnd())
        wnd->takeStartupId(startupId);
    const UString reply = work();
    UWnd::endStartupNotice(startupId);
    return reply;
}

} // namespace

void MainController::setClockFunction(std::function<int64_t()> now)
{
    clockFunction() = std::move(now);
}

void MainController::setPauseFunction(std::function<void(int)> pause)
{
    pauseFunction() = std::move(pause);
}

UString MainController::sessionName(const UString& sessionId, const UString& display)
{
    if (!sessionId.isEmpty())
        return sessionId;
    std::string kept;
    for (char c : display.str()) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.'
            || c == '_' || c == '-';
        if (allowed)
            kept += c;
    }
    return UString(std::move(kept));
}

UString MainController::pipeName() const
{
    return sessionIdText.isEmpty() ? UString(pipeBaseName) : UString(pipeBaseName) + "_" + sessionIdText;
}

UString MainController::instanceLockPath() const
{
    const std::string folder = NamedPipe::folder();
    if (folder.empty())
        return UString();
    const UString name = sessionIdText.isEmpty() ? UString(instanceMutexName)
                                                 : UString(instanceMutexName) + "_" + sessionIdText;
    return UString(folder) + "/" + name + ".lock";
}

int MainController::start(int argc, const char* const* argv)
{
    commandLine = UString();
    m_handOverDeadline = nowMs() + handOverBudgetMs;
    bool copySwitch = false;
    bool pidNext = false;
    bool pidTaken = false;
    UString pidArgument;
    for (int i = 1; i < argc; ++i) {
        const UString argument = UString(argv[i]).trim(" \n\r\t");
        if (pidNext && !pidTaken) {
            pidArgument = argument;
            pidTaken = true;
        }
        if (argument == "/d" || argument == "/k") {
            copySwitch = true;
        } else if (argument == "/t") {
            ULOG_DEBUG("the preprocess first arg is : %s", argument.c_str());
            pidNext = true;
            restartedByHandOver = true;
        }
        // Quoted by the command-line rules, so that the reading of the line gives
        // every argument back whole.
        if (!commandLine.isEmpty())
            commandLine += " ";
        commandLine += Util::quoteArgument(argument);
    }

    if (!copySwitch && pidNext) {
        const int replaced = leadingNumber(pidArgument);
        if (replaced != 0) {
            ULOG_DEBUG("force to kill current id=%d kill id=%d", InstancePlatform::currentProcessId(), replaced);
            ULOG_DEBUG("force to kill current process 10s");
            InstancePlatform::endReplacedProcess(replaced, replacedProcessWaitMs);
        }
    }

    uptr<UProcessComm> channel = UProcessComm::create();
    int attempt = 0;
    const UString lockPath = instanceLockPath();
    for (;;) {
        auto lock = std::make_unique<FileLock>(lockPath.str(), FileLock::Wait::No);
        if (lockPath.isEmpty() || lock->state() == FileLock::State::Failed)
            break;
        if (lock->state() == FileLock::State::Locked) {
            instanceMutex = std::move(lock);
            break;
        }
        if (attempt >= mutexAttempts)
            break;
        ULOG_DEBUG("hasOtherRunningOrvex true");
        if (const int result = requestOtherOrvex(*channel)) {
            ULOG_DEBUG("requestOtherOrvex result != 0");
            return result;
        }
        ULOG_DEBUG("maybe other orvex instance is running, retry: %d", attempt);
        pauseFor(10);
        ++attempt;
    }

    // The walk over the processes is made only when the attempts were used up.
    if (attempt >= mutexAttempts && MPUtil::isOtherInstanceRunning())
        return 1;

    // A hand-over whose copy could not be made or started leaves nobody to show the window:
    // this process then goes on as the instance.
    bool handedOver = false;
    if (MPUtil::isRunningFromTempFolder(
            [&handedOver](const UString& installed) { handedOver = DuplicateAndReload(installed, false); })
        && handedOver)
        return 3;

    if (const int result = requestOtherOrvex(*channel))
        return result;

    ULOG_DEBUG("orvex bind to namedpipe");
    MPUtil::writeProcessIdFile();
    serveInstancePipe();
    return processCommandLine(commandLine, true);
}

bool MainController::serveInstancePipe()
{
    uptr<UProcessComm> channel = UProcessComm::create();
    channel->requestHandler = [this](const UString& request) { return onProcessRequest(request); };
    if (!channel->bind(pipeName())) {
        ULOG_ERROR("The pipe %s is taken: later starts cannot hand over to this one", pipeName().c_str());
        return false;
    }
    instanceServer = std::move(channel);
    return true;
}

int MainController::requestOtherOrvex(UProcessComm& client)
{
    if (m_handOverDeadline == 0)
        m_handOverDeadline = nowMs() + handOverBudgetMs;
    const auto remaining = [this] { return static_cast<int>(std::max<int64_t>(0, m_handOverDeadline - nowMs())); };
    if (!client.connect(pipeName()))
        return 0;
    client.replyTimeoutMs = remaining();
    if (client.request(UString("{\"identifier\": \"hello\"}")) != "Orvex")
        return 0;

    // The start-up notice a launcher began for this start goes with the request:
    // the running instance ends it, as this process shows no window of its own.
    const UString startupId = UWnd::launchStartupId();
    const UString handedNotice =
        startupId.isEmpty() ? UString() : UString(", \"startupId\": ") + UJsonDocument::quoteString(startupId);
    const UString request = commandLine.isEmpty()
        ? UString("{\"identifier\": \"open\"") + handedNotice + "}"
        : UString("{\"identifier\": \"command\", \"commandLine\": ") + UJsonDocument::quoteString(commandLine)
            + handedNotice + "}";
    ULOG_DEBUG("Process request commandline: %s", Util::hideLoginTokens(commandLine).c_str());
    client.replyTimeoutMs = remaining();
    const UString reply = client.request(request);
    ULOG_DEBUG("Response for process request(command): %s", reply.c_str());
    if (!reply.isEmpty() && Util::isNumber(reply)) {
        if (const int value = leadingNumber(reply.trim(" \t\r\n")))
            return value;
    }
    return 1;
}

UString MainController::runForPipe(std::function<UString()> f, int waitMs)
{
    struct Pending {
        std::mutex lock;    // guards done and reply
        std::condition_variable finished;
        bool done = false;
        UString reply;
    };
    auto pending = std::make_shared<Pending>();
    const int64_t deadline = nowMs() + waitMs;
    auto task = [pending, f = std::move(f)] {
        const UString reply = f();
        {
            std::lock_guard hold(pending->lock);
            pending->reply = reply;
            pending->done = true;
        }
        pending->finished.notify_all();
    };
    // Before the main window exists nothing runs on the UI thread: the request
    // waits for it.
    while (!BaseUI::postIfAlive(this, BaseUI::KindController, task, false)) {
        if (m_closing || nowMs() >= deadline)
            return UString();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::unique_lock hold(pending->lock);
    while (!pending->done) {
        if (m_closing || nowMs() >= deadline)
            return UString();
        pending->finished.wait_for(hold, std::chrono::milliseconds(50));
    }
    return pending->reply;
}

UString MainController::onProcessRequest(const UString& request)
{
    ULOG_DEBUG("onProcessRequest: %s", Util::hideLoginTokens(request).c_str());
    uptr<UJsonDocument> document = UJsonDocument::create();
    if (!document->parse(request)) {
        ULOG_ERROR("A request of another start is no JSON; it gets no answer");
        return UString();
    }
    UJsonObject* root = document->getRootObject(false);
    if (!root) {
        ULOG_ERROR("A request of another start is no JSON object; it gets no answer");
        return UString();
    }
    const UString identifier = root->get(UString("identifier")).toString();
    if (identifier == "hello")
        return UString("Orvex");
    const UString startupId = root->get(UString("startupId")).toString();
    if (identifier == "open") {
        return runForPipe(
            [this, startupId] {
                return underStartupNotice(startupId, [this] {
                    openMainWnd();
                    return UString("OK");
                });
            },
            pipeWorkWaitMs);
    }
    if (identifier == "command") {
        const UString line = root->get(UString("commandLine")).toString();
        return runForPipe(
            [this, line, startupId] {
                return underStartupNotice(
                    startupId, [this, &line] { return UString::format("OK:%d", processCommandLine(line, false)); });
            },
            pipeWorkWaitMs);
    }
    if (identifier == "copydata") {
        // What another program hands the main window (WM_COPYDATA there): the
        // text is taken whole, by its length.
        const UString text = root->get(UString("text")).toString();
        return runForPipe(
            [text] {
                MainWnd* wnd = getMainWnd();
                return wnd ? UString::format("%d", wnd->sendMessage(WM_COPYDATA, 0, reinterpret_cast<intptr_t>(&text)))
                           : UString();
            },
            pipeWorkWaitMs);
    }
    if (identifier == "menucommand") {
        // A command another program of the user posts to the main window
        // (WM_COMMAND from outside there), such as the script console's, which
        // no menu shows.
        const int64_t command = root->get(UString("command")).toInt64();
        if (command <= 0 || command > 0xFFFF) {
            ULOG_ERROR("A menu command of another program is out of range; it gets no answer");
            return UString();
        }
        return runForPipe(
            [command] {
                MainWnd* wnd = getMainWnd();
                return wnd && wnd->postMessage(WM_COMMAND, static_cast<uintptr_t>(command), 0) ? UString("OK")
                                                                                             : UString();
            },
            pipeWorkWaitMs);
    }
    ULOG_ERROR("A request of another start names nothing known (%s); it gets no answer", identifier.c_str());
    return UString();
}

bool MainController::DuplicateAndReload(const UString& targetPath, bool silentArgument)
{
    ULOG_DEBUG("DuplicateAndReload: %s", targetPath.c_str());
    const UString modulePath = MPTool::instance()->getProgramPath();
    bool copied = false;
    for (int attempt = 0; attempt < copyAttempts && !copied; ++attempt) {
        copied = copyProgram(modulePath, targetPath);
        if (!copied && attempt + 1 < copyAttempts)
            pauseFor(copyPauseMs);
    }
    if (!copied) {
        ULOG_DEBUG("DuplicateAndReload Fail!");
        if (MPUtil::killProcessByPath(targetPath)) {
            ULOG_DEBUG("terminate process OK,copy file from %s to %s", modulePath.c_str(), targetPath.c_str());
            pauseFor(copyPauseMs);
            copied = copyProgram(modulePath, targetPath);
            if (!copied)
                ULOG_DEBUG("the current process id is : %d", InstancePlatform::currentProcessId());
        }
        if (!copied) {
            ULOG_DEBUG("DuplicateAndReload Done!");
            return false;
        }
    }
    // The copy ends this process by its id once it runs.
    const UString arguments =
        silentArgument ? UString("/s") : UString::format("/t %d", InstancePlatform::currentProcessId());
    uptr<UProcess> process = UProcess::create();
    process->setFile(targetPath);
    process->setArguments(arguments);
    if (!process->shellRun(0)) {
        ULOG_ERROR("DuplicateAndReload: %s does not start", targetPath.c_str());
        return false;
    }
    ULOG_DEBUG("DuplicateAndReload OK. (from: %s)", modulePath.c_str());
    return true;
}
