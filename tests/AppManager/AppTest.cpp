/*
 * Exercises App and the classes derived from it directly in memory: reading defaults, storing and
 * announcing property values, refusing bad names and ids, and ending an object's life. The tests
 * write through typed setters or through setAttribute with a key, then read back through the other
 * route, which shows which values share the property table and which do not. Change announcements
 * are gathered by a listener that stores the names in order. CatalogueTest puts the process-wide
 * catalogue and UI language into a known state before each test, so the tests do not depend on
 * each other's order.
 */
#include "App.h"

#include "AppTestSupport.h"
#include "ExeApp.h"
#include "MarketApp.h"
#include "Plugin.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using app_test::CatalogueTest;

namespace {

// Records every property name the app announces.
struct Announcements {
    std::vector<std::string> names;
    // The listener captures this object's address, so the object has to stay where it is for as
    // long as the app can still announce something.
    void attach(App& app)
    {
        app.addListener(3, [this](UModel*, const UString& name) {
            names.push_back(name.str());
            return true;
        });
    }
};

class AppProperties : public CatalogueTest {};
class AppLifetime : public CatalogueTest {};

} // namespace

TEST_F(AppProperties, NewAppReadsEmptyFalseAndZeroForEveryProperty)
{
    App app;
    const std::vector<UString> texts = {
        app.getId(), app.getAppid(), app.getServerId(), app.getNameHans(), app.getNameEng(), app.getNameHant(),
        app.getVersion(), app.getCodebase(), app.getDescriptionHans(), app.getDescriptionEng(),
        app.getDescriptionHant(), app.getProductVersion(), app.getCategory(), app.getOpenMode(), app.getIcon(),
        app.getOriginAddress(), app.getAddress(), app.getEnterprise(), app.getProject(),
        app.getProjectVersion(), app.getNetenv(), app.getDiscriminator(), app.getSplash(), app.getPath(),
        app.getFile(), app.getInstallError(), app.getLatestVer(), app.getEventInfo(), app.getSignField(),
    };
    for (const UString& text : texts)
        EXPECT_TRUE(text.isEmpty()) << text;
    const std::vector<bool> flags = {
        app.getByversion(), app.getOnbuild(), app.getAutogen(), app.getInternal(), app.getAutoStart(),
        app.getKvorand(), app.getSso(), app.getIpv6(), app.getMarketApp(), app.getAutoUpdate(), app.getAutoClean(),
    };
    for (bool flag : flags)
        EXPECT_FALSE(flag);
    EXPECT_EQ(app.getStartMode(), 0);
    EXPECT_EQ(app.getInstallProgress(), 0);
    EXPECT_EQ(app.getStatus(), 0);
}

// Ten setter calls give seven names: the repeated Codebase, Status and Path calls return true but
// announce nothing. The whole list is compared, so an extra, missing or reordered name fails the
// test.
TEST_F(AppProperties, EachKindOfStorageAnnouncesOnlyRealChangesUnderItsKeyText)
{
    App app;
    Announcements heard;
    heard.attach(app);

    EXPECT_TRUE(app.setCodebase("http://x/"));
    EXPECT_TRUE(app.setCodebase("http://x/"));
    EXPECT_TRUE(app.setStatus(0x100));
    EXPECT_TRUE(app.setStatus(0x100));
    EXPECT_TRUE(app.setPath("/work/apps/a"));
    EXPECT_TRUE(app.setPath("/work/apps/a"));
    EXPECT_TRUE(app.setSso(true));
    EXPECT_TRUE(app.setStartMode(2));
    EXPECT_TRUE(app.setInstallProgress(40));
    EXPECT_TRUE(app.setAutoClean(true));

    EXPECT_EQ(heard.names, (std::vector<std::string> {"Codebase", "Status", "Path", "Sso", "StartMode",
                                                       "InstallProgress", "AutoClean"}));
    EXPECT_EQ(app.getStatus(), 0x100);
    EXPECT_EQ(app.getPath(), "/work/apps/a");
    EXPECT_EQ(app.getStartMode(), 2);
    EXPECT_TRUE(app.getAutoClean());
    // Field properties are not in the property table; model values are, under their key.
    EXPECT_EQ(app.getAttribute(UString("Status")).kind(), UValue::Null);
    EXPECT_EQ(app.getAttribute(UString("Sso")).kind(), UValue::Bool);
    EXPECT_EQ(app.getAttribute(UString("StartMode")).kind(), UValue::Int);
}

