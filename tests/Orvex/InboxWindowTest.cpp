// The inbox in the real main window, on an X server of the test's own, against
// the service stand-in: the side panel the action "Messages" shows and hides,
// the rows of the signed-in user's store as the screen shows them, clicks that
// open messages (recorded through the tab manager and the list's show
// handler), deletion, the unread badge of the status bar, and a message pushed
// by the stand-in reaching the top of the list.
#include "AppContext.h"
#include "BadgeView.h"
#include "DynFormController.h"
#include "InboxModule.h"
#include "InboxTestSupport.h"
#include "InboxView.h"
#include "MainController.h"
#include "MainTabManager.h"
#include "MainView.h"
#include "MainWnd.h"
#include "MessageController.h"
#include "MessageItemView.h"
#include "MessagesView.h"
#include "PageEntry.h"
#include "PushTestSupport.h"
#include "ServiceTestSupport.h"
#include "SidebarView.h"
#include "ThreadPool.h"
#include "UIWindowSupport.h"
#include "UImage.h"
#include "ULine.h"
#include "UNavigationView.h"
#include "UPageView.h"
#include "UScrollView.h"
#include "UText.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using inbox_test::message;
using ui_test::pumpUntil;

constexpr uint32_t mainStyle = WS_CAPTION | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
constexpr uint32_t red = 0xFFFF0000u;
constexpr uint32_t white = 0xFFFFFFFFu;

// The main window's tab manager, as far as the inbox asks it: the pages it
// was asked to open.
class RecordingTabManager : public MainTabManager {
public:
    std::shared_ptr<PageEntry> findPage(const UString&) override { return nullptr; }
    void setTabbar(TabbarView*) override {}
    int openPage(tabParams& params) override
    {
        opened.push_back(params);
        return 1;
    }
    void closePage(const UString&, bool, bool) override {}
    void hideAllPages() override {}
    void showPage(const UString&, bool) override {}
    std::shared_ptr<PageEntry> currentPage() override { return nullptr; }
    void placePages(const URect&) override {}

    std::vector<tabParams> opened;
};

// A page the list asked to show: view name, UI mode, the page's message id.
struct ShownPage {
    std::string name;
    int mode = 0;
    std::string kind;
    std::string id;
};

class InboxWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(peer.ok());
        ASSERT_TRUE(ui_test::usePrivateDisplay()) << "no X server for the window tests";
        ui_test::useShippedTheme();
        BaseUI::getInstance()->init();
        inbox_test::removeDatabase();
        UMessageDAO::installFactory();
        // Nothing changed at the service and its message list is empty: what
        // the list shows is what the test stores, or pushes.
        peer.command(R"(answer * update/check.rest {"flag":true,"errCode":0,"extinfo":""})");
        peer.command(R"(answer * message/myreceivemessages.rest {"flag":true,"errCode":0,"extinfo":[]})");
        AppContext* context = AppContext::getInstance(true);
        context->setSetting(UString("CloseExit"), UValue(UString()));
        // The push server is the one the stand-in names.
        context->setSetting(UString("PushServer"), UValue(UString()));
        // Fetches and reports of marks are due at once.
        MainController::setRandomFunction([] { return 0; });
        ASSERT_TRUE(signInToStandIn(peer));
        store = std::make_unique<UMessageDAO>(MessageStore::keyOf(UString("demo")));

        controller = std::make_unique<MainController>();
        TabUIManager::setInstance(&tabs);
        wnd = std::make_unique<MainWnd>(UString("Quarrin Orvex"));
        ASSERT_TRUE(wnd->create(mainStyle, 0, nullptr));
        // The launch ends with the modules started and the window shown.
        ASSERT_TRUE(pumpUntil([&] { return home() && !home()->getModules().empty(); }));
        ASSERT_TRUE(pumpUntil([&] { return wnd->isVisible() && wnd->isMaximized(); }));
        origin = wnd->clientToScreen(UPoint {0, 0});
        input = std::make_unique<ui_test::SyntheticInput>(*wnd);
    }
    void TearDown() override
    {
        poolIdle();
        input.reset();
        if (wnd && wnd->getHandle())
            wnd->destroyWindow();
        wnd.reset();
        TabUIManager::setInstance(nullptr);
        controller.reset();
        poolIdle();
        MainController::setRandomFunction(nullptr);
        MessageStore::setFactory(nullptr);
        ServerInvoker::getInstance()->logout();
    }

    // Pumps the UI thread until the worker pool has nothing queued or running.
    static bool poolIdle()
    {
        ThreadPool* pool = AppContext::getInstance(true)->getThreadPool();
        return pumpUntil([pool] { return pool->pendingCount() == 0 && pool->busyCount() == 0; });
    }

    MainView* home()
    {
        return wnd && wnd->navigationView && !wnd->navigationView->getStack().empty()
            ? dynamic_cast<MainView*>(UNavigationView::controllerViewOf(wnd->navigationView->getStack().front()))
            : nullptr;
    }
    InboxModule* module() { return dynamic_cast<InboxModule*>(home()->getModules().front().get()); }
    int rootAction(const char* name) { return controller->execAction(UString(name)); }
    bool panelShown() { return !wnd->sidebar->isHidden(); }
    MessagesView* list()
    {
        InboxView* inbox = module()->getInboxView();
        auto* scroll = inbox && inbox->getPageView() ? dynamic_cast<UScrollView*>(inbox->getPageView()->getPage(0))
                                                     : nullptr;
        return scroll ? dynamic_cast<MessagesView*>(scroll->getContentView()) : nullptr;
    }
    // Shows the panel and waits for its rows.
    bool showInbox(int rows)
    {
        rootAction("Messages");
        return pumpUntil([&] { return panelShown() && list() && list()->getRowCount() == rows; }) && painted();
    }
    // Waits until the window painted what the shape tree holds.
    bool painted()
    {
        wnd->getRootGroup()->repaintNow();
        ui_test::xSettle();
        return true;
    }
    // The rows in the list's order, as "id" texts.
    std::vector<std::string> rowIds()
    {
        std::vector<std::string> ids;
        for (int32_t i = 0; i < list()->getChildCount(); ++i) {
            if (auto* row = dynamic_cast<MessageItemView*>(list()->getChild(i)))
                ids.push_back(row->getMessage().id.str());
        }
        return ids;
    }
    MessageItemView* row(const std::string& id) { return list()->findRow(UString(id)); }
    static UPoint centreOf(UShape* shape)
    {
        const URect r = shape->toWindowRect(shape->getRect());
        return UPoint {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    uint32_t pixel(const UPoint& at) { return ui_test::screenPixel(origin.x + at.x, origin.y + at.y); }
    // The X server's own pointer, as a user moves it: the window hovers what
    // lies under it.
    void pointAt(const UPoint& at)
    {
        ui_test::xPointerMove(origin.x + at.x, origin.y + at.y);
        ui_test::xSettle();
    }
    void clickAt(const UPoint& at)
    {
        input->move(at.x, at.y);
        input->press(at.x, at.y);
        input->release(at.x, at.y);
        ui_test::pumpPending();
    }
    void save(const Message& made) { ASSERT_TRUE(store->saveMessage(made)) << made.id.str(); }
    int unreadBadge() { return home()->getMessagesBadge()->getCount(); }
    // The centre of a row's unread dot, or of where it would be.
    UPoint dotCentre(MessageItemView* item)
    {
        const URect r = item->toWindowRect(item->getRect());
        return UPoint {r.left + 5, r.top + 10};
    }

    ServiceTestPeer peer;
    std::unique_ptr<UMessageDAO> store;
    RecordingTabManager tabs;
    std::unique_ptr<MainController> controller;
    std::unique_ptr<MainWnd> wnd;
    std::unique_ptr<ui_test::SyntheticInput> input;
    UPoint origin;
};

} // namespace

