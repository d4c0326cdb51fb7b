#include "AppProcess.h"

#include "AppIpc.h"
#include "AppProcessSupport.h"
#include "LoopbackListener.h"
#include "Util.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <filesystem>
#include <fstream>
#include <future>

using namespace process_test;

namespace {

class AppProcessRecord : public ProcessTest {};
// Programs with windows of their own, on the test process's own X server.
class AppProcessWindowTest : public ProcessTest {};

// One loopback TCP port that takes one connection and collects what it is sent; the
// warm program's side of the warm port.
class WarmPortListener {
public:
    WarmPortListener()
    {
        m_socket = test_support::listenOnLoopback(m_port, 1);
        m_received = std::async(std::launch::async, [this] {
            const int connection = accept(m_socket, nullptr, nullptr);
            std::string bytes;
            char buffer[256];
            ssize_t got;
            while (connection >= 0 && (got = read(connection, buffer, sizeof buffer)) > 0)
                bytes.append(buffer, static_cast<size_t>(got));
            if (connection >= 0)
                ::close(connection);
            if (onReceived)
                onReceived();
            return bytes;
        });
    }
    ~WarmPortListener()
    {
        shutdown(m_socket, SHUT_RDWR);
        ::close(m_socket);
    }
    int port() const { return m_port; }
    std::string received() { return m_received.get(); }

