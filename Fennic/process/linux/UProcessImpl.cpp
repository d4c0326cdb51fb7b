/*
 * Starts programs, documents and addresses as child processes, then follows, shows or ends the one
 * started last. shellRun and shellRunAndWait resolve the target in shellStart, launch it through
 * spawn and keep the result in m_handle, which the state, window and quit methods read. run is
 * separate: it captures the output of a child of its own and leaves m_handle alone. m_handleMutex
 * guards the handle and the daemon pointers, and methods copy what they need under it, then wait
 * or call out after releasing it.
 */
#include "UProcessImpl.h"

#include "AppContext.h"
#include "DaemonThread.h"
#include "LinuxProcessHandle.h"
#include "Log.h"
#include "ProcessWindow.h"
#include "UtilCommandLine.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

// The full path of a program: as given when it holds a '/', else the first match on PATH.
std::string findProgram(const std::string& name)
{
    if (name.empty())
        return std::string();
    if (name.find('/') != std::string::npos)
        return name;
    const char* path = getenv("PATH");
    std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    // The test includes the end of the string so that a trailing empty entry counts. For "/bin:"
    // the second round starts at 5, equal to the size, finds an empty entry and searches the
    // current folder.
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        const std::string folder = end > start ? folders.substr(start, end - start) : std::string(".");
        const std::string candidate = folder + "/" + name;
        struct stat info;
        // Folders usually carry the execute bit too, so access alone would accept a folder with
        // the program's name.
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode)
            && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return std::string();
}

bool looksLikeAddress(const std::string& file)
{
    const size_t colon = file.find(':');
    if (colon == std::string::npos || colon < 2)
        return false;
    for (size_t i = 0; i < colon; ++i) {
        const char c = file[i];
        if (!isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return false;
    }
    return file.compare(colon, 3, "://") == 0 || file.rfind("mailto:", 0) == 0;
}

// Starts argv[0] (a path or a name looked up on PATH) with the given standard streams
// (-1: inherited; the error stream follows the output with `errorsToo`) in the folder
// (empty: ours). Answers the pid, or -1 with errno set.
pid_t spawn(const std::vector<std::string>& arguments, const std::string& folder, int input,
            int output, bool errorsToo)
{
    // The pointers borrow the strings' own buffers, so arguments must stay unchanged until
    // posix_spawnp returns.
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    // The value -2 gives the child an empty standard input; -1 leaves ours in place.
    if (input == -2)
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // File actions run in the order they are added. The output is duplicated onto 1 and 2 first,
    // because the later action closes its original descriptor.
    if (output >= 0) {
        posix_spawn_file_actions_adddup2(&actions, output, 1);
        if (errorsToo)
            posix_spawn_file_actions_adddup2(&actions, output, 2);
    }
    // Nothing of ours but the standard streams reaches the child (lock files, sockets).
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Blocked and ignored signals survive an exec. The child therefore gets an empty mask and
    // default handling, so that a signal this process blocks or ignores, SIGTERM for one, still
    // works on it. SIGKILL and SIGSTOP cannot be changed and are left out of the set.
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigfillset(&signals);
    sigdelset(&signals, SIGKILL);
    sigdelset(&signals, SIGSTOP);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    const int result = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) {
        // posix_spawnp returns its error instead of setting errno. It is copied after the cleanup
        // calls, so they cannot overwrite what the caller reads.
        errno = result;
        return -1;
    }
    return pid;
}

} // namespace

uptr<UProcess> UProcess::create()
{
    return uptr<UProcess>(new UProcessImpl());
}

UProcessImpl::UProcessImpl() = default;

UProcessImpl::~UProcessImpl()
{
    ULOG_DEBUG("UProcessImpl::~UProcessImpl");
    releaseHandle();
    std::vector<DaemonThread*> watchers;
    {
        std::lock_guard<std::mutex> lock(m_handleMutex);
        // The list is taken under the lock but used after it, because the mutex is not recursive
        // and a watcher that called back into this object would block. m_daemon joins the list
        // unless it is already there, so it is told once.
        watchers.swap(m_watchers);
        if (m_daemon && std::find(watchers.begin(), watchers.end(), m_daemon) == watchers.end())
            watchers.push_back(m_daemon);
        m_daemon = nullptr;
    }
    for (DaemonThread* daemon : watchers)
        daemon->forgetProcess(this);
}

// Returns a shared copy, so a caller can go on using the handle while another thread releases or
// replaces m_handle.
std::shared_ptr<LinuxProcessHandle> UProcessImpl::handle()
{
    std::lock_guard<std::mutex> lock(m_handleMutex);
    return m_handle;
}

