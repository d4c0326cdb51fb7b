/*
 * Tests NamedPipe, which offers Windows style pipe names on top of Unix sockets in a private
 * folder below XDG_RUNTIME_DIR. A connection takes three objects: listen gives the server, connect
 * the client, and accept the server's end of that one connection, after which data flows between
 * the last two. The tests go from mapping names to paths, through byte and message transfer, to
 * who holds a name, how long calls wait and which error codes they leave. Each test that opens a
 * pipe uses a name of its own, because a name is held through the shared folder.
 */
#include "NamedPipe.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// XDG_RUNTIME_DIR must be set, since a std::string cannot be built from the null that getenv would
// return.
std::string runtimeFolder()
{
    return std::string(std::getenv("XDG_RUNTIME_DIR")) + "/orvex";
}

// A step that failed leaves its member null, so tests assert the ends they need before using them.
struct Connected {
    std::unique_ptr<NamedPipe> server;
    std::unique_ptr<NamedPipe> serverEnd;
    std::unique_ptr<NamedPipe> client;
};

// Uses EXPECT because ASSERT works only in functions that return void. The two modes may differ,
// which lets a test send raw bytes to a message reader.
Connected connectPair(const std::string& name, NamedPipe::Mode mode,
                      NamedPipe::Mode clientMode)
{
    Connected pair;
    int error = 0;
    pair.server = NamedPipe::listen(name, mode, &error);
    EXPECT_TRUE(pair.server) << error;
    if (!pair.server)
        return pair;
    // Connecting before accepting works on one thread: the connection waits in the queue of the
    // listening socket until accept takes it.
    pair.client = NamedPipe::connect(name, clientMode, 5000, &error);
    EXPECT_TRUE(pair.client) << error;
    pair.serverEnd = pair.server->accept(10000);
    EXPECT_TRUE(pair.serverEnd);
    return pair;
}

Connected connectPair(const std::string& name, NamedPipe::Mode mode)
{
    return connectPair(name, mode, mode);
}

} // namespace