TEST_F(InboxWindowTest, MessagesShowsThenHidesThePanelAndEachReloadsTheList)
{
    save(message("m1", "2024-05-01 09:00:00"));
    // Before the first "Messages" there is no list to reload; the action is taken.
    EXPECT_EQ(rootAction("refreshMessageData"), 0);
    EXPECT_EQ(module()->getInboxView(), nullptr);

    ASSERT_TRUE(showInbox(1));
    EXPECT_EQ(wnd->sidebar->getContent(), module()->getInboxView());
    EXPECT_EQ(wnd->pageRect.right, wnd->getClientRect().right - MainWnd::sidebarWidth);
    // The panel's light grey outline stands where the home area ends.
    const URect panel = wnd->sidebar->toWindowRect(wnd->sidebar->getRect());
    EXPECT_TRUE(ui_test::nearColor(pixel(UPoint {panel.left, panel.top + 300}), 0xFFD3D3D3u, 30))
        << std::hex << pixel(UPoint {panel.left, panel.top + 300});

    // A reload while it shows.
    save(message("m2", "2024-05-02 09:00:00"));
    rootAction("refreshMessageData");
    ASSERT_TRUE(pumpUntil([&] { return list()->getRowCount() == 2; }));

    // The second "Messages" hides the panel and still reloads.
    save(message("m3", "2024-05-03 09:00:00"));
    rootAction("Messages");
    EXPECT_FALSE(panelShown());
    EXPECT_EQ(wnd->sidebar->getContent(), nullptr);
    ASSERT_TRUE(pumpUntil([&] { return list()->getRowCount() == 3; }));
    EXPECT_EQ(wnd->pageRect.right, wnd->getClientRect().right);

    // Hidden, nothing reloads, and the action is taken all the same.
    save(message("m4", "2024-05-04 09:00:00"));
    EXPECT_EQ(rootAction("refreshMessageData"), 0);
    poolIdle();
    EXPECT_EQ(list()->getRowCount(), 3);

    // Stopped, the module hides its panel and takes no action any more.
    rootAction("Messages");
    ASSERT_TRUE(pumpUntil([&] { return list()->getRowCount() == 4 && panelShown(); }));
    controller->sendEvent(UString("releaseExModules"), UValue::null());
    EXPECT_FALSE(panelShown());
    EXPECT_TRUE(home()->getModules().empty());
    rootAction("Messages");
    EXPECT_FALSE(panelShown());
}

TEST_F(InboxWindowTest, RowsShowNewestFirstWithSeparatorsTheDotOnUnreadRowsAndTheTaskPictureOnTasks)
{
    const struct {
        const char* id;
        const char* time;
        int hasRead;
        const char* type;
        bool dot;
        bool task;
    } cases[] = {
        {"old", "2024-05-01 09:00:00", StateUnread, "notice", true, false},
        {"pending", "2024-05-02 09:00:00", StateReadPending, "task", false, true},
        {"read", "2024-05-03 09:00:00", StateRead, "Task", false, false},
        {"new", "2024-05-04 09:00:00", StateUnread, "form", true, false},
    };
    for (const auto& c : cases)
        save(message(c.id, c.time, c.hasRead, c.type));
    ASSERT_TRUE(showInbox(4));
    EXPECT_EQ(rowIds(), (std::vector<std::string> {"new", "read", "pending", "old"}));

    // A separator between neighbouring rows, none above the first.
    std::vector<std::string> kinds;
    for (int32_t i = 0; i < list()->getChildCount(); ++i) {
        UShape* child = list()->getChild(i);
        if (dynamic_cast<ULine*>(child) || dynamic_cast<MessageItemView*>(child))
            kinds.push_back(dynamic_cast<ULine*>(child) ? "line" : "row");
    }
    EXPECT_EQ(kinds, (std::vector<std::string> {"row", "line", "row", "line", "row", "line", "row"}));
    auto* separator = dynamic_cast<ULine*>(list()->getChild(1));
    ASSERT_NE(separator, nullptr);
    EXPECT_EQ(separator->getStyleName(), UString("separator"));
    // Its dashes are light grey, somewhere along the middle of its 10 pixels.
    const URect line = separator->toWindowRect(separator->getRect());
    EXPECT_EQ(line.height(), 10);
    int grey = 0;
    for (int x = line.left; x < line.right; ++x)
        grey += ui_test::nearColor(pixel(UPoint {x, (line.top + line.bottom) / 2}), 0xFFD3D3D3u, 40) ? 1 : 0;
    EXPECT_GT(grey, line.width() / 4);

    for (const auto& c : cases) {
        MessageItemView* item = row(c.id);
        ASSERT_NE(item, nullptr) << c.id;
        EXPECT_EQ(item->getRect().height(), 80) << c.id;
        EXPECT_EQ(item->findChild(UString("UEllipse"), false) != nullptr, c.dot) << c.id;
        const uint32_t dot = pixel(dotCentre(item));
        EXPECT_EQ(ui_test::nearColor(dot, red, 40), c.dot) << c.id << " " << std::hex << dot;
        auto* task = dynamic_cast<UImage*>(item->findChild(UString("UImage"), false));
        ASSERT_NE(task, nullptr) << c.id;
        EXPECT_EQ(task->getSrc() == UString("task.png"), c.task) << c.id;
        if (c.task) {
            // The picture is blue with a white tick, between the dot's place and the title.
            const URect r = task->toWindowRect(task->getRect());
            EXPECT_TRUE(ui_test::nearColor(pixel(UPoint {r.left + 4, r.top + 4}), 0xFF2F7FD1u, 60))
                << std::hex << pixel(UPoint {r.left + 4, r.top + 4});
        }
        // The title and the preview, with the delete button of a signed-in user.
        auto* remove = dynamic_cast<UImage*>(item->findChild(UString("#delete"), false));
        ASSERT_NE(remove, nullptr);
        EXPECT_FALSE(remove->isHidden());
    }
}