    // Runs once the connection has ended (the program reacting to the message).
    std::function<void()> onReceived;

private:
    int m_socket = -1;
    int m_port = 0;
    std::future<std::string> m_received;
};

std::string bytes(std::initializer_list<int> values)
{
    std::string result;
    for (int value : values)
        result += static_cast<char>(value);
    return result;
}

std::filesystem::path sandbox()
{
    return std::getenv("ORVEX_TEST_SANDBOX");
}

void writeFile(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// A record over a process object that was never started, working in the sandbox.
AppProcessPtr recordInSandbox(const char* portFile)
{
    auto record = std::make_shared<AppProcess>();
    uptr<UProcess> process = UProcess::create();
    process->setWorkDir(UString(sandbox().string()));
    record->process = std::move(process);
    record->warmPortFile = UString(portFile);
    record->appId = UString("warm-app");
    return record;
}

// A stand-in started directly, outside any app, handed to a record.
AppProcessPtr startedRecord(const std::string& program, const std::string& arguments, const UString& ipcName)
{
    auto record = std::make_shared<AppProcess>();
    uptr<UProcess> process = UProcess::create();
    process->setFile(UString(program));
    process->setArguments(UString(arguments));
    EXPECT_TRUE(process->shellRun(0));
    record->processHandle = process->getHandle();
    record->process = std::move(process);
    record->ipcName = ipcName;
    record->appId = UString("peer-app");
    return record;
}

} // namespace

TEST_F(AppProcessRecord, ANewRecordIsEmptyAndEmbedded)
{
    AppProcess record;
    EXPECT_TRUE(record.warmPortFile.isEmpty());
    EXPECT_TRUE(record.kind.isEmpty());
    EXPECT_TRUE(record.appId.isEmpty());
    EXPECT_TRUE(record.ipcName.isEmpty());
    EXPECT_FALSE(record.adminFlag);
    EXPECT_EQ(record.entryTag, 0);
    EXPECT_FALSE(record.process);
    EXPECT_EQ(record.pageWindow.load(), 0u);
    EXPECT_FALSE(record.sharedBrowser);
    EXPECT_TRUE(record.embedded);
    // Nothing to activate or to find a port for.
    EXPECT_FALSE(record.activate(UString("x"), true));
    EXPECT_FALSE(record.activate(UString(), false));
    EXPECT_TRUE(record.getWarmPortFile().isEmpty());
}

TEST_F(AppProcessRecord, TheWarmPortIsTheLeadingNumberOfItsFile)
{
    const struct {
        const char* name;
        const char* text;    // null: no file
        int port;
        size_t pauses;
    } cases[] = {
        {"a port", "4711", 4711, 0},
        {"a port and a line break", "4711\r\n", 4711, 0},
        {"digits before text", "12ab", 12, 0},
        {"no number", "port", 0, 0},
        {"more digits than a port has", "123456789012", 0, 0},
        {"an empty file, read 21 times", "", -1, 20},
        {"no file, read 21 times", nullptr, -1, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path path = sandbox() / "port.txt";
        std::filesystem::remove(path);
        if (c.text)
            writeFile(path, c.text);
        pauses.clear();
        EXPECT_EQ(AppProcess::readWarmPort(UString(path.string())), c.port);
        EXPECT_EQ(pauses, std::vector<int32_t>(c.pauses, 1000));
    }
}

TEST_F(AppProcessRecord, TheWarmPortFileLiesInTheWorkingFolder)
{
    AppProcessPtr record = recordInSandbox(".4f2a-99");
    EXPECT_EQ(record->getWarmPortFile().str(), (sandbox() / ".4f2a-99").string());
    record->warmPortFile = UString();
    EXPECT_TRUE(record->getWarmPortFile().isEmpty());
}

TEST_F(AppProcessRecord, ActivationMessagesCarryTheArgumentByteCount)
{
    const struct {
        const char* argument;
        std::string message;
    } cases[] = {
        {"", bytes({0, 0, 0, 1})},
        {"abc", bytes({0, 0, 0, 2, 0, 3, 'a', 'b', 'c'})},
        {"\xE6\x8A\xA5", bytes({0, 0, 0, 2, 0, 3, 0xE6, 0x8A, 0xA5})},    // bytes, not characters
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        WarmPortListener listener;
        EXPECT_TRUE(AppProcess::sendWarmPortActivate(UString("warm-app"), listener.port(), UString(c.argument)));
        EXPECT_EQ(listener.received(), c.message);
    }
    // A 300-byte argument keeps both bytes of its length.
    WarmPortListener listener;
    const std::string longArgument(300, 'x');
    EXPECT_TRUE(AppProcess::sendWarmPortActivate(UString("warm-app"), listener.port(), UString(longArgument)));
    EXPECT_EQ(listener.received(), bytes({0, 0, 0, 2, 1, 44}) + longArgument);
}

TEST_F(AppProcessRecord, ActivationGoesThroughTheWarmPortAfterTwoSeconds)
{
    WarmPortListener listener;
    AppProcessPtr record = recordInSandbox(".port-a");
    writeFile(sandbox() / ".port-a", std::to_string(listener.port()));
    record->process->setUserData(2);
    EXPECT_TRUE(record->activate(UString("open report 7"), false));
    EXPECT_EQ(listener.received(), bytes({0, 0, 0, 2, 0, 13}) + "open report 7");
    EXPECT_EQ(pauses, std::vector<int32_t>({2000}));
    // Seen by the user now: no longer a hidden warm process.
    EXPECT_EQ(record->process->getUserData(), 0);
}

TEST_F(AppProcessRecord, WithoutAWarmPortActivationNeedsAWindowToShow)
{
    // No port file: an argument cannot be handed over, and a process without a
    // window cannot be shown.
    AppProcessPtr record = recordInSandbox("");
    EXPECT_FALSE(record->activate(UString("with argument"), false));
    EXPECT_FALSE(record->activate(UString(), false));
    // A port that does not answer falls back to the window too.
    record->warmPortFile = UString(".port-dead");
    writeFile(sandbox() / ".port-dead", "1");
    EXPECT_FALSE(record->activate(UString(), false));
}

TEST_F(AppProcessRecord, WarmPortCloseSendsTheExitMessageAndDropsTheProcess)
{
    WarmPortListener listener;
    AppProcessPtr record = recordInSandbox(".port-c");
    writeFile(sandbox() / ".port-c", std::to_string(listener.port()));
    record->close(true, false);
    EXPECT_EQ(listener.received(), bytes({0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_FALSE(std::filesystem::exists(sandbox() / ".port-c"));
    EXPECT_FALSE(record->process);

    // No port to ask: the process object goes at once.
    AppProcessPtr other = recordInSandbox("");
    other->close(true, false);
    EXPECT_FALSE(other->process);
}

TEST_F(AppProcessRecord, AWarmPortCloseEndsAProgramThatIgnoresTheRequest)
{
    AppProcessPtr record = startedRecord(peerPath("orvex-process-peer"), "--sleep 120000", UString());
    const unsigned pid = record->process->getProcessId();
    record->warmPortFile = UString();
    record->close(false, false);
    EXPECT_FALSE(record->process);
    EXPECT_TRUE(waitUntil([&] { return processGone(pid); }));
}

TEST_F(AppProcessRecord, IpcMessagesReachTheProgramAsItReadsThem)
{
    const UString channel = newIpcChannelName();
    AppProcessPtr record = startedRecord(peerPath("orvex_ipc_peer"), channel.str() + " --report", channel);
    const unsigned pid = record->process->getProcessId();
    ASSERT_TRUE(tabs().waitReady(channel));

    EXPECT_TRUE(AppProcess::sendAppMessage(channel, UString(), 0x1234));
    EXPECT_TRUE(tabs().waitExact("got-request:{\"identifier\":\"appactive\", \"hwnd\":\"4660\"}"));
    // The command is the inside of a JSON string, whatever it holds.
    EXPECT_TRUE(AppProcess::sendAppMessage(channel, UString("say \"hi\"\\\n"), 0x1234));
    EXPECT_TRUE(tabs().waitExact("got-request:{\"identifier\":\"appcommand\", \"hwnd\":\"4660\", \"command\":\"say \\\"hi\\\"\\\\\\n\"}"));
    // Through the record, with its page window and after two seconds.
    record->pageWindow = 0x2a;
    pauses.clear();
    EXPECT_TRUE(record->activate(UString(), true));
    EXPECT_EQ(pauses, std::vector<int32_t>({2000}));
    // The message travels on the channel's own thread: waited for, then counted.
    EXPECT_TRUE(tabs().waitExact("got-request:{\"identifier\":\"appactive\", \"hwnd\":\"42\"}"));
    EXPECT_EQ(tabs().messagesWith("got-request:{\"identifier\":\"appactive\", \"hwnd\":\"42\"}").size(), 1u);

    // A graceful IPC close: "appexit" 0, and the program ends by itself.
    record->close(true, true);
    EXPECT_TRUE(tabs().waitExact("got-request:{\"identifier\":\"appexit\", \"hwnd\":\"0x2a\", \"exitCode\":\"0\"}"));
    EXPECT_TRUE(waitUntil([&] { return processGone(pid); }));
    // The process object stays with the record.
    EXPECT_TRUE(record->process);
}

TEST_F(AppProcessRecord, OnlyTheExactNameAllReachesEveryChannel)
{
    const UString channel = newIpcChannelName();
    AppProcessPtr record = startedRecord(peerPath("orvex_ipc_peer"), channel.str() + " --report", channel);
    ASSERT_TRUE(tabs().waitReady(channel));
    EXPECT_TRUE(AppProcess::sendAppMessage(UString("ALL"), UString("to all"), 7));
    EXPECT_TRUE(tabs().waitExact("got-request:{\"identifier\":\"appcommand\", \"hwnd\":\"7\", \"command\":\"to all\"}"));
    // Any other spelling is a channel name, and no channel has it.
    EXPECT_FALSE(AppProcess::sendAppMessage(UString("all"), UString(), 7));
    EXPECT_FALSE(AppProcess::sendAppExit(UString("all"), 1, 7));
    EXPECT_FALSE(AppProcess::sendAppExit(UString(), 1, 7));
    record->process->terminate();
}

TEST_F(AppProcessRecord, ActivationThroughIpcNeedsAChannelOrAWindow)
{
    // No channel name: nothing is sent, and the window is not asked for.
    AppProcessPtr record = startedRecord(peerPath("orvex-process-peer"), "--sleep 120000", UString());
    EXPECT_FALSE(record->activate(UString(), true));
    // A channel nobody answers on, and no window: a failure, not a success.
    record->ipcName = UString("UK_nobody");
    EXPECT_FALSE(record->activate(UString(), true));
    record->process->terminate();
}

TEST_F(AppProcessWindowTest, ActivationThroughIpcFallsBackToShowingTheWindow)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    // A program's own hidden window; a toolkit would hide it again.
    const std::filesystem::path ready = sandbox() / "hidden-ready";
    std::filesystem::remove(ready);
    AppProcessPtr record = startedRecord(peerPath("orvex-process-peer"),
                                         "--hidden-window " + ready.string() + " --sleep 120000", UString("UK_nobody"));
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(ready) || !record->isProcessRunning(); }));
    ASSERT_TRUE(record->isProcessRunning()) << "the program ended with " << record->process->getExitCode();
    ASSERT_NE(record->process->getMainWindow(), 0u);
    EXPECT_FALSE(record->process->isWindowVisible());
    EXPECT_TRUE(record->activate(UString(), true));
    EXPECT_TRUE(waitUntil([&] { return record->process->isWindowVisible(); }));
    record->process->terminate();
}

TEST_F(AppProcessRecord, AProgramThatIgnoresAppExitIsEndedAfterFiveSeconds)
{
    const UString channel = newIpcChannelName();
    // Answers every request but never ends by itself.
    AppProcessPtr record = startedRecord(peerPath("orvex_ipc_peer"), channel.str() + " --ready", channel);
    const unsigned pid = record->process->getProcessId();
    ASSERT_TRUE(tabs().waitReady(channel));
    const auto started = std::chrono::steady_clock::now();
    record->close(false, true);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(4900));
    EXPECT_TRUE(waitUntil([&] { return processGone(pid); }));
}

