/*
 * Exchanges text requests and answers over message-mode named pipes, as a server after bind or as
 * a client after connect. The server is one thread in serve, which polls the wake event, the
 * listener and the connected clients together and passes requests through answer to
 * requestHandler, so the handler runs on that thread. A client exchange is one request and one
 * answer, after which the connection is closed. Both bind and connect start with close, which
 * joins a running server thread before its state is reused.
 */
#include "UProcessCommImpl.h"

#include "Log.h"
#include "NamedPipe.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace {

const char* const kPipePrefix = "\\\\.\\Pipe\\";

// How long the server waits for a client to take its answer before dropping it.
constexpr int kReplyTimeoutMs = 10000;

} // namespace

uptr<UProcessComm> UProcessComm::create()
{
    return std::make_unique<UProcessCommImpl>();
}

UProcessCommImpl::UProcessCommImpl() = default;

UProcessCommImpl::~UProcessCommImpl()
{
    // The server thread calls requestHandler, so it has to be joined before the handler is
    // cleared.
    close();
    requestHandler = nullptr;
}

bool UProcessCommImpl::bind(const UString& name)
{
    close();
    ULOG_DEBUG("Named pipe bind!");
    m_name = name;
    // The name is taken before bind answers, so a client may ask at once; a name that a
    // live server holds is a failure.
    int error = 0;
    std::unique_ptr<NamedPipe> listener =
        NamedPipe::listen(std::string(kPipePrefix) + name.c_str(), NamedPipe::Mode::Message, &error);
    if (!listener) {
        ULOG_ERROR("CreateNamedPipe failed! %d", error);
        return false;
    }
    for (int i = 0; i < kInstances; ++i)
        ULOG_DEBUG("CreateNamedPipe Success! %d", i);
    m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wake < 0) {
        ULOG_ERROR("Named pipe bind: no event: %d", errno);
        return false;
    }
    // The close above has joined an earlier thread, so clearing the flag here cannot revive it.
    // Both the flag and m_wake must be set before the new thread starts reading them.
    m_stop = false;
    m_server = std::thread(&UProcessCommImpl::serve, this, std::move(listener));
    return true;
}

bool UProcessCommImpl::connect(const UString& name)
{
    close();
    int error = 0;
    m_client = NamedPipe::connect(std::string(kPipePrefix) + name.c_str(), NamedPipe::Mode::Message,
                                  0, &error);
    if (!m_client) {
        ULOG_DEBUG("CreateFile Named pipe failed!");
        return false;
    }
    m_name = name;
    return true;
}

UString UProcessCommImpl::request(const UString& text)
{
    // Uses the connection left by connect, or opens a new one under the remembered name. Because
    // close keeps m_name, request can be called repeatedly after a single connect.
    if (!m_client && (m_name.isEmpty() || !connect(m_name)))
        return UString();
    std::string reply;
    if (!m_client->write(text.str().data(), text.str().size(), replyTimeoutMs)
        || m_client->readMessage(reply, replyTimeoutMs) != NamedPipe::Result::Done)
        reply.clear();
    close();
    // The length is cut before the NUL is looked for. An answer of 2000 bytes plus its NUL shrinks
    // to 1023 bytes and keeps no NUL, while "ok" plus NUL passes the limit and ends as "ok".
    if (reply.size() > kClientReplyLimit)
        reply.resize(kClientReplyLimit);
    const size_t nul = reply.find('\0');
    if (nul != std::string::npos)
        reply.resize(nul);
    return UString(reply);
}

void UProcessCommImpl::close()
{
    if (m_server.joinable()) {
        // The flag covers a server busy between polls; the event written next wakes one that is
        // blocked in poll without a timeout.
        m_stop = true;
        const uint64_t one = 1;
        if (write(m_wake, &one, sizeof(one)) < 0)
            ULOG_DEBUG("Named pipe close: wake failed: %d", errno);
        m_server.join();
    }
    // Closed after the join, because the thread still polls this descriptor until it ends.
    if (m_wake >= 0) {
        ::close(m_wake);
        m_wake = -1;
    }
    m_client.reset();
}

std::string UProcessCommImpl::answer(const std::string& request)
{
    std::string reply;
    if (!requestHandler) {
        reply = "NO_REQUEST_PROC";
    } else {
        // The pause before each answer; a close during it ends the server at once.
        pollfd wake{m_wake, POLLIN, 0};
        // An empty string tells serve to drop the client. A real answer is at least one byte long,
        // its closing NUL, so the two cannot be confused.
        if (poll(&wake, 1, 500) > 0 || m_stop)
            return std::string();
        const size_t nul = request.find('\0');
        reply = requestHandler(UString(nul == std::string::npos ? request : request.substr(0, nul))).str();
    }
    if (reply.size() > kReplyLimit)
        reply.resize(kReplyLimit);
    reply.push_back('\0'); // the NUL travels with the answer
    return reply;
}

void UProcessCommImpl::serve(std::unique_ptr<NamedPipe> listener)
{
    std::vector<std::unique_ptr<NamedPipe>> clients;
    while (!m_stop) {
        std::vector<pollfd> waits;
        waits.push_back({m_wake, POLLIN, 0});
        const bool acceptMore = clients.size() < static_cast<size_t>(kInstances);
        // poll skips an entry with descriptor -1. With four clients connected the listener is left
        // out, yet its slot stays, so client i is found at waits[i + 2].
        waits.push_back({acceptMore ? listener->handle() : -1, POLLIN, 0});
        for (const auto& client : clients)
            waits.push_back({client->handle(), POLLIN, 0});
        if (poll(waits.data(), waits.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            ULOG_ERROR("Named pipe server: wait failed: %d", errno);
            break;
        }
        if (waits[0].revents)
            break;
        // Clients in turn, one request each, in the order they connected.
        for (size_t i = 0; i < clients.size() && !m_stop;) {
            if (!waits[i + 2].revents) {
                ++i;
                continue;
            }
            std::string request;
            const NamedPipe::Result result = clients[i]->readMessage(request, 0);
            // A message that is not ready yet keeps the client for the next round.
            bool keep = result == NamedPipe::Result::WouldBlock;
            if (result == NamedPipe::Result::Done && request.size() <= kRequestLimit) {
                const std::string reply = answer(request);
                keep = !reply.empty() && clients[i]->write(reply.data(), reply.size(), kReplyTimeoutMs);
            }
            if (keep) {
                ++i;
            } else {
                // A client that closed, failed or overflowed frees its instance.
                clients.erase(clients.begin() + static_cast<long>(i));
                // Removed together with the client, so the indexes of the two vectors still match
                // for the clients that follow.
                waits.erase(waits.begin() + static_cast<long>(i) + 2);
            }
        }
        // Accepting comes after the client loop, because a client added earlier would have no
        // entry in waits. It is polled from the next round on.
        if (acceptMore && (waits[1].revents & POLLIN) && !m_stop) {
            if (std::unique_ptr<NamedPipe> client = listener->accept(0))
                clients.push_back(std::move(client));
        }
    }
}