TEST(NamedPipePath, PipeNamesMapToSocketsInTheRuntimeFolder)
{
    const std::string folder = runtimeFolder();
    // The prefix is matched without regard to case, but the name keeps its own, so Mixed stays
    // Mixed. A backslash is an ordinary character in a file name here, while slashes, dot names
    // and the .lock ending are refused with an empty path.
    const struct {
        const char* name;
        std::string path;
    } cases[] = {
        {R"(\\.\pipe\orvex.page7)", folder + "/orvex.page7"},
        {R"(\\.\PIPE\Mixed)", folder + "/Mixed"},
        {R"(\\.\PiPe\a\b)", folder + "/a\\b"},
        {R"(\\.\pipe\)", ""},
        {R"(\\.\pipe\..)", ""},
        {R"(\\.\pipe\.)", ""},
        {R"(\\.\pipe\x/../../etc)", ""},
        {R"(\\.\pipe\name.lock)", ""},
        {R"(\\server\pipe\name)", ""},
        {R"(\\.\pipes\name)", ""},
        {"orvex.page7", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NamedPipe::pathFor(c.name), c.path) << c.name;
}

TEST(NamedPipePath, OverlongNameIsRefused)
{
    // A socket address on Linux has room for a path of about a hundred bytes, so 200 characters
    // cannot fit.
    EXPECT_EQ(NamedPipe::pathFor(R"(\\.\pipe\)" + std::string(200, 'x')), "");
    int error = 0;
    EXPECT_FALSE(NamedPipe::listen(R"(\\.\pipe\)" + std::string(200, 'x'), NamedPipe::Mode::Byte, &error));
    EXPECT_EQ(error, EINVAL);
}

TEST(NamedPipeFolder, IsCreatedPrivate)
{
    auto server = NamedPipe::listen(R"(\\.\pipe\folder-test)", NamedPipe::Mode::Byte);
    ASSERT_TRUE(server);
    // The mask leaves only the permission bits, which must be full access for the owner and none
    // for others.
    EXPECT_EQ(fs::status(runtimeFolder()).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST(NamedPipeFolder, WideOpenFolderIsMadePrivateAgain)
{
    fs::create_directories(runtimeFolder());
    fs::permissions(runtimeFolder(), fs::perms::all);
    // Asking for the folder is enough to tighten it; no pipe has to be opened.
    EXPECT_FALSE(NamedPipe::folder().empty());
    EXPECT_EQ(fs::status(runtimeFolder()).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST(NamedPipeBytes, WholeWriteArrivesInOrderWhileTheReaderIsSlow)
{
    auto pair = connectPair(R"(\\.\pipe\bytes-order)", NamedPipe::Mode::Byte);
    ASSERT_TRUE(pair.serverEnd && pair.client);
    // 8 MiB is far more than a socket normally buffers, so the write blocks until the reader
    // drains it and has to run on its own thread.
    std::string sent(8 * 1024 * 1024, '\0');
    // The values run 0, 131, 11 and so on and repeat only after 251 bytes. As 4096 is no multiple
    // of 251, lost or swapped blocks would show.
    for (std::size_t i = 0; i < sent.size(); ++i)
        sent[i] = char(i * 131 % 251);

    std::thread writer([&] { EXPECT_TRUE(pair.client->write(sent)); });
    std::string received;
    std::vector<char> buffer(4096);
    // One read may deliver less than the buffer holds, so the pieces are joined until everything
    // has arrived.
    while (received.size() < sent.size()) {
        std::size_t got = 0;
        ASSERT_EQ(pair.serverEnd->read(buffer.data(), buffer.size(), got, 10000), NamedPipe::Result::Done);
        received.append(buffer.data(), got);
    }
    writer.join();
    // Compared as a plain condition so that a failure does not print megabytes of data.
    EXPECT_TRUE(received == sent);
    EXPECT_GT(pair.serverEnd->peerProcessId(), 0);
}

TEST(NamedPipeMessages, KeepTheirBoundaries)
{
    auto pair = connectPair(R"(\\.\pipe\messages)", NamedPipe::Mode::Message);
    ASSERT_TRUE(pair.serverEnd && pair.client);
    // The empty message must arrive as a message of its own, and the long one must come out whole
    // from a single readMessage.
    const std::vector<std::string> messages = {"first", "", std::string(300000, 'z'), "last"};
    std::thread writer([&] {
        for (const auto& m : messages)
            EXPECT_TRUE(pair.client->write(m));
    });
    for (const auto& expected : messages) {
        std::string message;
        ASSERT_EQ(pair.serverEnd->readMessage(message, 10000), NamedPipe::Result::Done);
        EXPECT_EQ(message.size(), expected.size());
        EXPECT_TRUE(message == expected);
    }
    writer.join();
}

TEST(NamedPipeMessages, OversizedAnnouncementFailsWithoutReadingOn)
{
    // The client is in byte mode, so what it writes reaches the message reader without a length
    // being added.
    auto pair = connectPair(R"(\\.\pipe\oversized)", NamedPipe::Mode::Message, NamedPipe::Mode::Byte);
    ASSERT_TRUE(pair.serverEnd && pair.client);
    // The first four bytes pose as the length of a message, over four billion in either byte
    // order, with only two bytes behind them.
    const unsigned char header[] = {0xF0, 0xFF, 0xFF, 0xFF, 'a', 'b'};
    ASSERT_TRUE(pair.client->write(header, sizeof header));
    std::string message;
    EXPECT_EQ(pair.serverEnd->readMessage(message, 10000), NamedPipe::Result::Failed);
    EXPECT_EQ(pair.serverEnd->error(), EMSGSIZE);
    // The pipe is closed after this error, unlike after a timeout.
    EXPECT_FALSE(pair.serverEnd->isOpen());
}

TEST(NamedPipeMessages, ReadTimesOutWhenNothingComes)
{
    auto pair = connectPair(R"(\\.\pipe\quiet)", NamedPipe::Mode::Message);
    ASSERT_TRUE(pair.serverEnd && pair.client);
    std::string message;
    // Running out of time is not a failure: the pipe stays open.
    EXPECT_EQ(pair.serverEnd->readMessage(message, 20), NamedPipe::Result::WouldBlock);
    EXPECT_TRUE(pair.serverEnd->isOpen());
}

TEST(NamedPipeEnds, PeerGoneIsSeenByReaderAndWriter)
{
    auto pair = connectPair(R"(\\.\pipe\peer-gone)", NamedPipe::Mode::Byte);
    ASSERT_TRUE(pair.serverEnd && pair.client);
    pair.client.reset();
    char buffer[16];
    std::size_t got = 0;
    // The reader sees an orderly end, Closed, and not Failed or a timeout.
    EXPECT_EQ(pair.serverEnd->read(buffer, sizeof buffer, got, 10000), NamedPipe::Result::Closed);
    // Writing to a closed peer fails instead of raising SIGPIPE.
    EXPECT_FALSE(pair.serverEnd->write("x", 1));
}

TEST(NamedPipeName, IsHeldByTheServerAndItsConnections)
{
    const std::string name = R"(\\.\pipe\held-name)";
    auto pair = connectPair(name, NamedPipe::Mode::Byte);
    ASSERT_TRUE(pair.serverEnd);

    int error = 0;
    // One name can have only one server at a time.
    EXPECT_FALSE(NamedPipe::listen(name, NamedPipe::Mode::Byte, &error));
    EXPECT_EQ(error, EADDRINUSE);

    // Without its listening end nobody new can connect, but the name stays taken.
    pair.server.reset();
    EXPECT_FALSE(NamedPipe::connect(name, NamedPipe::Mode::Byte, 0, &error));
    EXPECT_FALSE(NamedPipe::listen(name, NamedPipe::Mode::Byte, &error));
    EXPECT_EQ(error, EADDRINUSE);

    // The accepted connection was the last holder. The client is still open here, so a client
    // alone does not keep the name.
    pair.serverEnd.reset();
    EXPECT_TRUE(NamedPipe::listen(name, NamedPipe::Mode::Byte, &error)) << error;
}

TEST(NamedPipeName, LeftoverSocketFileOfADeadServerIsReplaced)
{
    const std::string name = R"(\\.\pipe\leftover)";
    // Asking for the folder also creates it, which has to happen before the stale file can be
    // written there.
    ASSERT_FALSE(NamedPipe::folder().empty());
    // A plain file stands where the socket belongs. As no server holds the name, listen can clear
    // it away and a normal connection follows.
    std::ofstream(NamedPipe::pathFor(name)) << "stale";
    auto pair = connectPair(name, NamedPipe::Mode::Byte);
    ASSERT_TRUE(pair.serverEnd && pair.client);
    ASSERT_TRUE(pair.client->write("ok", 2));
    char buffer[2];
    std::size_t got = 0;
    EXPECT_EQ(pair.serverEnd->read(buffer, sizeof buffer, got, 10000), NamedPipe::Result::Done);
}

TEST(NamedPipeConnect, NoServerFailsAndALateServerIsWaitedFor)
{
    const std::string name = R"(\\.\pipe\late-server)";
    int error = 0;
    // A wait of 0 means a single try, which ends at once with ENOENT.
    EXPECT_FALSE(NamedPipe::connect(name, NamedPipe::Mode::Byte, 0, &error));
    EXPECT_EQ(error, ENOENT);

    std::unique_ptr<NamedPipe> server;
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        server = NamedPipe::listen(name, NamedPipe::Mode::Byte);
    });
    // The server appears only after about 100 ms, so connect has to keep trying within its 20
    // seconds.
    auto client = NamedPipe::connect(name, NamedPipe::Mode::Byte, 20000, &error);
    // The thread writes to the local server pointer, so it must have ended before that goes out of
    // scope.
    late.join();
    EXPECT_TRUE(client) << error;
}

TEST(NamedPipeAccept, TimesOutWithoutClient)
{
    auto server = NamedPipe::listen(R"(\\.\pipe\no-client)", NamedPipe::Mode::Byte);
    ASSERT_TRUE(server);
    // A wait of 0 only checks for a waiting client, while 20 waits that many milliseconds; both
    // return null.
    EXPECT_FALSE(server->accept(0));
    EXPECT_FALSE(server->accept(20));
    EXPECT_EQ(server->error(), EAGAIN);
}

// A socket that another user placed under a pipe name (the /tmp fallback folder can be
// made by anyone) must not be taken for our server.
TEST(NamedPipeConnect, ServerOfAnotherUserIsRefused)
{
    // Only root can switch to another user.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to listen as another user";
    const std::string name = R"(\\.\pipe\foreign-server)";
    ASSERT_FALSE(NamedPipe::folder().empty());
    const std::string path = NamedPipe::pathFor(name);
    ASSERT_FALSE(path.empty());

    // Two pipes keep the processes in step: through ready the child reports that it is listening,
    // and gate keeps it alive until the parent closes its end.
    int gate[2];
    int ready[2];
    ASSERT_EQ(pipe(gate), 0);
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Bound as root in our folder, listening as nobody: the listener's owner is nobody.
        ::close(gate[1]);
        ::close(ready[0]);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        // The added 1 copies the terminating zero. The path fits because pathFor gives an empty
        // result for overlong names.
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        char ok = 1;
        // The order matters: bind needs root to write into the private folder, and the group must
        // change before the user, as the right to do so is lost with root.
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || setgid(65534) != 0 || setuid(65534) != 0 || ::listen(fd, 4) != 0)
            ok = 0;
        if (::write(ready[1], &ok, 1) != 1)
            _exit(2);
        char byte;
        // The read returns 0 once the last write end is closed. The child closed its own copy
        // above, or it would wait forever.
        while (::read(gate[0], &byte, 1) > 0) {
        }
        // Leaves without running the exit handlers copied from the test program.
        _exit(0);
    }
    ::close(gate[0]);
    ::close(ready[1]);
    char ok = 0;
    // Blocks until the child has reported, so connect cannot run before the socket is listening.
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ::close(ready[0]);

    int error = 0;
    auto client = NamedPipe::connect(name, NamedPipe::Mode::Byte, 0, &error);
    // Results are only stored at first; the child is ended and the socket file removed before the
    // assertions, so a failing one leaves nothing behind.
    const bool connected = client != nullptr;
    client.reset();
    ::close(gate[1]);
    int status = 0;
    waitpid(child, &status, 0);
    ::unlink(path.c_str());

    // Checked first, because a child that could not set up its socket would make the refusal below
    // meaningless.
    ASSERT_EQ(ok, 1);
    EXPECT_FALSE(connected);
    EXPECT_EQ(error, EACCES);
}
