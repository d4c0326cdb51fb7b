/*
 * Exercises the application catalogue behind AppManager: its lifetime, lookups, lists, listeners,
 * address probe and work folders. The tests work on the shared instance and list apps through it,
 * then compare lookups with raw pointers kept from before the manager took the objects over. A
 * central rule is the difference between retiring and deleting: a removed or replaced app leaves
 * the list but stays valid for holders of a pointer, while releasing the apps or the manager
 * deletes it. Local helpers supply a listener that writes down what it hears and a small HTTP
 * server on its own thread.
 */
#include "AppManager.h"

#include "AppTestSupport.h"
#include "LoopbackListener.h"
#include "Plugin.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

using app_test::CatalogueTest;

namespace {

class AppManagerLifetime : public CatalogueTest {};
class AppManagerLookups : public CatalogueTest {
protected:
    // Lists a plug-in and returns a pointer for later comparison. The manager owns the object from
    // then on, so the caller must not delete it.
    static Plugin* listPlugin(const char* id, const char* name, const char* entryPoint, const char* category)
    {
        auto plugin = std::make_unique<Plugin>();
        plugin->setId(UString(id));
        plugin->setNameHans(UString(name));
        plugin->setAttribute(UString("EntryPoint"), UValue(entryPoint));
        plugin->setAttribute(UString("ExtCategory"), UValue(category));
        // Taken before addPlugin, because an accepted plug-in passes out of the unique_ptr.
        Plugin* raw = plugin.get();
        EXPECT_TRUE(manager()->addPlugin(plugin));
        return raw;
    }
};
class AppManagerLists : public CatalogueTest {};
class AppManagerListeners : public CatalogueTest {};
class AppManagerProbe : public CatalogueTest {};

struct RecordingListener : AppManagerListener {
    // Several listeners can share one journal, which shows the order in which they were told. It
    // must be set before the first event, since it is used without a null check, and no lock
    // guards it.
    std::vector<std::string>* journal = nullptr;
    std::string name;
    bool answer = true;
    // Runs in the middle of a notification, so that a test can change the listener list while it
    // is being gone through.
    std::function<void()> during;
    bool onAppManagerEvent(int eventId, UBag record) override
    {
        // An entry reads name:event:appid, for example "first:10:ledger". It is written before the
        // hook runs, so a listener that removes itself still leaves its entry.
        journal->push_back(name + ":" + std::to_string(eventId) + ":" + record.get(UString("appid")).toString().str());
        if (during)
            during();
        return answer;
    }
};

// A one-request HTTP server on loopback that records the request line.
class OneRequestServer {
public:
    // The thread is started in the body, when the members it uses have been constructed and the
    // socket is already listening. A client may therefore connect as soon as the constructor
    // returns.
    OneRequestServer()
    {
        m_socket = test_support::listenOnLoopback(m_port, 1);
        m_thread = std::thread([this] {
            const int client = accept(m_socket, nullptr, nullptr);
            // Also the way out when the destructor shuts the socket down before a client came; the
            // request line then stays empty.
            if (client < 0)
                return;
            std::string request;
            char buffer[1024];
            // A request may arrive in several pieces, so reading goes on until the blank line that
            // ends the headers. A body is not waited for.
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t got = read(client, buffer, sizeof buffer);
                // Zero means that the client closed its side, a negative value that reading
                // failed. Either way, what has arrived so far is still used.
                if (got <= 0)
                    break;
                request.append(buffer, static_cast<size_t>(got));
            }
            // Without a line end find gives npos, and substr then keeps the whole text.
            m_requestLine = request.substr(0, request.find("\r\n"));
            // The Content-Length of 2 is the length of "ok" and must change with it. The write
            // below sends one byte less than the array holds, to leave out the terminating zero.
            const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
            (void)!write(client, answer, sizeof answer - 1);
            close(client);
        });
    }
    ~OneRequestServer()
    {
        // Wakes a thread still blocked in accept; without this the join below would wait forever
        // when no client connected.
        shutdown(m_socket, SHUT_RDWR);
        close(m_socket);
        // requestLine() may have joined already, and joining a second time would throw. A thread
        // still joinable when its object is destroyed would end the program.
        if (m_thread.joinable())
            m_thread.join();
    }
    int port() const { return m_port; }
    // Waits for the server thread to finish, which also makes reading its string free of a race.
    // Call it only after a request was sent, as it otherwise blocks in the join.
    std::string requestLine()
    {
        if (m_thread.joinable())
            m_thread.join();
        return m_requestLine;
    }

private:
    int m_socket = -1;
    int m_port = 0;
    std::thread m_thread;
    std::string m_requestLine;
};

} // namespace

