// The app detail tab's controller with a main window on the test's X server:
// what it loads of each kind's launch arguments, which heap texts it stores,
// what a save copies back onto the tile's app (and what it leaves alone), a
// save after the tile went or an upgrade changed the app, the rename, and
// the icon change.
#include "AppEditFixture.h"

#include "AppEditController.h"
#include "JavaApp.h"
#include "KirraArgsInfo.h"
#include "LightArgsInfo.h"
#include "ScriptedBoxBackend.h"
#include "ServerInvoker.h"
#include "ServiceTestPeer.h"
#include "UInfoBox.h"

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace workspace_test;

namespace {

namespace fs = std::filesystem;

class AppEditControllerWindowTest : public AppEditFixture {
protected:
    // Gives "-" for an attribute that was never set, which keeps it apart from one set to an empty
    // text: a Java app's "cmdargs" is expected as "-", a Kirra app's as "".
    static std::string attribute(App* app, const char* name)
    {
        const UValue value = app->getAttribute(UString(name), UValue::null());
        return value.kind() == UValue::Null ? std::string("-") : value.toString().str();
    }
    // Finds the stored launch arguments of one entry in the app's profile. Null means no profile,
    // no entry at that position or an entry without a record, so callers check the result before
    // they use it.
    static ArgsInfo* record(App* app, size_t position = 0)
    {
        ProfileInfo* profile = app->getProfile();
        return profile && position < profile->executes.size() ? profile->executes[position]->args.get() : nullptr;
    }
};

// A file that cannot be opened reads as an empty text, so a search in it fails the expectation
// instead of ending the test.
std::string readText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST_F(AppEditControllerWindowTest, EachKindLoadsItsLaunchArguments)
{
    // Each row lists only the attributes worth checking, with "-" for one that must not be set.
    // The Java rows show that defaults fill single gaps: the record gives a maximum and a
    // permanent size, and the minimum still becomes 128. The embedded page is loaded as "chrome"
    // although its descriptor says "edge", while the page that is not embedded keeps "ie".
    const struct {
        const char* name;
        const char* className;
        const char* element;
        const char* extra;
        std::vector<std::pair<const char*, const char*>> expected;
    } cases[] = {
        {"java defaults", "JavaApp", R"(<java main="m"/>)", "",
         {{"maxMemory", "768"}, {"minMemory", "128"}, {"permMemory", "256"}, {"cmdargs", "-"}, {"proxyPolicy", "-"}}},
        {"java record", "JavaApp",
         R"(<java main="m"><args commandline="go" jvm="-Dx=1"/><memory max="{TotalPhys}/4" perm="300"/></java>)", "",
         {{"maxMemory", "{TotalPhys}/4"}, {"minMemory", "128"}, {"permMemory", "300"}, {"cmdargs", "go"},
          {"jvmargs", "-Dx=1"}}},
        {"kirra without policy", "KirraApp", R"(<java main="m"/>)", "", {{"proxyPolicy", "no_proxy"}, {"cmdargs", ""}}},
        {"kirra policy", "KirraApp", R"(<java main="m" proxyPolicy="use_system_proxy"/>)", "",
         {{"proxyPolicy", "use_system_proxy"}}},
        {"embedded page in edge", "LightApp", R"(<url main="http://127.0.0.1:9/p" browser="edge"/>)",
         "<openMode>embed</openMode>", {{"openby", "chrome"}, {"trustedSite", "-"}}},
        {"page in ie", "LightApp", R"(<url main="http://127.0.0.1:9/p" browser="ie"/>)", "<openMode>disembed</openMode>",
         {{"openby", "ie"}, {"trustedSite", "false"}, {"compatibleMode", "false"}}},
        {"plain program", "App", R"(<exe main="/bin/true" commandline="-a"/>)", "",
         {{"cmdargs", "-"}, {"maxMemory", "-"}}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The running number gives each app an id of its own, from "load0" upwards; the stray app
        // below reuses the first one on purpose.
        App* app = listWith("load" + std::to_string(n++), c.className, c.element, c.extra);
        AppController tile(app);
        AppEditController edit(&tile, nullptr, false);
        App* copy = edit.getApp();
        ASSERT_NE(copy, nullptr);
        // The controller must work on a copy, or edits would reach the tile's app before a save.
        EXPECT_NE(copy, app);
        EXPECT_EQ(attribute(copy, "editable"), "true");
        EXPECT_EQ(edit.getTabKey(), app->getId());
        for (const auto& [name, value] : c.expected)
            EXPECT_EQ(attribute(copy, name), value) << name;
        // The tile's app carries none of the edit attributes.
        EXPECT_EQ(attribute(app, "editable"), "-");
    }
    // A tile whose app is not the catalogue's object of its id edits a copy
    // that cannot be edited; a model handed over carries no such flag.
    uptr<App> stray = app_test::appFromText("<app><id>load0</id><name>Stray</name></app>");
    AppController strayTile(stray.get());
    AppEditController strayEdit(&strayTile, nullptr, false);
    EXPECT_EQ(attribute(strayEdit.getApp(), "editable"), "false");
    // Here the app comes in directly and without a tile, the other way to build the controller.
    AppEditController given(nullptr, stray.get(), false);
    EXPECT_EQ(attribute(stray.get(), "editable"), "-");
}

TEST_F(AppEditControllerWindowTest, HeapTextsAreCheckedBeforeTheyAreStored)
{
    // Each refused row has a single fault, so the box names the check that stopped it. A maximum
    // of 0 is compared like any number: 0 with 0 passes, 0 with 1 does not. Formulas such as
    // "{TotalPhys}/4" are accepted, but a unit, a sum, an empty text, a division by zero and a
    // number of eleven digits are not.
    const struct {
        const char* max;
        const char* min;
        bool saved;
        const char* box;
    } cases[] = {
        {"0", "0", true, ""},
        {"0", "1", false, "InvalidMaxMin"},
        {"{TotalPhys}/4", "512", true, ""},
        {"512", "1024", false, "InvalidMaxMin"},
        {"1024M", "128", false, "InvalidMaxMem"},
        {"512 + 256", "128", false, "InvalidMaxMem"},
        {"", "128", false, "InvalidMaxMem"},
        {"{TotalPhys}/0", "128", false, "InvalidMaxMem"},
        {"99999999999", "128", false, "InvalidMaxMem"},
        {"512", "abc", false, "InvalidMinMem"},
        {"512", "{TotalPhys}/0", false, "InvalidMinMem"},
    };
    App* app = listWith("heap", "JavaApp", R"(<java main="m"/>)");
    AppController tile(app);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.max) + " / " + c.min);
        // A new controller makes a new copy of the app, so the texts a refused row typed in do not
        // reach the next one.
        AppEditController edit(&tile, nullptr, false);
        App* copy = edit.getApp();
        copy->setAttribute(UString("maxMemory"), UValue(c.max));
        copy->setAttribute(UString("minMemory"), UValue(c.min));
        copy->setAttribute(UString("permMemory"), UValue("lots"));
        auto* before = dynamic_cast<JavaArgsInfo*>(record(app));
        // The rows share one app, so a refused row is measured against whatever the last accepted
        // save left there; "none" stands for an app that has no record yet.
        const UString maxBefore = before ? before->maxMemory : UString("none");
        EXPECT_EQ(edit.save(), c.saved);
        settle();
        EXPECT_EQ(boxText(), c.box);
        // The record is looked up again after the save, because the first accepted save may be
        // what creates it.
        auto* stored = dynamic_cast<JavaArgsInfo*>(record(app));
        if (c.saved) {
            ASSERT_NE(stored, nullptr);
            EXPECT_EQ(stored->maxMemory, c.max);
            EXPECT_EQ(stored->minMemory, c.min);
            // The permanent generation is not checked.
            EXPECT_EQ(stored->permMemory, "lots");
        } else {
            // A refused save stores nothing on the tile's app.
            EXPECT_EQ(stored ? stored->maxMemory : UString("none"), maxBefore);
        }
        // The next row may expect no box at all, as the third does after the refusal in the
        // second, so a box left open would be taken for its own.
        closeBox();
    }
}

