// The System Settings page in a tab of a real main window, against the service
// stand-in: what it loads and saves, its server rows and their tests, the
// trusted sites, auto start and the work-folder move.
#include "MPTool.h"
#include "MPUtil.h"
#include "PushMessageListenerManager.h"
#include "ScriptedBoxBackend.h"
#include "SysSettingController.h"
#include "SysSettingView.h"
#include "UCheckBox.h"
#include "UList.h"
#include "URadio.h"
#include "UScrollView.h"
#include "UtilFile.h"
#include "TabPageFixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

namespace {

namespace fs = std::filesystem;
using tab_test::TabPageFixture;
using ui_test::pumpPending;
using ui_test::pumpUntil;

// Each key here is set to a null UValue before and after every test of the fixture, so a test
// starts with them unset. WorkPath is not in the list, which is why the work-folder test clears it
// by itself. A new test that stores another key has to add it here or clear it the same way.
const char* const settingKeys[] = {"AutoJRE", "ShowFloatBar", "JoinUEIP", "orvex.kirra.needCloseprompt", "CloseExit",
                                   "UseVellumFirst", "NetworkAccessType", "NetworkProxy", "noAutoStart",
                                   "OrvexCloud", "OrvexCloudBackup", "PushServer"};

// Opens the page on a controller that has already loaded its settings, and gives the tests two
// places to look: model() reads what the page holds, setting() reads what has been stored. A
// difference between the two is a change not yet saved. Restarts are recorded in a list instead of
// starting a program.
class SysSettingWindowTest : public TabPageFixture {
protected:
    void SetUp() override
    {
        TabPageFixture::SetUp();
        context = AppContext::getInstance(true);
        for (const char* key : settingKeys)
            context->setSetting(UString(key), UValue());
        // The context holds the network choice and proxy in these fields as well as in the
        // settings, so clearing the keys above is not enough to start from a clean network.
        context->networkAccessType = UString();
        context->networkProxy = UString();
        MPUtil::setTrustedSites(UString());
        pushManager = PushMessageListenerManager::getInstance();
        pushManager->setServerUrl(UString(peer.pushBase()));
        // The callback holds the fixture's this pointer, so it must not outlive the test; TearDown
        // takes it away. Each call adds one entry, the program and its arguments joined by a
        // space.
        SysSettingController::setRestarter([this](const UString& program, const UString& arguments) {
            restarts.push_back(program.str() + " " + arguments.str());
            return true;
        });
    }
    void TearDown() override
    {
        // Dropped first, so that nothing run during the rest of the teardown can reach the
        // restarts list of a fixture that is going away.
        SysSettingController::setRestarter(nullptr);
        for (const char* key : settingKeys)
            context->setSetting(UString(key), UValue());
        TabPageFixture::TearDown();
    }

    // The page as the menu opens it: loaded, then shown in its tab.
    SysSettingView* openPage()
    {
        auto page = std::make_unique<SysSettingController>();
        // Loading comes before showing, so the view finds a filled model. The move below hands the
        // controller over, and from then on tests get it back from the view through
        // pageController.
        page->loadSettings();
        SysSettingView* view = show<SysSettingView>(std::move(page), "SysSetting");
        if (view) {
            // The trusted-site list may not be there as soon as show returns. Waiting here lets
            // the tests use getSiteList() straight away; a missing view is returned as null, which
            // callers check.
            EXPECT_TRUE(pumpUntil([&] { return view->getSiteList() != nullptr; }));
        }
        return view;
    }
    SysSettingController* pageController(SysSettingView* view)
    {
        return dynamic_cast<SysSettingController*>(view->getController(false));
    }
    UValue model(SysSettingView* view, const char* key)
    {
        // A key that is not in the model answers the null value, so a test can tell an unset key
        // from one holding "false" or empty text.
        return pageController(view)->getModel(true)->getAttribute(UString(key), UValue::null());
    }
    UString setting(const char* key) { return context->getSetting(UString(key)).toString(); }