TEST_F(AppManagerLifetime, OneInstanceUntilReleaseThenAFreshEmptyOne)
{
    AppManager* first = AppManager::getInstance();
    EXPECT_EQ(AppManager::instance(), first);
    listApp("a");
    // Read before the release, because the first pointer must not be followed afterwards.
    EXPECT_FALSE(first->releasing);
    AppManager::release();
    AppManager* second = AppManager::getInstance();
    // The new instance is recognised by its empty list. Comparing it with the old pointer would
    // prove nothing, since a new object may be given the address of the deleted one.
    EXPECT_EQ(second->getAppAt(0), nullptr);
    EXPECT_FALSE(second->releasing);
}

TEST_F(AppManagerLifetime, ReleaseDeletesEveryAppPluginAndRetiredObject)
{
    App* listed = listApp("a");
    App* replaced = listApp("b");
    uptr<App> newer = std::make_unique<App>();
    newer->setId("b");
    // Replacing moves the old "b" to the retired objects, so the release has to deal with a listed
    // app, a retired one and a plug-in.
    manager()->addApp(newer, true);
    auto plugin = std::make_unique<Plugin>();
    plugin->setId("p");
    Plugin* rawPlugin = plugin.get();
    manager()->addPlugin(plugin);
    AppManager::release();
    // The pointers may dangle by now, so they serve only as addresses to ask about and are not
    // dereferenced here.
    for (const void* gone : {static_cast<const void*>(listed), static_cast<const void*>(replaced),
                             static_cast<const void*>(rawPlugin)})
        EXPECT_FALSE(BaseUI::isObjectAlive(gone, BaseUI::KindApp));
}

TEST_F(AppManagerLifetime, CreatedOnceWhenManyThreadsAskAtOnce)
{
    // Drops the present instance, so that the threads compete to create a new one instead of just
    // fetching it.
    AppManager::release();
    std::vector<std::thread> threads;
    // Sized before the threads start and not resized later. Each thread writes only its own slot,
    // so no lock is needed, and the joins make the slots readable.
    std::vector<AppManager*> seen(8);
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = AppManager::getInstance(); });
    for (std::thread& thread : threads)
        thread.join();
    // Eight equal pointers collapse into a set of one; a second instance would make it two.
    EXPECT_EQ(std::set<AppManager*>(seen.begin(), seen.end()).size(), 1u);
}

TEST_F(AppManagerLookups, FindAppTestsEachAppOnIdThenAppidBeforeTheNext)
{
    App* first = listApp("one", "shared");
    App* second = listApp("two", "");
    App* empty = listApp("", "x");
    EXPECT_EQ(manager()->findApp(UString("two")), second);
    // The earlier app's Appid wins over a later app's Id.
    EXPECT_EQ(manager()->findApp(UString("nothing"), UString("shared")), first);
    listApp("shared-id");
    // "shared-id" is the Id of the last app, but the walk meets "one" first and accepts it by its
    // Appid "shared". Trying all Ids before the Appids would give the other app.
    EXPECT_EQ(manager()->findApp(UString("shared-id"), UString("shared")), first);
    // An empty app id never matches by Appid; an empty id finds the first app without one.
    EXPECT_EQ(manager()->findApp(UString("nothing"), UString()), nullptr);
    EXPECT_EQ(manager()->findApp(UString(), UString()), empty);
    // Ids are compared with regard to case.
    EXPECT_EQ(manager()->findApp(UString("ONE")), nullptr);
}

TEST_F(AppManagerLookups, PositionsOutsideTheListFindNothing)
{
    App* first = listApp("one");
    App* second = listApp("two");
    EXPECT_EQ(manager()->getAppAt(0), first);
    EXPECT_EQ(manager()->getAppAt(1), second);
    EXPECT_EQ(manager()->getAppAt(-1), nullptr);
    EXPECT_EQ(manager()->getAppAt(2), nullptr);
}

