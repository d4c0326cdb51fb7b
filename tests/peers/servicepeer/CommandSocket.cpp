/*
 * Carries text commands over a Unix stream socket, with the server and the client in one place. On
 * the server side an accept thread gives each connection of the same user a thread of its own,
 * which cuts the input into lines, runs them in order and writes the replies back. The client
 * writes one command, ends its sending side and reads until the server closes. Both sides share
 * the address, connect and write helpers. The path and file identity kept by the listening call
 * let the removing call spare a file that is not its own.
 */
#include "CommandSocket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <thread>

namespace command_socket {

namespace {

// The device and inode noted at bind time tell our socket file from another one created at the
// same path later.
std::string g_path;
dev_t g_device = 0;
ino_t g_inode = 0;

// The path must leave room for its closing zero: where sun_path holds 108 bytes, 107 characters
// fit and 108 are refused.
bool addressOf(const std::string& path, sockaddr_un& address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// A stream socket connected to `path`; -1 with errno set when none listens there.
int connectTo(const std::string& path)
{
    sockaddr_un address;
    if (!addressOf(path, address)) {
        // Callers print errno, so a path refused before any system call needs a value too; an
        // empty path gets the same one.
        errno = ENAMETOOLONG;
        return -1;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // close may change errno, and listen decides by the value that connect left.
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// send may take just a part of the text, so the loop goes on from `done`. MSG_NOSIGNAL turns a
// peer that has hung up into an error return instead of a SIGPIPE, which would end the process.
bool writeAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool sameUser(int fd)
{
    ucred credentials {};
    socklen_t size = sizeof credentials;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 && credentials.uid == ::geteuid();
}

// Owns `fd` and closes it on both ways out. `pending` keeps what follows the last line end: a read
// of "a\nb" runs "a" and holds "b" until more arrives. A reply has to be empty or end in a
// newline, or the closing "." would not stand on a line of its own.
void serve(int fd, const std::function<std::string(const std::string&)>& run)
{
    std::string pending;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        pending.append(buffer, static_cast<size_t>(n));
        for (size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (!writeAll(fd, run(line) + ".\n")) {
                ::close(fd);
                return;
            }
        }
    }
    // A last command without its line end still counts.
    if (!pending.empty())
        writeAll(fd, run(pending) + ".\n");
    ::close(fd);
}

} // namespace

bool listen(const std::string& path, std::function<std::string(const std::string&)> run)
{
    sockaddr_un address;
    if (!addressOf(path, address)) {
        std::cerr << "servicepeer: the command socket path is empty or too long: " << path << "\n";
        return false;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    // EADDRINUSE says only that the file exists. A trial connection tells a live listener, which
    // keeps the path, from a leftover file.
    if (!bound && errno == EADDRINUSE) {
        const int other = connectTo(path);
        if (other >= 0) {
            ::close(other);
            ::close(fd);
            std::cerr << "servicepeer: another stand-in takes commands at " << path << "\n";
            return false;
        }
        // Left by a stand-in that ended without removing it; only a socket is replaced.
        struct stat info;
        // errno here is still the one from connectTo, so no call may come between. lstat looks at
        // the entry itself, so a symbolic link does not count as a socket.
        if (errno == ECONNREFUSED && ::lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) {
            ::unlink(path.c_str());
            bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        }
    }
    struct stat info;
    // The mode is set before ::listen, since connections are refused until then. The same lstat
    // supplies the identity that is stored below.
    if (!bound || ::chmod(path.c_str(), 0600) != 0 || ::lstat(path.c_str(), &info) != 0
        || ::listen(fd, 8) != 0) {
        std::cerr << "servicepeer: cannot take commands at " << path << ": " << std::strerror(errno) << "\n";
        ::close(fd);
        return false;
    }
    g_path = path;
    g_device = info.st_dev;
    g_inode = info.st_ino;
    // Connections run in parallel, each with its own copy of `run`, so whatever `run` reaches must
    // bear calls from several threads at once.
    std::thread([fd, run = std::move(run)] {
        for (;;) {
            const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                // An interrupted call or a client that left before it was accepted does not end
                // the loop; other errors do.
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                return;
            }
            if (!sameUser(client)) {
                ::close(client);
                continue;
            }
            std::thread(serve, client, run).detach();
        }
    }).detach();
    return true;
}

void remove()
{
    struct stat info;
    if (!g_path.empty() && ::lstat(g_path.c_str(), &info) == 0 && info.st_dev == g_device && info.st_ino == g_inode)
        ::unlink(g_path.c_str());
    // With the path cleared, a second call does nothing.
    g_path.clear();
}

int send(const std::string& path, const std::string& command)
{
    const int fd = connectTo(path);
    if (fd < 0) {
        std::cerr << "no service stand-in takes commands at " << path << ": " << std::strerror(errno) << "\n";
        return 1;
    }
    if (!writeAll(fd, command + "\n")) {
        ::close(fd);
        return 1;
    }
    ::shutdown(fd, SHUT_WR);
    // The end of sending lets serve leave its loop and close the connection once it has replied,
    // and that close ends the loop below.
    std::string reply;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        reply.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    // The reply ends with the line ".".
    if (reply != ".\n" && (reply.size() < 3 || reply.compare(reply.size() - 3, 3, "\n.\n") != 0)) {
        std::cerr << "the stand-in at " << path << " ended without a whole reply\n";
        std::fwrite(reply.data(), 1, reply.size(), stdout);
        return 1;
    }
    // Cuts the closing "." and its newline: "sent 1\n.\n" becomes "sent 1\n", and a bare ".\n"
    // becomes nothing.
    reply.resize(reply.size() - 2);
    std::fwrite(reply.data(), 1, reply.size(), stdout);
    return 0;
}

} // namespace command_socket
