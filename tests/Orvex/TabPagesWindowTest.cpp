// The tab bar, the tab manager and its pages in-process, with the main window on
// an X server of the test's own and the browser program played by
// orvex_ipc_peer: the browser page's start with its shared memory block, every
// message the browser program receives (byte for byte, as the stand-in reports
// it), the browser program's requests and their effects, embedded programs and
// the float bar.
#include "AppContext.h"
#include "AppIpc.h"
#include "AppManager.h"
#include "BrowserPageWnd.h"
#include "ExecutablePageWnd.h"
#include "FloatBarView.h"
#include "IPCConnectMgr.h"
#include "MainController.h"
#include "MainTabManager.h"
#include "MainWnd.h"
#include "NativePageWnd.h"
#include "PageEntry.h"
#include "ServerInvoker.h"
#include "ServiceTestPeer.h"
#include "TabbarView.h"
#include "UIWindowSupport.h"
#include "UImage.h"
#include "UNativeMenu.h"
#include "UProcess.h"
#include "UAddressEdit.h"
#include "UText.h"
#include "USpace.h"
#include "UShellHooks.h"
#include "UTab.h"
#include "UserAppManager.h"
#include "UView.h"
#include "Util.h"
#include "WindowEmbedder.h"
#include "tabParams.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <csignal>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using ui_test::pumpUntil;

constexpr uint32_t mainStyle = WS_CAPTION | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;

// Reads the layout attribute the tab bar sets on the shape, not its computed rectangle, so a test
// sees the offset the bar chose: -24 for the first tab.
int left(UShape* shape)
{
    return shape->getAttribute(UString("Left")).toInt();
}

// The peers' folder is a string the build passes in as ORVEX_PEER_DIR, so the tests do not depend
// on the folder they are started from.
std::string peerPath(const char* name)
{
    return std::string(ORVEX_PEER_DIR) + "/" + name;
}

// A top-level window of another X client, as a Java client makes the window
// it puts into its page itself.
class ForeignWindow {
public:
    // Opens a second connection to the display GDK already uses, so the X server treats the window
    // as another client's. When the connection fails, display stays null and id stays 0: the tests
    // assert on display before they call the other methods, which use it unchecked.
    ForeignWindow()
        : display(XOpenDisplay(gdk_display_get_name(gdk_display_get_default())))
    {
        if (!display)
            return;
        root = DefaultRootWindow(display);
        id = XCreateSimpleWindow(display, root, 0, 0, 200, 100, 0, 0, 0x336699);
        // The test passes the id to code that talks over GDK's connection. The round trip makes
        // sure the server has created the window before that other connection names it.
        XSync(display, False);
    }
    ~ForeignWindow()
    {
        if (!display)
            return;
        XDestroyWindow(display, id);
        XCloseDisplay(display);
    }
    // A copy would destroy the same window and close the same connection a second time in its
    // destructor.
    ForeignWindow(const ForeignWindow&) = delete;
    ForeignWindow& operator=(const ForeignWindow&) = delete;

    // Reparents before mapping, so the window does not appear as a top-level one first. It sits at
    // y = 1, in keeping with the page sizes checked below, where a 400x300 page gives its hosted
    // window 400x299. The sync lets another connection see the new parent as soon as this returns.
    void placeInto(Window page)
    {
        XReparentWindow(display, id, page, 0, 1);
        XMapWindow(display, id);
        XSync(display, False);
    }
    // Asks the server itself, so the answer does not depend on what the page believes it hosts.
    // Returns 0 when the query fails. The list of children comes along unasked and has to be freed
    // when there is one.
    Window parent()
    {
        Window rootOut = 0, parentOut = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, id, &rootOut, &parentOut, &children, &count))
            return 0;
        if (children)
            XFree(children);
        return parentOut;
    }
    // IsViewable needs the window and its ancestors to be mapped. A mapped window inside an
    // unmapped page counts as not viewable, which is what a user would see.
    bool viewable()
    {
        XWindowAttributes attributes;
        return XGetWindowAttributes(display, id, &attributes) && attributes.map_state == IsViewable;
    }
    // Tells whether the atom of that name is in the window's _NET_WM_STATE list. A window without
    // the property gives no data and so false; a list of up to 64 atoms is read whole.
    bool hasState(const char* name)
    {
        const Atom wanted = XInternAtom(display, name, False);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        bool found = false;
        if (XGetWindowProperty(display, id, XInternAtom(display, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM, &type,
                               &format, &count, &after, &data) == Success && data) {
            // Xlib hands out 32-bit property items as an array of C longs, also where a long has
            // 64 bits. Atom is an unsigned long, so the cast steps through the items correctly; a
            // cast to uint32_t would not.
            const auto* atoms = reinterpret_cast<const Atom*>(data);
            for (unsigned long i = 0; i < count; ++i)
                found = found || atoms[i] == wanted;
            XFree(data);
        }
        return found;
    }
    // The server's current focus, which may also be None (0) or PointerRoot (1) instead of a
    // window. Comparing it with id is therefore enough, and it needs no check of its own.
    Window focused()
    {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        return focus;
    }

    Display* display = nullptr;
    Window root = 0;
    Window id = 0;
};

// The main window's tab manager, recording what the browser programs send
// before it handles it.
class RecordingTabManager : public MainTabManager {
public:
    // Records first and handles afterwards, so a message found in the record may not have had its
    // effect yet: tests pump until they see the effect. The lock ends before the handling, since
    // std::mutex is not recursive and a message arriving while the first is handled would
    // otherwise block on it.
    void onMessage(const std::string& data, std::string& reply, bool isSync) override
    {
        {
            std::lock_guard lock(mutex);
            messages.push_back(data);
        }
        MainTabManager::onMessage(data, reply, isSync);
    }
    // Compares the whole message, prefix included: "got:" and the exact JSON text, for instance.
    // Use startingWith when part of the message is not known.
    bool has(const std::string& text)
    {
        std::lock_guard lock(mutex);
        return std::find(messages.begin(), messages.end(), text) != messages.end();
    }
    // Returns copies in order of arrival, so the caller can go on using them while further
    // messages come in. ask() relies on both the order and the growing number. rfind with position
    // 0 tests the start of the message alone.
    std::vector<std::string> startingWith(const std::string& prefix)
    {
        std::lock_guard lock(mutex);
        std::vector<std::string> found;
        for (const std::string& message : messages)
            if (message.rfind(prefix, 0) == 0)
                found.push_back(message);
        return found;
    }
    void clear()
    {
        std::lock_guard lock(mutex);
        messages.clear();
    }

private:
    std::mutex mutex;    // guards messages
    std::vector<std::string> messages;
};

class TabPagesWindowTest : public testing::Test {
protected:
    // The order matters: the private display comes before anything that opens a window, the
    // settings and the browser script before the controller whose launch may use them, and the
    // recording manager before the window that takes it up. The assertions at the end confirm that
    // the window uses this manager.
    void SetUp() override
    {
        ASSERT_TRUE(ui_test::usePrivateDisplay()) << "no X server for the window tests";
        ui_test::useShippedTheme();
        BaseUI::getInstance()->init();
        AppContext* context = AppContext::getInstance(true);
        context->setSetting(UString("CloseExit"), UValue(UString()));
        // These addresses point to port 1 of the local machine, where the test runs no service, so
        // the launch gets by without a server. They are set before the controller is made.
        ServerInvoker::getInstance()->setCloudUrl(UString("http://127.0.0.1:1"));
        ServerInvoker::getInstance()->setCloudBackupUrl(UString("http://127.0.0.1:1"));
        context->setSetting(UString("PushServer"), UValue(UString("ws://127.0.0.1:1")));
        installBrowser("--report --browser");
        controller = std::make_unique<MainController>();
        tabs = new RecordingTabManager();
        // Registered before the window is made, because the window works with the instance it
        // finds. Registered later, the window would have another manager and the record would stay
        // empty.
        TabUIManager::setInstance(tabs);
        wnd = std::make_unique<MainWnd>(UString("Quarrin Orvex"));
        ASSERT_TRUE(wnd->create(mainStyle, 0, nullptr));
        wnd->moveWindow(URect(0, 0, 1200, 800));
        wnd->showWindow(SW_SHOW);
        // The launch shows the home view once the apps are in, hiding the pages
        // there are: pages come after it.
        ASSERT_TRUE(pumpUntil([&] { return controller->runningState == MainController::AppsLoaded; }));
        // A predicate that stays false simply runs the event loop for the given time, here 100 ms,
        // so that work queued by the launch is done before the tab area is shown. The result is
        // false by design and is not checked.
        pumpUntil([] { return false; }, 100);
        wnd->showTabArea(true, false);
        ASSERT_EQ(wnd->tabManager, tabs);
        ASSERT_NE(tabbar(), nullptr);
    }
    // Takes things down from the pages outwards: the tab manager with its pages, the window, the
    // registered instance, then the controller. The window is checked for null and for a handle
    // because a SetUp that stopped at an assertion also ends here.
    void TearDown() override
    {
        ASSERT_TRUE(pumpUntil(MainController::isDesktopIntegrationApplied));
        // The fixture owns the manager through a raw pointer. A test that deletes it itself sets
        // the pointer to null, which makes this delete do nothing.
        delete tabs;
        if (wnd && wnd->getHandle())
            wnd->destroyWindow();
        wnd.reset();
        TabUIManager::setInstance(nullptr);
        controller.reset();
        // The app manager is one instance for the whole process, so its flag and the question box
        // below are put back for the next test.
        AppManager::getInstance()->exiting = false;
        UShellHooks::setQuestionBox(nullptr);
    }