TEST_F(InboxWindowTest, ALongListMakesTheRowsInViewAndScrollsDownToTheOldest)
{
    std::vector<Message> many;
    for (int i = 0; i < 60; ++i) {
        char time[32];
        std::snprintf(time, sizeof time, "2024-05-01 09:%02d:00", i);
        many.push_back(message("n" + std::to_string(i), time, i == 0 ? StateUnread : StateRead));
    }
    ASSERT_EQ(store->saveNewMessages(many), 60);
    ASSERT_TRUE(showInbox(60));
    auto* scroll = dynamic_cast<UScrollView*>(list()->getParent());
    ASSERT_NE(scroll, nullptr);
    // The scroll view knows the whole list; only the rows near the view exist.
    const int32_t listHeight = 59 * list()->rowPitch() + MessagesView::rowHeight;
    EXPECT_GE(scroll->getContentSize().height, listHeight);
    EXPECT_LT(scroll->getContentSize().height, listHeight + MessagesView::rowHeight);
    const size_t made = rowIds().size();
    EXPECT_LT(made, 30u);
    EXPECT_EQ(rowIds().front(), "n59");
    EXPECT_EQ(row("n0"), nullptr);

    // At the bottom the oldest row shows, with its dot; the top rows are gone.
    scroll->setVScrollPos(scroll->getMaxScroll());
    ASSERT_TRUE(pumpUntil([&] { return row("n0") != nullptr; }));
    EXPECT_EQ(row("n59"), nullptr);
    EXPECT_LT(rowIds().size(), 30u);
    painted();
    const URect oldest = row("n0")->toWindowRect(row("n0")->getRect());
    const URect view = scroll->toWindowRect(scroll->getRect());
    EXPECT_GE(oldest.top, view.top);
    EXPECT_LE(oldest.bottom, view.bottom);
    EXPECT_TRUE(ui_test::nearColor(pixel(dotCentre(row("n0"))), red, 40)) << std::hex << pixel(dotCentre(row("n0")));

    // A click there opens that message.
    clickAt(centreOf(row("n0")));
    ASSERT_TRUE(pumpUntil([&] { return tabs.opened.size() == 1; }));
    EXPECT_EQ(tabs.opened[0].tabKey, UString("message#n0"));
}