TEST_F(AppEditControllerWindowTest, SaveStoresTheRecordsAndCopiesOnlyTheEditedParts)
{
    App* kirra = listWith("kirra", "KirraApp", R"(<java main="m" proxyPolicy="use_system_proxy"/>)");
    App* page = listWith("page", "LightApp", R"(<url main="http://127.0.0.1:9/p" browser="edge"/>)",
                         "<openMode>embed</openMode>");
    {
        AppController tile(kirra);
        AppEditController edit(&tile, nullptr, false);
        // The value is set as an attribute on the copy; the save has to carry it into the typed
        // record of the tile's app and into the descriptor on disk, and both are checked.
        edit.getApp()->setAttribute(UString("proxyPolicy"), UValue("no_proxy"));
        ASSERT_TRUE(edit.save());
        auto* stored = dynamic_cast<KirraArgsInfo*>(record(kirra));
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->proxyPolicy, "no_proxy");
        EXPECT_NE(readText(kirra->getPath().str() + "/client.esc").find("proxyPolicy=\"no_proxy\""), std::string::npos);
    }
    {
        AppController tile(page);
        AppEditController edit(&tile, nullptr, false);
        // What the copy has that the tab does not edit never reaches the app.
        edit.getApp()->setStatus(0x2);
        edit.getApp()->setLatestVer(UString("9.9"));
        ASSERT_TRUE(edit.save());
        auto* stored = dynamic_cast<LightArgsInfo*>(record(page));
        ASSERT_NE(stored, nullptr);
        // The test never touched the browser: "edge" became "chrome" when the embedded page was
        // loaded, and the save stores what was loaded.
        EXPECT_EQ(stored->browser, "chrome");
        EXPECT_EQ(page->getStatus(), 0);
        EXPECT_EQ(page->getLatestVer(), "");
        // The attribute exists for the edit form only; its value arrives in the record while the
        // app itself stays free of it.
        EXPECT_EQ(attribute(page, "openby"), "-");
    }
}