    // The browser program of the work folder: the stand-in with the options.
    void installBrowser(const std::string& options)
    {
        const std::string folder = AppContext::getInstance(true)->getWorkPath().str() + "/apps/Skiff/Skiff";
        std::string path;
        // Makes the folders from the top down, since mkdir creates one level at a time. For
        // "/tmp/w/apps" the paths are "/tmp", "/tmp/w" and, when find returns npos, the whole
        // string, after which the loop ends. Folders that exist already make mkdir fail, which
        // does no harm.
        for (size_t at = 0; at != std::string::npos;) {
            at = folder.find('/', at + 1);
            path = folder.substr(0, at);
            ::mkdir(path.c_str(), 0700);
        }
        const std::string program = folder + "/Skiff";
        std::ofstream(program) << "#!/bin/sh\nexec " << peerPath("orvex_ipc_peer") << " \"$@\" " << options << "\n";
        ::chmod(program.c_str(), 0700);
    }

    TabbarView* tabbar() { return wnd->getTabbar(); }

    // A web page of its own browser, opened and connected: its key.
    UString openWebPage(const std::string& address, const std::string& tabKey = std::string())
    {
        tabParams params;
        params.url = UString(address);
        params.tabKey = UString(tabKey);
        params.hasFloatBar = true;
        params.floatBarShown = true;
        // The call writes the new page's key back into params, so the key is read after it. The
        // result 1 stands for a newly opened page.
        EXPECT_EQ(tabs->openPage(params), 1);
        const UString key = params.pageKey;
        PageWnd* page = tabs->findPageWnd(key);
        EXPECT_NE(page, nullptr);
        if (page) {
            EXPECT_TRUE(pumpUntil([&] { return tabs->has("ready:" + page->peer.str()); }));
        }
        return key;
    }

    // A web app of the work folder that opens in a tab, with its address.
    void placeWebApp(const std::string& id, const std::string& address)
    {
        // Makes just the last folder of the path: the apps folder above it exists because SetUp
        // has installed the browser there.
        const std::string folder = AppContext::getInstance(true)->getWorkPath().str() + "/apps/" + id;
        ::mkdir(folder.c_str(), 0700);
        std::ofstream(folder + "/client.esc") << "<app><name>" << id << "</name><id>" << id
                                              << "</id><openMode>embed</openMode><start><profile><url main=\""
                                              << address << "\" browser=\"chrome\"/></profile></start></app>";
        // An assertion in a helper returns from the helper, not from the test, so after a failed
        // load the test goes on and fails at its next step as well.
        ASSERT_TRUE(AppManager::getInstance()->loadAppFromPath(UString(folder))) << id;
        UserAppManager::getInstance()->addUserApp(UString(id), getUserFolderName());
    }
    // Starts the app: the key of its page once the browser shows it there.
    UString startWebApp(const std::string& id)
    {
        AppManager::getInstance()->asyncStartApp(UString(id), UString(), 0, UString(), -1, nullptr);
        UString key;
        // The tab appears first, then the page, then the browser's window inside it. The checks
        // run in that order because page(key) is null until the page exists. When the time runs
        // out the key may still be empty.
        EXPECT_TRUE(pumpUntil([&] {
            key = tabbar()->getPageKey(UString(id));
            return !key.isEmpty() && page(key) && WindowEmbedder::firstChild(page(key)->getHandle()) != 0;
        })) << id;
        return key;
    }

    // Ends the record's program at once, as a crash does.
    static void killProgram(const AppProcess& record)
    {
        // Falls back to 0 without a process, and the next check stops there: kill with 0 or a
        // negative number would signal whole process groups, the test's own among them. SIGKILL
        // cannot be caught, so the browser has no chance to say goodbye.
        const pid_t pid = record.process ? static_cast<pid_t>(record.process->getProcessId()) : 0;
        ASSERT_GT(pid, 0);
        ::kill(pid, SIGKILL);
    }

    PageWnd* page(const UString& key) { return tabs->findPageWnd(key); }
    // Needs an existing page, as it does not check for null. Tests that compare a handle after
    // closing the page take this text before they close it.
    std::string hwnd(const UString& key) { return page(key)->handleText().str(); }

    // The stand-in has received the notice (or request) of exactly this text.
    bool received(const std::string& text)
    {
        // The comparison is exact, so the expected JSON must have the same key order and blanks:
        // some notices are written with ", " between members, others without the blank. The record
        // keeps earlier messages, so a text received before is found at once.
        return pumpUntil([&] { return tabs->has("got:" + text) || tabs->has("got-request:" + text); }, 10000);
    }

    // The browser program sends the request; its reply as the stand-in reports it.
    std::string ask(const UString& peer, const std::string& request)
    {
        // Many replies read just "answer:", so a new one cannot be told by its text. The number of
        // answers before the request is kept instead: with three on record, the wait ends when
        // there is a fourth. Requests must therefore go one at a time. Without a reply the result
        // is "(none)".
        const size_t before = tabs->startingWith("answer").size();
        tabs->postToBrowser(peer, UString("request:" + request));
        std::string reply = "(none)";
        pumpUntil([&] {
            std::vector<std::string> answers = tabs->startingWith("answer");
            if (answers.size() <= before)
                return false;
            reply = answers.back();
            return true;
        });
        return reply;
    }

    // Declared before wnd, so that wnd goes first should the members be destroyed without TearDown
    // having reset them.
    std::unique_ptr<MainController> controller;
    // Owned by the fixture: deleted in TearDown, or by a test that then sets it to null.
    RecordingTabManager* tabs = nullptr;
    std::unique_ptr<MainWnd> wnd;
};

} // namespace

// --- Tab bar ---

TEST_F(TabPagesWindowTest, PageKeysAreTheHashOfTheCounterAndDifferWithinOneMillisecond)
{
    // h = h * 33 + c over "1700000000000".
    uint32_t hash = 0;
    // The sum wraps at 32 bits, as the key does. It starts with '1' = 49, then '7' = 55 gives 49 *
    // 33 + 55 = 1672, and so on through the 13 digits. The key is the result in lower-case hex
    // without leading zeros.
    for (char c : std::string("1700000000000"))
        hash = hash * 33u + static_cast<uint32_t>(c);
    EXPECT_EQ(TabbarView::makePageKey(1700000000000LL), UString::format("%x", hash));

    // Two tabs added back to back mostly fall into the same millisecond, so a key made from the
    // bare time would be the same for both. They also have no title, which gives them the loading
    // text.
    tabParams first, second;
    tabbar()->addTab(first);
    tabbar()->addTab(second);
    EXPECT_NE(first.pageKey, second.pageKey);
    EXPECT_EQ(first.title, UString("PageLoading"));
}

TEST_F(TabPagesWindowTest, TabsAre240WideWhileTheyFitThenShareTheBar)
{
    std::vector<int> widths;
    for (int i = 0; i < 5; ++i) {
        tabParams params;
        tabbar()->addTab(params);
        // The width depends on the number of tabs and the bar's width, so the bounds are set again
        // after each added tab and the layout is run at once instead of waiting for the event
        // loop.
        tabbar()->setBounds(URect(0, 0, 1000, 40));
        tabbar()->relayout();
        widths.push_back(tabbar()->getTabWidth());
    }
    // A tab takes its width less the overlap of 16. Four tabs of 240 need 4 * 224 = 896 of the
    // 1000 pixels; five would need 1120, so they shrink to 209, which is 5 * 193 = 965.
    EXPECT_EQ(widths, (std::vector<int> {240, 240, 240, 240, 209}));
    // Neighbours overlap by 16 pixels.
    const std::vector<UString> keys = tabbar()->pageKeys();
    EXPECT_EQ(left(tabbar()->findTab(keys[0])), -24);
    // With a step of 209 - 16 = 193 the third tab starts at -24 + 386 = 362, and the new tab
    // button at 965 - 20 = 945.
    EXPECT_EQ(left(tabbar()->findTab(keys[2])), -24 + 2 * (209 - 16));
    EXPECT_EQ(tabbar()->findTab(keys[4])->getAttribute(UString("Width")).toInt(), 209);
    EXPECT_EQ(left(tabbar()->getNewTabButton()), (209 - 16) * 5 - 20);
}

TEST_F(TabPagesWindowTest, TheNewTabButtonTakesTheClickOnItsPlusBesideAnyNumberOfTabs)
{
    // The button lies over the last tab's right end, and beside no tab over the bar's
    // left edge: the caption hands a press on it to the button all the same.
    for (int tabs = 0; tabs <= 3; ++tabs) {
        SCOPED_TRACE(tabs);
        // The first round tests the empty bar; each later round adds one tab to those already
        // there. The loop's counter hides the fixture's manager of the same name, which is not
        // needed here.
        if (tabs > 0) {
            tabParams params;
            tabbar()->addTab(params);
        }
        const URect bar = tabbar()->getRect();
        const URect button = tabbar()->getNewTabButton()->getRect();
        // The button's rectangle is relative to the bar, while the hit test starts at the caption.
        // The bar's own offset is therefore added to the middle of the button.
        const UPoint plus {bar.left + (button.left + button.right) / 2, bar.top + (button.top + button.bottom) / 2};
        EXPECT_EQ(wnd->getCaptionGroup()->hitTest(plus), tabbar()->getNewTabButton());
    }
}