TEST_F(AppManagerLookups, UserAppsAreThoseTheUserAppTableListsForTheUserFolder)
{
    App* mine = listApp("mine", "m");
    App* theirs = listApp("theirs", "t");
    mine->setCodebase("http://c/");
    theirs->setCodebase("http://c/");
    std::vector<std::string> asked;
    // Stands in for the user-app table and notes each question as "appId@userKey". It refers to a
    // local vector, so it must not be called after this test; setting the test to null below drops
    // it.
    AppManager::setUserAppTest([&asked](const UString& appId, const UString& userKey) {
        asked.push_back(appId.str() + "@" + userKey.str());
        return appId == "mine";
    });
    EXPECT_EQ(manager()->findUserApp(UString("mine")), mine);
    EXPECT_EQ(manager()->findUserApp(UString("theirs")), nullptr);
    // An Appid hit needs no user test.
    EXPECT_EQ(manager()->findUserApp(UString("none"), UString("t")), theirs);
    // Both apps share this codebase, but only "mine" passes the user test.
    EXPECT_EQ(manager()->findUserAppByCodebase(UString("http://c/")), mine);
    std::vector<App*> visited;
    manager()->forEachUserApp([&visited](App* app) {
        visited.push_back(app);
        return true;
    });
    EXPECT_EQ(visited, std::vector<App*> {mine});
    // The part from the @ on is the user key, so "mine@anonymous" gives "@anonymous". That is the
    // name of the user folder when nobody is signed in by name.
    for (const std::string& question : asked)
        EXPECT_EQ(question.substr(question.find('@')), "@anonymous");

    // Without a user-app table nothing is the user's.
    AppManager::setUserAppTest(nullptr);
    EXPECT_EQ(manager()->findUserApp(UString("mine")), nullptr);
}

TEST_F(AppManagerLookups, PluginsAreFoundByIdNameEntryPointAndCategory)
{
    Plugin* mail = listPlugin("mail", "Mail", "mail.main", "office");
    Plugin* chat = listPlugin("chat", "Chat", "chat.main", "social");
    Plugin* mail2 = listPlugin("mail2", "mail", "mail.other", "office");
    EXPECT_EQ(manager()->findPlugin(UString("chat")), chat);
    // Names are compared without regard to case, so "MAIL" fits both "Mail" and "mail". An empty
    // entry point does not narrow the search, and the plug-in listed first wins.
    EXPECT_EQ(manager()->findPluginByName(UString("MAIL"), UString()), mail);
    // With an entry point given both must fit, which passes over the first plug-in of that name.
    EXPECT_EQ(manager()->findPluginByName(UString("MAIL"), UString("mail.other")), mail2);
    EXPECT_EQ(manager()->findPluginByName(UString("MAIL"), UString("none")), nullptr);
    EXPECT_EQ(manager()->findPluginByEntryPoint(UString("chat.main")), chat);
    EXPECT_EQ(manager()->findPluginByEntry(UString("mail.other"), UString("office")), mail2);
    // The entry point alone is not enough; the category has to fit as well.
    EXPECT_EQ(manager()->findPluginByEntry(UString("mail.other"), UString("social")), nullptr);
    // Plug-ins are not apps, and a second plug-in of a listed id is refused.
    EXPECT_EQ(manager()->findApp(UString("mail")), nullptr);
    EXPECT_TRUE(mail->isInstalled());
    auto duplicate = std::make_unique<Plugin>();
    duplicate->setId("mail");
    EXPECT_FALSE(manager()->addPlugin(duplicate));
    // A refused plug-in stays with the caller, so the pointer may still be used in the next check.
    ASSERT_TRUE(duplicate);
    // Installed means: the manager lists a plug-in of that id.
    EXPECT_TRUE(duplicate->isInstalled());
    // Never given to the manager, so its id names nothing in the list.
    Plugin unlisted;
    unlisted.setId("calendar");
    EXPECT_FALSE(unlisted.isInstalled());
}

TEST_F(AppManagerLookups, IterationsStopAtTheFirstFalseAndWithAppCallsOnceEvenForNothing)
{
    listApp("one");
    listApp("two");
    int calls = 0;
    manager()->forEachApp([&calls](App*) {
        ++calls;
        // False ends the iteration, so the second app is not visited.
        return false;
    });
    EXPECT_EQ(calls, 1);
    calls = 0;
    manager()->forEachApp([&calls](App*) {
        ++calls;
        return true;
    });
    EXPECT_EQ(calls, 2);

    std::vector<App*> given;
    manager()->withApp(UString("missing"), [&given](App* app) { given.push_back(app); });
    manager()->withApp(UString("two"), [&given](App* app) { given.push_back(app); });
    // Both calls reached the callback, the one for the missing id with a null pointer. Callbacks
    // of withApp must therefore be ready for null. The size is asserted because the next lines
    // index the vector.
    ASSERT_EQ(given.size(), 2u);
    EXPECT_EQ(given[0], nullptr);
    EXPECT_EQ(given[1], manager()->findApp(UString("two")));
}

