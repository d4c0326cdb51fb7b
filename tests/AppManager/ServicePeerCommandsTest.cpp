// The service stand-in as the demo drives it: commands on its socket while a
// script holds its standard input, and the demo's help articles.
#include "ServiceTestSupport.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

const std::string kProgram = std::string(ORVEX_PEER_DIR) + "/orvex_service_peer";

// A short folder of its own: a socket path holds at most 107 bytes.
class SocketFolder {
public:
    SocketFolder()
    {
        char name[] = "/tmp/svcpeer.XXXXXX";
        m_path = ::mkdtemp(name) ? name : "";
    }
    ~SocketFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

std::unique_ptr<PeerProcess> startPeer(const std::string& socket)
{
    auto peer = std::make_unique<PeerProcess>();
    EXPECT_TRUE(peer->start({kProgram, "--commands", socket, "--fixtures",
                             std::string(ORVEX_SOURCE_DIR) + "/tests/peers/servicepeer/fixtures"}));
    EXPECT_GT(peer->port("primary"), 0);
    return peer;
}

struct Sent {
    int status = -1;
    std::string output;  // standard output and error
};

// The stand-in's client side, as scripts/demo-peer runs it.
Sent send(const std::string& socket, const std::string& command)
{
    Sent sent;
    const std::string line = "'" + kProgram + "' --send '" + socket + "' '" + command + "' 2>&1";
    FILE* pipe = ::popen(line.c_str(), "r");
    if (!pipe)
        return sent;
    char buffer[512];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        sent.output.append(buffer, got);
    const int status = ::pclose(pipe);
    sent.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return sent;
}

// A socket file at `path` that nobody listens on, as a stand-in killed outright leaves it.
void leaveDeadSocket(const std::string& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

std::vector<UString> ipLabels(int port)
{
    TestInvoker invoker;
    invoker.setCloudUrl(UString("http://127.0.0.1:" + std::to_string(port)));
    std::vector<UString> labels;
    EXPECT_EQ(invoker.getIpLabel(labels), 0);
    return labels;
}

} // namespace

TEST(ServicePeerCommands, TheSocketRunsCommandsOnTheStandInThatHoldsItsInput)
{
    SocketFolder folder;
    const std::string socket = folder.file("peer");
    auto peer = startPeer(socket);

    struct Case {
        const char* command;
        const char* reply;
    } cases[] = {
        {"answer * user/iplabel.rest {\"flag\":true,\"extinfo\":[\"from the socket\"]}", ""},
        {"pusherr {}", "sent 0\n"},
        {"# a note", ""},
        {"nonsense 1", "error: unknown command nonsense\n"},
    };
    for (const Case& c : cases) {
        const Sent sent = send(socket, c.command);
        EXPECT_EQ(sent.status, 0) << c.command;
        EXPECT_EQ(sent.output, c.reply) << c.command;
    }
    // The answer set through the socket is the one the service gives.
    EXPECT_EQ(ipLabels(peer->port("primary")), (std::vector<UString>{"from the socket"}));

    struct stat info {};
    ASSERT_EQ(::lstat(socket.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Its standard input still takes commands, and when it closes the socket goes.
    ASSERT_TRUE(peer->writeLine("pusherr {}"));
    EXPECT_EQ(peer->readLine(), "sent 0");
    peer.reset();
    EXPECT_NE(::lstat(socket.c_str(), &info), 0);
    const Sent late = send(socket, "pushlog");
    EXPECT_EQ(late.status, 1);
    EXPECT_NE(late.output.find("no service stand-in takes commands at " + socket), std::string::npos) << late.output;
}

TEST(ServicePeerCommands, ASecondStandInLeavesALiveSocketAloneAndADeadOneIsTakenOver)
{
    SocketFolder folder;
    const std::string socket = folder.file("peer");
    leaveDeadSocket(socket);
    EXPECT_EQ(send(socket, "pushlog").status, 1);

    auto first = startPeer(socket);
    ASSERT_EQ(send(socket, "answer * user/iplabel.rest {\"flag\":true,\"extinfo\":[\"first\"]}").status, 0);
    {
        // It runs on its standard input alone, and ending it keeps the first one's socket.
        auto second = startPeer(socket);
        ASSERT_TRUE(second->writeLine("answer * user/iplabel.rest {\"flag\":true,\"extinfo\":[\"second\"]}"));
        EXPECT_EQ(second->readLine(), ".");
        EXPECT_EQ(ipLabels(second->port("primary")), (std::vector<UString>{"second"}));
    }
    const Sent sent = send(socket, "pusherr {}");
    EXPECT_EQ(sent.status, 0);
    EXPECT_EQ(sent.output, "sent 0\n");
    EXPECT_EQ(ipLabels(first->port("primary")), (std::vector<UString>{"first"}));
}

TEST(ServicePeerCommands, AnotherUsersProcessGetsNoReplyEvenWhereTheFileLetsItIn)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can act as another user";
    SocketFolder folder;
    const std::string socket = folder.file("peer");
    auto peer = startPeer(socket);
    // The folder and the socket opened to all: the stand-in still checks who is calling.
    ASSERT_EQ(::chmod(std::filesystem::path(socket).parent_path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(socket.c_str(), 0666), 0);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket.c_str());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            ::_exit(4);
        const char line[] = "answer * user/iplabel.rest {\"flag\":true,\"extinfo\":[\"intruder\"]}\n";
        if (::send(fd, line, sizeof line - 1, MSG_NOSIGNAL) < 0)
            ::_exit(0);  // closed before the line went: refused as well
        char reply[16];
        ::_exit(::read(fd, reply, sizeof reply) <= 0 ? 0 : 5);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The command never ran.
    EXPECT_EQ(ipLabels(peer->port("primary")), (std::vector<UString>{"office", "7", "true", ""}));
}

TEST(ServicePeerCommands, TheDemosHelpArticlesAreFoundAndEachOpensAsItself)
{
    ServiceTestPeer peer(std::filesystem::path(ORVEX_SOURCE_DIR) / "demo/service");
    ASSERT_TRUE(peer.ok());
    TestInvoker invoker;
    invoker.setCloudUrl(UString(peer.base("primary")));
    std::vector<uptr<HelpInfo>> hits;
    ASSERT_EQ(invoker.searchHelp("sign in", hits), 0);
    ASSERT_EQ(hits.size(), 3u);
    for (const uptr<HelpInfo>& hit : hits) {
        HelpInfo article;
        ASSERT_EQ(invoker.getHelpDetail(hit->id, article), 0) << hit->id.str();
        EXPECT_EQ(article.id, hit->id);
        EXPECT_EQ(article.title, hit->title);
        EXPECT_FALSE(article.solventContent.isEmpty()) << hit->id.str();
    }
    // An id the data set has no article for, or one that would leave its folder,
    // gets the service's answer as the fixtures hold it.
    for (const char* id : {"unknown", "../question.rest"}) {
        HelpInfo article;
        ASSERT_EQ(invoker.getHelpDetail(UString(id), article), 0) << id;
        EXPECT_EQ(article.id, UString("h1")) << id;
    }
}