    // Scrolls the page to its end, where the Advance panel is.
    void scrollToEnd(SysSettingView* view)
    {
        auto* scroll = dynamic_cast<UScrollView*>(view->getContentView()->getParent());
        ASSERT_NE(scroll, nullptr);
        // The layout is brought up to date first so that the scroll range includes a panel that
        // was just opened. The position is far past any real page and counts on being held at the
        // end. The second layout settles where the shapes are, since later clicks go to their
        // places.
        view->getWindow()->getRootGroup()->relayout();
        scroll->setVScrollPos(1000000);
        view->getWindow()->getRootGroup()->relayout();
        pumpPending();
    }
    // Types into the edit of the page (a click opens it) and ends with Enter.
    void typeInto(UEdit* edit, const std::string& text, bool clear = true)
    {
        // A failed ASSERT in a helper leaves only the helper, not the test that called it, so the
        // test goes on and fails again at its own checks.
        ASSERT_NE(edit, nullptr);
        clickOn(edit);
        ASSERT_TRUE(pumpUntil([&] { return edit->isEditing(); }));
        ui_test::SyntheticInput pageInput(*edit->getWindow());
        if (clear) {
            // Ctrl+A and BackSpace empty the edit even when the text to type is "", which is how a
            // test blanks a server row.
            pageInput.key(GDK_KEY_a, GDK_CONTROL_MASK);
            pageInput.key(GDK_KEY_BackSpace);
        }
        // Each char is sent as one code point, so the text has to be ASCII: the bytes of a longer
        // UTF-8 character would become separate wrong keys.
        for (char c : text)
            pageInput.key(gdk_unicode_to_keyval(static_cast<guint32>(c)));
        pageInput.key(GDK_KEY_Return);
        // Callers read the text or the model right after this, so the helper returns only once the
        // edit has closed.
        ASSERT_TRUE(pumpUntil([&] { return !edit->isEditing(); }));
    }
    template <class Shape>
    Shape* find(SysSettingView* view, const std::string& selector)
    {
        // The result is null both when nothing matches and when the match is of another type, so
        // the Shape given must agree with the type named in the selector.
        return dynamic_cast<Shape*>(view->findChild(UString(selector), true));
    }
    void clearBoxes(SysSettingView* view)
    {
        // Empties all three kinds of box in both windows, as a box may be in either. Without this,
        // a box left from an earlier step with the same text would satisfy the next check before
        // the new answer arrives.
        for (UWnd* window : {view->getWindow(), static_cast<UWnd*>(wnd.get())})
            for (int kind : {BaseUI::BoxInformation, BaseUI::BoxQuestion, BaseUI::BoxWait})
                BaseUI::getInstance()->showBox(UString(), kind, nullptr, window);
        pumpPending();
    }
    // Answers the question box shown in the page's window or the main window.
    // Real clicks on the boxes' buttons are the question box's own tests; here
    // a click at a button's place on a busy machine could meet the other
    // button while the page still settles, so the button is pressed directly.
    void answer(SysSettingView* view, int button)
    {
        UInfoBox* box = nullptr;
        ASSERT_TRUE(pumpUntil([&] {
            for (UWnd* window : {view->getWindow(), static_cast<UWnd*>(wnd.get())})
                if (window && (box = dynamic_cast<UInfoBox*>(window->getRootGroup()->findChild(UString("#U_QUESTION"), true))))
                    return true;
            return false;
        }));
        // The button is an index into the box's buttons and is not checked against their number.
        // In these tests 0 agrees to the work-folder move and 1 declines the restart.
        box->getButtonShapes()[static_cast<size_t>(button)]->fireEvent(UString("click"), nullptr);
        pumpPending();
    }
    // Counts only nearly pure red: (255, 0, 0) passes, while the half-blended edge of a letter on
    // white, about (255, 128, 128), does not.
    static bool red(int r, int g, int b) { return r > 200 && g < 40 && b < 40; }

    AppContext* context = nullptr;
    PushMessageListenerManager* pushManager = nullptr;
    std::vector<std::string> restarts;
};

} // namespace