TEST_F(TabPagesWindowTest, FortyTabsHideTheNewTabButtonAndAClosedOneShowsItAgain)
{
    for (int i = 0; i < TabbarView::maxTabs; ++i) {
        tabParams params;
        tabbar()->addTab(params);
        // The button has to stay visible up to the last tab but one and vanish with the tab that
        // reaches the limit, not one too early or too late.
        EXPECT_EQ(tabbar()->getNewTabButton()->isHidden(), i == TabbarView::maxTabs - 1) << i;
    }
    tabbar()->removeTab(tabbar()->pageKeys().front());
    EXPECT_FALSE(tabbar()->getNewTabButton()->isHidden());
}

TEST_F(TabPagesWindowTest, TheNextKeyAfterARemovalIsTheRightNeighbourElseTheLeft)
{
    std::vector<UString> keys;
    for (int i = 0; i < 3; ++i) {
        tabParams params;
        tabbar()->addTab(params);
        keys.push_back(params.pageKey);
    }
    // The rightmost tab has no right neighbour, so the left one follows. Removing the first tab
    // then gives its right neighbour, the same tab. An unknown key removes nothing and still
    // returns the remaining tab's key; after the last tab the key is empty.
    EXPECT_EQ(tabbar()->removeTab(keys[2]), keys[1]);
    EXPECT_EQ(tabbar()->removeTab(keys[0]), keys[1]);
    EXPECT_EQ(tabbar()->removeTab(UString("none")), keys[1]);
    EXPECT_EQ(tabbar()->removeTab(keys[1]), UString());
}

TEST_F(TabPagesWindowTest, AnExistingTabKeySelectsItsTabAndHiddenPagesGetHiddenTabs)
{
    std::vector<std::pair<int, UString>> events;
    tabbar()->setTabEventCallback([&](int event, const UString& key, void*) { events.emplace_back(event, key); });
    tabParams params;
    params.tabKey = UString("app1");
    // addTab returns 0 for a new tab and 1 when the tab key exists already. In the second case it
    // fills in the existing tab's page key, so the caller reaches the page that is there.
    EXPECT_EQ(tabbar()->addTab(params), 0);
    tabParams again;
    again.tabKey = UString("app1");
    EXPECT_EQ(tabbar()->addTab(again), 1);
    EXPECT_EQ(again.pageKey, params.pageKey);
    EXPECT_EQ(tabbar()->getPageKey(UString("app1")), params.pageKey);
    // Added, selected, and selected again with equal keys.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].first, TabbarView::EventUpdated);
    EXPECT_EQ(events[1].first, TabbarView::EventSelect);
    // The cast turns the enumerator into an int so that both pairs have the same type. The event
    // also has to come when the tab is current already: opening an app again must bring its page
    // to the front.
    EXPECT_EQ(events[2], std::make_pair(int(TabbarView::EventSelect), params.pageKey));
    EXPECT_TRUE(tabbar()->findTab(params.pageKey)->isActivated());

    tabParams background;
    // A page opened in the background gets a tab, but a hidden one, and the current tab stays
    // current.
    background.showPage = false;
    tabbar()->addTab(background);
    EXPECT_TRUE(tabbar()->findTab(background.pageKey)->isHidden());
    EXPECT_EQ(tabbar()->getCurrentKey(), params.pageKey);
}

TEST_F(TabPagesWindowTest, TheContextMenuDisablesWhatCannotCloseAndClosesOthersWithoutReselecting)
{
    std::vector<UString> keys;
    for (int i = 0; i < 3; ++i) {
        tabParams params;
        tabbar()->addTab(params);
        keys.push_back(params.pageKey);
    }
    std::vector<std::string> events;
    // The data pointer is read for close events alone, where it points to a bool telling the bar
    // whether to select another tab afterwards. Turning it into text inside the callback avoids
    // keeping the pointer.
    tabbar()->setTabEventCallback([&](int event, const UString& key, void* data) {
        std::string line = std::to_string(event) + " " + key.str();
        if (event == TabbarView::EventClose)
            line += *static_cast<bool*>(data) ? " reselect" : " stay";
        events.push_back(line);
    });
    // Looks the item up in the menu as it is now, so it must be called after showContextMenu. An
    // item that is not found, or that has no row yet, counts as enabled.
    const auto disabled = [&](const char* id) {
        for (const auto& item : tabbar()->getContextMenu()->getItems())
            if (item->id == id)
                return item->row && item->row->isDisabled();
        return false;
    };
    const struct {
        int tab;
        bool left, right, other;
    } rows[] = {{0, true, false, false}, {1, false, false, false}, {2, false, true, false}};
    // Of three tabs the first has nothing to its left and the last nothing to its right, while
    // each has others, so "close other" stays enabled in the three rows.
    for (const auto& row : rows) {
        tabbar()->showContextMenu(keys[row.tab]);
        EXPECT_EQ(disabled("CloseTabLeft"), row.left) << row.tab;
        EXPECT_EQ(disabled("CloseTabRight"), row.right) << row.tab;
        EXPECT_EQ(disabled("CloseTabOther"), row.other) << row.tab;
        tabbar()->getContextMenu()->destroyWindow();
    }

    // The last tab is current; "Close other" on the first selects it first.
    events.clear();
    tabbar()->showContextMenu(keys[0]);
    // The command carries no tab key: it works on the tab the menu was last shown for, so the menu
    // has to be shown first.
    tabbar()->onMenuCommand(UString("CloseTabOther"), UString());
    tabbar()->getContextMenu()->destroyWindow();
    // The kept tab is selected first, then the others close from the right to the left. "stay" is
    // the flag false: the kept tab is current already, and selecting a neighbour after each close
    // would flash pages that are about to go.
    EXPECT_EQ(events, (std::vector<std::string> {"3 " + keys[0].str(), "0 " + keys[2].str() + " stay",
                                                 "0 " + keys[1].str() + " stay"}));
}

// --- The tab manager and the browser page ---

TEST_F(TabPagesWindowTest, APlainWebPageStartsItsBrowserWithTheBlockAndTakesTheTitleItReports)
{
    const UString key = openWebPage("http://a.test/start?x=\"1\"");
    PageWnd* web = page(key);
    ASSERT_NE(web, nullptr);
    EXPECT_EQ(web->getClass()->getName(), UString("BrowserPageWnd"));
    // The block is a plain list of name=value fields, so the address's quotes stand in it
    // unescaped, unlike in the JSON messages. The last two fields are present but empty. The whole
    // text is compared, so a new or moved field shows up here.
    const std::string block = "shm:wnd=" + hwnd(key) + "|url=http://a.test/start?x=\"1\"|key=" + key.str()
        + "|ipc=" + web->peer.str() + "|workdir=" + AppContext::getInstance(true)->getWorkPath().str()
        + "/apps/Skiff/cache|access=|proxy=";
    EXPECT_TRUE(pumpUntil([&] { return tabs->has(block); })) << block;
    // The browser's "setTitle" and "loadState" reach the page's tab and entry.
    EXPECT_TRUE(pumpUntil([&] { return tabbar()->findTab(key)->getTitle() == "http://a.test/start?x=\"1\""; }));
    EXPECT_EQ(tabs->findPage(key)->getIpcName(), web->peer);
    EXPECT_EQ(web->getLoadingText(), UString("LoadingWebContents"));
}

TEST_F(TabPagesWindowTest, OpenPageAnswersByWhatTheTabAndThePageAlreadyAre)
{
    const UString key = openWebPage("http://a.test/", "site");
    const std::string handle = hwnd(key);
    const UString peer = page(key)->peer;
    struct Row {
        const char* what;
        std::string tabKey;
        std::string pageKey;
        std::string startArgs;
        bool createTab;
        int result;
        std::string received;
    };
    // The results tell the caller what happened: 0 nothing new was opened, 2 the tab runs with
    // other arguments, 3 an existing page was sent to the new address. A row with an empty last
    // text has no message to wait for.
    const Row rows[] = {
        {"same tab, same arguments: re-open notice", "site", "", "", true, 0,
         "{\"identifier\":\"reopen\", \"hwnd\":\"" + handle + "\"}"},
        {"same tab, other arguments", "site", "", "-x", true, 2, ""},
        {"no tab wanted", "", "", "", false, 0, ""},
        {"the key of a web page: navigated", "", key.str(), "", true, 3,
         "{\"hwnd\":\"" + handle + "\",\"identifier\":\"navigate_url\",\"url\":\"http://b.test/\"}"},
    };
    for (const Row& row : rows) {
        tabParams params;
        params.url = UString("http://b.test/");
        params.tabKey = UString(row.tabKey);
        params.pageKey = UString(row.pageKey);
        params.startArgs = UString(row.startArgs);
        params.createTab = row.createTab;
        EXPECT_EQ(tabs->openPage(params), row.result) << row.what;
        if (!row.received.empty()) {
            EXPECT_TRUE(received(row.received)) << row.what << ": " << row.received;
        }
    }
    // After the four calls there is still the one page with its first browser: none of these cases
    // may open a second page or start another program.
    EXPECT_EQ(tabs->pageKeys(), std::vector<std::string> {key.str()});
    EXPECT_EQ(page(key)->peer, peer);
}