UProcessHandlePtr UProcessImpl::getHandle()
{
    return handle();
}

void UProcessImpl::releaseHandle()
{
    // Declared outside the locked block: if this is the last reference, the handle is destroyed
    // after the mutex is free.
    std::shared_ptr<LinuxProcessHandle> taken;
    {
        std::lock_guard<std::mutex> lock(m_handleMutex);
        taken.swap(m_handle);
    }
}

// Turns m_file into an argument vector and starts it. An executable file runs directly, another
// existing path or an address goes to xdg-open, and a target that is neither found nor an address
// gives null. The caller stores the handle.
std::shared_ptr<LinuxProcessHandle> UProcessImpl::shellStart(int flags)
{
    const std::string file = m_file.c_str();
    // Running the arguments as the program would start whatever they begin with.
    if (file.empty()) {
        ULOG_WARN("UProcessImpl: no program to start");
        return nullptr;
    }

    std::vector<std::string> argv;
    std::error_code error;
    // A relative name is first a file of the working directory, where the program will run;
    // a bare name not found there is looked up on PATH.
    const std::string folder = m_workDir.c_str();
    // With the working directory "/srv/app", the name "tool" is tried as "/srv/app/tool" before
    // PATH. The result is made absolute, since a relative path would be resolved again from the
    // new folder.
    std::filesystem::path located(file);
    if (located.is_relative())
        located = (folder.empty() ? std::filesystem::path(".") : std::filesystem::path(folder)) / file;
    // The child changes into the working directory before it starts the program.
    located = std::filesystem::absolute(located, error).lexically_normal();
    const bool address = looksLikeAddress(file);
    const bool exists = !address && std::filesystem::exists(located, error);
    if (exists && std::filesystem::is_regular_file(located, error) && access(located.c_str(), X_OK) == 0)
        argv.push_back(located.string());
    else if (!exists && !address && file.find('/') == std::string::npos && !findProgram(file).empty())
        argv.push_back(findProgram(file));
    const bool isProgram = !argv.empty();
    if (isProgram) {
        // The arguments are used for programs; the xdg-open branch below passes just the target.
        for (const UString& argument : Util::splitCommandLine(m_arguments, false))
            argv.emplace_back(argument.c_str());
    } else if (exists || address) {
        // A document, a folder or an address opens in the program the desktop chooses.
        const std::string opener = findProgram("xdg-open");
        if (opener.empty()) {
            ULOG_WARN("UProcessImpl: xdg-open is not installed, cannot open %s", file.c_str());
            return nullptr;
        }
        argv = {opener, exists ? located.string() : file};
    } else {
        ULOG_WARN("UProcessImpl: %s not found", file.c_str());
        return nullptr;
    }

    if (flags & kElevated) {
        const std::string pkexec = findProgram("pkexec");
        if (pkexec.empty()) {
            ULOG_WARN("UProcessImpl: pkexec is not installed, cannot run %s as administrator",
                      file.c_str());
            return nullptr;
        }
        // pkexec runs programs by absolute path only.
        if (argv[0].find('/') != 0) {
            const std::filesystem::path absolute = std::filesystem::absolute(argv[0], error);
            if (!error)
                argv[0] = absolute.string();
        }
        // Put in front, so pkexec is what gets started and the resolved program becomes its first
        // argument. This covers xdg-open as well.
        argv.insert(argv.begin(), pkexec);
    }

    // While the script console captures our standard output, a started program
    // writes to the output we had before, not into the console.
    AppContext* context = AppContext::getInstance(false);
    const int programOutput = context ? context->duplicateProgramOutput() : -1;
    const pid_t pid = spawn(argv, m_workDir.c_str(), -1, programOutput, false);
    // The child has its own duplicate by now, so our copy is closed whether or not the start
    // succeeded.
    if (programOutput >= 0)
        close(programOutput);
    if (pid < 0) {
        ULOG_WARN("UProcessImpl: cannot start %s: %s", argv[0].c_str(), strerror(errno));
        return nullptr;
    }
    return std::make_shared<LinuxProcessHandle>(pid);
}