TEST_F(InboxWindowTest, ThePreviewIsTheContentsStartWithoutItsMarkup)
{
    const std::string a251(251, 'a');
    const struct {
        std::string content;
        std::string preview;
    } cases[] = {
        {"<p>Hello **world**</p>", "Hello world"},
        {"The **ERP** servers restart", "The ERP servers restart"},
        {"<strong>Bold</strong> text", "Bold text"},
        {"one\r\ntwo\nthree\tfour", "one two three four"},
        {"first\n\nsecond  \n\nthird", "first second third"},
        {"###Title", "Title"},
        {"### Clean the app caches\nRun this task once a week.", "Clean the app caches Run this task once a week."},
        {"![enter image description here](pic.png)", "(pic.png)"},
        {"see \"enter image title here\"", "see"},
        {"<center>mid</center>", "mid"},
        // Cut before anything is taken out: a tag cut in half stays.
        {a251 + "<p>tail", a251 + "<"},
        {std::string(300, 'b'), std::string(252, 'b')},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MessageItemView::makePreviewText(UString(c.content)).str(), c.preview) << c.content;
    // Characters, not bytes, are counted.
    std::string accents;
    for (int i = 0; i < 260; ++i)
        accents += "é";
    EXPECT_EQ(MessageItemView::makePreviewText(UString(accents)).length(), 252);
}

TEST_F(InboxWindowTest, AClickOpensTheWebPageOrThePageOfTheMessageAndReadsItOnce)
{
    Message web = message("web", "2024-05-03 09:00:00");
    save(web);
    Message plain = message("plain", "2024-05-02 09:00:00");
    plain.basicInfoUrl = UString();
    save(plain);
    Message form = message("form", "2024-05-01 09:00:00", StateUnread, "form");
    form.basicInfoUrl = UString();
    save(form);
    controller->sendEvent(UString("updateUnreadMessages"), UValue(int32_t(3)));
    ASSERT_TRUE(showInbox(3));
    std::vector<ShownPage> shown;
    list()->getController(false)->setShowHandler([&](uptr<UController>& child, const UString& name, int mode) {
        ShownPage page {name.str(), mode, "?", ""};
        if (auto* message = dynamic_cast<MessageController*>(child.get()))
            page = {name.str(), mode, "MessageController", message->getMessage().id.str()};
        if (auto* message = dynamic_cast<DynFormController*>(child.get()))
            page = {name.str(), mode, "DynFormController", message->getMessage().id.str()};
        shown.push_back(page);
        return 1;
    });

    // A message with an address opens its web page and is read once the store says so.
    EXPECT_TRUE(ui_test::nearColor(pixel(dotCentre(row("web"))), red, 40));
    clickAt(centreOf(row("web")));
    ASSERT_TRUE(pumpUntil([&] { return tabs.opened.size() == 1; }));
    EXPECT_EQ(tabs.opened[0].tabKey, UString("message#web"));
    // The signed-in user reaches the service's page through its sign-on.
    EXPECT_NE(tabs.opened[0].url.str().find("/cas/login?sysid=kvo&service=https%3A%2F%2Fdesk.example.test%2Fweb&token="),
              std::string::npos)
        << tabs.opened[0].url;
    EXPECT_EQ(tabs.opened[0].browserKind, -1);
    ASSERT_TRUE(pumpUntil([&] { return row("web")->findChild(UString("UEllipse"), false) == nullptr; }));
    EXPECT_EQ(unreadBadge(), 2);
    EXPECT_EQ(inbox_test::stateOf(*store, "web"), StateReadPending);
    painted();
    EXPECT_FALSE(ui_test::nearColor(pixel(dotCentre(row("web"))), red, 40)) << std::hex << pixel(dotCentre(row("web")));

    // Again: the same page, and no second notice.
    clickAt(centreOf(row("web")));
    ASSERT_TRUE(pumpUntil([&] { return tabs.opened.size() == 2; }));
    EXPECT_EQ(tabs.opened[1].tabKey, UString("message#web"));
    poolIdle();
    ui_test::pumpPending();
    EXPECT_EQ(unreadBadge(), 2);

    // Without an address: the message's own page, or the form's, in a tab.
    clickAt(centreOf(row("plain")));
    clickAt(centreOf(row("form")));
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].name, "Message");
    EXPECT_EQ(shown[0].mode, UController::PlaceByController);
    EXPECT_EQ(shown[0].kind, "MessageController");
    EXPECT_EQ(shown[0].id, "plain");
    EXPECT_EQ(shown[1].name, "DynForm");
    EXPECT_EQ(shown[1].mode, UController::PlaceByController);
    EXPECT_EQ(shown[1].kind, "DynFormController");
    EXPECT_EQ(shown[1].id, "form");
    EXPECT_EQ(tabs.opened.size(), 2u);
}