TEST_F(AppEditControllerWindowTest, AChangedNameIsMarkedOnTheCopyAndTheApp)
{
    App* app = listWith("named", "App", R"(<exe main="/bin/true"/>)");
    AppController tile(app);
    AppEditController edit(&tile, nullptr, false);
    // Only the copy is renamed here, so the new name on the app below can have come through the
    // save alone.
    edit.getApp()->setLocalizedName(UString("Renamed"));
    ASSERT_TRUE(edit.save());
    EXPECT_EQ(app->getLocalizedName(), "Renamed");
    EXPECT_EQ(attribute(app, "changeName"), "true");
    EXPECT_EQ(attribute(edit.getApp(), "changeName"), "true");

    // A rename from the tab's header renames the app and the copy, so that a
    // later save keeps the new name.
    EXPECT_EQ(edit.onNotify(UString("AppNewName"), UValue("Again")), 1);
    EXPECT_EQ(edit.getApp()->getLocalizedName(), "Again");
    ASSERT_TRUE(edit.save());
    EXPECT_EQ(app->getLocalizedName(), "Again");
    // An empty name is refused with -1, and the box shows only after the pending events have been
    // handled.
    EXPECT_EQ(edit.onNotify(UString("AppNewName"), UValue("")), -1);
    settle();
    EXPECT_EQ(boxText(), "AppRenameFail");
}

TEST_F(AppEditControllerWindowTest, TheTabOutlivesItsTileAndAnUpgradeOfTheApp)
{
    App* app = listWith("lasting", "JavaApp", R"(<java main="m"/>)");
    // Held by pointer so that the tile's controller can be destroyed in the middle of the test
    // while the tab lives on.
    auto tile = std::make_unique<AppController>(app);
    AppEditController edit(tile.get(), nullptr, false);
    // The grid reloads: the tile and its controller go, the tab stays.
    tile.reset();
    // With the tile gone the tab supplies another parent controller, bound to the same catalogue
    // app, so saving and forwarded actions still have a target.
    UController* standIn = edit.getLiveParent();
    ASSERT_NE(standIn, nullptr);
    EXPECT_EQ(edit.getParentApp(), app);
    // Forwarded actions reach the stand-in.
    EXPECT_EQ(edit.execAction(UString("AppRename")), 1);

    // An upgrade changed the app meanwhile.
    app->setVersion(UString("2.0"));
    app->setStatus(0x2);
    edit.getApp()->setAttribute(UString("maxMemory"), UValue("512"));
    edit.getApp()->setAttribute(UString("minMemory"), UValue("256"));
    ASSERT_TRUE(edit.save());
    EXPECT_EQ(app->getVersion(), "2.0");
    EXPECT_EQ(app->getStatus(), 0x2);
    auto* stored = dynamic_cast<JavaArgsInfo*>(record(app));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->maxMemory, "512");
    // The descriptor is checked as well, since a right version in memory could still hide an old
    // one written to disk.
    EXPECT_NE(readText(app->getPath().str() + "/client.esc").find("2.0"), std::string::npos);

    // While an operation runs on the app nothing is saved.
    app->setStatus(0x100);
    edit.getApp()->setAttribute(UString("maxMemory"), UValue("1024"));
    EXPECT_FALSE(edit.save());
    settle();
    EXPECT_EQ(boxText(), "AppBusyNoSave");
    EXPECT_EQ(stored->maxMemory, "512");
}