// Replaces the current handle with a newly started process. kWait is tested first and so wins over
// kNoWait; with neither flag the attached daemon is started to follow the process. After a wait
// the handle is released, so getRunState answers 0.
bool UProcessImpl::shellRun(int flags)
{
    releaseHandle();
    std::shared_ptr<LinuxProcessHandle> started = shellStart(flags);
    if (!started)
        return false;
    DaemonThread* daemon;
    {
        std::lock_guard<std::mutex> lock(m_handleMutex);
        m_handle = started;
        daemon = m_daemon;
    }
    if (flags & kWait) {
        started->wait(-1);
        releaseHandle();
        return true;
    }
    if (flags & kNoWait)
        return true;
    if (daemon)
        daemon->startDaemon();
    return true;
}

// Waits unless kNoWait is given without kWait. Unlike shellRun, it does not start the daemon.
bool UProcessImpl::shellRunAndWait(int flags)
{
    releaseHandle();
    std::shared_ptr<LinuxProcessHandle> started = shellStart(flags);
    if (!started)
        return false;
    {
        std::lock_guard<std::mutex> lock(m_handleMutex);
        m_handle = started;
    }
    if (!(flags & kWait) && (flags & kNoWait))
        return true;
    started->wait(-1);
    releaseHandle();
    return true;
}

// Runs the program to its end and collects its output and error streams in one text. False means
// it could not be started; the program's own exit code does not affect the result.
bool UProcessImpl::run(UString& output)
{
    output = UString();
    const std::string file = m_file.c_str();
    if (file.empty())
        return false;
    // The line is split again below, so a name with a space needs quotes. "/opt/my tool" with "-v"
    // becomes "\"/opt/my tool\" -v" and splits into two arguments instead of three.
    const std::string line = file.find(' ') != std::string::npos
        ? "\"" + file + "\" " + m_arguments.c_str()
        : file + " " + m_arguments.c_str();
    std::vector<std::string> argv;
    for (const UString& argument : Util::splitCommandLine(UString(line), true))
        argv.emplace_back(argument.c_str());
    if (argv.empty() || argv[0].empty())
        return false;

    int fds[2];
    // Close-on-exec keeps both ends out of programs that other threads start meanwhile. The
    // duplicates made in the child do not inherit the flag.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    // The child reads nothing: its input is empty rather than its own output.
    const pid_t pid = spawn(argv, std::string(), -2, fds[1], true);
    // While this process held a write end, the pipe would not report its end.
    close(fds[1]);
    if (pid < 0) {
        // A program that never started is a failure, not an empty success.
        ULOG_DEBUG("UProcessImpl::run cannot start %s: %s", argv[0].c_str(), strerror(errno));
        close(fds[0]);
        return false;
    }
    LinuxProcessHandle child(pid);

    std::string bytes;
    char buffer[4096];
    bool ended = false;
    while (true) {
        // Once the program has ended only what is already in the pipe is read: a program it
        // left behind may hold the pipe open.
        const bool watchEnd = !ended && child.pidfd() >= 0;
        pollfd entries[2] = {{fds[0], POLLIN, 0}, {child.pidfd(), POLLIN, 0}};
        // There are three ways to wait. After the end, poll just looks and returns; with a pidfd
        // it sleeps until output or the end arrives; without one it wakes after 100 ms so that the
        // exit code can be checked below.
        const int ready = poll(entries, watchEnd ? 2 : 1, ended ? 0 : (watchEnd ? -1 : 100));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // POLLHUP counts too: when the writers are gone, read returns 0 and the loop ends. After a
        // successful read the loop starts over, so waiting output is taken before the program's
        // end is considered.
        if (entries[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t got = read(fds[0], buffer, sizeof(buffer));
            if (got > 0) {
                bytes.append(buffer, static_cast<size_t>(got));
                continue;
            }
            if (got < 0 && errno == EINTR)
                continue;
            break; // end of output
        }
        // The program has ended and the pipe holds nothing more.
        if (ready == 0 && ended)
            break;
        if (watchEnd ? (entries[1].revents & POLLIN) != 0 : child.exitCode() != kStillActive)
            ended = true;
    }
    close(fds[0]);
    // A program can close its output and keep running, so the end of the pipe does not prove that
    // it has finished.
    child.wait(-1);
    child.exitCode();

    const size_t nul = bytes.find('\0');
    if (nul != std::string::npos)
        bytes.resize(nul);
    output = UString(bytes);
    return true;
}

UProcess::WindowHandle UProcessImpl::findWindow()
{
    std::shared_ptr<LinuxProcessHandle> current = handle();
    if (!current)
        return 0;
    WindowHandle window = ProcessWindow::find(current->processId());
    if (!window)
        window = ProcessWindow::find(current->processId());
    return window;
}

// Answers 0 without a process or after it has ended, 1 when it runs and has a window, and 2 when
// it runs without one.
int UProcessImpl::getRunState()
{
    std::shared_ptr<LinuxProcessHandle> current = handle();
    if (!current || current->exitCode() != kStillActive)
        return 0;
    return findWindow() ? 1 : 2;
}

unsigned UProcessImpl::getProcessId()
{
    std::shared_ptr<LinuxProcessHandle> current = handle();
    return current ? current->processId() : 0;
}

unsigned UProcessImpl::getId()
{
    return getProcessId();
}

bool UProcessImpl::showMainWindow()
{
    const WindowHandle window = findWindow();
    if (!window)
        return false;
    ProcessWindow::show(window);
    m_userData = 0;
    return true;
}

bool UProcessImpl::quit()
{
    if (getRunState() > 0) {
        std::shared_ptr<LinuxProcessHandle> current = handle();
        // The polite request to end; a program that ignores it is killed after 3 seconds.
        if (current && current->sendSignal(SIGTERM))
            current->wait(3000);
    }
    // Asked again, because the process may have ended during the wait. Both running states are
    // above 0, so a program without a window is ended as well.
    if (getRunState() > 0)
        terminate();
    releaseHandle();
    return true;
}

void UProcessImpl::terminate()
{
    std::shared_ptr<LinuxProcessHandle> current = handle();
    if (current && current->exitCode() == kStillActive) {
        // Marked before the signal goes out, so the mark is in place by the time the process can
        // die from it.
        current->markTerminated();
        if (current->sendSignal(SIGKILL))
            current->wait(5000);
    }
    releaseHandle();
}

unsigned UProcessImpl::getExitCode()
{
    std::shared_ptr<LinuxProcessHandle> current = handle();
    return current ? current->exitCode() : 0;
}

bool UProcessImpl::isWindowVisible()
{
    const WindowHandle window = findWindow();
    return window && ProcessWindow::isVisible(window);
}

void UProcessImpl::setForeground()
{
    if (const WindowHandle window = findWindow())
        ProcessWindow::activate(window);
}

UProcess::WindowHandle UProcessImpl::getMainWindow()
{
    return findWindow();
}

// Polls about every 50 ms, looking for a window first, then for the process's end, then at the
// deadline. With 120 ms the checks fall near 0, 50, 100 and 150, so the timeout is reported at
// about 150. Zero checks once, and a negative value sets no limit.
int UProcessImpl::waitForInputIdle(int milliseconds)
{
    std::shared_ptr<LinuxProcessHandle> current = handle();
    if (!current)
        return kWaitFailed;
    // Ready for input here means: it shows a top-level window.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (true) {
        if (ProcessWindow::find(current->processId()))
            return kWaitSignalled;
        if (current->exitCode() != kStillActive)
            return kWaitFailed;
        if (milliseconds >= 0 && std::chrono::steady_clock::now() >= deadline)
            return kWaitTimeout;
        current->wait(50);
    }
}

