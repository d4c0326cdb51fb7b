// The message manager against the service stand-in, with this test's main thread
// as the UI thread: fetches, push notices from the stand-in's push side, marks,
// the reports of marks (accepted, refused, raced by a new mark) and the worker
// pool stopping.
#include "InboxTestSupport.h"
#include "PushTestSupport.h"
#include "ServiceTestSupport.h"
#include "UITestSupport.h"

#include "Eventually.h"
#include "PushMessageListenerManager.h"
#include "ThreadPool.h"
#include "UJsonDocument.h"
#include "UMessageManager.h"
#include "UOnceTimer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

using namespace inbox_test;

namespace {

const char* const kList = "message/myreceivemessages.rest";
const char* const kReadReport = "message/batchchangemessagestatus.rest";
const char* const kDeleteReport = "message/batchdeletemessage.rest";

// What a count callback saw; callbacks run on this test's thread.
struct Counts {
    int calls = 0;
    int code = -99;
    int unread = -99;
    int stored = -99;
    bool onUIThread = false;
};

UMessageManager::CountCallback recordInto(Counts& counts)
{
    return [&counts](int code, int unread, int stored) {
        ++counts.calls;
        counts.code = code;
        counts.unread = unread;
        counts.stored = stored;
        counts.onUIThread = BaseUI::isUIThread();
    };
}

// The ids a report request carried ("msgid"), joined by commas.
std::string reportedIds(const PeerRequest& request)
{
    auto document = UJsonDocument::create();
    if (!document->parse(UString(request.body)) || !document->getRootObject())
        return "(no body)";
    std::string all;
    if (UJsonArray* ids = UJsonItem::asArray(document->getRootObject()->get(UString("msgid")))) {
        for (const UValue& id : *ids)
            all += (all.empty() ? "" : ",") + id.toString().str();
    }
    return all;
}

// The notice the stand-in's "pushmsg" sends for a message object.
std::string noticeOf(const std::string& messageJson)
{
    return "{\"category\":0,\"message\":" + UJsonDocument::quoteString(UString(messageJson)).str() + "}";
}

const std::string kPushed = R"({"id":"p1","title":"Pushed","content":"Hi","displayTime":"2024-05-04 08:00:00",)"
                            R"("senderId":"s9","senderName":"Ops","type":"notice","hasRead":0})";

class MessageManagerTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(peer.ok());
        removeDatabase();
        UMessageDAO::installFactory();
        BaseUI* ui = BaseUI::getInstance();
        ASSERT_NE(ui, nullptr);
        ui->init();
        window = std::make_unique<ui_test::ScopedWindowHandle>();
        // The login makes the user's tables, through the store just installed.
        ASSERT_TRUE(signInToStandIn(peer));
        store = std::make_unique<UMessageDAO>(MessageStore::keyOf(UString("demo")));
    }
    void TearDown() override
    {
        // Every task of the test ends while its stand-in and window are there.
        tasksEnded();
        window.reset();
        MessageStore::setFactory(nullptr);
    }

    // Pumps the UI thread until the pool has neither queued nor running tasks.
    static bool tasksEnded()
    {
        ThreadPool* pool = AppContext::getInstance(true)->getThreadPool();
        return ui_test::pumpUntil([pool] { return pool->pendingCount() == 0 && pool->busyCount() == 0; });
    }

    Counts fetch()
    {
        Counts counts;
        UMessageManager::asyncFetchMessages(std::make_unique<UOnceTimer>(0), recordInto(counts));
        EXPECT_TRUE(ui_test::pumpUntil([&] { return counts.calls == 1; }));
        return counts;
    }

    Counts handle(const std::string& notice)
    {
        Counts counts;
        UMessageManager::asyncHandlePushMessage(recordInto(counts), UString(notice));
        EXPECT_TRUE(ui_test::pumpUntil([&] { return counts.calls == 1; }));
        return counts;
    }

    size_t requestsFor(const std::string& path)
    {
        const std::vector<std::string> lines = peer.log();
        return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find("/api/" + path) != std::string::npos;
        }));
    }

    // Runs a report and waits until it has ended.
    void report()
    {
        UMessageManager::asyncSyncMessageStates(std::make_unique<UOnceTimer>(0));
        // A timed task is queued when due: first its requests, then its end.
        ASSERT_TRUE(eventually([&] { return requestsFor(kReadReport) + requestsFor(kDeleteReport) > reportsSoFar; }));
        ASSERT_TRUE(tasksEnded());
        reportsSoFar = requestsFor(kReadReport) + requestsFor(kDeleteReport);
    }

    int state(const char* id) { return stateOf(*store, id); }

    ServiceTestPeer peer;
    std::unique_ptr<ui_test::ScopedWindowHandle> window;
    std::unique_ptr<UMessageDAO> store;
    size_t reportsSoFar = 0;
};

} // namespace

