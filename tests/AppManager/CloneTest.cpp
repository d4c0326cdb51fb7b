// Cloning an app: the copy's id, name and discriminator from the clone key, its listing
// before the (scripted) cloner runs, and the refusals.
#include "InstallTestSupport.h"

#include <deque>

using namespace install_test;
namespace fs = std::filesystem;

// The draw is set on AppManager itself, not on one manager, so it is taken back before the base
// class tears down; otherwise it would carry over into later tests.
class Clone : public InstallTest {
protected:
    void TearDown() override
    {
        AppManager::setCloneDraw(nullptr);
        InstallTest::TearDown();
    }

    // The draws the clone gets, in order; past the end it gets the last again.
    void drawing(std::vector<int> draws)
    {
        // The queue is shared because the callback outlives this call, and copies of it must go on
        // from the same place. The list of draws must not be empty, since front is read without a
        // check.
        auto queue = std::make_shared<std::deque<int>>(draws.begin(), draws.end());
        AppManager::setCloneDraw([queue] {
            const int draw = queue->front();
            if (queue->size() > 1)
                queue->pop_front();
            return draw;
        });
    }

    ScriptedInstallers cloners {InstallerKind::Clone};
    RecordLog log;
};

TEST_F(Clone, TheKeyFollowsTheHashOfTheIdAndTheDraw)
{
    // The rows fit 37 times the id's hash plus 57 times the draw, in hex. The hash multiplies by
    // 33 before adding each byte: "a" is 97, so draw 0 gives 3589, or e05, and draw 1 gives 3646,
    // or e3e. For the two signed bytes -62 and -95 it is -2141, and -79217 plus 79230 leaves 13,
    // or d. The hash of ledger wraps at 32 bits.
    const struct {
        const char* id;
        int draw;
        const char* key;
    } cases[] = {
        {"a", 0, "e05"},
        {"a", 1, "e3e"},
        {"\xC2\xA1", 1390, "d"},    // bytes read as signed: the hash is negative
        {"ledger", 32767, "79b893c6"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppManager::makeCloneKey(UString(c.id), c.draw).str(), c.key) << c.id << " " << c.draw;
}

TEST_F(Clone, TheCopyIsListedNamedAndInstalledFromTheSource)
{
    // The id is DUP_ and the key, and the name gets at most the key's first two characters. In the
    // last row draw 0 gives e2a, which is listed, and draw 5 gives f47, whose folder exists, so
    // draw 9 decides with 102b.
    const struct {
        const char* source;
        std::vector<int> draws;
        std::vector<std::string> taken;    // ids listed, or folders made, before the clone
        const char* id;
        const char* name;
        const char* discriminator;
    } cases[] = {
        {"a", {0}, {}, "DUP_e05", "Ledger-e0", "e05"},
        {"\xC2\xA1", {1390}, {}, "DUP_d", "Ledger-d", "d"},
        {"b", {0, 5, 9}, {"listed:DUP_e2a", "folder:DUP_f47"}, "DUP_102b", "Ledger-10", "102b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        App* source = listApp(c.source);
        source->setLocalizedName(UString("Ledger"));
        source->setPath(test_files::u(work / "apps" / c.source));
        for (const std::string& taken : c.taken) {
            const std::string id = taken.substr(taken.find(':') + 1);
            // Finding the prefix at position 0 makes this a test for how the text starts; anything
            // else is taken as a folder to make.
            if (taken.rfind("listed:", 0) == 0)
                listApp(id.c_str());
            else
                fs::create_directories(work / "apps" / id);
        }
        drawing(c.draws);
        manager()->doCloneApp(UString(c.source), log.callback());

        App* copy = manager()->findApp(UString(c.id));
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy, source);
        EXPECT_EQ(copy->getLocalizedName().str(), c.name);
        EXPECT_EQ(copy->getDiscriminator().str(), c.discriminator);
        // The source has a path, but the copy must not inherit it, or both would point at one
        // folder.
        EXPECT_TRUE(copy->getPath().isEmpty());
        EXPECT_TRUE(AppManager::isUserApp(UString(c.id)));
        EXPECT_EQ(source->getId().str(), c.source);
        EXPECT_EQ(source->getLocalizedName().str(), "Ledger");

        const std::vector<InstallerRun> runs = cloners.runs();
        ASSERT_FALSE(runs.empty());
        EXPECT_EQ(runs.back().app, copy);    // listed before the cloner ran
        EXPECT_EQ(runs.back().owner, "anonymous");
        // A successful clone reports a start and then an end, both under the copy's id. The
        // refusals below report only an end, under the source's id.
        EXPECT_EQ(log.described(5, c.id), (std::vector<std::string> {"5:0", "5:1:true"}));
    }
}

TEST_F(Clone, ACloneThatCannotBeListedIsRefused)
{
    App* source = listApp("a");
    source->setLocalizedName(UString("Ledger"));
    listApp("DUP_e05");
    const struct {
        const char* what;
        const char* source;
        bool releasing;
        const char* record;
    } cases[] = {
        {"every draw collides", "a", false, "5:1:false:-1"},
        {"no such app", "missing", false, "5:1:false:-1"},
        {"while the manager is released", "a", true, "5:1:false:-3"},
    };
    // The last draw repeats without end, so every attempt gives the listed DUP_e05 and the clone
    // has to give up by itself.
    drawing({0});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The log and the manager serve all rows, so old records are cleared before each one.
        log.clear();
        manager()->releasing = c.releasing;
        const int before = manager()->getAppCount();
        manager()->doCloneApp(UString(c.source), log.callback());
        EXPECT_EQ(log.described(5, c.source), (std::vector<std::string> {c.record}));
        EXPECT_EQ(manager()->getAppCount(), before);
        EXPECT_TRUE(cloners.runs().empty());
    }
    // Set back so that the teardown meets a manager in its normal state.
    manager()->releasing = false;
}

TEST_F(Clone, APostedCloneReportsThroughTheListenersAndTheCallback)
{
    listApp("a")->setLocalizedName(UString("Ledger"));
    drawing({0});
    manager()->asyncCloneApp(UString("a"), log.callback());
    ASSERT_TRUE(log.waitForEnd(5));
    // The callback can see the end while the pool is still at work, so what the listeners heard is
    // read only once the pool is idle.
    ASSERT_TRUE(app_test::waitForIdlePool());
    EXPECT_EQ(heard.take(), (std::vector<std::string> {"5:DUP_e05", "5:DUP_e05"}));
}
