#pragma once

// A TCP listener on the loopback address, on a port the system picks.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace test_support {

// The listening socket (close-on-exec), with its port in `port`; -1 and port 0 when
// none could be made. `host` is another loopback address (127.0.0.2) for a test
// that needs a second server's address.
inline int listenOnLoopback(int& port, int backlog = 4, const char* host = "127.0.0.1")
{
    port = 0;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    if (::inet_pton(AF_INET, host, &address.sin_addr) != 1) {
        ::close(fd);
        return -1;
    }
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, backlog) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

} // namespace test_support