TEST_F(TabPagesWindowTest, TheBrowserCheckOpensAWebAppsPageOrHoldsTheStartForTheMissingBuild)
{
    const std::string apps = AppContext::getInstance(true)->getWorkPath().str() + "/apps";
    // Differs from placeWebApp in that the open mode and further attributes of the address element
    // can be chosen, and in that the app is not added to the user's apps.
    const auto place = [&](const std::string& id, const char* mode, const char* more) {
        const std::string folder = apps + "/" + id;
        ::mkdir(folder.c_str(), 0700);
        std::ofstream(folder + "/client.esc") << "<app><name>" << id << "</name><id>" << id << "</id><openMode>"
                                              << mode << "</openMode><start><profile><url main=\"http://" << id
                                              << ".test/\" browser=\"chrome\"" << more
                                              << "/></profile></start></app>";
        EXPECT_TRUE(AppManager::getInstance()->loadAppFromPath(UString(folder))) << id;
    };
    place("outside", "disembed", "");
    place("flashy", "embed", " useFlash=\"true\"");
    place("inside", "embed", "");

    // An app that opens outside the main window opens no page.
    UString key;
    // The result 2 with an empty key says there is no page to wait for; the 0 below says that the
    // start is held back. The check that no page exists covers both cases.
    EXPECT_EQ(controller->ensureBrowserInstalled(UString("outside"), UString(), 0, key), 2);
    EXPECT_TRUE(key.isEmpty());

    // The Flash build is not in the work folder: its install begins and the
    // start waits for it.
    EXPECT_EQ(controller->ensureBrowserInstalled(UString("flashy"), UString(), 0, key), 0);
    EXPECT_TRUE(pumpUntil([&] { return controller->pendingStartAppId == UString("flashy"); }));
    // The install cannot reach the service here; the test does not start the app after it.
    controller->pendingStartAppId = UString();
    EXPECT_TRUE(tabs->pageKeys().empty());

    // The normal build is there: a start of the app opens its page in a tab of
    // its own (the check's work), and the browser program starts with the app's address.
    AppManager::getInstance()->asyncStartApp(UString("inside"), UString(), 0, UString(), -1, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return !tabbar()->getPageKey(UString("inside")).isEmpty(); }));
    key = tabbar()->getPageKey(UString("inside"));
    EXPECT_EQ(tabs->pageKeys(), std::vector<std::string> {key.str()});
    ASSERT_NE(page(key), nullptr);
    // The browser program reports the page window and the app's address of its block.
    const auto started = [&] {
        // Two steps, because the rest of the block is of no interest here: the prefix ties the
        // block to this page's window, and the search then looks for the app's address in it.
        for (const std::string& block : tabs->startingWith("shm:wnd=" + hwnd(key) + "|url="))
            if (block.find("|url=http://inside.test/") != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(pumpUntil(started)) << testing::PrintToString(tabs->startingWith("shm:"));
}

TEST_F(TabPagesWindowTest, TheSecondPageOfAVariantOpensInTheRunningBrowserByOneMessage)
{
    const UString first = openWebPage("http://a.test/");
    // The first browser took the variant's slot once it ran.
    ASSERT_TRUE(pumpUntil([] { return AppManager::getInstance()->getSharedBrowser(0) != nullptr; }));
    tabParams params;
    // The literal holds two backslashes before the x. JSON escapes each, so four travel in the
    // message, written as eight in the expected text below. The quote in the session id likewise
    // becomes a backslash and a quote.
    params.url = UString("http://b.test/p?q=\\\\x");
    params.sessionId = UString("S\"1");
    ASSERT_EQ(tabs->openPage(params), 1);
    PageWnd* second = page(params.pageKey);
    // The same peer name means that both pages talk over one channel to one browser process.
    EXPECT_EQ(second->peer, page(first)->peer);
    // Keys in byte order, quotes and reverse solidi escaped.
    EXPECT_TRUE(received("{\"JSESSIONID\":\"S\\\"1\",\"id\":\"" + params.pageKey.str()
                         + "\",\"identifier\":\"openpage\",\"url\":\"http://b.test/p?q=\\\\\\\\x\",\"wnd\":\""
                         + hwnd(params.pageKey) + "\"}"));
}

TEST_F(TabPagesWindowTest, ClosingTheFirstWebAppsTabLeavesTheSharedBrowserShowingTheOthers)
{
    placeWebApp("first", "http://first.test/");
    placeWebApp("second", "http://second.test/");
    const UString first = startWebApp("first");
    // The first page's browser serves the later pages once it holds its variant's slot.
    ASSERT_TRUE(pumpUntil([] { return AppManager::getInstance()->getSharedBrowser(0) != nullptr; }));
    const UString second = startWebApp("second");
    const AppProcessPtr browser = AppManager::getInstance()->getSharedBrowser(0);
    ASSERT_TRUE(browser);
    EXPECT_EQ(tabs->findPage(second)->getIpcName(), browser->ipcName);
    // Kept to compare after the first page has closed: the same window id shows that the second
    // page was not loaded anew in another window.
    const Window shown = WindowEmbedder::firstChild(page(second)->getHandle());

    // Taken now, as the page and its handle text are gone once closePage returns.
    const std::string handle = hwnd(first);
    tabs->closePage(first, true, true);
    // The browser takes that page's window back and hears of that page alone, gracefully.
    EXPECT_TRUE(received("{\"identifier\":\"detachwnd\", \"hwnd\":\"" + handle + "\"}"));
    EXPECT_TRUE(received("{\"identifier\":\"appexit\", \"hwnd\":\"" + handle + "\", \"exitCode\":\"0\"}"));
    EXPECT_EQ(tabs->pageKeys(), std::vector<std::string> {second.str()});
    // It goes on showing the other page: the same window in it, the same process.
    pumpUntil([] { return false; }, 500);
    // Half a second gives a wrongly ended browser time to go. The process, its window in the page
    // and its record in the slot are checked separately, because a newly started browser could
    // pass one of these checks alone.
    EXPECT_TRUE(browser->isProcessRunning());
    EXPECT_EQ(WindowEmbedder::firstChild(page(second)->getHandle()), shown);
    EXPECT_EQ(AppManager::getInstance()->getSharedBrowser(0), browser);

    // When that browser ends after all, its page says so instead of waiting for ever.
    killProgram(*browser);
    auto* web = dynamic_cast<BrowserPageWnd*>(page(second));
    ASSERT_NE(web, nullptr);
    EXPECT_TRUE(pumpUntil([&] { return web->loadingText->getText() == UString("BrowserEnded"); }));
    EXPECT_TRUE(web->waitingImage->isHidden());
}

TEST_F(TabPagesWindowTest, AStartsActivationEndsOnceItsPageHoldsTheWindowOrCloses)
{
    // Attempts 10 ms apart: the whole activation, when nothing ends it, takes 12 s.
    std::atomic<int> pauses {0};
    AppManager::getInstance()->setActivationPause([&pauses](int32_t) {
        // The counter is atomic so that the pause may run on another thread than the test, which
        // reads it while the activation is still going on.
        ++pauses;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    const auto start = [&](const std::string& id, std::atomic<int>& activations) {
        AppManager::getInstance()->asyncStartApp(UString(id), UString(), 0, UString(), -1,
                                                 AppManager::activateOnStart(UString(id), 0,
                                                                             [&activations](bool) { ++activations; }));
    };

    placeWebApp("shown", "http://shown.test/");
    std::atomic<int> shown {0};
    start("shown", shown);
    // The limit of 10 s is shorter than the 12 s a full activation takes, so one that merely ran
    // out of attempts would fail here. The count further down says the same in pauses: 12 s in
    // steps of 10 ms are about 1200.
    EXPECT_TRUE(pumpUntil([&] { return shown == 1; }, 10000));
    const UString key = tabbar()->getPageKey(UString("shown"));
    ASSERT_FALSE(key.isEmpty());
    EXPECT_NE(WindowEmbedder::firstChild(page(key)->getHandle()), 0u);
    EXPECT_LT(pauses, 1201);

    // A browser that shows nothing: the page never holds a window, and its close ends it.
    installBrowser("--report");
    placeWebApp("blank", "http://blank.test/");
    tabs->closePage(key, true, false);
    // The next app must start a browser from the changed script. As long as the old one holds the
    // slot, the page would open in it and show a window after all.
    ASSERT_TRUE(pumpUntil([] { return AppManager::getInstance()->getSharedBrowser(0) == nullptr; }));
    std::atomic<int> blank {0};
    start("blank", blank);
    UString blankKey;
    ASSERT_TRUE(pumpUntil([&] { return !(blankKey = tabbar()->getPageKey(UString("blank"))).isEmpty(); }));
    pumpUntil([] { return false; }, 300);
    EXPECT_EQ(blank, 0);
    // Counts from the close onwards: the pauses before it belong to the time in which the
    // activation was rightly still waiting.
    pauses = 0;
    tabs->closePage(blankKey, true, false);
    EXPECT_TRUE(pumpUntil([&] { return blank == 1; }, 10000));
    EXPECT_LT(pauses, 1201);
    // The pause holds a reference to the local counter, and the app manager lives on after the
    // test, so it has to be taken out before the counter goes.
    AppManager::getInstance()->setActivationPause(nullptr);
}

TEST_F(TabPagesWindowTest, ThePagesOfABrowserThatEndedSaySo)
{
    const UString first = openWebPage("http://a.test/");
    ASSERT_TRUE(pumpUntil([] { return AppManager::getInstance()->getSharedBrowser(0) != nullptr; }));
    tabParams params;
    params.url = UString("http://b.test/");
    ASSERT_EQ(tabs->openPage(params), 1);
    const UString second = params.pageKey;
    // Waits until the second page has its window, so that the browser's end meets two pages in use
    // and not one still being opened.
    ASSERT_TRUE(pumpUntil([&] { return WindowEmbedder::firstChild(page(second)->getHandle()) != 0; }));
    auto* one = dynamic_cast<BrowserPageWnd*>(page(first));
    auto* two = dynamic_cast<BrowserPageWnd*>(page(second));
    ASSERT_TRUE(one && two);
    EXPECT_EQ(one->loadingText->getText(), UString("LoadingWebContents"));

    const AppProcessPtr browser = AppManager::getInstance()->getSharedBrowser(0);
    ASSERT_TRUE(browser && browser->process);
    killProgram(*browser);
    EXPECT_TRUE(pumpUntil([&] {
        return one->loadingText->getText() == UString("BrowserEnded")
            && two->loadingText->getText() == UString("BrowserEnded");
    }));
    EXPECT_TRUE(one->waitingImage->isHidden() && two->waitingImage->isHidden());
    // The next page finds no browser in the slot and starts one of its own.
    EXPECT_TRUE(pumpUntil([] { return AppManager::getInstance()->getSharedBrowser(0) == nullptr; }));
}

TEST_F(TabPagesWindowTest, ATabShowsItsPagesTitleAndNoAddressOrTitleShowsASignOnTicket)
{
    // The service's identity server signs the pages on (a redirect with a
    // ticket), and serves them.
    ServiceTestPeer service;
    ASSERT_TRUE(service.ok());
    service.command("answer * pages/first.html <html><head><title>First &amp; best</title></head></html>");
    service.command("answer * pages/untitled.html <html><body>No title</body></html>");
    const std::string base = service.base("primary");
    // The target address is encoded as a whole because it is a parameter of the sign-on address:
    // its own colon and slashes must not be read as part of the outer one.
    const auto signOn = [&](const std::string& path) {
        return base + "/cas/login?sysid=kvo&service=" + Util::urlEncode(UString(base + path)).str() + "&token=TGT-7-secret";
    };
    const struct {
        std::string address;
        // The title is compared as readers see it: the "&amp;" in the page's source comes out as a
        // plain "&".
        std::string title;
        std::string shown;
    } rows[] = {
        {signOn("/pages/first.html"), "First & best", base + "/pages/first.html?ticket=***"},
        // A page without a title is named by its address, masked all the same.
        {signOn("/pages/untitled.html"), base + "/pages/untitled.html?ticket=***", base + "/pages/untitled.html?ticket=***"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.address);
        const UString key = openWebPage(row.address);
        // The float bar shows the address of the current page, so the page is selected before the
        // bar is read.
        tabbar()->selectTab(key);
        UTab* tab = tabbar()->findTab(key);
        EXPECT_TRUE(pumpUntil([&] { return tab->getTitle() == UString(row.title); })) << tab->getTitle().str();
        ASSERT_TRUE(wnd->floatBar);
        EXPECT_TRUE(pumpUntil([&] { return wnd->floatBar->addressEdit->getText() == UString(row.shown); }))
            << wnd->floatBar->addressEdit->getText().str();
        // The page itself keeps where it is: the ticket goes nowhere but to it.
        EXPECT_NE(tabs->findPage(key)->address.indexOf(UString("ticket=ST-")), -1);
    }
}

TEST_F(TabPagesWindowTest, OtherThreadsFindAPageByItsKeyOrItsAppsTabUntilTheManagerGoes)
{
    const UString key = openWebPage("http://a.test/", "site");
    const std::shared_ptr<PageEntry> entry = tabs->findPage(key);
    ASSERT_TRUE(entry);
    const auto elsewhere = [](std::function<std::shared_ptr<PageEntry>()> lookUp) {
        // The async launch policy forces another thread, and get() blocks this one until the
        // look-up is done. The event loop stands still meanwhile, so a look-up that needed the
        // main thread would hang here.
        return std::async(std::launch::async, std::move(lookUp)).get();
    };
    EXPECT_EQ(elsewhere([&] { return TabUIManager::findPageOf(key); }), entry);
    EXPECT_EQ(elsewhere([] { return TabUIManager::findAppPageOf(UString("site"), false); }), entry);
    // The same tab key with the flag set finds nothing, so the flag takes part in the look-up and
    // is not just a hint.
    EXPECT_EQ(elsewhere([] { return TabUIManager::findAppPageOf(UString("site"), true); }), nullptr);
    // The window's manager goes: nothing is found in it any more.
    delete tabs;
    // Keeps TearDown from deleting the manager again. The key is a value of its own and can still
    // be looked up.
    tabs = nullptr;
    EXPECT_EQ(elsewhere([&] { return TabUIManager::findPageOf(key); }), nullptr);
}

TEST_F(TabPagesWindowTest, TheBrowsersWatchdogStopsWithTheTabManagerBeforeItsBrowserEnds)
{
    openWebPage("http://a.test/");
    ASSERT_TRUE(pumpUntil([] { return AppManager::getInstance()->getSharedBrowser(0) != nullptr; }));
    EXPECT_EQ(BrowserPageWnd::watchingBrowsers(), 1);
    // The program ends: the tab manager tells its browsers and closes their
    // channels. A watchdog still watching would act on the browser's end while
    // the connections and the app manager go.
    delete tabs;
    tabs = nullptr;
    // Checked right after the delete and without pumping: the watchdog has to be gone when the
    // destructor returns, not some time later.
    EXPECT_EQ(BrowserPageWnd::watchingBrowsers(), 0);
}

TEST_F(TabPagesWindowTest, PagesTellTheirBrowserTheirSizeVisibilityAndFocus)
{
    const UString key = openWebPage("http://a.test/");
    PageWnd* web = page(key);
    web->moveWindow(URect(0, 0, 800, 600));
    // The X server applies the new size later than the call, and sendResize reports the size there
    // is. Without this wait the old size could be sent. The reported height is one less than the
    // window's: 600 gives "800-599".
    ASSERT_TRUE(pumpUntil([&] { return web->getClientRect().width() == 800; }));
    web->sendResize();
    EXPECT_TRUE(received("{\"identifier\":\"resize\", \"hwnd\":\"" + hwnd(key) + "\", \"size\":\"800-599\"}"));
    tabs->showPage(key, false);
    EXPECT_TRUE(received("{\"identifier\":\"showframe\", \"hwnd\":\"" + hwnd(key)
                         + "\", \"state\":0, \"size\":\"800-599\"}"));
    EXPECT_TRUE(tabs->findPage(key)->hidden);
    // F12 asks for the developer tools with the page key.
    EXPECT_EQ(web->onKey(VK_F12, true), 0);
    EXPECT_TRUE(received("{\"hwnd\":\"" + hwnd(key) + "\",\"identifier\":\"showDevTools\",\"tabid\":\"" + key.str()
                         + "\"}"));
    EXPECT_EQ(web->onKey('A', true), E_NOTIMPL);
}

TEST_F(TabPagesWindowTest, ShowingAPageActivatesTheMainWindowButDoesNotBringBackAHiddenOne)
{
    const UString key = openWebPage("http://a.test/");
    UWnd other(UString("other"));
    // Another window has to be active first, otherwise the main window might have been active all
    // along and showPage would prove nothing.
    ASSERT_TRUE(other.create(WS_POPUP, 0, nullptr));
    other.moveWindow(URect(0, 0, 200, 100));
    other.activate();
    ASSERT_TRUE(pumpUntil([&] { return UWnd::getActiveWindowHandle() == other.getHandle(); }));
    tabs->showPage(key, true);
    EXPECT_TRUE(pumpUntil([&] { return UWnd::getActiveWindowHandle() == wnd->getHandle(); }));
    // Hidden (in the tray) the window stays hidden while its pages change.
    wnd->showWindow(SW_HIDE);
    // Hides the page before showing it again, so that the second call has a real change to make
    // and a chance to bring up the window.
    tabs->showPage(key, false);
    tabs->showPage(key, true);
    ui_test::xSettle();
    EXPECT_FALSE(wnd->isVisible());
    // The window is a local object and is destroyed here, before the fixture takes the main window
    // down.
    other.destroyWindow();
}

TEST_F(TabPagesWindowTest, TheBrowsersRequestsAreCarriedOutAndAnswered)
{
    const UString key = openWebPage("http://a.test/");
    const UString peer = page(key)->peer;
    const std::string handle = hwnd(key);
    std::shared_ptr<PageEntry> entry = tabs->findPage(key);
    struct Row {
        std::string request;
        std::string reply;
        std::function<bool()> effect;
    };
    // The reply is compared exactly; the effect is optional and awaited after it, because the
    // reply may come first. Broken JSON, an array in place of an object and an unknown page get an
    // empty answer instead of none, so the browser does not wait in vain. A "closed" for an
    // unknown window must leave the page alone. Numbers may come as text, as "canGoForward" does.
    const Row rows[] = {
        {"{\"identifier\":\"askurl\"}", "answer:", nullptr},
        {"{\"identifier\":\"askWnd\",\"id\":\"" + key.str() + "\"}", "answer:" + handle, nullptr},
        {"{\"identifier\":\"askWnd\",\"id\":\"nope\"}", "answer:", nullptr},
        {"{\"identifier\":\"setTitle\",\"hWnd\":\"" + handle + "\",\"title\":\"Tea\"}", "answer:",
         [&] { return tabbar()->findTab(key)->getTitle() == "Tea"; }},
        {"{\"identifier\":\"setUrl\",\"hWnd\":\"" + handle + "\",\"url\":\"http://c.test/\"}", "answer:",
         [&] { return entry->address == "http://c.test/"; }},
        {"{\"identifier\":\"loadState\",\"hWnd\":\"" + handle + "\",\"canGoBack\":1,\"canGoForward\":\"0\",\"loading\":1}",
         "answer:", [&] { return entry->canGoBack == 1 && entry->canGoForward == 0 && entry->loading == 1; }},
        {"{\"identifier\":\"exited\"}", "answer:", nullptr},
        {"{\"identifier\":\"askWnd\",", "answer:", nullptr},
        {"[\"askWnd\",1]", "answer:", nullptr},
        {"{\"identifier\":\"closed\",\"hWnd\":\"0x7fffff0\"}", "answer:", [&] { return tabs->findPage(key) != nullptr; }},
        {"{\"identifier\":\"popupPage\",\"url\":\"http://pop.test/\",\"type\":\"IE\",\"opener_name\":\"" + peer.str()
             + "\",\"JSESSIONID\":\"1\"}",
         "answer:", [&] { return tabs->pageKeys().size() == 2; }},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ask(peer, row.request), row.reply) << row.request;
        if (row.effect) {
            EXPECT_TRUE(pumpUntil(row.effect)) << row.request;
        }
    }
    // The popup joined its opener's browser, as an IE-kind page without cross-origin or Flash.
    PageWnd* popup = tabs->getLastPage();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->params.browserKind, 2);
    EXPECT_EQ(popup->params.isCors, 0);
    EXPECT_EQ(popup->params.withFlash, 0);
    EXPECT_EQ(popup->peer, peer);
    EXPECT_TRUE(received("{\"JSESSIONID\":\"1\",\"id\":\"" + popup->pageKey.str()
                         + "\",\"identifier\":\"openpage\",\"url\":\"http://pop.test/\","
                         "\"wnd\":\"" + popup->handleText().str() + "\"}"));

    // "pageClosedSelf" closes the page and its tab without asking; "closed" the
    // page of its window.
    const UString popupKey = popup->pageKey;
    EXPECT_EQ(ask(peer, "{\"identifier\":\"pageClosedSelf\",\"tabId\":\"" + popupKey.str() + "\"}"), "answer:");
    EXPECT_TRUE(pumpUntil([&] { return tabbar()->findTab(popupKey) == nullptr; }));
    EXPECT_EQ(ask(peer, "{\"identifier\":\"closed\",\"hWnd\":\"" + handle + "\"}"), "answer:");
    EXPECT_TRUE(pumpUntil([&] { return tabs->findPage(key) == nullptr; }));
}

TEST_F(TabPagesWindowTest, ABrowserThatNeverAnswersCostsAtMostTwoSecondsARequest)
{
    installBrowser("--report --never-reply");
    const UString key = openWebPage("http://a.test/");
    const auto start = std::chrono::steady_clock::now();
    // The call blocks until the time limit of two seconds and then fails. The lower bound,
    // slightly below that, shows that it really waited; the upper one leaves a second for a slow
    // machine.
    EXPECT_FALSE(page(key)->requestFocus());
    const auto spent = std::chrono::steady_clock::now() - start;
    EXPECT_GE(spent, std::chrono::milliseconds(1900));
    EXPECT_LT(spent, std::chrono::milliseconds(3000));
}

TEST_F(TabPagesWindowTest, ClosingAsksTheBrowserWhichMayKeepThePage)
{
    installBrowser("--report --answer=tryCloseBrowser:hanlde_msg");
    const UString key = openWebPage("http://a.test/");
    // The last argument decides whether the browser is asked first. With true it may keep the
    // page, with false the page closes whatever the browser would say.
    tabs->closePage(key, true, true);
    EXPECT_TRUE(received("{\"hwnd\":\"" + hwnd(key) + "\",\"identifier\":\"tryCloseBrowser\",\"tabid\":\"" + key.str()
                         + "\"}"));
    EXPECT_NE(tabs->findPage(key), nullptr);
    EXPECT_NE(tabbar()->findTab(key), nullptr);
    // Without asking it goes, after telling the browser to take its window back.
    const std::string handle = hwnd(key);
    tabs->closePage(key, true, false);
    EXPECT_EQ(tabs->findPage(key), nullptr);
    EXPECT_EQ(tabbar()->findTab(key), nullptr);
    EXPECT_TRUE(received("{\"identifier\":\"detachwnd\", \"hwnd\":\"" + handle + "\"}"));
}

// --- Executable and native pages ---

TEST_F(TabPagesWindowTest, AProgramWindowIsEmbeddedAtTheFinderSecondAttemptAndGivenBackOnClose)
{
    tabParams params;
    params.url = UString("x");
    params.launchKind = 3;
    ASSERT_EQ(tabs->openPage(params), 1);
    auto* exec = dynamic_cast<ExecutablePageWnd*>(page(params.pageKey));
    ASSERT_NE(exec, nullptr);
    exec->moveWindow(URect(0, 0, 400, 300));
    // The hosted window is fitted to the page's size, so the page must have its 400x300 on the
    // server before the search starts.
    ASSERT_TRUE(pumpUntil([&] {
        int w = 0, h = 0;
        return WindowEmbedder::getClientSize(exec->getHandle(), w, h) && w == 400 && h == 300;
    }));
    uptr<UProcess> program = UProcess::create();
    program->setFile(UString(peerPath("orvex_window_peer")));
    // The window comes after 1.5 s: too late for the first second of search and within the pause
    // that ends at 3 s. The second attempt thus finds it at once, which the lower bound of 2.5 s
    // confirms.
    program->setArguments(UString("delay=1500 detached"));
    ASSERT_TRUE(program->shellRun(0));
    std::mutex mutex;
    std::condition_variable ended;
    int outcome = -1;
    // Runs on the finder's thread, hence the mutex around the outcome. The value -1 stands for
    // "not ended yet", so a finished search without a window (0) can be told apart.
    exec->onFinderEnd = [&](bool found) {
        std::lock_guard lock(mutex);
        outcome = found ? 1 : 0;
        ended.notify_all();
    };
    const auto start = std::chrono::steady_clock::now();
    tabs->findPage(params.pageKey)->processStarted(program->getProcessId());
    ASSERT_TRUE(pumpUntil([&] { return exec->hostedWindow != 0; }, 15000));
    const auto spent = std::chrono::steady_clock::now() - start;
    // One second of search, then a pause of two: the second attempt finds it.
    EXPECT_GE(spent, std::chrono::milliseconds(2500));
    // The finder reports its end on its own thread, after it handed the window over.
    EXPECT_TRUE(pumpUntil([&] {
        std::lock_guard lock(mutex);
        return outcome != -1;
    }));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(outcome, 1);
    }
    const unsigned long window = exec->hostedWindow;
    EXPECT_EQ(WindowEmbedder::parentOf(window), exec->getHandle());
    int width = 0, height = 0;
    EXPECT_TRUE(pumpUntil([&] { return WindowEmbedder::getClientSize(window, width, height) && width == 400 && height == 299; }))
        << width << "x" << height;
    tabs->closePage(params.pageKey, true, false);
    // The window has to outlive the page: an X window that is still a child when its parent is
    // destroyed goes with it. A parent other than 0 and an existing window show that it was moved
    // out in time.
    EXPECT_NE(WindowEmbedder::parentOf(window), 0ul);
    EXPECT_TRUE(WindowEmbedder::isWindow(window));
    program->terminate();
}