TEST(SysSettingProxy, TheProxyTextIsComposedFromTheTrimmedHostsAndPorts)
{
    struct Case {
        const char *httpHost, *httpPort, *httpsHost, *httpsPort, *proxy;
    };
    // A blank port becomes 80 for HTTP, as in the first case. A host that is blank after trimming
    // drops its whole part whatever its port says, so the last case, with two ports and no host,
    // gives empty text. Two parts are joined by one space, HTTP first.
    const Case cases[] = {
        {"proxy1", "", "proxy2", "8443", "HTTP=http://proxy1:80 HTTPS=https://proxy2:8443"},
        {"", "", "proxy2", "8443", "HTTPS=https://proxy2:8443"},
        {" proxy1\t", " 3128 ", "", "", "HTTP=http://proxy1:3128"},
        {"", "3128", "  ", "443", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SysSettingController::composeProxy(UString(c.httpHost), UString(c.httpPort), UString(c.httpsHost),
                                                     UString(c.httpsPort)),
                  UString(c.proxy))
            << c.httpHost << "/" << c.httpsHost;
}

TEST(SysSettingAddresses, RowsTakeOnlyTrimmedWebAddressesAndPushAlsoWebSockets)
{
    struct Case {
        const char* text;
        const char* service;
        const char* push;
    };
    const Case cases[] = {
        {" http://a.test:8080 ", "http://a.test:8080", "http://a.test:8080"},
        {"HTTPS://a.test", "HTTPS://a.test", "HTTPS://a.test"},
        {"ws://a.test", "", "ws://a.test"},
        {"wss://a.test/x", "", "wss://a.test/x"},
        {"ftp://a.test", "", ""},
        {"file:///etc/passwd", "", ""},
        {"a.test", "", ""},
        {"http://", "", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SysSettingController::serviceAddress(UString(c.text)), UString(c.service)) << c.text;
        EXPECT_EQ(SysSettingController::pushAddress(UString(c.text)), UString(c.push)) << c.text;
    }
}

// The names and values in the model are not those of the store: ShowFloatBar with "0" is loaded as
// ShowFloatBarByDefault with "false", and the one proxy text is split into host and port. An unset
// key may load as a default, such as "true" for AutoJRE, or stay unset, as JoinUEIP does.
TEST_F(SysSettingWindowTest, LoadsWhatEachSettingHoldsAndShowsItOnThePage)
{
    context->setSetting(UString("ShowFloatBar"), UValue(UString("0")));
    context->setSetting(UString("NetworkProxy"), UValue(UString("HTTP=http://proxy1:3128")));
    MPUtil::setTrustedSites(UString("http://a.test\nhttps://b.test\nhttp://c.test"));
    SysSettingView* view = openPage();
    ASSERT_NE(view, nullptr);
    struct Expected {
        const char* key;
        const char* value;    // "<null>" for a key left unset
    };
    // Copies that live through the checks (the getters answer temporaries).
    const std::string workPath = context->getWorkPath().str();
    const std::string cloud = ServerInvoker::getInstance()->getCloudUrl().str();
    const std::string push = pushManager->getServerUrl().str();
    const Expected loaded[] = {
        {"AutoJRE", "true"},          {"ShowFloatBarByDefault", "false"}, {"UseVellum", "false"},
        {"JoinUEIP", "<null>"},       {"CloseExit", "<null>"},            {"CloseKirraPrompt", "<null>"},
        {"Network", "NetBySystem"},   {"HttpProxyIP", "proxy1"},           {"HttpProxyPort", "3128"},
        {"HttpsProxyIP", "<null>"},   {"HttpsProxyPort", "<null>"},
        {"TrustedSites", "http://a.test\r\nhttps://b.test\r\nhttp://c.test"},
        {"WorkPath", workPath.c_str()},
        {"OrvexCloud", cloud.c_str()},
        {"PushServer", push.c_str()},
    };
    for (const Expected& e : loaded) {
        const UValue value = model(view, e.key);
        // Null is turned into a marker of its own, because as plain text it could not be told from
        // an empty value.
        EXPECT_EQ(value.kind() == UValue::Null ? std::string("<null>") : value.toString().str(), e.value) << e.key;
    }
    // The controls show the model: boxes checked for "true" and "1" only.
    EXPECT_EQ(find<UCheckBox>(view, "UCheckBox#AutoJRE")->getValue(), "1");
    EXPECT_EQ(find<UCheckBox>(view, "UCheckBox#ShowFloatBarByDefault")->getValue(), "0");
    // The box shows "0" although the model has no JoinUEIP at all; showing the page does not by
    // itself give the key a value.
    EXPECT_EQ(find<UCheckBox>(view, "UCheckBox#JoinUEIP")->getValue(), "0");
    EXPECT_EQ(find<URadio>(view, "URadio#Network")->getValue(), "NetBySystem");
    EXPECT_TRUE(find<UEdit>(view, "UEdit#HttpProxyIP")->isDisabled());
    EXPECT_EQ(find<UEdit>(view, "UEdit#HttpProxyIP")->getText(), "proxy1");
    EXPECT_EQ(find<UEdit>(view, "UEdit#WorkPath")->getText(), context->getWorkPath());
    UList* sites = view->getSiteList();
    ASSERT_EQ(sites->getVisibleRowCount(), 3);
    EXPECT_EQ(sites->getItemValue(0), "http://a.test");
    EXPECT_EQ(sites->getItemValue(2), "http://c.test");
    // The section heads are drawn in red.
    EXPECT_GT(countPixels(view, red), 40);
}

TEST_F(SysSettingWindowTest, SavingWritesTheChangedKeysAndLeavesAnUnchangedNetworkAlone)
{
    context->setSetting(UString("ShowFloatBar"), UValue(UString("0")));
    SysSettingView* view = openPage();
    ASSERT_NE(view, nullptr);
    SysSettingController* page = pageController(view);
    // A change through the page: the box is clicked twice, "0" stays.
    auto* join = find<UCheckBox>(view, "UCheckBox#JoinUEIP");
    // The first click sets the box and the second clears it. It looks as it did at the start, yet
    // the model has gone from unset to "0", and that counts as a change.
    clickOn(join);
    clickOn(join);
    EXPECT_EQ(model(view, "JoinUEIP").toString(), "0");
    EXPECT_TRUE(page->isDataModified());
    // The network is "NetBySystem" with no proxy, as the context holds it:
    // neither key is written.
    context->networkAccessType = UString("NetBySystem");
    ASSERT_TRUE(page->save());
    // Saving writes what loading made of each key: AutoJRE was unset and is stored with its
    // default, and the float bar's "0" comes back as "false". JoinUEIP keeps the "0" that the
    // check box itself gives.
    EXPECT_EQ(setting("AutoJRE"), "true");
    EXPECT_EQ(setting("ShowFloatBar"), "false");
    EXPECT_EQ(setting("JoinUEIP"), "0");
    EXPECT_EQ(setting("UseVellumFirst"), "false");
    EXPECT_EQ(context->getSetting(UString("NetworkAccessType")).kind(), UValue::Null);
    EXPECT_EQ(context->getSetting(UString("NetworkProxy")).kind(), UValue::Null);

    // The proxy edits follow the choice; their texts count whatever it is.
    auto* network = find<URadio>(view, "URadio#Network");
    // The radio is set directly instead of being clicked, so the test calls onNetworkChanged
    // itself to make the proxy edits follow, and gives the model its choice by a separate command
    // further down.
    network->setValue(UString("NetByProxy"));
    view->onNetworkChanged();
    EXPECT_FALSE(find<UEdit>(view, "UEdit#HttpsProxyIP")->isDisabled());
    page->onModelCommand(UString("HttpsProxyIP"), UValue(UString("proxy2")));
    page->onModelCommand(UString("HttpsProxyPort"), UValue(UString("8443")));
    network->setValue(UString("NetDirect"));
    view->onNetworkChanged();
    EXPECT_TRUE(find<UEdit>(view, "UEdit#HttpsProxyIP")->isDisabled());
    page->onModelCommand(UString("Network"), UValue(UString("NetDirect")));
    ASSERT_TRUE(page->save());
    EXPECT_EQ(setting("NetworkAccessType"), "NetDirect");
    // The proxy is composed and stored even though the choice is NetDirect and the edits are
    // disabled. It has only an HTTPS part, since no HTTP host was given.
    EXPECT_EQ(setting("NetworkProxy"), "HTTPS=https://proxy2:8443");
    EXPECT_EQ(context->networkProxy, "HTTPS=https://proxy2:8443");
}

TEST_F(SysSettingWindowTest, TrustedSitesAreAddedRemovedAndSavedAsOneList)
{
    MPUtil::setTrustedSites(UString("http://a.test"));
    SysSettingView* view = openPage();
    ASSERT_NE(view, nullptr);
    SysSettingController* page = pageController(view);
    UList* sites = view->getSiteList();
    // The same text adds nothing and changes nothing; another case is another site.
    typeInto(view->getSiteEdit(), "  http://a.test ");
    // The Enter that ends typeInto is what adds the site. The typed text is trimmed before it is
    // compared with the rows, and the comparison minds case, so the next text adds a second row.
    EXPECT_EQ(sites->getVisibleRowCount(), 1);
    EXPECT_FALSE(page->isDataModified());
    typeInto(view->getSiteEdit(), "HTTP://A.test");
    ASSERT_EQ(sites->getVisibleRowCount(), 2);
    // The edit keeps its text after adding, so the next site is right only because typeInto clears
    // the edit first.
    EXPECT_EQ(view->getSiteEdit()->getText(), "HTTP://A.test");
    EXPECT_EQ(model(view, "TrustedSites").toString(), "http://a.test\nHTTP://A.test");
    EXPECT_TRUE(page->isDataModified());

    typeInto(view->getSiteEdit(), "https://b.test");
    ASSERT_EQ(sites->getVisibleRowCount(), 3);

    // Remove without a selection does nothing; with one, the row goes.
    view->onRemoveSite();
    EXPECT_EQ(sites->getVisibleRowCount(), 3);
    clickOn(sites->getItems()[1]->row);
    ASSERT_NE(sites->getSelectedRow(), nullptr);
    view->onRemoveSite();
    ASSERT_EQ(sites->getVisibleRowCount(), 2);
    EXPECT_EQ(model(view, "TrustedSites").toString(), "http://a.test\nhttps://b.test");
    ASSERT_TRUE(page->save());
    EXPECT_EQ(MPUtil::getTrustedSites(), "http://a.test\nhttps://b.test");
}

TEST_F(SysSettingWindowTest, BrowseShowsTheChosenFolderAsAChangeOfThePage)
{
    SysSettingView* view = openPage();
    ASSERT_NE(view, nullptr);
    SysSettingController* page = pageController(view);
    // Answers the folder dialog with chosenFolder, which is still unset for the first click and so
    // counts as a cancel. The request counter shows that the dialog was really asked for before
    // the test checks that nothing changed.
    ui_test::ScopedScriptedBoxes boxes;
    auto* browse = find<UButton>(view, "UButton#Browse");
    // A cancelled dialog changes nothing.
    clickOn(browse);
    ASSERT_TRUE(pumpUntil([&] { return boxes->folderRequests == 1; }));
    EXPECT_FALSE(page->isDataModified());
    boxes->chosenFolder = UString("/srv/orvex-work");
    clickOn(browse);
    ASSERT_TRUE(pumpUntil([&] { return boxes->folderRequests == 2; }));
    EXPECT_TRUE(page->isDataModified());
    EXPECT_TRUE(pumpUntil([&] { return find<UEdit>(view, "UEdit#WorkPath")->getText() == "/srv/orvex-work"; }));
}

TEST_F(SysSettingWindowTest, ABlankWorkPathIsRefusedAndPutBackAfterTheOtherKeysAreSaved)
{
    SysSettingView* view = openPage();
    ASSERT_NE(view, nullptr);
    SysSettingController* page = pageController(view);
    page->onModelCommand(UString("UseVellum"), UValue(UString("1")));
    page->onModelCommand(UString("WorkPath"), UValue(UString("  \t ")));
    // A false result does not mean that nothing was stored: the check below finds the Vellum
    // choice, held as UseVellum in the model and UseVellumFirst in the store, already written.
    EXPECT_FALSE(page->save());
    EXPECT_TRUE(boxSays(view, "Invalid working directory setting, restore to the last setting!"));
    EXPECT_EQ(setting("UseVellumFirst"), "1");
    EXPECT_TRUE(pumpUntil([&] { return find<UEdit>(view, "UEdit#WorkPath")->getText() == context->getWorkPath(); }));
}

TEST_F(SysSettingWindowTest, AutoStartIsSwitchedWithItsSettingAndARefusalKeepsTheBar)
{
    SysSettingView* view = openPage();
    ASSERT_NE(view, nullptr);
    SysSettingController* page = pageController(view);
    page->onModelCommand(UString("AutoStart"), UValue(UString("1")));
    ASSERT_TRUE(page->save());
    EXPECT_TRUE(MPUtil::isAutoStart());
    // The stored key has the opposite sense of the page's: AutoStart "1" is kept as noAutoStart
    // "0".
    EXPECT_EQ(setting("noAutoStart"), "0");
    page->onModelCommand(UString("AutoStart"), UValue(UString("0")));
    ASSERT_TRUE(page->save());
    EXPECT_FALSE(MPUtil::isAutoStart());
    EXPECT_EQ(setting("noAutoStart"), "1");

    // The store cannot be written: the page says so and saving fails.
    const fs::path store = fs::path(Util::getEnv("XDG_CONFIG_HOME").str()) / "Quarrin" / "registry";
    const fs::path aside = store.string() + ".aside";
    fs::rename(store, aside);
    std::ofstream(store.string()) << "blocked";
    page->onModelCommand(UString("AutoStart"), UValue(UString("1")));
    // The result is only kept here and checked after the store is back in its place, so the checks
    // and the later tests do not run against the blocked path.
    const bool saved = page->save();
    fs::remove(store);
    fs::rename(aside, store);
    EXPECT_FALSE(saved);
    EXPECT_TRUE(boxSays(view, "Auto start could not be changed."));
    // This "1" is from the save before, which switched auto start off; the refused change has not
    // touched it.
    EXPECT_EQ(setting("noAutoStart"), "1");
}

TEST_F(SysSettingWindowTest, AServerRowStoresACheckedAddressAtOnceAndCollapsingDiscardsAnEdit)
{
    SysSettingView* view = openPage();
    ASSERT_NE(view, nullptr);
    auto* toggle = find<UButton>(view, "UButton#Settings");
    auto* panel = find<UView>(view, "UView#AdvanceView");
    ASSERT_TRUE(panel->isHidden());
    scrollToEnd(view);
    clickOn(toggle);
    ASSERT_FALSE(panel->isHidden());
    // Opening the panel makes the page longer, so it is scrolled again to bring the rows to where
    // clicks can reach them.
    scrollToEnd(view);
    const UString pushInUse = pushManager->getServerUrl();

    // Each row has one button that works as a switch, found as the key with "_OK" added, such as
    // "UButton#PushServer_OK". The first click opens the edit and turns Modify into Save; the next
    // one checks and stores the address.
    for (const char* key : SysSettingView::kServerRows) {
        auto* edit = find<UEdit>(view, std::string("UEdit#") + key);
        auto* button = find<UButton>(view, std::string("UButton#") + key + "_OK");
        ASSERT_TRUE(edit->isDisabled()) << key;
        clickOn(button);
        EXPECT_EQ(button->getText(), "Save") << key;
        EXPECT_FALSE(edit->isDisabled()) << key;
    }
    // Collapsing ends every edit without storing it.
    auto* cloud = find<UEdit>(view, "UEdit#OrvexCloud");
    typeInto(cloud, "http://typed.test");
    clickOn(toggle);
    scrollToEnd(view);
    clickOn(toggle);
    scrollToEnd(view);
    // Enter in typeInto ended the typing but stored nothing, so after collapsing the row shows the
    // address in use again, not the typed one.
    EXPECT_EQ(cloud->getText(), ServerInvoker::getInstance()->getCloudUrl());
    for (const char* key : SysSettingView::kServerRows) {
        auto* button = find<UButton>(view, std::string("UButton#") + key + "_OK");
        EXPECT_EQ(button->getText(), "Modify") << key;
        EXPECT_EQ(button->getAttribute(UString("state")).toString(), "disable") << key;
    }

    // A refused address is said, and neither stored nor taken.
    auto* push = find<UEdit>(view, "UEdit#PushServer");
    auto* pushButton = find<UButton>(view, "UButton#PushServer_OK");
    clickOn(pushButton);
    typeInto(push, "ftp://push.test");
    clickOn(pushButton);
    EXPECT_TRUE(boxSays(view, "Server address invalid!"));
    EXPECT_EQ(pushManager->getServerUrl(), pushInUse);
    EXPECT_EQ(context->getSetting(UString("PushServer")).kind(), UValue::Null);
    // The row stays open after a refusal, so the next address is typed without clicking Modify
    // first.
    EXPECT_EQ(pushButton->getText(), "Save");

    // A push address is stored trimmed, at once, without the page's bar.
    typeInto(push, " ws://push.test:1 ");
    clickOn(pushButton);
    EXPECT_EQ(setting("PushServer"), "ws://push.test:1");
    EXPECT_EQ(pushManager->getServerUrl(), "ws://push.test:1");
    EXPECT_EQ(pushButton->getText(), "Modify");
    EXPECT_TRUE(push->isDisabled());
    // Server rows go round the page's own save: the address is already stored and in use, and the
    // page has nothing pending.
    EXPECT_FALSE(pageController(view)->isDataModified());
}

TEST_F(SysSettingWindowTest, AnEmptiedServerRowDropsItsAddressAndTheBuiltInOneHoldsAgain)
{
    SysSettingView* view = openPage();
    ASSERT_NE(view, nullptr);
    scrollToEnd(view);
    clickOn(find<UButton>(view, "UButton#Settings"));
    ASSERT_FALSE(find<UView>(view, "UView#AdvanceView")->isHidden());
    scrollToEnd(view);
    // The address in use is held as a function because it has to be read after the row was
    // emptied. For the cloud rows there are two built-in addresses and the test accepts either.
    const struct {
        const char* key;
        const char* address;
        std::function<UString()> inUse;
        std::vector<std::string> builtIn;
    } cases[] = {
        {"OrvexCloud", "https://custom.test", [] { return ServerInvoker::getInstance()->getCloudUrl(); },
         {ServerInvoker::kFirstCloudUrl, ServerInvoker::kSecondCloudUrl}},
        {"OrvexCloudBackup", "https://backup.test", [] { return ServerInvoker::getInstance()->getCloudBackupUrl(); },
         {ServerInvoker::kFirstCloudUrl, ServerInvoker::kSecondCloudUrl}},
        {"PushServer", "ws://push.test:2", [this] { return pushManager->getServerUrl(); },
         {PushMessageListenerManager::kDefaultServerUrl}},
    };
    // The invoker is shared by the whole process, so both addresses are remembered here and put
    // back at the end. The push address needs no such care, as SetUp sets it for each test.
    const UString cloudBefore = ServerInvoker::getInstance()->getCloudUrl();
    const UString backupBefore = ServerInvoker::getInstance()->getCloudBackupUrl();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        auto* edit = find<UEdit>(view, std::string("UEdit#") + c.key);
        auto* button = find<UButton>(view, std::string("UButton#") + c.key + "_OK");
        clickOn(button);
        typeInto(edit, c.address);
        clickOn(button);
        ASSERT_EQ(setting(c.key), c.address);
        // Saving made the row read-only again. This click opens it once more, and the one after
        // the blank text stores the blank.
        clickOn(button);
        typeInto(edit, "");
        clickOn(button);
        // A blank row must not be taken for a refused one, although the address check answers
        // empty text for both.
        EXPECT_NE(pageBox(view), "Server address invalid!");
        EXPECT_EQ(context->getSetting(UString(c.key)).kind(), UValue::Null);
        EXPECT_EQ(button->getText(), "Modify");
        EXPECT_TRUE(edit->isDisabled());
        const std::string used = c.inUse().str();
        EXPECT_NE(std::find(c.builtIn.begin(), c.builtIn.end(), used), c.builtIn.end()) << used;
        EXPECT_EQ(edit->getText().str(), used);
    }
    ServerInvoker::getInstance()->setCloudUrl(cloudBefore);
    ServerInvoker::getInstance()->setCloudBackupUrl(backupBefore);
}