TEST_F(InboxWindowTest, DeleteTakesTheRowAwayAndAnUnreadOneLowersTheBadgeAtOnce)
{
    save(message("unread", "2024-05-02 09:00:00"));
    save(message("read", "2024-05-01 09:00:00", StateRead));
    controller->sendEvent(UString("updateUnreadMessages"), UValue(int32_t(1)));
    ASSERT_TRUE(showInbox(2));
    EXPECT_EQ(rowIds(), (std::vector<std::string> {"unread", "read"}));

    // The pointer over the row brings the faint button out.
    auto* remove = dynamic_cast<UImage*>(row("unread")->findChild(UString("#delete"), false));
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->getAlpha(), 15);
    const UPoint button = centreOf(remove);
    pointAt(button);
    EXPECT_TRUE(pumpUntil([&] { return remove->getAlpha() == 100; }));
    const URect first = row("unread")->toWindowRect(row("unread")->getRect());

    clickAt(button);
    // The badge at once, the row once the store holds the mark.
    EXPECT_EQ(unreadBadge(), 0);
    ASSERT_TRUE(pumpUntil([&] { return list()->getRowCount() == 1; }));
    EXPECT_EQ(rowIds(), std::vector<std::string> {"read"});
    EXPECT_EQ(inbox_test::stateOf(*store, "unread"), StateDeletePending);
    painted();
    // The read row moved up into the first place: no unread dot there now.
    EXPECT_FALSE(ui_test::nearColor(pixel(UPoint {first.left + 5, first.top + 10}), red, 40));

    // A read one: the badge stays.
    controller->sendEvent(UString("updateUnreadMessages"), UValue(int32_t(4)));
    auto* again = dynamic_cast<UImage*>(row("read")->findChild(UString("#delete"), false));
    ASSERT_NE(again, nullptr);
    const UPoint second = centreOf(again);
    pointAt(second);
    clickAt(second);
    ASSERT_TRUE(pumpUntil([&] { return list()->getRowCount() == 0; }));
    EXPECT_EQ(unreadBadge(), 4);
    // An empty inbox is blank: the placeholder does not come back.
    EXPECT_EQ(list()->getChildCount(), 0);
    EXPECT_EQ(list()->getPlaceholderText(), nullptr);
}

TEST_F(InboxWindowTest, WithNobodySignedInTheRowsHaveNoDeleteButton)
{
    ServerInvoker::getInstance()->logout();
    ASSERT_FALSE(ServerInvoker::getInstance()->isLoggedIn());
    // Nobody's messages live in the "default" tables.
    UMessageDAO nobody {UString()};
    ASSERT_TRUE(nobody.createMessageTable());
    ASSERT_TRUE(nobody.createFormTable());
    ASSERT_TRUE(nobody.saveMessage(message("a", "2024-05-01 09:00:00")));
    ASSERT_TRUE(showInbox(1));
    EXPECT_FALSE(list()->isLoggedIn());
    auto* remove = dynamic_cast<UImage*>(row("a")->findChild(UString("#delete"), false));
    ASSERT_NE(remove, nullptr);
    EXPECT_TRUE(remove->isHidden());
    // The pointer over the row changes nothing; a click where the button would
    // be is the row's: it opens the message and deletes nothing.
    const UPoint button = centreOf(remove);
    pointAt(button);
    ASSERT_TRUE(pumpUntil([&] { return wnd->getHoverShape() == row("a"); }));
    clickAt(button);
    ASSERT_TRUE(pumpUntil([&] { return tabs.opened.size() == 1; }));
    poolIdle();
    EXPECT_EQ(remove->getAlpha(), 15);
    EXPECT_EQ(inbox_test::stateOf(nobody, "a"), StateReadPending);
    EXPECT_EQ(list()->getRowCount(), 1);
}

