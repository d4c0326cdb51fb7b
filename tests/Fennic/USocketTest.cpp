/*
 * Drives USocketImpl over real loopback connections. One test streams 8 MiB to a reader thread and
 * compares the bytes; the other checks that send and connect answer false without a usable peer.
 * Listener owns the listening descriptor for its scope.
 */
#include "USocketImpl.h"

#include "LoopbackListener.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// A loopback listener on a port the system picks.
struct Listener {
    Listener() { fd = test_support::listenOnLoopback(port); }
    ~Listener() { close(fd); }

    int fd = -1;
    int port = 0;
};

} // namespace

TEST(USocketSend, EveryByteReachesTheListener)
{
    Listener listener;
    std::string received;
    // The reader must drain while send is still running; with nobody reading, the full socket
    // buffers would stall the sender.
    std::thread reader([&] {
        const int peer = accept(listener.fd, nullptr, nullptr);
        char buffer[65536];
        ssize_t got;
        while ((got = read(peer, buffer, sizeof(buffer))) > 0)
            received.append(buffer, static_cast<size_t>(got));
        close(peer);
    });
    // Larger than the socket buffers, so the kernel takes it in parts.
    std::string payload(8 * 1024 * 1024, '\0');
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<char>(i * 7);
    USocketImpl socket;
    ASSERT_TRUE(socket.connect(UString("127.0.0.1"), listener.port));
    EXPECT_TRUE(socket.send(payload.data(), static_cast<int>(payload.size())));
    // Closing ends the stream, so read answers 0, the loop finishes and join can return.
    socket.close();
    reader.join();
    EXPECT_TRUE(received == payload);
}

TEST(USocketConnect, UnreachableOrMalformedTargetsAnswerFalse)
{
    int freePort;
    {
        // The inner scope closes the listener, leaving a port number nobody listens on.
        Listener listener;
        freePort = listener.port;
    }
    USocketImpl socket;
    EXPECT_FALSE(socket.send("x", 1)); // no connection
    EXPECT_FALSE(socket.connect(UString("127.0.0.1"), freePort));
    EXPECT_FALSE(socket.connect(UString("localhost"), 80)); // not a dotted address
    EXPECT_FALSE(socket.connect(UString("127.0.0.1"), 0));
    EXPECT_FALSE(socket.send("x", 1));
    EXPECT_EQ(socket.reserved(5), 0);
}