TEST_F(MessageManagerTest, AFetchIntoAnEmptyStoreSendsNoDateAndASecondStoresNothing)
{
    const Counts first = fetch();
    EXPECT_EQ(first.code, 0);
    EXPECT_EQ(first.stored, 3);
    EXPECT_EQ(first.unread, 1);    // m1 and m2 come read
    EXPECT_TRUE(first.onUIThread);
    EXPECT_EQ(peer.lastRequest(kList).body.find("afterdate"), std::string::npos) << peer.lastRequest(kList).body;
    std::vector<Message> listed;
    store->getMessages(listed);
    EXPECT_EQ(ids(listed), "m1,m2,m3");
    Message form = listed[1];
    ASSERT_TRUE(store->getFormConfig(form));
    EXPECT_EQ(form.configuration.str(), R"({"fields":[]})");

    const Counts second = fetch();
    EXPECT_EQ(second.code, 0);
    EXPECT_EQ(second.stored, 0);
    EXPECT_EQ(second.unread, 1);
    EXPECT_NE(peer.lastRequest(kList).body.find(R"("afterdate":"2024-05-03 01:00:00")"), std::string::npos)
        << peer.lastRequest(kList).body;
}

TEST_F(MessageManagerTest, AFetchedMessageWhoseTextsReadAsNumbersIsStoredAsItCame)
{
    // The service's answer as the fixture holds it after its leading byte: a title
    // "1.50" and a sender id "007".
    std::ifstream in(std::string(ORVEX_SOURCE_DIR) + "/tests/Inbox/fixtures/messages-number.bin", std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const std::string fixture = bytes.str();
    ASSERT_NE(fixture.find('{'), std::string::npos);
    peer.answer(kList, fixture.substr(fixture.find('{')));
    EXPECT_EQ(fetch().stored, 1);
    Message read;
    ASSERT_TRUE(store->getMessage(UString("m"), read));
    EXPECT_EQ(read.title.str(), "1.50");
    EXPECT_EQ(read.senderId.str(), "007");
}

TEST_F(MessageManagerTest, AFailedFetchStoresNothingAndStillCounts)
{
    ASSERT_TRUE(store->saveMessage(message("local", "2024-01-01 00:00:00")));
    peer.fail("*", "status", std::string("path=") + kList);
    const Counts counts = fetch();
    EXPECT_NE(counts.code, 0);
    EXPECT_EQ(counts.stored, 0);
    EXPECT_EQ(counts.unread, 1);
    std::vector<Message> listed;
    EXPECT_EQ(store->getMessages(listed), 1);
}

// The road of a notice: the stand-in adds a message and sends its notice on the
// push channel; the listener hands it to the manager, which fetches what is new.
TEST_F(MessageManagerTest, APushedMessageIsStoredOnce)
{
    ASSERT_EQ(fetch().stored, 3);
    PushMessageListenerManager push;
    push.setServerUrl(UString(peer.pushBase()));
    // The listener runs on the push network thread, the callback on this one.
    Counts counts;
    push.addListener(UString("msg"), [&counts](int, const UString& notice) {
        UMessageManager::asyncHandlePushMessage(recordInto(counts), notice);
    });
    push.start();
    ASSERT_TRUE(eventually([&] { return !pushEvents(peer, "text", registerFrame("qxpush.msg")).empty(); }));

    EXPECT_EQ(peer.command("pushmsg qxpush.msg " + kPushed), "sent 1\n");
    ASSERT_TRUE(ui_test::pumpUntil([&] { return counts.calls == 1; }));
    EXPECT_EQ(counts.code, 0);
    EXPECT_EQ(counts.stored, 1);
    EXPECT_EQ(counts.unread, 2);
    EXPECT_TRUE(counts.onUIThread);
    EXPECT_NE(peer.lastRequest(kList).body.find(R"("afterdate":"2024-05-03 01:00:00")"), std::string::npos);
    Message pushed;
    ASSERT_TRUE(store->getMessage(UString("p1"), pushed));
    EXPECT_EQ(pushed.title.str(), "Pushed");
    EXPECT_EQ(pushed.senderName.str(), "Ops");

    // The same notice once more: nothing new at the service, nothing stored.
    EXPECT_EQ(peer.command("push qxpush.msg " + noticeOf(kPushed)), "sent 1\n");
    ASSERT_TRUE(ui_test::pumpUntil([&] { return counts.calls == 2; }));
    EXPECT_EQ(counts.code, 0);
    EXPECT_EQ(counts.stored, 0);
    EXPECT_EQ(counts.unread, 2);
    EXPECT_EQ(requestsFor(kList), 3u);
}

namespace {

// The resident memory of this process in KiB.
long residentKib()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

} // namespace

// A flood of notices from the stand-in's push side: however many come, one fetch runs
// and one waits at most, a second apart, and the memory stays near where it was.
TEST_F(MessageManagerTest, AFloodOfNoticesMakesAFewFetches)
{
    ASSERT_EQ(fetch().stored, 3);
    PushMessageListenerManager push;
    push.setServerUrl(UString(peer.pushBase()));
    const int kNotices = 10000;
    std::atomic<int> arrived {0};
    Counts counts;
    push.addListener(UString("msg"), [&](int, const UString& notice) {
        UMessageManager::asyncHandlePushMessage(recordInto(counts), notice);
        ++arrived;
    });
    push.start();
    ASSERT_TRUE(eventually([&] { return !pushEvents(peer, "text", registerFrame("qxpush.msg")).empty(); }));
    const size_t before = requestsFor(kList);
    const long start = residentKib();
    ASSERT_GT(start, 0);
    long peak = start;
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(peer.command("pushmany " + std::to_string(kNotices) + " qxpush.msg " + noticeOf(kPushed)), "sent 1\n");
    ASSERT_TRUE(ui_test::pumpUntil(
        [&] {
            peak = std::max(peak, residentKib());
            return arrived.load() == kNotices;
        },
        120000));
    const auto flood = std::chrono::steady_clock::now() - began;
    // One notice more after the flood: the last fetch answers it, so once it is called
    // back every fetch the flood asked for is done.
    bool last = false;
    UMessageManager::asyncHandlePushMessage([&last](int, int, int) { last = true; }, UString(noticeOf(kPushed)));
    ASSERT_TRUE(ui_test::pumpUntil(
        [&] {
            peak = std::max(peak, residentKib());
            return last;
        },
        60000));
    const size_t fetches = requestsFor(kList) - before;
    // A fetch a second while the flood lasts, one that waited behind it, and the last.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(flood).count();
    EXPECT_GE(fetches, 1u);
    EXPECT_LE(fetches, static_cast<size_t>(seconds + 3)) << "the flood took " << seconds << " s";
    EXPECT_LT(peak - start, 10 * 1024) << "KiB more than at the start";
    std::printf("%d notices in %lld s: %zu fetches, %ld KiB more at the peak\n", kNotices,
                static_cast<long long>(seconds), fetches, peak - start);
}

// Whatever a notice says of its message, what is stored comes from the service.
TEST_F(MessageManagerTest, ANoticeWithAMessageOnlyCausesAFetch)
{
    ASSERT_EQ(fetch().stored, 3);
    const std::string forged = R"({"id":"forged","title":"Pay here","basicInfoUrl":"https://evil.example.test/"})";
    const std::string notices[] = {
        noticeOf(forged),
        // Wrapped in a pair of double quotes, or more.
        noticeOf("\"" + forged + "\""),
        noticeOf("\"\"" + forged + "\"\""),
        // Category 1 is taken in the same way.
        "{\"category\":1,\"message\":" + UJsonDocument::quoteString(UString(forged)).str() + "}",
    };
    for (const std::string& notice : notices) {
        SCOPED_TRACE(notice);
        const size_t fetches = requestsFor(kList);
        const Counts counts = handle(notice);
        EXPECT_EQ(counts.code, 0);
        EXPECT_EQ(counts.stored, 0);
        EXPECT_EQ(counts.unread, 1);
        EXPECT_EQ(requestsFor(kList), fetches + 1);
    }
    EXPECT_FALSE(store->hasMessage(message("forged", "t")));
}

TEST_F(MessageManagerTest, ANoticeWithoutAReadableMessageDoesNothing)
{
    const std::string notices[] = {
        "not json",
        "[1, 2]",
        "{}",
        R"({"category":0})",
        R"({"category":0,"message":""})",
        R"({"category":0,"message":"not json"})",
        R"({"category":0,"message":"[1]"})",
        R"({"category":0,"message":"\"\""})",
        R"({"category":0,"message":"\"[1]\""})",
        // Not a text holding the message.
        R"({"category":0,"message":{"id":"m9"}})",
        R"({"category":0,"message":7})",
    };
    int calls = 0;
    for (const std::string& notice : notices)
        UMessageManager::asyncHandlePushMessage([&calls](int, int, int) { ++calls; }, UString(notice));
    ASSERT_TRUE(tasksEnded());
    ui_test::pumpPending();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(requestsFor(kList), 0u);
}

