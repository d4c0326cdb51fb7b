// The apps behind an address the user typed, as the search page gets them on the UI
// thread (this test's main thread, under an X server of its own), with descriptors and
// pages on the HTTP stand-in; and the codes of an install from an address that gives
// no app.
#include "AppManager.h"

#include "AppTestSupport.h"
#include "CatalogueTestSupport.h"
#include "InstallTestSupport.h"
#include "LoopbackListener.h"
#include "UITestSupport.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// What the search page was handed.
struct Answer {
    bool arrived = false;
    bool onUIThread = false;
    int code = 1;
    std::vector<std::string> ids;
    uptr<App> kept;    // the first app, taken out of the list
};

// A web descriptor of a Java client in the category.
std::string client(const std::string& id, const std::string& category)
{
    return catalogue_test::descriptor(id, "  <category>" + category + "</category>\n", "", "java");
}

// A loopback address on which nobody listens any more.
std::string closedAddress()
{
    int port = 0;
    const int fd = test_support::listenOnLoopback(port);
    if (fd >= 0)
        ::close(fd);
    return "http://127.0.0.1:" + std::to_string(port) + "/app";
}

class SearchByAddressWindowTest : public app_test::WorkFolderTest {
protected:
    void SetUp() override
    {
        WorkFolderTest::SetUp();
        ASSERT_TRUE(server.ok());
        ASSERT_NE(BaseUI::getInstance(), nullptr);
        window = std::make_unique<ui_test::ScopedWindowHandle>();
    }
    void TearDown() override
    {
        manager()->releasing = false;
        WorkFolderTest::TearDown();
        window.reset();
    }

    // Posts the search and runs the UI thread until the page has its answer.
    std::shared_ptr<Answer> search(const std::string& address)
    {
        auto answer = std::make_shared<Answer>();
        manager()->asyncSearchAppsByAddress(UString(address), [answer](int code, std::vector<uptr<App>>& apps) {
            answer->onUIThread = BaseUI::isUIThread();
            answer->code = code;
            for (const uptr<App>& app : apps)
                answer->ids.push_back(app->getId().str());
            if (!apps.empty())
                answer->kept = std::move(apps.front());
            answer->arrived = true;
        });
        EXPECT_TRUE(ui_test::pumpUntil([answer] { return answer->arrived; }, 60000));
        EXPECT_TRUE(app_test::waitForIdlePool());
        return answer;
    }

    // The paths the stand-in was asked for, below /files/.
    std::vector<std::string> asked()
    {
        std::vector<std::string> paths;
        for (const std::string& line : server.targets())
            if (line.rfind("GET /files/", 0) == 0)
                paths.push_back(line.substr(11, line.find('?') == std::string::npos ? std::string::npos
                                                                                    : line.find('?') - 11));
        return paths;
    }

    catalogue_test::DescriptorServer server;
    uptr<ui_test::ScopedWindowHandle> window;
};

} // namespace

TEST_F(SearchByAddressWindowTest, TheAppsBehindAnAddressReachThePageOnTheUIThread)
{
    server.put("tallis/app.esc", client("tallis-main", "Tallis Cloud"));
    server.put("tallis/talliscloudapp.jsp", client("tallis-entry", "Tallis"));
    server.put("kirra/app.esc", client("kirra-main", "Kirra Cloud"));
    server.put("kirra/kirracloud", client("kirra-entry", "Kirra"));
    server.put("lone/app.esc", client("lone", "Tallis Cloud"));
    server.put("keldar/app.esc", client("keldar", "Keldar Suite"));
    server.put("plain/app.esc", client("plain", "Tools"));
    const struct {
        const char* name;
        std::string address;
        bool releasing;
        int code;
        std::vector<std::string> ids;
        std::string derived;    // a path below /files/ the search must have asked for
    } cases[] = {
        {"a Tallis cloud app", server.url("tallis"), false, 0, {"tallis-main", "tallis-entry"},
         "tallis/talliscloudapp.jsp"},
        {"the same with a final slash", server.url("tallis/"), false, 0, {"tallis-main", "tallis-entry"},
         "tallis/talliscloudapp.jsp"},
        {"a Kirra cloud app", server.url("kirra"), false, 0, {"kirra-main", "kirra-entry"}, "kirra/kirracloud"},
        {"a cloud app whose entry page serves nothing", server.url("lone"), false, 0, {"lone"},
         "lone/talliscloudapp.jsp"},
        {"an app of a Keldar category", server.url("keldar"), false, -2, {}, ""},
        {"another app", "  " + server.url("plain") + "  ", false, 0, {"plain"}, ""},
        {"a web address whose host serves no app", server.url("nothing/"), false, -2, {}, ""},
        {"a web address whose host does not answer", closedAddress(), false, -5, {}, ""},
        {"a web address while the catalogue stops", server.url("nothing/"), true, -3, {}, ""},
        {"a local name", "no-such-app", false, -1, {}, ""},
        {"a local name while the catalogue stops", "no-such-app", true, -1, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        manager()->releasing = c.releasing;
        const std::shared_ptr<Answer> answer = search(c.address);
        manager()->releasing = false;
        ASSERT_TRUE(answer->arrived);
        EXPECT_TRUE(answer->onUIThread);
        EXPECT_EQ(answer->code, c.code);
        EXPECT_EQ(answer->ids, c.ids);
        // The app the page kept outlives the search's list.
        if (!c.ids.empty()) {
            ASSERT_NE(answer->kept, nullptr);
            EXPECT_TRUE(answer->kept->isAlive());
            EXPECT_EQ(answer->kept->getId(), c.ids.front());
        }
        if (!c.derived.empty()) {
            const std::vector<std::string> paths = asked();
            EXPECT_NE(std::find(paths.begin(), paths.end(), c.derived), paths.end());
            for (const std::string& path : paths)
                EXPECT_EQ(path.find("//"), std::string::npos) << path;
        }
    }
    // Nothing the search found was listed.
    EXPECT_EQ(manager()->getAppCount(), 0);
}

TEST_F(SearchByAddressWindowTest, AnInstallFromAnAddressThatGivesNoAppSaysWhy)
{
    const struct {
        const char* name;
        std::string address;
        bool releasing;
        int code;
    } cases[] = {
        {"a web address whose host serves no app", server.url("nothing/"), false, -2},
        {"a web address whose host does not answer", closedAddress(), false, -5},
        {"a web address while the catalogue stops", server.url("nothing/"), true, -3},
        {"a local name", "no-such-app", false, -1},
        {"a local name while the catalogue stops", "no-such-app", true, -3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        install_test::RecordLog log;
        manager()->releasing = c.releasing;
        manager()->installAppByUrl(UString(c.address), log.callback());
        manager()->releasing = false;
        ASSERT_EQ(log.records().size(), 1u);
        const UBag record = log.records()[0];
        EXPECT_EQ(install_test::describe(record), "5:1:false:" + std::to_string(c.code));
        EXPECT_EQ(record.get(UString("url")).toString(), c.address);
    }
}