// Any JSON object in the answer counts as a service, even one that says flag false; a page that is
// not JSON, or no answer, counts as a failure.
TEST_F(SysSettingWindowTest, TestingAServiceAddressSaysWhetherAServiceAnswersThereWithoutTheSession)
{
    SysSettingView* view = openPage();
    ASSERT_NE(view, nullptr);
    SysSettingController* page = pageController(view);
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::string address;
        const char* box;
    };
    const std::string primary = peer.base("primary");
    const Case cases[] = {
        {"a JSON object", [] {}, primary, "Server connection OK"},
        {"flag false",
         [this] { peer.answer("orvex/connectusurl.rest", R"({"flag":false,"errCode":5,"errMsg":"no"})"); },
         primary, "Server connection OK"},
        {"an HTML page", [this] { peer.fail("primary", "notjson", "path=orvex/connectusurl.rest"); }, primary,
         "Server connection failed!"},
        {"the server down", [this] { peer.command("down primary"); }, primary, "Server connection failed!"},
        {"not a web address", [] {}, "ftp://127.0.0.1/", "Server address invalid!"},
    };
    for (const Case& c : cases) {
        // Drops what the case before had set up and has to come before prepare, or it would undo
        // this case's own answer. It also brings the primary back after the "down" case, which the
        // check following the loop needs.
        peer.command("clear");
        peer.command("clearlog");
        quietInbox();
        c.prepare();
        clearBoxes(view);
        page->onNotify(UString("OrvexCloudBackup"), UValue(UString(c.address)));
        EXPECT_TRUE(boxSays(view, c.box)) << c.name << ": " << pageBox(view);
    }
    peer.command("clear");
    quietInbox();
    // The spaces around the address show that it is trimmed before the request is sent. This is
    // also the request read back below to see that it carries no session.
    page->onNotify(UString("OrvexCloud"), UValue(UString(" " + primary + " ")));
    EXPECT_TRUE(boxSays(view, "Server connection OK"));
    const std::string request = peer.last("orvex/connectusurl.rest");
    EXPECT_EQ(request.find("sessionid"), std::string::npos) << request;
}