TEST_F(MessageManagerTest, MarksMoveMessagesBetweenTheirStates)
{
    ASSERT_EQ(fetch().stored, 3);
    struct Read {
        int calls = 0, code = -99, before = -99;
        Message after;
    };
    auto markRead = [](const char* id) {
        Read read;
        UMessageManager::asyncMarkMessageRead(
            [&read](int code, int before, Message& after) {
                ++read.calls;
                read.code = code;
                read.before = before;
                read.after = after;
            },
            UString(id));
        EXPECT_TRUE(ui_test::pumpUntil([&] { return read.calls == 1; }));
        return read;
    };
    auto remove = [](const char* id) {
        int calls = 0, code = -99;
        UMessageManager::asyncDeleteMessage(
            [&](int result) {
                ++calls;
                code = result;
            },
            UString(id));
        EXPECT_TRUE(ui_test::pumpUntil([&] { return calls == 1; }));
        return code;
    };
    auto load = []() {
        int calls = 0;
        std::string listed;
        UMessageManager::asyncLoadMessages([&](int code, std::vector<Message>& messages) {
            ++calls;
            listed = std::to_string(code) + ":" + ids(messages);
        });
        EXPECT_TRUE(ui_test::pumpUntil([&] { return calls == 1; }));
        return listed;
    };

    // An unread message, then one read already: both become read here.
    const Read unread = markRead("m3");
    EXPECT_EQ(unread.code, 0);
    EXPECT_EQ(unread.before, StateUnread);
    EXPECT_EQ(unread.after.id.str(), "m3");
    EXPECT_EQ(unread.after.hasRead, StateReadPending);
    const Read read = markRead("m1");
    EXPECT_EQ(read.before, StateRead);
    EXPECT_EQ(read.after.hasRead, StateReadPending);

    EXPECT_EQ(remove("m2"), 0);
    EXPECT_EQ(load(), "0:m1,m3");
    EXPECT_EQ(state("m2"), StateDeletePending);
    // Opened again from a page that was still open: it stays deleted.
    const Read deleted = markRead("m2");
    EXPECT_EQ(deleted.before, StateDeletePending);
    EXPECT_EQ(deleted.after.hasRead, StateDeletePending);
    EXPECT_EQ(load(), "0:m1,m3");

    // A store that cannot be written: the mark is refused.
    store.reset();
    removeDatabase();
    std::filesystem::create_directories(databasePath());
    EXPECT_EQ(remove("m1"), 1);
    EXPECT_EQ(load(), "0:");
    std::filesystem::remove_all(databasePath());
}