TEST_F(InboxWindowTest, ThePushedMessageComesToTheTopAndTheBadgeFollows)
{
    save(message("older", "2024-05-01 09:00:00"));
    ASSERT_TRUE(showInbox(1));
    const URect badge = home()->getMessagesBadge()->toWindowRect(home()->getMessagesBadge()->getRect());
    const UPoint disc {badge.left + 3, (badge.top + badge.bottom) / 2};
    EXPECT_EQ(unreadBadge(), 0);
    EXPECT_TRUE(ui_test::nearColor(pixel(disc), 0xFF008000u, 60)) << std::hex << pixel(disc);

    // The login registers the enterprises' push addresses.
    controller->onLoginChanged(false, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return !pushEvents(peer, "text", registerFrame("qxpush.E1")).empty(); }));
    EXPECT_EQ(peer.command(R"(pushmsg qxpush.E1 {"id":"pushed","title":"Pushed","content":"Hi",)"
                           R"("displayTime":"2024-05-04 08:00:00","type":"notice","hasRead":0})"),
              "sent 1\n");
    ASSERT_TRUE(pumpUntil([&] { return list()->getRowCount() == 2; }));
    EXPECT_EQ(rowIds(), (std::vector<std::string> {"pushed", "older"}));
    EXPECT_EQ(unreadBadge(), 2);
    painted();
    // The login switched to the user's language: the status bar may have moved
    // the badge.
    const URect moved = home()->getMessagesBadge()->toWindowRect(home()->getMessagesBadge()->getRect());
    const UPoint movedDisc {moved.left + 3, (moved.top + moved.bottom) / 2};
    EXPECT_TRUE(ui_test::nearColor(pixel(movedDisc), red, 60)) << std::hex << pixel(movedDisc);
    EXPECT_TRUE(ui_test::nearColor(pixel(dotCentre(row("pushed"))), red, 40));
}

TEST_F(InboxWindowTest, OnlyNoticesOfMessagesFetchAndTheBadgeTakesCountsAndChanges)
{
    const struct {
        const char* notice;
        bool fetches;
    } cases[] = {
        {R"({"category":0,"message":"{\"id\":\"x\"}"})", true},
        {R"({"category":1,"message":"{\"id\":\"x\"}"})", true},
        {R"({"category":0})", false},
        {R"({"category":2})", false},
        {R"({"category":5,"message":"{\"id\":\"x\"}"})", false},
        {"not json", false},
    };
    for (const auto& c : cases) {
        peer.command("clearlog");
        controller->pushCallback(1, UString(c.notice));
        ui_test::pumpPending();
        poolIdle();
        const std::vector<std::string> log = peer.log();
        const bool fetched = std::any_of(log.begin(), log.end(), [](const std::string& line) {
            return line.find("message/myreceivemessages.rest") != std::string::npos;
        });
        EXPECT_EQ(fetched, c.fetches) << c.notice;
    }

    const struct {
        int value;
        int count;
    } counts[] = {{3, 3}, {-1, 2}, {5, 5}, {-1, 4}, {0, 0}, {-1, 0}};
    for (const auto& c : counts) {
        controller->sendEvent(UString("updateUnreadMessages"), UValue(int32_t(c.value)));
        EXPECT_EQ(unreadBadge(), c.count) << c.value;
        EXPECT_EQ(home()->getMessagesBadge()->getCount(), c.count);
    }
    controller->sendEvent(UString("updateUnreadMessages"), UValue(int32_t(7)));
    controller->sendEvent(UString("logout_OK"), UValue::null());
    EXPECT_EQ(unreadBadge(), 0);
    // The status bar's "Messages" runs the action: the panel shows.
    auto* item = dynamic_cast<UText*>(wnd->getStatusBar()->findChild(UString("UText#Messages"), false));
    ASSERT_NE(item, nullptr);
    painted();
    clickAt(centreOf(item));
    EXPECT_TRUE(panelShown());
}
