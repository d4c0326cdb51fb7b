/*
 * Sends bytes over one IPv4 TCP connection, whose descriptor is kept in m_socket, with -1 meaning
 * closed. connect drops the previous connection before it opens a new one, and send writes to
 * whatever is open. close puts the field back to -1, so it may be called repeatedly and also
 * serves the destructor.
 */
#include "USocketImpl.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

USocketImpl::~USocketImpl()
{
    close();
}

bool USocketImpl::connect(const UString& address, int port)
{
    close();
    if (port <= 0 || port > 65535)
        return false;
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, address.c_str(), &target.sin_addr) != 1)
        return false;
    m_socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_socket < 0)
        return false;
    int result;
    do
        result = ::connect(m_socket, reinterpret_cast<const sockaddr*>(&target), sizeof(target));
    while (result < 0 && errno == EINTR);
    if (result < 0) {
        close();
        return false;
    }
    return true;
}

bool USocketImpl::send(const void* bytes, int length)
{
    if (m_socket < 0 || length < 0 || (!bytes && length > 0))
        return false;
    const char* data = static_cast<const char*>(bytes);
    size_t left = static_cast<size_t>(length);
    // The kernel may take part of the bytes; the rest follows until all are gone.
    while (left > 0) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE would
        // by default end the process.
        const ssize_t sent = ::send(m_socket, data, left, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += sent;
        left -= static_cast<size_t>(sent);
    }
    return true;
}

void USocketImpl::close()
{
    if (m_socket >= 0) {
        ::close(m_socket);
        m_socket = -1;
    }
}
