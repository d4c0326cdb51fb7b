// The message store and manager across processes: two programs saving into the
// same file at once, and a program that ends while its message tasks wait for
// the UI thread.
#include "InboxTestSupport.h"

#include "PeerProcess.h"

#include <sys/wait.h>

#include <chrono>
#include <set>
#include <thread>

using namespace inbox_test;

namespace {

const std::string kPeer = std::string(ORVEX_PEER_DIR) + "/orvex_inbox_peer";

// Waits for the process to end; its wait status, or -1 when it still runs at the limit.
int waitForEnd(pid_t pid, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status;
}

// The peer's next line that starts with the prefix: a connection waiting for a
// lock says so on standard output as well.
std::string lineStarting(PeerProcess& peer, const std::string& prefix)
{
    std::string line;
    while (peer.readLine(line)) {
        if (line.rfind(prefix, 0) == 0)
            return line;
    }
    return "(ended without \"" + prefix + "\")";
}

} // namespace

TEST(InboxProcesses, TwoProcessesSavingAtOnceStoreEveryMessageOnce)
{
    removeDatabase();
    const std::string work = AppContext::getInstance(true)->getWorkPath().str();
    // Overlapping ranges, twenty messages a transaction: each process finds some
    // of its messages saved by the other meanwhile.
    PeerProcess first, second;
    ASSERT_TRUE(first.start({kPeer, "save", work, "demo", "0", "600", "20"}));
    ASSERT_TRUE(second.start({kPeer, "save", work, "demo", "300", "600", "20"}));
    ASSERT_TRUE(first.writeLine("go"));
    ASSERT_TRUE(second.writeLine("go"));
    const std::string firstStored = lineStarting(first, "stored ");
    const std::string secondStored = lineStarting(second, "stored ");
    ASSERT_EQ(firstStored.rfind("stored ", 0), 0u) << firstStored;
    ASSERT_EQ(secondStored.rfind("stored ", 0), 0u) << secondStored;
    EXPECT_EQ(std::stoi(firstStored.substr(7)) + std::stoi(secondStored.substr(7)), 900);

    UMessageDAO store(MessageStore::keyOf(UString("demo")));
    std::vector<Message> listed;
    EXPECT_EQ(store.getMessages(listed), 900);
    std::set<std::string> seen;
    for (const Message& message : listed) {
        seen.insert(message.id.str());
        EXPECT_EQ(message.title.str(), "Title " + message.id.str());
    }
    EXPECT_EQ(seen.size(), 900u);
    // Every form message has its form row, and no other message has one.
    const std::string forms = "Form_" + MessageStore::keyOf(UString("demo")).str();
    const std::vector<std::string> formIds = column("select id from " + forms, "id");
    EXPECT_EQ(formIds.size(), 225u);
    for (const std::string& id : formIds)
        EXPECT_EQ(std::stoi(id.substr(1)) % 4, 0) << id;
}

TEST(InboxProcesses, ExitWithTenMessageTasksWaitingForTheUIThreadEndsWithZero)
{
    const std::string work = std::string(std::getenv("ORVEX_TEST_SANDBOX")) + "/exiting";
    PeerProcess program;
    ASSERT_TRUE(program.start({kPeer, "exit", work}));
    EXPECT_EQ(lineStarting(program, "waiting "), "waiting 10");
    // The tasks are released at once; the limit only ends a hang.
    const int status = waitForEnd(program.pid(), std::chrono::seconds(20));
    ASSERT_NE(status, -1) << "the program did not end";
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(lineStarting(program, "callbacks "), "callbacks 0");
}
