// The catalogue's app events: the relay that hands an operation's record to the
// listeners under its "eventID" and then to the caller's callback, and what the
// listeners of a real install hear.
#include "AppManager.h"

#include "AppTestSupport.h"
#include "CatalogueTestSupport.h"
#include "TestFiles.h"
#include "UserAppDao.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

using app_test::CatalogueTest;
using app_test::WorkFolderTest;

namespace {

// Writes "<name>:<event id>" for each record it hears; `during` runs with its copy.
struct JournalListener : AppManagerListener {
    std::vector<std::string>* journal = nullptr;
    std::string name;
    bool answer = true;
    std::function<void(UBag&)> during;
    bool onAppManagerEvent(int eventId, UBag record) override
    {
        journal->push_back(name + ":" + std::to_string(eventId));
        if (during)
            during(record);
        return answer;
    }
};

class AppManagerEvents : public CatalogueTest {
protected:
    void TearDown() override
    {
        removeListeners();
        CatalogueTest::TearDown();
    }

    // One listener per answer, registered in order, named L0, L1, ...
    void addListeners(const std::vector<bool>& answers)
    {
        removeListeners();
        listeners.resize(answers.size());
        for (size_t i = 0; i < answers.size(); ++i) {
            listeners[i].journal = &journal;
            listeners[i].name = "L" + std::to_string(i);
            listeners[i].answer = answers[i];
            manager()->addListener(&listeners[i]);
        }
    }

    void removeListeners()
    {
        for (JournalListener& listener : listeners)
            manager()->removeListener(&listener);
        listeners.clear();
    }

    std::vector<std::string> journal;
    std::vector<JournalListener> listeners;
};

} // namespace

TEST_F(AppManagerEvents, TheRelayTellsTheListenersUnderTheRecordsIdThenTheCallback)
{
    const struct {
        const char* name;
        UValue eventId;             // null: the record has no "eventID"
        std::vector<bool> answers;  // one listener per answer
        bool callback;
        std::vector<std::string> heard;
    } cases[] = {
        {"a record without an id is event 0", UValue(), {true}, true, {"L0:0", "callback"}},
        {"an int id", UValue(10), {true, true}, true, {"L0:10", "L1:10", "callback"}},
        {"a bool id", UValue(true), {true}, true, {"L0:1", "callback"}},
        {"a numeric text id", UValue("17"), {true}, true, {"L0:17", "callback"}},
        {"a text that is no number", UValue("start"), {true}, true, {"L0:0", "callback"}},
        {"a listener that stops the later ones, not the callback", UValue(5), {true, false, true}, true,
         {"L0:5", "L1:5", "callback"}},
        {"no listener", UValue(9), {}, true, {"callback"}},
        {"an empty callback", UValue(3), {true, true}, false, {"L0:3", "L1:3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        journal.clear();
        addListeners(c.answers);
        UBag record;
        record[UString("appid")] = UValue("ledger");
        if (c.eventId.kind() != UValue::Null)
            record[UString("eventID")] = c.eventId;
        AppEventCallback callback;
        if (c.callback)
            callback = [this](UBag& heard) {
                EXPECT_EQ(heard.get(UString("appid")).toString(), "ledger");
                journal.push_back("callback");
            };
        manager()->relayEvent(record, callback);
        EXPECT_EQ(journal, c.heard);
        // The callback made by makeRelay does the same.
        journal.clear();
        manager()->makeRelay(callback)(record);
        EXPECT_EQ(journal, c.heard);
    }
}

TEST_F(AppManagerEvents, ListenersGetCopiesWhileTheCallbackChangesTheRecordItself)
{
    addListeners({true, true});
    listeners[0].during = [](UBag& copy) { copy[UString("stage")] = UValue(9); };
    listeners[1].during = [this](UBag& copy) {
        journal.push_back("L1 sees stage " + copy.get(UString("stage")).toString().str());
    };
    UBag record;
    record[UString("eventID")] = UValue(10);
    record[UString("stage")] = UValue(0);
    manager()->relayEvent(record, [this](UBag& heard) {
        journal.push_back("callback sees stage " + heard.get(UString("stage")).toString().str());
        heard[UString("code")] = UValue(1);
    });
    EXPECT_EQ(journal, (std::vector<std::string> {"L0:10", "L1:10", "L1 sees stage 0", "callback sees stage 0"}));
    // What the callback wrote stays in the record the operation goes on with.
    EXPECT_EQ(record.get(UString("code")).toInt(), 1);
    EXPECT_EQ(record.get(UString("stage")).toInt(), 0);
}

TEST_F(AppManagerEvents, AListenerMayRaiseANestedEventOnItsThread)
{
    addListeners({true, true});
    bool raised = false;
    listeners[0].during = [this, &raised](UBag&) {
        if (raised)
            return;
        raised = true;
        UBag inner;
        inner[UString("eventID")] = UValue(5);
        manager()->relayEvent(inner, [this](UBag&) { journal.push_back("inner callback"); });
    };
    UBag outer;
    outer[UString("eventID")] = UValue(10);
    manager()->relayEvent(outer, [this](UBag&) { journal.push_back("outer callback"); });
    EXPECT_EQ(journal, (std::vector<std::string> {"L0:10", "L0:5", "L1:5", "inner callback", "L1:10",
                                                  "outer callback"}));
}

namespace {

// Records every install record, from the listeners and from the callback alike, as
// "<event>:<appid>:<stage>:<errorCode>", and tells a waiting test.
class InstallRecords : public AppManagerListener {
public:
    bool onAppManagerEvent(int eventId, UBag record) override
    {
        add(heard, std::to_string(eventId) + ":" + describe(record));
        return true;
    }
    AppEventCallback callback()
    {
        return [this](UBag& record) { add(called, describe(record)); };
    }
    // Waits until the callback has had that many records.
    bool waitForCalls(size_t count)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60), [&] { return called.size() >= count; });
    }
    std::vector<std::string> listened()
    {
        std::lock_guard lock(mutex);
        return heard;
    }
    std::vector<std::string> calls()
    {
        std::lock_guard lock(mutex);
        return called;
    }

private:
    static std::string describe(const UBag& record)
    {
        return record.get(UString("eventID")).toString().str() + ":" + record.get(UString("appid")).toString().str()
            + ":" + record.get(UString("stage")).toString().str() + ":"
            + record.get(UString("errorCode")).toString().str();
    }
    void add(std::vector<std::string>& list, const std::string& line)
    {
        // An installer's progress notices ("stage" 2) are not install records.
        if (line.size() > 3 && line.compare(line.size() - 3, 3, ":2:") == 0)
            return;
        std::lock_guard lock(mutex);
        list.push_back(line);
        changed.notify_all();
    }

    std::mutex mutex;    // guards the lists
    std::condition_variable changed;
    std::vector<std::string> heard;
    std::vector<std::string> called;
};