TEST_F(TabPagesWindowTest, AHostedWindowIsGivenBackShownOrHiddenAsAsked)
{
    const struct {
        int launchKind;
        bool embedded; // placed by the window finder, else by its own program
        bool show;
    } rows[] = {
        {3, true, false},
        {3, true, true},
        {1, false, false},
        {1, false, true},
    };
    for (const auto& row : rows) {
        const std::string label = std::to_string(row.launchKind) + (row.show ? " shown" : " hidden");
        tabParams params;
        params.url = UString("x");
        params.tabKey = UString(label);
        params.launchKind = row.launchKind;
        ASSERT_EQ(tabs->openPage(params), 1) << label;
        PageWnd* hosting = page(params.pageKey);
        ASSERT_NE(hosting, nullptr);
        // With nothing hosted there is nothing to give back, so the result is false. The same call
        // after the release must be false again: the page may not hold on to a window it has
        // returned.
        EXPECT_FALSE(hosting->releaseChild(row.show)) << label;
        ForeignWindow client;
        ASSERT_NE(client.display, nullptr);
        // The two ways in differ in who does the work: for kind 3 our embedder takes the window,
        // for kind 1 the client puts it in and the page has to find it by itself.
        if (row.embedded)
            ASSERT_TRUE(WindowEmbedder::embed(client.id, hosting->getHandle())) << label;
        else
            client.placeInto(hosting->getHandle());
        ASSERT_EQ(client.parent(), hosting->getHandle()) << label;
        EXPECT_TRUE(hosting->releaseChild(row.show)) << label;
        // Given back means a child of the root window again, whether shown or not. Visibility is
        // checked separately, against what the caller asked for.
        EXPECT_EQ(client.parent(), client.root) << label;
        EXPECT_EQ(client.viewable(), row.show) << label;
        // A Java client's window given back hidden stays out of the task bar.
        EXPECT_EQ(client.hasState("_NET_WM_STATE_SKIP_TASKBAR"), row.launchKind == 1 && !row.show) << label;
        EXPECT_FALSE(hosting->releaseChild(row.show)) << label;
        tabs->closePage(params.pageKey, true, false);
    }
}