TEST_F(MessageManagerTest, AnAcceptedReportSettlesWhatItReported)
{
    ASSERT_EQ(fetch().stored, 3);
    ASSERT_TRUE(store->setReadState(UString("m1"), StateReadPending));
    ASSERT_TRUE(store->setReadState(UString("m2"), StateDeletePending));
    report();
    EXPECT_EQ(reportedIds(peer.lastRequest(kReadReport)), "m1");
    EXPECT_EQ(reportedIds(peer.lastRequest(kDeleteReport)), "m2");
    EXPECT_EQ(state("m1"), StateRead);
    EXPECT_EQ(state("m2"), -9);
    EXPECT_EQ(column("select count(*) as n from Form_" + MessageStore::keyOf(UString("demo")).str(), "n"),
              (std::vector<std::string> {"0"}));
    EXPECT_EQ(state("m3"), StateUnread);
}

TEST_F(MessageManagerTest, ARefusedReportLeavesTheMarksForTheNextOne)
{
    ASSERT_EQ(fetch().stored, 3);
    ASSERT_TRUE(store->setReadState(UString("m1"), StateReadPending));
    ASSERT_TRUE(store->setReadState(UString("m2"), StateDeletePending));
    peer.fail("*", "status", std::string("path=") + kReadReport);
    peer.fail("*", "status", std::string("path=") + kDeleteReport);
    report();
    EXPECT_EQ(state("m1"), StateReadPending);
    EXPECT_EQ(state("m2"), StateDeletePending);

    peer.command("clear");
    report();
    EXPECT_EQ(reportedIds(peer.lastRequest(kReadReport)), "m1");
    EXPECT_EQ(reportedIds(peer.lastRequest(kDeleteReport)), "m2");
    EXPECT_EQ(state("m1"), StateRead);
    EXPECT_EQ(state("m2"), -9);
}