// The values go in as text through setAttribute, because the typed setters would store a bool or
// an int and the conversion would not be tested. Flag and number follow separate rules: "yes" is
// true yet reads as 0, while "12" is true and reads as 12.
TEST_F(AppProperties, FlagAndNumberGettersReadTextValuesByTheTruthRule)
{
    App app;
    const struct {
        const char* stored;
        bool flag;
        int number;
    } cases[] = {
        {"", false, 0}, {"0", false, 0}, {"FALSE", false, 0}, {"false", false, 0},
        {"1", true, 1}, {"yes", true, 0}, {"12", true, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        app.setAttribute(UString("Ipv6"), UValue(c.stored));
        app.setAttribute(UString("StartMode"), UValue(c.stored));
        EXPECT_EQ(app.getIpv6(), c.flag);
        EXPECT_EQ(app.getStartMode(), c.number);
    }
}

TEST_F(AppProperties, NameIsTrimmedAndRefusedWhenEmptyOrHoldingMarkupCharacters)
{
    App app;
    // Only the ends are trimmed; the space inside "Mail Box" stays.
    EXPECT_TRUE(app.setAttribute(UString("Name"), UValue(" \tMail Box\n ")));
    EXPECT_EQ(app.getAttribute(UString("Name")).toString(), "Mail Box");

    // Three spaces are refused because nothing is left after trimming. Each refusal must also
    // leave the earlier name in place, so "Mail Box" is expected throughout the loop.
    for (const char* refused : {"   ", "", "a=b", "a<b", "a>b", "say \"hi\"", "it's"}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(app.setAttribute(UString("Name"), UValue(refused)));
        EXPECT_EQ(app.getAttribute(UString("Name")).toString(), "Mail Box");
    }
    // The lower-case key is an ordinary property.
    EXPECT_TRUE(app.setAttribute(UString("name"), UValue(" a=b ")));
    EXPECT_EQ(app.getAttribute(UString("name")).toString(), " a=b ");
}

// isValidName judges the text as given, without trimming, so a single space is valid here although
// setting Name to blanks fails. Malformed UTF-8 is not a reason for refusal by itself; in
// "\xF8\x3D" it is the second byte, 0x3D or '=', that makes the name invalid.
TEST_F(AppProperties, ValidNameTableFollowsTheFiveRefusedCharacters)
{
    App app;
    const struct {
        std::string name;
        bool valid;
    } cases[] = {
        {"", false},
        {" ", true},
        {"日本語", true},
        {"a=b", false},
        {"\x80stray continuation", true},
        {"\xF8\x3D", false},    // a five-byte lead cannot hide the '=' after it
        {"\xFC", true},         // a lead byte at the end of the text
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(app.isValidName(UString(c.name)), c.valid);
    }
}

TEST_F(AppProperties, IdsThatCouldLeaveTheirFolderAreRefusedAndLeaveTheOldValue)
{
    const struct {
        const char* id;
        bool accepted;
    } cases[] = {
        {"ledger", true},
        {"com.example.ledger", true},
        {"UG_LIGHT_1a2b", true},
        {"", true},
        {"../escape", false},
        {"a/..", false},
        {"..", false},
        {".", false},
        {"sub/folder", false},
        {"sub\\folder", false},
        {"/etc", false},
        {"C:", false},
        {"c:evil", false},
        {"tab\there", false},
        {"line\nbreak", false},
        {"bell\x07", false},
        {"del\x7F", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // A new app for each case keeps an id accepted in one round from being taken for the old
        // value in the next.
        App app;
        app.setId("before");
        app.setServerId("before");
        EXPECT_EQ(app.setId(UString(c.id)), c.accepted);
        EXPECT_EQ(app.setServerId(UString(c.id)), c.accepted);
        // The generic route must apply the same check as setId. For an accepted id this call
        // stores the value that is already there, and it still has to answer true.
        EXPECT_EQ(app.setAttribute(UString("Id"), UValue(c.id)), c.accepted);
        // The empty id counts as accepted, so it replaces "before" instead of leaving it.
        EXPECT_EQ(app.getId(), c.accepted ? UString(c.id) : UString("before"));
        EXPECT_EQ(app.getServerId(), c.accepted ? UString(c.id) : UString("before"));
    }
}

TEST_F(AppLifetime, AliveFromConstructionUntilDestruction)
{
    App* app = new App;
    EXPECT_TRUE(app->isAlive());
    EXPECT_TRUE(BaseUI::isObjectAlive(app, BaseUI::KindApp));
    EXPECT_EQ(app->getAppManager(), AppManager::getInstance());
    // Kept as a plain address because the object is gone by the time of the last check; it is only
    // looked up, not dereferenced.
    const void* address = app;
    delete app;
    EXPECT_FALSE(BaseUI::isObjectAlive(address, BaseUI::KindApp));
}

// notifyDestroy deletes the app itself, so the app must come from new and must not be touched or
// deleted afterwards. The recorder is a separate local object, so its names can still be read.
TEST_F(AppLifetime, NotifyDestroyAnnouncesThenDeletes)
{
    auto* app = new App;
    const void* address = app;
    Announcements heard;
    heard.attach(*app);
    app->notifyDestroy();
    EXPECT_EQ(heard.names, std::vector<std::string> {"MODEL-DESTROY"});
    EXPECT_FALSE(BaseUI::isObjectAlive(address, BaseUI::KindApp));
}

// Two notions of kind are compared: isKindOf asks the class registry, dynamic_cast asks the C++
// type. For Plugin they differ, as the registry denies App while the cast succeeds.
TEST_F(AppLifetime, RegistryKindsFollowTheRegisteredBaseNames)
{
    const struct {
        const char* className;
        bool isApp;
        const char* embedMode;
    } cases[] = {
        {"App", true, "embed"},
        {"ExeApp", true, "disembed"},
        {"MarketApp", true, "embed"},
        // A plug-in is an App in the code, but the registry knows it as a model only.
        {"Plugin", false, "embed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.className);
        uptr<UObject> object = UClass::createObject(UString(c.className));
        ASSERT_TRUE(object);
        EXPECT_EQ(object->getClass()->getName(), c.className);
        EXPECT_EQ(object->isKindOf(UClass::forName(UString("App"))), c.isApp);
        EXPECT_TRUE(object->isKindOf(UClass::forName(UString("UModel"))));
        auto* app = dynamic_cast<App*>(object.get());
        // An ASSERT, not an EXPECT, because the lines below dereference the pointer.
        ASSERT_NE(app, nullptr);
        EXPECT_EQ(app->getEmbedMode(), c.embedMode);
        EXPECT_TRUE(app->isAlive());
    }
}

// The getter answers a fixed text for these two classes, but the setter still writes to the
// property table, so "JAVA" can be found under the key while getCategory says "GREEN".
TEST_F(AppLifetime, KindsAnswerTheirOwnCategoryWhateverIsStored)
{
    ExeApp exe;
    Plugin plugin;
    exe.setCategory("JAVA");
    plugin.setCategory("JAVA");
    EXPECT_EQ(exe.getCategory(), "GREEN");
    EXPECT_EQ(plugin.getCategory(), "Plugin");
    // The stored value is still there for those who read it directly.
    EXPECT_EQ(exe.getAttribute(UString("Category")).toString(), "JAVA");
}

TEST_F(AppLifetime, MarketAppSettersStoreTheMarketValues)
{
    MarketApp app;
    app.setAppURL("http://m/");
    app.setCanTry(true);
    app.setRecommend(3);
    EXPECT_EQ(app.getAttribute(UString("AppURL")).toString(), "http://m/");
    EXPECT_TRUE(app.getAttribute(UString("CanTry")).toBool());
    // The kind is checked apart from the value, since a number stored as text could also convert
    // to 3.
    EXPECT_EQ(app.getAttribute(UString("Recommend")).kind(), UValue::Int);
    EXPECT_EQ(app.getAttribute(UString("Recommend")).toInt(), 3);
}

// Four threads write and read one app while a listener calls back into it. The getter call inside
// the listener would hang if the app announced while holding a non-recursive lock that the getter
// also needs.
TEST_F(AppLifetime, PropertiesChangeSafelyFromSeveralThreads)
{
    App app;
    // Atomic because the listener may run on several writer threads at once.
    std::atomic<int> heard {0};
    app.addListener(3, [&heard](UModel* model, const UString&) {
        // A listener reads the app back while another thread writes.
        static_cast<App*>(model)->getStatus();
        ++heard;
        return true;
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&app, t] {
            for (int i = 0; i < 500; ++i) {
                // The ranges do not overlap, as i stays below 500: thread 2 writes 2000 to 2499.
                // Writes from different threads therefore never carry the same status.
                app.setStatus(t * 1000 + i);
                app.setCodebase(UString::format("http://%d/%d", t, i));
                app.getCodebase();
            }
        });
    // The threads hold references to the local app, so they must be joined before it goes out of
    // scope and before the final checks.
    for (std::thread& thread : threads)
        thread.join();
    // Which write lands last depends on scheduling, so only the common prefix of the address and a
    // non-zero count can be expected.
    EXPECT_GT(heard.load(), 0);
    EXPECT_TRUE(app.getCodebase().startsWith("http://"));
}