TEST_F(TabPagesWindowTest, TheJavaPageFocusesTheWindowItsClientPutIn)
{
    tabParams params;
    params.url = UString("x");
    params.launchKind = 1;
    ASSERT_EQ(tabs->openPage(params), 1);
    PageWnd* java = page(params.pageKey);
    ASSERT_NE(java, nullptr);
    // The page must be on the screen before its client's window can have the focus: the X server
    // refuses the focus to a window that is not viewable.
    tabs->showPage(params.pageKey, true);
    // The main window is active first: its own focus is set by then.
    ASSERT_TRUE(pumpUntil([&] { return UWnd::getActiveWindowHandle() == wnd->getHandle(); }));
    ui_test::xSettle();
    ForeignWindow client;
    ASSERT_NE(client.display, nullptr);
    // Without a window of its client the page takes the keys itself.
    EXPECT_EQ(java->onSetFocus(0, 0), 1);
    EXPECT_NE(client.focused(), client.id);
    client.placeInto(java->getHandle());
    EXPECT_EQ(java->onSetFocus(0, 0), 1);
    EXPECT_EQ(client.focused(), client.id);
    tabs->closePage(params.pageKey, true, false);
}

TEST_F(TabPagesWindowTest, TheFinderOfAProgramWithoutWindowEndsAfterAboutSevenSeconds)
{
    tabParams params;
    params.url = UString("x");
    params.launchKind = 3;
    ASSERT_EQ(tabs->openPage(params), 1);
    auto* exec = dynamic_cast<ExecutablePageWnd*>(page(params.pageKey));
    uptr<UProcess> program = UProcess::create();
    program->setFile(UString("/bin/sleep"));
    program->setArguments(UString("30"));
    ASSERT_TRUE(program->shellRun(0));
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    bool found = true;
    exec->onFinderEnd = [&](bool result) {
        std::lock_guard lock(mutex);
        done = true;
        found = result;
        ended.notify_all();
    };
    const auto start = std::chrono::steady_clock::now();
    // Called directly, not by way of the page's entry, as the process has no window and the search
    // itself is what is measured.
    exec->startWindowFinder(program->getProcessId());
    std::unique_lock lock(mutex);
    // The wait gives up the mutex while it sleeps, so the finder's callback can take it, and the
    // condition covers an end reported before the wait began. The event loop does not run
    // meanwhile, so the finder must end without it.
    ASSERT_TRUE(ended.wait_for(lock, std::chrono::seconds(20), [&] { return done; }));
    const auto spent = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(found);
    // Three searches of one second with two pauses of two seconds between them come to 1 + 2 + 1 +
    // 2 + 1 = 7 s. The bounds leave half a second below and more above for a loaded machine.
    EXPECT_GE(spent, std::chrono::milliseconds(6500));
    EXPECT_LT(spent, std::chrono::milliseconds(9500));
    program->terminate();
}