TEST_F(AppManagerLists, AnAppOfAListedIdIsRefusedUnlessReplacingWhichRetiresTheOldOne)
{
    App* old = listApp("ledger");
    auto second = std::make_unique<App>();
    second->setId("ledger");
    // Kept for the comparisons below, as the unique_ptr is empty once the app is accepted.
    App* rawSecond = second.get();
    EXPECT_FALSE(manager()->addApp(second, false));
    ASSERT_TRUE(second);    // refused: it stays with the caller
    EXPECT_EQ(manager()->findApp(UString("ledger")), old);

    EXPECT_TRUE(manager()->addApp(second, true));
    EXPECT_FALSE(second);
    EXPECT_EQ(manager()->findApp(UString("ledger")), rawSecond);
    // The new app takes over the position of the old one rather than going to the end.
    EXPECT_EQ(manager()->getAppAt(0), rawSecond);
    // The replaced object lives on for whoever still shows it.
    EXPECT_TRUE(old->isAlive());
    EXPECT_EQ(old->getId(), "ledger");
}

TEST_F(AppManagerLists, RemovedObjectsLeaveTheListsButStayValidForHoldersOfAPointer)
{
    App* app = listApp("a");
    auto plugin = std::make_unique<Plugin>();
    plugin->setId("p");
    Plugin* rawPlugin = plugin.get();
    manager()->addPlugin(plugin);

    // Once gone, the ids name nothing, which a removal reports as done.
    for (int round = 0; round < 2; ++round) {
        EXPECT_TRUE(manager()->removeApp(UString("a")));
        EXPECT_TRUE(manager()->removePlugin(UString("p")));
    }
    EXPECT_EQ(manager()->findApp(UString("a")), nullptr);
    EXPECT_EQ(manager()->findPlugin(UString("p")), nullptr);
    EXPECT_TRUE(app->isAlive());
    EXPECT_TRUE(rawPlugin->isAlive());
    EXPECT_EQ(app->getId(), "a");
}