TEST_F(AppEditControllerWindowTest, TheIconIsCopiedBesideTheOldOne)
{
    // Stands in for the file dialog: whatever chosenPath holds is taken as the user's choice, so
    // no real dialog opens.
    ui_test::ScopedScriptedBoxes boxes;
    App* app = listWith("icon", "App", R"(<exe main="/bin/true"/>)");
    app->setIcon(UString("icon.png"));
    test_files::writeBytes(app->getPath().str() + "/icon.png", "old");
    AppController tile(app);
    AppEditController edit(&tile, nullptr, false);
    const std::string image = std::string(ORVEX_SOURCE_DIR) + "/resources/theme/images/banner.png";

    // An empty choice is a cancelled dialog. It is answered with 1 like a success and leaves the
    // icon as it was, without an error.
    boxes->chosenPath = UString();
    EXPECT_EQ(edit.execAction(UString("ChangeIcon")), 1);
    EXPECT_EQ(edit.getApp()->getIcon(), "icon.png");

    // The choice may be a file URL with a host part; it has to be turned into a plain path before
    // the image can be copied.
    boxes->chosenPath = UString("file://localhost" + image);
    EXPECT_EQ(edit.execAction(UString("ChangeIcon")), 1);
    // The name "icon.png" is taken in the app's folder, so the copy gets a number before the
    // extension and the old file is not overwritten.
    EXPECT_EQ(edit.getApp()->getIcon(), "icon1.png");
    EXPECT_EQ(fs::file_size(app->getPath().str() + "/icon1.png"), fs::file_size(image));
    // The old file stays for a Restore; the tile's app changes only on save.
    EXPECT_EQ(readText(app->getPath().str() + "/icon.png"), "old");
    EXPECT_EQ(app->getIcon(), "icon.png");
    ASSERT_TRUE(edit.save());
    EXPECT_EQ(app->getIcon(), "icon1.png");

    // The first row picks a file that exists but holds a descriptor, the second a proper image for
    // an app without a folder to copy it to. Both must keep the icon from the last good change.
    const struct {
        const char* name;
        std::string chosen;
        bool withFolder;
    } refusals[] = {
        {"not an image", app->getPath().str() + "/client.esc", true},
        {"no folder", image, false},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.name);
        // The path is cleared on the copy and not set again, so this row has to stay the last one.
        if (!r.withFolder)
            edit.getApp()->setPath(UString());
        boxes->chosenPath = UString(r.chosen);
        EXPECT_EQ(edit.execAction(UString("ChangeIcon")), -1);
        settle();
        EXPECT_EQ(boxText(), "AppIconChangeFail");
        EXPECT_EQ(edit.getApp()->getIcon(), "icon1.png");
        closeBox();
    }
}

TEST_F(AppEditControllerWindowTest, ASaveTellsTheServiceFromACopyOfItsOwn)
{
    ServiceTestPeer peer;
    ASSERT_TRUE(peer.ok());
    // Both the main and the backup address lead to the test's own server, so the upload cannot
    // leave the machine whichever of the two is used.
    ServerInvoker::getInstance()->setCloudUrl(UString(peer.base("primary")));
    ServerInvoker::getInstance()->setCloudBackupUrl(UString(peer.base("backup")));
    App* app = listWith("told", "App", R"(<exe main="/bin/true"/>)");
    {
        // Tile and tab live only in this block. The upload runs later, so it must hold its own
        // copy of the app's data and may not reach back to either of them.
        auto tile = std::make_unique<AppController>(app);
        AppEditController edit(tile.get(), nullptr, false);
        edit.getApp()->setLocalizedName(UString("Told"));
        ASSERT_TRUE(edit.save());
        // The tab and the tile may go before the upload runs.
    }
    // Save returns before the request is sent, so the server is asked repeatedly, for up to 20
    // seconds, until a body with this app's id has come in.
    EXPECT_TRUE(eventually([&] { return peer.lastRequest("app/updateappdata.rest").body.find("\"appid\":\"told\"")
                                        != std::string::npos; },
                           std::chrono::seconds(20)));
    // The new name was given to the copy only; finding it in the request shows that the upload
    // carries the saved state.
    EXPECT_NE(peer.lastRequest("app/updateappdata.rest").body.find("\"appname\":\"Told\""), std::string::npos);
}

TEST_F(AppEditControllerWindowTest, OpeningAgainWithinASecondIsIgnored)
{
    uint64_t now = 500;
    AppController::setClock([&now] { return now; });
    App* app = listWith("opened", "App", R"(<exe main="/bin/true"/>)");
    AppController tile(app);
    AppEditController edit(&tile, nullptr, false);
    // The limit is exact and runs from the last accepted opening. 1499 is 999 after 500 and is
    // ignored; 1500 is a full 1000 after it and is accepted, although an ignored attempt came just
    // before. 1600 is then only 100 after 1500.
    const struct {
        uint64_t at;
        int result;
    } cases[] = {{500, 1}, {1499, 0}, {1500, 1}, {1600, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at);
        now = c.at;
        EXPECT_EQ(edit.execAction(UString("AppOpen")), c.result);
    }
    // Accepted openings may still be at work in the pool, so they are waited for before the
    // controllers and the clock's variable go out of scope.
    EXPECT_TRUE(app_test::waitForIdlePool());
    settle();
}