TEST_F(TabPagesWindowTest, ANativePageShowsItsViewAndLeavesItAliveWhenItCloses)
{
    // A local object, so the page must not delete it: the view belongs to its controller and is
    // only lent to the page. After the close it has no parent and is hidden, ready to be shown
    // again.
    UView view(UString("settings"));
    UString key;
    EXPECT_EQ(tabs->openNativePage(&view, UString("SettingsController"), UString("Settings"), key), 1);
    EXPECT_FALSE(key.isEmpty());
    EXPECT_EQ(tabs->findPage(key)->kind, PageEntry::kNativePage);
    EXPECT_EQ(tabbar()->findTab(key)->getTitle(), UString("Settings"));
    UString again;
    // Opening the same controller again gives the same result and key but no second page, so
    // callers need not check first whether it is open.
    EXPECT_EQ(tabs->openNativePage(&view, UString("SettingsController"), UString("Settings"), again), 1);
    EXPECT_EQ(again, key);
    EXPECT_EQ(tabs->pageKeys().size(), 1u);
    tabs->closePage(key, true, true);
    EXPECT_EQ(view.getParent(), nullptr);
    EXPECT_TRUE(view.isHidden());
}

// --- Float bar ---

// How a control of the float bar looks on the screen.
enum class Look { Hidden, Faint, Plain };

// The darkest pixel of the window's rectangle on the screen, as the mean of its
// channels: 255 where nothing is drawn on the white bar.
int darkestOnScreen(UWnd& wnd, const URect& rect)
{
    // Waits until the server has carried out the drawing sent so far; the picture below is read
    // from the screen, not from the window's own buffers.
    gdk_display_sync(gdk_display_get_default());
    const UPoint at = wnd.clientToScreen(UPoint {rect.left, rect.top});
    GdkPixbuf* shot =
        gdk_pixbuf_get_from_window(gdk_get_default_root_window(), at.x, at.y, rect.width(), rect.height());
    if (!shot)
        return -1;
    // The rows of a pixbuf may be padded, so the distance between two rows is the stride and not
    // width times channels.
    const int stride = gdk_pixbuf_get_rowstride(shot);
    const int channels = gdk_pixbuf_get_n_channels(shot);
    const guchar* pixels = gdk_pixbuf_get_pixels(shot);
    int darkest = 255;
    for (int y = 0; y < gdk_pixbuf_get_height(shot); ++y) {
        for (int x = 0; x < gdk_pixbuf_get_width(shot); ++x) {
            const guchar* p = pixels + y * stride + x * channels;
            darkest = std::min(darkest, (p[0] + p[1] + p[2]) / 3);
        }
    }
    g_object_unref(shot);
    return darkest;
}

// A button's look from its darkest pixel: its icon drawn plain, at 40 % or not at all.
Look buttonLook(UWnd& wnd, UShape* button)
{
    const int darkest = darkestOnScreen(wnd, button->toWindowRect(button->getRect()));
    // Even a black icon drawn at 40 % on white comes out at 0.6 * 255 = 153, above the limit of
    // 140, so a faint icon cannot pass for a plain one. The 245 leaves room for slight shades in
    // an empty spot.
    return darkest < 140 ? Look::Plain : darkest < 245 ? Look::Faint : Look::Hidden;
}

uint32_t screenPixelOf(UWnd& wnd, const UPoint& point)
{
    const UPoint at = wnd.clientToScreen(point);
    return ui_test::screenPixel(at.x, at.y);
}