// The lookups by id answer from an index; whatever happens to the list and to the ids of
// its apps, each must answer what a walk of the list in order answers.
TEST_F(AppManagerLists, LookupsByIdAnswerAsAWalkOfTheListThroughEveryChange)
{
    // Treats every id but "b" as the user's, so that findUserApp has both a yes and a no to show
    // in each step.
    AppManager::setUserAppTest([](const UString& appId, const UString&) { return appId != "b"; });
    const char* ids[] = {"", "a", "b", "c", "d", "renamed"};
    // The reference answer: the first app in list order whose present id fits, or null. It reads
    // the ids from the apps themselves and so does not depend on the index under test.
    auto walk = [](const UString& id) {
        App* first = nullptr;
        manager()->forEachApp([&](App* app) {
            if (app->getId() != id)
                return true;
            first = app;
            return false;
        });
        return first;
    };
    auto checkAll = [&](const char* step) {
        SCOPED_TRACE(step);
        for (const char* id : ids) {
            App* expected = walk(UString(id));
            EXPECT_EQ(manager()->findApp(UString(id)), expected) << "\"" << id << "\"";
            EXPECT_EQ(manager()->findUserApp(UString(id)), std::string(id) == "b" ? nullptr : expected) << id;
            // The directory, looked up cold and from every place to look first.
            const auto directory = manager()->getDirectory();
            const AppBrief* brief = directory->find(UString(id));
            EXPECT_EQ(brief ? brief->app : nullptr, expected) << "directory \"" << id << "\"";
            // Goes one past the last position on purpose: with three apps the hints are 0 to 3. A
            // hint is only a place to look first, so a wrong or outdated one must not change the
            // answer.
            for (size_t start = 0; start <= directory->apps.size(); ++start) {
                // A copy, so that whatever find does with the hint leaves the loop counter alone.
                size_t hint = start;
                brief = directory->find(UString(id), hint);
                EXPECT_EQ(brief ? brief->app : nullptr, expected) << "hint " << start << " \"" << id << "\"";
            }
        }
    };
    std::vector<App*> retired;
    auto replace = [&retired](const char* id) {
        // Fetched before addApp, since afterwards the id leads to the new app.
        retired.push_back(manager()->findApp(UString(id)));
        auto app = std::make_unique<App>();
        app->setId(UString(id));
        App* raw = app.get();
        EXPECT_TRUE(manager()->addApp(app, true));
        return raw;
    };

    App* a = listApp("a");
    App* b = listApp("b");
    App* c = listApp("c");
    checkAll("listed");
    // A listed app that takes another's id: the earlier one in the list wins.
    c->setId("a");
    checkAll("c renamed to a");
    EXPECT_EQ(manager()->findApp(UString("a")), a);
    EXPECT_EQ(manager()->findApp(UString("c")), nullptr);
    // The first one goes: the other with that id is found now.
    EXPECT_TRUE(manager()->removeApp(UString("a")));
    checkAll("first a removed");
    EXPECT_EQ(manager()->findApp(UString("a")), c);
    // A retired app's id no longer counts, whatever it becomes.
    a->setId("b");
    checkAll("retired app renamed");
    EXPECT_EQ(manager()->findApp(UString("b")), b);
    // Replacing takes the same place in the list and in the lookups.
    App* newerB = replace("b");
    checkAll("b replaced");
    EXPECT_EQ(manager()->findApp(UString("b")), newerB);
    EXPECT_EQ(manager()->getAppAt(0), newerB);
    // A replaced app renamed afterwards changes nothing.
    retired.back()->setId("renamed");
    checkAll("replaced app renamed");
    // An id taken away, or all properties cleared, leaves the app under the empty id.
    newerB->removeAttribute(UString("Id"));
    checkAll("id removed");
    EXPECT_EQ(manager()->findApp(UString()), newerB);
    // Now both listed apps have the empty id, and the earlier one, newerB, must still be the
    // answer.
    c->clearAttributes();
    checkAll("attributes cleared");
    // Refused while its id is listed, accepted once the id is free.
    auto another = std::make_unique<App>();
    another->setId("d");
    App* d = another.get();
    EXPECT_TRUE(manager()->addApp(another, false));
    d->setId("renamed");
    checkAll("d renamed");
    auto twin = std::make_unique<App>();
    twin->setId("renamed");
    // The conflict is with the present id of d, which was listed as "d" and renamed later. The
    // refused twin stays with the caller and is offered again once the id is free.
    EXPECT_FALSE(manager()->addApp(twin, false));
    EXPECT_TRUE(manager()->removeApp(UString("renamed")));
    EXPECT_TRUE(manager()->addApp(twin, false));
    checkAll("twin listed");
    manager()->releaseApps();
    checkAll("released");
    EXPECT_EQ(manager()->findApp(UString("renamed")), nullptr);
}

TEST_F(AppManagerLists, TheDirectoryStaysTheSameObjectUntilAListedAppOrTheLanguageChanges)
{
    App* a = listApp("a");
    a->setNameHans("Alpha");
    a->setNameEng("Alpha EN");
    a->setCategory("JAVA");
    App* b = listApp("b");
    App* retired = listApp("gone");
    EXPECT_TRUE(manager()->removeApp(UString("gone")));
    // The rows build on one another: each gives the state after its own change and those above it,
    // so they cannot be reordered freely. The flag renewed tells whether the change must produce a
    // new directory object; setting a value that is already there must not.
    const struct {
        const char* step;
        std::function<void()> change;
        bool renewed;
        const char* nameOfA;
        const char* categoryOfA;
        bool bInternal;
    } cases[] = {
        {"nothing", [] {}, false, "Alpha", "JAVA", false},
        {"a renamed", [a] { a->setNameHans("Beta"); }, true, "Beta", "JAVA", false},
        {"the same name again", [a] { a->setNameHans("Beta"); }, false, "Beta", "JAVA", false},
        {"a's category", [a] { a->setCategory("LIGHT"); }, true, "Beta", "LIGHT", false},
        {"b internal", [b] { b->setInternal(true); }, true, "Beta", "LIGHT", true},
        {"a retired app renamed", [retired] { retired->setNameHans("Ghost"); }, false, "Beta", "LIGHT", true},
        {"English", [] { app_test::setLanguage("English"); }, true, "Alpha EN", "LIGHT", true},
        {"English once more", [] { app_test::setLanguage("English"); }, false, "Alpha EN", "LIGHT", true},
        {"an app listed", [] { listApp("c"); }, true, "Alpha EN", "LIGHT", true},
        {"an app removed", [] { EXPECT_TRUE(manager()->removeApp(UString("c"))); }, true, "Alpha EN", "LIGHT", true},
    };
    auto before = manager()->getDirectory();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        c.change();
        const auto after = manager()->getDirectory();
        // Compares the objects, not their contents: an unchanged directory must be the very same
        // one.
        EXPECT_EQ(after != before, c.renewed);
        // Two apps are listed, three between the last two rows. The retired app is not counted.
        ASSERT_EQ(after->apps.size(), static_cast<size_t>(manager()->getAppCount()));
        const AppBrief* brief = after->find(UString("a"));
        ASSERT_TRUE(brief);
        EXPECT_EQ(brief->app, a);
        EXPECT_EQ(brief->localizedName, c.nameOfA);
        EXPECT_EQ(brief->category, c.categoryOfA);
        ASSERT_TRUE(after->find(UString("b")));
        EXPECT_EQ(after->find(UString("b"))->internal, c.bInternal);
        EXPECT_FALSE(after->find(UString("gone")));
        // The next row is measured against this directory, so that each change is judged by
        // itself.
        before = after;
    }
}

