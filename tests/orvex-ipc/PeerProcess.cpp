/*
 * Starts the peer program as a child process and lists the descriptors this process has open. The
 * constructor spawns the child, wait() polls until it can reap it and keeps the result in status_,
 * and the destructor kills and reaps a child that wait() has not collected, so no zombie is left.
 */
#include "PeerProcess.h"

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

PeerProcess::PeerProcess(const std::string& channelId, const std::string& option)
{
    const std::string program = std::string(ORVEX_PEER_DIR) + "/orvex_ipc_peer";
    std::vector<char*> argv {const_cast<char*>(program.c_str()), const_cast<char*>(channelId.c_str())};
    if (!option.empty())
        argv.push_back(const_cast<char*>(option.c_str()));
    // posix_spawn finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) == 0)
        pid_ = pid;
}

PeerProcess::~PeerProcess()
{
    // A status_ other than -1 means wait() has already reaped the child; its pid may since belong
    // to another process and must not be signalled.
    if (pid_ > 0 && status_ == -1) {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
}

int PeerProcess::wait(int timeoutMs)
{
    if (pid_ <= 0)
        return -2;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (status_ == -1) {
        int status = 0;
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -2;
            break;
        }
        // Checked after waitpid, so a timeout of 0 still polls once.
        if (std::chrono::steady_clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status_;
}

std::map<int, std::string> openDescriptors()
{
    std::map<int, std::string> open;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code gone; // the listing's own descriptor is closed by the time it is read
        const auto target = std::filesystem::read_symlink(entry.path(), gone);
        if (!gone)
            open[std::stoi(entry.path().filename().string())] = target.string();
    }
    return open;
}