class InstallEvents : public WorkFolderTest {
protected:
    void SetUp() override
    {
        WorkFolderTest::SetUp();
        // The user's apps are known: a second install of one is refused.
        ASSERT_TRUE(UserAppDao().createTable());
        manager()->addListener(&records);
        AppManager::setRequestConsent([](const UString&) { return true; });
    }
    void TearDown() override
    {
        AppManager::setRequestConsent(nullptr);
        manager()->removeListener(&records);
        WorkFolderTest::TearDown();
    }

    InstallRecords records;
};

} // namespace

TEST_F(InstallEvents, ListenersHearEachInstallRecordOnceAsTheCallbackDoes)
{
    const std::filesystem::path descriptor = root / "byaddress/app.esc";
    test_files::writeBytes(descriptor, catalogue_test::descriptor("byaddress"));
    const std::filesystem::path folder = root / "folder";
    test_files::writeBytes(folder / "app.esc", catalogue_test::descriptor("fromfolder"));

    // From a descriptor address on the worker pool (its installer's start and end),
    // then the same again (the user has it), then an address with nothing behind it.
    manager()->asyncInstallAppByUrl(test_files::u(descriptor), records.callback());
    ASSERT_TRUE(records.waitForCalls(2));
    manager()->asyncInstallAppByUrl(test_files::u(descriptor), records.callback());
    ASSERT_TRUE(records.waitForCalls(3));
    manager()->asyncInstallAppByUrl(test_files::u(root / "missing/app.esc"), records.callback());
    ASSERT_TRUE(records.waitForCalls(4));
    // From an app folder, on this thread.
    std::vector<UString> requests {test_files::u(folder)};
    AppEventCallback callback = records.callback();
    manager()->dynamicProcessApps(requests, callback);

    const std::vector<std::string> expected {"5:byaddress:0:",   "5:byaddress:1:", "5:byaddress:1:-6",
                                             "5::1:-1",          "5:fromfolder:0:", "5:fromfolder:1:"};
    EXPECT_EQ(records.calls(), expected);
    std::vector<std::string> listened;
    for (const std::string& line : expected)
        listened.push_back("5:" + line);
    EXPECT_EQ(records.listened(), listened);
}