TEST_F(TabPagesWindowTest, TheFloatBarShowsTheControlsItsFlagsAskFor)
{
    const UString key = openWebPage("http://a.test/");
    tabbar()->selectTab(key);
    ASSERT_NE(wnd->floatBar, nullptr);
    FloatBarView* bar = wnd->floatBar;
    // The page can go back and forward, as its browser says after the state it
    // reported first: what is faint comes of the flags alone.
    std::shared_ptr<PageEntry> entry = tabs->findPage(key);
    EXPECT_EQ(ask(page(key)->peer, "{\"identifier\":\"loadState\",\"hWnd\":\"" + hwnd(key)
                                     + "\",\"canGoBack\":1,\"canGoForward\":1,\"loading\":0}"),
              "answer:");
    ASSERT_TRUE(pumpUntil([&] { return entry->canGoBack == 1 && !bar->backButton->isDisabled(); }));
    struct Row {
        int flags;
        bool back, forward, reload, address, spacer, buttonsDisabled, addressDisabled;
        Look buttons, reloadLook, field;
    };
    // 543 is 31 + 512, and the one difference between the first two rows is the read-only address.
    // 0x7 lacks the bits 8 and 16: the reload button and the address go and the spacer takes their
    // place. 0x40000000 disables what is shown without hiding it.
    const Row rows[] = {
        {543, true, true, true, true, false, false, true, Look::Plain, Look::Plain, Look::Faint},
        {31, true, true, true, true, false, false, false, Look::Plain, Look::Plain, Look::Plain},
        {0x7, true, true, false, false, true, false, false, Look::Plain, Look::Hidden, Look::Hidden},
        {31 | 0x40000000, true, true, true, true, false, true, true, Look::Faint, Look::Faint, Look::Faint},
        {0x7 | 0x40000000, true, true, false, false, true, true, true, Look::Faint, Look::Hidden, Look::Hidden},
    };
    for (const Row& row : rows) {
        // Sets the flags on the bar directly, so the rows can follow each other on one page
        // without opening a new one for each.
        bar->flags = row.flags;
        bar->updateButtons();
        EXPECT_EQ(!bar->backButton->isHidden(), row.back) << row.flags;
        EXPECT_EQ(!bar->forwardButton->isHidden(), row.forward) << row.flags;
        EXPECT_EQ(!bar->reloadButton->isHidden(), row.reload) << row.flags;
        EXPECT_EQ(!bar->addressEdit->isHidden(), row.address) << row.flags;
        EXPECT_EQ(!bar->spacer->isHidden(), row.spacer) << row.flags;
        EXPECT_EQ(bar->backButton->isDisabled(), row.buttonsDisabled) << row.flags;
        EXPECT_EQ(bar->addressEdit->isDisabled(), row.addressDisabled) << row.flags;

        // On the screen, once painted: the field by its outline along the top
        // edge and its fill away from the text (grey when read-only).
        struct Seen {
            Look back, forward, reload, field;
            uint32_t fill;
        } seen {};
        const auto look = [&] {
            // Probing takes longer than the loop's wake-up tick: the redraw,
            // which comes after timers, gets its turn here.
            ui_test::pumpPending();
            seen.back = buttonLook(*wnd, bar->backButton);
            seen.forward = buttonLook(*wnd, bar->forwardButton);
            seen.reload = buttonLook(*wnd, bar->reloadButton);
            const URect field = bar->addressEdit->toWindowRect(bar->addressEdit->getRect());
            // 300 pixels from the left lie beyond the short test address, so neither probe hits a
            // letter. A white outline means there is no field; the fill is looked at after that,
            // because a hidden field has a white spot there too.
            const uint32_t edge = screenPixelOf(*wnd, UPoint {field.left + 300, field.top});
            seen.fill = screenPixelOf(*wnd, UPoint {field.left + 300, (field.top + field.bottom) / 2});
            seen.field = edge == 0xFFFFFFFFu ? Look::Hidden : seen.fill == 0xFFF7F9FBu ? Look::Faint : Look::Plain;
            return seen.back == row.buttons && seen.forward == row.buttons && seen.reload == row.reloadLook
                && seen.field == row.field;
        };
        EXPECT_TRUE(pumpUntil(look, 3000)) << row.flags;
        // Repeats the comparison one control at a time: a failed wait says just that something
        // differed, and these lines name the control.
        EXPECT_EQ(seen.back, row.buttons) << row.flags;
        EXPECT_EQ(seen.forward, row.buttons) << row.flags;
        EXPECT_EQ(seen.reload, row.reloadLook) << row.flags;
        EXPECT_EQ(seen.field, row.field) << row.flags << std::hex << " fill " << seen.fill;
        if (row.field == Look::Plain) {
            // Plain is what remains when the fill is not the grey one, so the white is checked
            // explicitly; an unexpected colour would otherwise pass.
            EXPECT_EQ(seen.fill, 0xFFFFFFFFu) << row.flags;
        }
    }
}

TEST_F(TabPagesWindowTest, TheFloatBarNavigatesTheCurrentPageAndFollowsItsLoadState)
{
    const UString key = openWebPage("http://a.test/");
    tabbar()->selectTab(key);
    FloatBarView* bar = wnd->floatBar;
    ASSERT_NE(bar, nullptr);
    const std::string handle = hwnd(key);
    // The last three arguments are back, forward and loading. The call goes straight to the
    // manager rather than through the browser, so the bar can be checked right after it without
    // pumping.
    tabs->updateLoadState(page(key)->getHandle(), 1, 0, 1);
    // Loading: the stop picture without a style of its own.
    EXPECT_EQ(bar->reloadButton->getSrc(), UString("tab_close"));
    EXPECT_EQ(bar->reloadButton->getStyleName(), UString());
    EXPECT_FALSE(bar->backButton->isDisabled());
    EXPECT_TRUE(bar->forwardButton->isDisabled());
    // One button serves for both actions: sendNavigate sends "stop" while the page loads and
    // "reload" once it is done, so the same call is made after either state.
    bar->sendNavigate();
    EXPECT_TRUE(received("{\"identifier\":\"navigate\",\"type\":\"stop\", \"hwnd\":\"" + handle + "\"}"));
    tabs->updateLoadState(page(key)->getHandle(), 1, 0, 0);
    EXPECT_EQ(bar->reloadButton->getStyleName(), UString("tab_reload"));
    bar->sendNavigate();
    EXPECT_TRUE(received("{\"identifier\":\"navigate\",\"type\":\"reload\", \"hwnd\":\"" + handle + "\"}"));
    bar->postNavigate("goback");
    EXPECT_TRUE(received("{\"identifier\":\"navigate\",\"type\":\"goback\", \"hwnd\":\"" + handle + "\"}"));
}

TEST_F(TabPagesWindowTest, AnAddressTypedIntoTheFloatBarOpensInThePageOfAWebAppOrAPlainPage)
{
    placeWebApp("typed", "http://typed.test/");
    const UString appPage = startWebApp("typed");
    const UString plainPage = openWebPage("http://plain.test/");
    for (const UString& key : {appPage, plainPage}) {
        SCOPED_TRACE(key.str());
        tabbar()->selectTab(key);
        FloatBarView* bar = wnd->floatBar;
        ASSERT_TRUE(bar && !bar->isHidden());
        EXPECT_FALSE(bar->addressEdit->isDisabled());
        // A click into the field and the keys as a user types them.
        ui_test::SyntheticInput input(*wnd);
        const URect field = bar->addressEdit->toWindowRect(bar->addressEdit->getRect());
        input.press((field.left + field.right) / 2, (field.top + field.bottom) / 2);
        input.release((field.left + field.right) / 2, (field.top + field.bottom) / 2);
        // The click creates the control that takes the text; keys sent before it exists would not
        // reach the field.
        ASSERT_TRUE(pumpUntil([&] { return bar->addressEdit->getControl() != nullptr; }));
        // Selects the old address, so that the typed text replaces it instead of being inserted
        // into it.
        input.key(GDK_KEY_a, GDK_CONTROL_MASK);
        for (const char c : std::string("example.test/two"))
            input.key(gdk_unicode_to_keyval(static_cast<guint32>(c)));
        input.key(GDK_KEY_Return);
        // The page's browser loads it in that page and says where it is now.
        std::shared_ptr<PageEntry> entry = tabs->findPage(key);
        EXPECT_TRUE(pumpUntil([&] { return entry->address == UString("http://example.test/two"); }))
            << entry->address.str();
        EXPECT_TRUE(pumpUntil([&] { return entry->canGoBack == 1; }));
        EXPECT_EQ(bar->addressEdit->getText(), UString("http://example.test/two"));
        // Still the two pages opened at the start: a typed address loads in the current page and
        // does not open another.
        EXPECT_EQ(tabs->pageKeys().size(), 2u);
    }
    // A page's title that is only its address leaves an app's tab its app's name.
    EXPECT_EQ(tabbar()->findTab(appPage)->getTitle(), UString("typed"));
    EXPECT_EQ(tabbar()->findTab(plainPage)->getTitle(), UString("http://example.test/two"));
}

// --- Opening pages ---

TEST_F(TabPagesWindowTest, TypedTextOpensAnAddressOrASearch)
{
    const struct {
        const char* typed;
        std::string address;
    } rows[] = {
        {"example.org", "http://example.org"},
        {"https://example.org/a", "https://example.org/a"},
        {"HTTP://example.org", "http://HTTP://example.org"},
        {"file://x.y", "file://x.y"},
        {"tea", "http://www.baidu.com/s?wd=tea"},
        {"a&b", "http://www.baidu.com/s?wd=a%26b"},
        {".hidden", MainWnd::searchAddress(UString(".hidden")).str()},
    };
    for (const auto& row : rows) {
        const size_t before = tabs->pageKeys().size();
        wnd->openAddressInput(UString(), UString(row.typed));
        // Each input has to add exactly one page; waiting for the number also makes sure that
        // getLastPage below returns the page of this row and not the one before.
        ASSERT_TRUE(pumpUntil([&] { return tabs->pageKeys().size() == before + 1; })) << row.typed;
        PageWnd* opened = tabs->getLastPage();
        ASSERT_NE(opened, nullptr);
        EXPECT_EQ(opened->params.url, UString(row.address)) << row.typed;
        EXPECT_EQ(opened->params.browserKind, 0) << row.typed;
    }
}