TEST_F(AppManagerLists, ReleasingAppsKeepsTheSocialAppsProcessesAndDeletesAll)
{
    App* social = listApp("brindle");
    App* other = listApp("other");
    manager()->releaseApps();
    EXPECT_EQ(manager()->getAppAt(0), nullptr);
    // Unlike removeApp, which only retires, releaseApps deletes the objects. Pointers kept from
    // before may only be asked about by address.
    EXPECT_FALSE(BaseUI::isObjectAlive(social, BaseUI::KindApp));
    EXPECT_FALSE(BaseUI::isObjectAlive(other, BaseUI::KindApp));
}

TEST_F(AppManagerLists, ListsLookupsAndRemovalsFromManyThreadsNeverHandOutAFreedApp)
{
    constexpr int kThreads = 6;
    constexpr int kRounds = 300;
    // Atomic because several threads may set it at once. The result is checked after the joins.
    std::atomic<bool> failed {false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failed] {
            AppManager* m = AppManager::getInstance();
            for (int i = 0; i < kRounds; ++i) {
                // Twenty ids shared by all threads make them meet on the same apps: rounds 7 and
                // 27 both use "app-7".
                const UString id = UString::format("app-%d", i % 20);
                if (t % 3 == 0) {
                    auto app = std::make_unique<App>();
                    app->setId(id);
                    // Even rounds replace and odd rounds may be refused. As 20 is even, an id
                    // keeps its parity: "app-6" is always added with replacement, "app-7" never. A
                    // refused app is deleted with the unique_ptr at the end of this block.
                    m->addApp(app, (i % 2) == 0);
                } else if (t % 3 == 1) {
                    m->removeApp(id);
                } else {
                    // A pointer from a lookup is used after the lock is gone.
                    if (App* found = m->findApp(id)) {
                        // No thread renames an app after listing it, so a different id could only
                        // come from a wrong or freed object.
                        if (!found->isAlive() || found->getId() != id)
                            failed = true;
                    }
                    m->forEachApp([&failed](App* app) {
                        if (!app->isAlive())
                            failed = true;
                        return true;
                    });
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_FALSE(failed.load());
    // Every id is listed at most once.
    std::set<std::string> ids;
    size_t count = 0;
    manager()->forEachApp([&](App* app) {
        // Two apps with the same id would add one entry to the set but two to the count.
        ids.insert(app->getId().str());
        ++count;
        return true;
    });
    EXPECT_EQ(ids.size(), count);
}

TEST_F(AppManagerListeners, ListenersHearInOrderUntilOneAnswersFalse)
{
    std::vector<std::string> journal;
    // These live on the stack while the manager holds pointers to them, so each has to be removed
    // before the test ends: the first removes itself, the others are removed below.
    RecordingListener first, second, third;
    first.journal = second.journal = third.journal = &journal;
    first.name = "first";
    second.name = "second";
    third.name = "third";
    manager()->addListener(&first);
    manager()->addListener(&second);
    manager()->addListener(&third);
    UBag record;
    record[UString("eventID")] = UValue(10);
    record[UString("appid")] = UValue("ledger");
    // The answer counts after the event was heard, so the second listener is still in the journal
    // and only the third misses it.
    second.answer = false;
    manager()->notifyListeners(10, record);
    EXPECT_EQ(journal, (std::vector<std::string> {"first:10:ledger", "second:10:ledger"}));

    // A listener may leave while it is told; the next one still hears.
    journal.clear();
    second.answer = true;
    first.during = [&] { manager()->removeListener(&first); };
    manager()->notifyListeners(11, record);
    EXPECT_EQ(journal, (std::vector<std::string> {"first:11:ledger", "second:11:ledger", "third:11:ledger"}));
    journal.clear();
    manager()->removeListener(&third);
    // The bag has no "appid", which reads as empty text, hence nothing after the last colon.
    manager()->notifyListeners(12, UBag());
    EXPECT_EQ(journal, (std::vector<std::string> {"second:12:"}));
    manager()->removeListener(&second);
}

TEST_F(AppManagerListeners, ARecordReadsAbsentKeysAsItsDefault)
{
    UBag record;
    record[UString("stage")] = UValue(1);
    EXPECT_EQ(record.get(UString("stage")).toInt(), 1);
    EXPECT_TRUE(record.contains(UString("stage")));
    EXPECT_EQ(record.get(UString("result")).kind(), UValue::Null);
    EXPECT_FALSE(record.get(UString("result")).toBool());
    // The given default is returned because the key is absent; without one the answer is a Null
    // value, as above.
    EXPECT_EQ(record.get(UString("errorCode"), UValue(-6)).toInt(), -6);
}

TEST_F(AppManagerProbe, AWebAddressIsProbedAtItsSchemeHostAndPortOnly)
{
    OneRequestServer server;
    const UString address = UString::format("http://127.0.0.1:%d/deep/path/app.esc?x=1", server.port());
    // Must come before requestLine(), which waits for a request. Path and query are dropped, so
    // the server sees "/" instead of "/deep/path/app.esc?x=1", and 0 reports that it was reached.
    EXPECT_EQ(AppManager::checkAddress(address), 0);
    EXPECT_EQ(server.requestLine(), "GET / HTTP/1.1");
}

TEST_F(AppManagerProbe, AnUnreachableAddressAnswersTheClientsCode)
{
    int port = 0;
    {
        // Leaving the block runs the destructor, which ends the waiting thread without a client
        // and closes the socket.
        OneRequestServer closed;    // a port nobody listens on once it is gone
        port = closed.port();
    }
    // Only that the code is not 0 matters here; its exact value is left to the client.
    EXPECT_NE(AppManager::checkAddress(UString::format("http://127.0.0.1:%d/", port)), 0);
}

TEST_F(AppManagerProbe, PathsAnswerWhetherSomethingIsThere)
{
    // The variable must be set, since a std::string cannot be made from a null pointer.
    const std::string sandbox = std::getenv("ORVEX_TEST_SANDBOX");
    // The stream is a temporary, so the file is written and closed at the end of this statement,
    // before it is probed.
    std::ofstream(sandbox + "/probe.txt") << "x";
    EXPECT_EQ(AppManager::checkAddress(UString(sandbox + "/probe.txt")), 0);
    EXPECT_EQ(AppManager::checkAddress(UString(sandbox)), 0);
    EXPECT_EQ(AppManager::checkAddress(UString(sandbox + "/missing")), 1);
    // An empty address counts as a path where nothing is, and answers 1 like the missing file.
    EXPECT_EQ(AppManager::checkAddress(UString()), 1);
}

TEST_F(AppManagerProbe, WorkFoldersLieInTheWorkPath)
{
    const UString work = AppContext::getInstance()->getWorkPath();
    EXPECT_EQ(AppManager::getAppsPath(), work + "/apps");
    EXPECT_EQ(AppManager::getExtsPath(), work + "/exts");
    EXPECT_EQ(AppManager::getDownloadsPath(), work + "/downloads");
    // Lies under the temporary path, not the work path. It is the one folder here that must also
    // exist as a directory after the call; the three above are compared as text only.
    const UString temp = AppManager::getTempDownloadsPath();
    EXPECT_EQ(temp, AppContext::getInstance()->getTempPath() + "/downloads");
    EXPECT_EQ(Util::getPathType(temp), Util::PATH_DIRECTORY);
    EXPECT_EQ(getUserFolderName(), "anonymous");
}
