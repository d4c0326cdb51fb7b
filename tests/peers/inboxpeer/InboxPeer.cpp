// A second program on the inbox's message store, for the tests of two processes
// saving at once and of the program ending while message tasks wait.
//
//   orvex_inbox_peer save WORKPATH ACCOUNT FIRST COUNT BATCH
//       prints "ready", waits for a line on standard input, then saves the
//       messages "m<FIRST>" .. "m<FIRST+COUNT-1>" (every fourth a form message)
//       through the message manager, BATCH at a time; prints "stored N".
//   orvex_inbox_peer exit WORKPATH
//       runs as the program does: its application object starts, ten message
//       tasks are posted and left waiting for the UI thread, whose loop has
//       ended; the application then exits. Prints "ready", "waiting N" once the
//       tasks wait, and after the exit "callbacks N"; ends with the application's
//       exit code.
#include "AppContext.h"
#include "BaseUI.h"
#include "MessageStore.h"
#include "ThreadPool.h"
#include "UApplication.h"
#include "UMessageDAO.h"
#include "UMessageManager.h"
#include "UResourceStore.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

void say(const std::string& line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

Message numbered(int n)
{
    Message message;
    message.id = UString("m" + std::to_string(n));
    message.title = UString("Title m" + std::to_string(n));
    message.displayTime = UString("2024-05-01 00:00:00");
    if (n % 4 == 0) {
        message.type = UString("form");
        message.configuration = UString("<form n=\"" + std::to_string(n) + "\"/>");
    } else {
        message.type = UString("notice");
    }
    return message;
}

int save(const std::string& workPath, const std::string& account, int first, int count, int batch)
{
    AppContext::getInstance(true)->setWorkPath(UString(workPath));
    UMessageDAO::installFactory();
    if (uptr<MessageStore> store = MessageStore::openForAccount(UString(account))) {
        store->createMessageTable();
        store->createFormTable();
    }
    say("ready");
    std::string go;
    std::getline(std::cin, go);
    int stored = 0;
    for (int begin = first; begin < first + count; begin += batch) {
        std::vector<Message> messages;
        for (int n = begin; n < std::min(begin + batch, first + count); ++n)
            messages.push_back(numbered(n));
        stored += UMessageManager::saveNewMessages(UString(account), messages);
    }
    say("stored " + std::to_string(stored));
    return 0;
}

std::atomic<int> g_callbacks {0};

class ExitingApplication : public UApplication {
public:
    explicit ExitingApplication(std::string workPath)
        : m_workPath(std::move(workPath))
    {
    }
    UString getWorkPath() override { return UString(m_workPath); }
    UString getAppName() override { return UString("OrvexInboxPeer"); }
    uptr<UResourceStore> createResourceStore() override
    {
        return UResourceStore::createFromResource(UResourceStore::MainArchiveId);
    }
    int launch() override
    {
        // A main window, so that results go to the UI thread's queue; this loop
        // never runs again, so the tasks wait there until the exit.
        BaseUI::registerWnd(0x1b0c, nullptr);
        if (uptr<MessageStore> store = MessageStore::openForAccount(UString())) {
            store->createMessageTable();
            store->createFormTable();
        }
        constexpr int kTasks = 10;
        for (int i = 0; i < kTasks; ++i) {
            switch (i % 4) {
            case 0:
                UMessageManager::asyncLoadMessages([](int, std::vector<Message>&) { ++g_callbacks; });
                break;
            case 1:
                UMessageManager::asyncMarkMessageRead([](int, int, Message&) { ++g_callbacks; }, UString("m1"));
                break;
            case 2:
                UMessageManager::asyncDeleteMessage([](int) { ++g_callbacks; }, UString("m2"));
                break;
            default:
                UMessageManager::asyncLoadMessages([](int, std::vector<Message>&) { ++g_callbacks; });
                break;
            }
        }
        ThreadPool* pool = AppContext::getInstance(true)->getThreadPool();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (pool->busyCount() < kTasks && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        say("waiting " + std::to_string(pool->busyCount()));
        return 0;
    }

private:
    std::string m_workPath;
};

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "save" && argc == 7)
        return save(argv[2], argv[3], std::stoi(argv[4]), std::stoi(argv[5]), std::stoi(argv[6]));
    if (mode == "exit" && argc == 3) {
        UMessageDAO::installFactory();
        say("ready");
        const int code = UApplication::run(std::make_unique<ExitingApplication>(argv[2]));
        say("callbacks " + std::to_string(g_callbacks.load()));
        return code;
    }
    std::fputs("usage: orvex_inbox_peer save WORKPATH ACCOUNT FIRST COUNT BATCH | exit WORKPATH\n", stderr);
    return 2;
}