TEST_F(AppProcessRecord, AGracefulCloseOfASharedBrowserDoesNotWait)
{
    const UString channel = newIpcChannelName();
    AppProcessPtr record = startedRecord(peerPath("orvex_ipc_peer"), channel.str() + " --ready", channel);
    record->sharedBrowser = true;
    ASSERT_TRUE(tabs().waitReady(channel));
    const auto started = std::chrono::steady_clock::now();
    record->close(true, true);
    // Other pages still use it: it runs on.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(4900));
    EXPECT_TRUE(record->isProcessRunning());
    record->process->terminate();
}

TEST_F(AppProcessRecord, CloseAppProcessEmptiesItsHolderAndEndsTheProgram)
{
    AppProcessPtr empty;
    closeAppProcess(empty);
    EXPECT_FALSE(empty);

    const UString channel = newIpcChannelName();
    AppProcessPtr holder = startedRecord(peerPath("orvex_ipc_peer"), channel.str() + " --report", channel);
    holder->pageWindow = 0x77;
    const unsigned pid = holder->process->getProcessId();
    std::weak_ptr<AppProcess> watched = holder;
    ASSERT_TRUE(tabs().waitReady(channel));
    closeAppProcess(holder);
    EXPECT_FALSE(holder);
    EXPECT_TRUE(watched.expired());
    EXPECT_TRUE(tabs().waitExact("got-request:{\"identifier\":\"appexit\", \"hwnd\":\"0x77\", \"exitCode\":\"1\"}"));
    EXPECT_TRUE(waitUntil([&] { return processGone(pid); }));
}

TEST_F(AppProcessRecord, AProgramWithoutAChannelIsEndedAtOnce)
{
    AppProcessPtr holder = startedRecord(peerPath("orvex-process-peer"), "--ignore-term --sleep 120000", UString());
    const unsigned pid = holder->process->getProcessId();
    const auto started = std::chrono::steady_clock::now();
    closeAppProcess(holder);
    EXPECT_TRUE(processGone(pid));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(4900));
}