TEST_F(SysSettingWindowTest, TestingAPushServerSaysWhetherItsSocketOpens)
{
    SysSettingView* view = openPage();
    ASSERT_NE(view, nullptr);
    scrollToEnd(view);
    clickOn(find<UButton>(view, "UButton#Settings"));
    scrollToEnd(view);
    auto* test = find<UButton>(view, "UButton#PushServer_Test");
    // The row being read-only tests the address in use: the stand-in's.
    clickOn(test);
    EXPECT_TRUE(boxSays(view, "Server connection OK"));
    clearBoxes(view);
    peer.command("pushdown");
    clickOn(test);
    EXPECT_TRUE(boxSays(view, "Server connection failed!"));
    peer.command("pushup");

    // A server that takes the connection and never answers fails the test
    // within its limit.
    const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(silent, 0);
    // Zeroed, so the port is 0 and bind picks any free one; getsockname then tells which it was,
    // for the address given to the page.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), length), 0);
    // Nothing ever accepts from this socket. The system still completes the connection from the
    // listen queue, so connecting succeeds and the wait for the WebSocket reply is what has to
    // end.
    ASSERT_EQ(::listen(silent, 4), 0);
    ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);
    // The step before left the very same text, "Server connection failed!", which would otherwise
    // pass the check at once.
    clearBoxes(view);
    pageController(view)->onNotify(UString("PushServer"),
                                   UValue(UString::format("ws://127.0.0.1:%d", ntohs(address.sin_port))));
    // The wait has to be longer than the page's own limit for a silent server, so raise it if that
    // limit grows.
    EXPECT_TRUE(ui_test::pumpUntil([&] { return pageBox(view) == "Server connection failed!"; }, 25000))
        << pageBox(view);
    ::close(silent);
}