bool UProcessImpl::waitDaemon(int milliseconds)
{
    DaemonThread* daemon;
    {
        std::lock_guard<std::mutex> lock(m_handleMutex);
        daemon = m_daemon;
    }
    if (!daemon)
        return true;
    // Joined without the mutex, which would otherwise block the other methods for the whole wait.
    return daemon->join(milliseconds) == kWaitSignalled;
}

void UProcessImpl::setDaemon(DaemonThread* daemon)
{
    std::lock_guard<std::mutex> lock(m_handleMutex);
    m_daemon = daemon;
}

// Null and repeated pointers are ignored. The list does not own the watchers, so one that is
// destroyed first has to be removed beforehand.
void UProcessImpl::addWatcher(DaemonThread* daemon)
{
    std::lock_guard<std::mutex> lock(m_handleMutex);
    if (daemon && std::find(m_watchers.begin(), m_watchers.end(), daemon) == m_watchers.end())
        m_watchers.push_back(daemon);
}

void UProcessImpl::removeWatcher(DaemonThread* daemon)
{
    std::lock_guard<std::mutex> lock(m_handleMutex);
    std::erase(m_watchers, daemon);
    // Cleared as well, or the destructor would still call forgetProcess on the removed daemon.
    if (m_daemon == daemon)
        m_daemon = nullptr;
}

// Drops the daemon pointer and the process handle but leaves m_watchers alone, so a daemon
// registered there is still told when this object is destroyed.
void UProcessImpl::detachDaemon()
{
    {
        std::lock_guard<std::mutex> lock(m_handleMutex);
        m_daemon = nullptr;
    }
    releaseHandle();
}