// Marks made while a report is on its way were not in it: they wait for the next.
TEST_F(MessageManagerTest, MarksMadeWhileAReportIsOnItsWayGoWithTheNext)
{
    ASSERT_EQ(fetch().stored, 3);
    ASSERT_TRUE(store->setReadState(UString("m1"), StateReadPending));
    peer.fail("*", "hold", std::string("path=") + kReadReport + " count=1");
    UMessageManager::asyncSyncMessageStates(std::make_unique<UOnceTimer>(0));
    ASSERT_TRUE(eventually([&] { return requestsFor(kReadReport) == 1; }));
    ASSERT_TRUE(store->setReadState(UString("m3"), StateReadPending));
    ASSERT_TRUE(store->setReadState(UString("m2"), StateDeletePending));
    peer.command("release");
    ASSERT_TRUE(tasksEnded());
    EXPECT_EQ(reportedIds(peer.lastRequest(kReadReport)), "m1");
    EXPECT_EQ(requestsFor(kDeleteReport), 0u);
    EXPECT_EQ(state("m1"), StateRead);
    EXPECT_EQ(state("m3"), StateReadPending);
    EXPECT_EQ(state("m2"), StateDeletePending);

    reportsSoFar = 1;
    report();
    EXPECT_EQ(reportedIds(peer.lastRequest(kReadReport)), "m3");
    EXPECT_EQ(reportedIds(peer.lastRequest(kDeleteReport)), "m2");
    EXPECT_EQ(state("m3"), StateRead);
    EXPECT_EQ(state("m2"), -9);
}

// Work asked for by the pool's last tasks while it stops is never queued, and no
// callback comes of it.
TEST_F(MessageManagerTest, NothingIsQueuedWhileThePoolStops)
{
    ASSERT_EQ(fetch().stored, 3);
    peer.command("clearlog");
    AppContext* context = AppContext::getInstance(true);
    ThreadPool* pool = context->getThreadPool();
    int calls = 0;
    std::atomic<bool> asked {false};
    pool->post([&] {
        while (!pool->isStopping())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        UMessageManager::asyncLoadMessages([&calls](int, std::vector<Message>&) { ++calls; });
        UMessageManager::asyncFetchMessages(std::make_unique<UOnceTimer>(0), [&calls](int, int, int) { ++calls; });
        UMessageManager::asyncSyncMessageStates(std::make_unique<UOnceTimer>(0));
        UMessageManager::asyncHandlePushMessage([&calls](int, int, int) { ++calls; }, UString(noticeOf(kPushed)));
        UMessageManager::asyncDeleteMessage([&calls](int) { ++calls; }, UString("m1"));
        UMessageManager::asyncMarkMessageRead([&calls](int, int, Message&) { ++calls; }, UString("m3"));
        asked = true;
    });
    context->stopThreadPool();
    EXPECT_TRUE(asked.load());
    ui_test::pumpPending();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(state("m1"), StateRead);
    EXPECT_EQ(state("m3"), StateUnread);
    EXPECT_TRUE(peer.log().empty());
    // Later tests of this program get a pool of their own.
    context->takeThreadPool().reset();
}