TEST_F(SysSettingWindowTest, TheWorkFolderMovesThroughThePageOrSaysWhyNot)
{
    const fs::path work(context->getWorkPath().str());
    // Beside the work folder, not in it, since a target inside is one of the refused cases. The
    // process id keeps two runs at the same time apart.
    const fs::path outside = work.parent_path() / ("moved-" + std::to_string(::getpid()));
    fs::create_directories(work / "inside");
    fs::create_directories(outside / "full");
    std::ofstream((outside / "full" / "x").string()) << "x";
    std::ofstream((outside / "plain").string()) << "x";
    std::ofstream((work / "moved-note.txt").string()) << "note";
    struct Case {
        const char* name;
        std::string target;
        const char* box;    // the error, or empty for the restart question
    };
    // The one move that succeeds comes last, because it stores a new WorkPath and the refused
    // cases need the first one unchanged.
    const Case cases[] = {
        {"inside the work folder", (work / "inside" / "new").string(),
         "Invalid working directory setting, restore to the last setting!"},
        {"not empty", (outside / "full").string(), "Invalid working directory setting, restore to the last setting!"},
        {"under a regular file", (outside / "plain" / "new").string(), "Create file failed!"},
        {"an empty new folder", (outside / "new").string(), ""},
    };
    for (const Case& c : cases) {
        SysSettingView* view = openPage();
        ASSERT_NE(view, nullptr) << c.name;
        SysSettingController* page = pageController(view);
        clearBoxes(view);
        page->onModelCommand(UString("WorkPath"), UValue(UString(c.target)));
        // True here means only that the move has been asked about. It starts with the answer
        // below, so its errors come later in a box, unlike a blank path, which save refuses at
        // once.
        ASSERT_TRUE(page->save()) << c.name;
        answer(view, 0);
        if (*c.box) {
            EXPECT_TRUE(boxSays(view, c.box)) << c.name << ": " << pageBox(view);
            EXPECT_TRUE(pumpUntil([&] { return model(view, "WorkPath").toString() == context->getWorkPath(); }))
                << c.name;
            // Closes the tab so that the next case opens a new page and does not go on with the
            // model of this one.
            wnd->tabManager->closeTab(UString("Native#SysSettingController"));
            pumpPending();
            continue;
        }
        EXPECT_TRUE(boxSays(view, "Work path has been changed. You need to restart Orvex.", "U_QUESTION"))
            << pageBox(view);
        EXPECT_TRUE(fs::exists(outside / "new" / "moved-note.txt"));
        // The database must be in both folders or in neither: it is copied, not taken away, and a
        // work folder without one is accepted too.
        EXPECT_EQ(fs::exists(work / "Orvex.db"), fs::exists(outside / "new" / "Orvex.db"));
        EXPECT_EQ(setting("WorkPath"), c.target);
        answer(view, 1);
        EXPECT_TRUE(restarts.empty());
    }
    // Not among the fixture's keys, so it is cleared here; otherwise the stored path would name
    // the folder that the next line deletes.
    context->setSetting(UString("WorkPath"), UValue());
    fs::remove_all(outside);
}

TEST_F(SysSettingWindowTest, TheRestartStartsTheProgramWithThisProcessToReplace)
{
    // The main controller is hidden while the answers run, so a Yes cannot act on the real window
    // of this test. It is put back before the ASSERT, which could leave the test early.
    MainController* root = g_mainController;
    g_mainController = nullptr;
    SysSettingController::onRestartAnswer(BaseUI::BoxNo);
    EXPECT_TRUE(restarts.empty());
    SysSettingController::onRestartAnswer(BaseUI::BoxYes);
    g_mainController = root;
    ASSERT_EQ(restarts.size(), 1u);
    // The arguments are "/t" and the id of this process, so for process 1234 the entry ends in "
    // /t 1234".
    EXPECT_EQ(restarts[0], MPTool::instance()->getProgramPath().str() + " /t " + std::to_string(::getpid()));
}
