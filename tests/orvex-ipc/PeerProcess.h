#pragma once

#include <map>
#include <string>

// A stand-in peer program started for a test; killed and reaped at the end.
class PeerProcess {
public:
    explicit PeerProcess(const std::string& channelId, const std::string& option = "");
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    bool started() const { return pid_ > 0; }
    // The exit code once it has ended; -1 when it is still running after
    // timeoutMs, -2 when it was killed by a signal.
    int wait(int timeoutMs);

private:
    int pid_ = -1;
    int status_ = -1;
};

// The descriptors this process has open, each with what it refers to
// ("socket:[123]", "anon_inode:[eventfd]", a path).
std::map<int, std::string> openDescriptors();
