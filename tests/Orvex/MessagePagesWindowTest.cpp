// The pages of inbox messages in the real main window, on an X server of the
// test's own, against the service stand-in: a message's page in its tab (the
// markdown text, the read mark, the execute button of a task and the outcome
// of its script, reported to the stand-in), and the form page (its rows, the
// commit text as the stand-in receives it, the committed form kept in the store
// and shown read-only, and what stops a commit).
#include "AppContext.h"
#include "AppManager.h"
#include "BadgeView.h"
#include "DynFormController.h"
#include "DynFormView.h"
#include "InboxModule.h"
#include "InboxTestSupport.h"
#include "InboxView.h"
#include "MainController.h"
#include "MainTabManager.h"
#include "MainView.h"
#include "MainWnd.h"
#include "MessageController.h"
#include "MessageItemView.h"
#include "MessageView.h"
#include "MessagesController.h"
#include "MessagesView.h"
#include "NativePageWnd.h"
#include "ServiceTestSupport.h"
#include "SidebarView.h"
#include "TabbarView.h"
#include "ThreadPool.h"
#include "UButton.h"
#include "UCheckBox.h"
#include "UEdit.h"
#include "UIWindowSupport.h"
#include "UInfoBox.h"
#include "ULocalization.h"
#include "UMarkdown.h"
#include "UMessageManager.h"
#include "UResourceStore.h"
#include "UNavigationView.h"
#include "UPageView.h"
#include "UScrollView.h"
#include "ShellQuestions.h"
#include "UShellHooks.h"
#include "UTab.h"
#include "UText.h"
#include "UJsonDocument.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using inbox_test::message;
using ui_test::pumpUntil;

constexpr uint32_t mainStyle = WS_CAPTION | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;

std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

size_t countLines(const std::vector<std::string>& log, const std::string& part)
{
    size_t count = 0;
    for (const std::string& line : log)
        count += line.find(part) != std::string::npos;
    return count;
}

// A one-line JSON text of the detail answer for a task with the script.
std::string detailAnswer(const std::string& id, const std::string& script)
{
    uptr<UJsonDocument> document = UJsonDocument::create();
    UJsonObject* root = document->getRootObject(true);
    root->setAttribute("flag", UValue(true));
    root->setAttribute("errCode", UValue(int32_t(0)));
    UJsonObject* detail = document->newObject();
    detail->setAttribute("id", UValue(UString(id)));
    detail->setAttribute("type", UValue(UString("task")));
    detail->setAttribute("script", UValue(UString(script)));
    root->setAttribute("extinfo", UValue(static_cast<const void*>(detail)));
    return root->toString().str();
}

class MessagePagesWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(peer.ok());
        ASSERT_TRUE(ui_test::usePrivateDisplay()) << "no X server for the window tests";
        ui_test::useShippedTheme();
        BaseUI::getInstance()->init();
        inbox_test::removeDatabase();
        UMessageDAO::installFactory();
        peer.command(R"(answer * update/check.rest {"flag":true,"errCode":0,"extinfo":""})");
        peer.command(R"(answer * message/myreceivemessages.rest {"flag":true,"errCode":0,"extinfo":[]})");
        peer.command(R"(answer * form/leave.rest {"flag":true,"errCode":0,"errMsg":"","extinfo":""})");
        AppContext* context = AppContext::getInstance(true);
        // The English texts, so that the boxes read as users see them.
        static std::unique_ptr<UResourceStore> resources =
            UResourceStore::createFromResource(UResourceStore::MainArchiveId);
        context->getLocalization()->setStore(resources.get());
        context->getLocalization()->setLanguage("English");
        context->setSetting(UString("CloseExit"), UValue(UString()));
        context->setSetting(UString("PushServer"), UValue(UString()));
        MainController::setRandomFunction([] { return 0; });
        ASSERT_TRUE(signInToStandIn(peer));
        store = std::make_unique<UMessageDAO>(MessageStore::keyOf(UString("demo")));
        std::error_code ignored;
        fs::remove_all(formFolder(), ignored);

        controller = std::make_unique<MainController>();
        wnd = std::make_unique<MainWnd>(UString("Quarrin Orvex"));
        ASSERT_TRUE(wnd->create(mainStyle, 0, nullptr));
        ASSERT_TRUE(pumpUntil([&] { return home() && !home()->getModules().empty(); }));
        ASSERT_TRUE(pumpUntil([&] { return wnd->isVisible() && wnd->isMaximized(); }));
        // The user's answer to every question, recorded.
        UShellHooks::setQuestionBox([this](const UString& key, UShellHooks::AnswerCallback callback) {
            questions.push_back(key.str());
            callback(answer);
        });
    }
    void TearDown() override
    {
        poolIdle();
        UShellHooks::setQuestionBox(nullptr);
        if (wnd && wnd->getHandle())
            wnd->destroyWindow();
        wnd.reset();
        controller.reset();
        poolIdle();
        MainController::setRandomFunction(nullptr);
        MessageStore::setFactory(nullptr);
        ServerInvoker::getInstance()->logout();
        std::error_code ignored;
        fs::remove_all(formFolder(), ignored);
    }

    static bool poolIdle()
    {
        ThreadPool* pool = AppContext::getInstance(true)->getThreadPool();
        return pumpUntil([pool] { return pool->pendingCount() == 0 && pool->busyCount() == 0; });
    }
    static fs::path formFolder() { return fs::path(AppContext::getInstance(true)->getTempPath().str()) / "form"; }

    MainView* home()
    {
        return wnd && wnd->navigationView && !wnd->navigationView->getStack().empty()
            ? dynamic_cast<MainView*>(UNavigationView::controllerViewOf(wnd->navigationView->getStack().front()))
            : nullptr;
    }
    InboxModule* module() { return dynamic_cast<InboxModule*>(home()->getModules().front().get()); }
    MessagesView* list()
    {
        InboxView* inbox = module() ? module()->getInboxView() : nullptr;
        auto* scroll = inbox && inbox->getPageView() ? dynamic_cast<UScrollView*>(inbox->getPageView()->getPage(0))
                                                     : nullptr;
        return scroll ? dynamic_cast<MessagesView*>(scroll->getContentView()) : nullptr;
    }
    MessagesController* listController()
    {
        return list() ? dynamic_cast<MessagesController*>(list()->getController(false)) : nullptr;
    }
    bool showInbox(int rows)
    {
        controller->execAction(UString("Messages"));
        return pumpUntil([&] { return list() && list()->getRowCount() == rows; });
    }
    void save(const Message& made) { ASSERT_TRUE(store->saveMessage(made)) << made.id.str(); }
    // Opens the message's page as a click on its row does.
    void open(const Message& shown)
    {
        Message copy = shown;
        listController()->onNotify(UString("openMessage"), UValue(static_cast<const void*>(&copy)));
    }
    // The view shown in the tab of the tab key, while it is a V.
    template <class V>
    V* pageView(const std::string& tabKey)
    {
        if (!wnd->getTabbar() || !wnd->tabManager)
            return nullptr;
        const UString pageKey = wnd->getTabbar()->getPageKey(UString("Native#" + tabKey));
        auto* page = pageKey.isEmpty() ? nullptr : dynamic_cast<NativePageWnd*>(wnd->tabManager->findPageWnd(pageKey));
        return page ? dynamic_cast<V*>(page->getView()) : nullptr;
    }
    template <class V>
    V* waitForPage(const std::string& tabKey)
    {
        V* view = nullptr;
        pumpUntil([&] { return (view = pageView<V>(tabKey)) != nullptr && view->getChildCount() > 0; });
        return view;
    }
    // Opens the stored form message and waits for its page, which takes the
    // place of the form shown before.
    DynFormView* openForm(const std::string& id)
    {
        Message stored;
        if (!store->getMessage(UString(id), stored))
            return nullptr;
        DynFormView* before = pageView<DynFormView>("DynFormController");
        open(stored);
        DynFormView* form = nullptr;
        pumpUntil([&] {
            form = pageView<DynFormView>("DynFormController");
            return form && form != before && form->getPanelView();
        });
        return form != before ? form : nullptr;
    }
    UTab* tabOf(const std::string& tabKey)
    {
        return wnd->getTabbar()->findTab(wnd->getTabbar()->getPageKey(UString("Native#" + tabKey)));
    }
    std::string boxText()
    {
        auto* box = dynamic_cast<UInfoBox*>(wnd->getRootGroup()->findChild(UString("#U_INFO"), true));
        return box ? ULocalization::tr(box->getText()).str() : std::string();
    }
    bool requestArrived(const std::string& path, size_t before)
    {
        return pumpUntil([&] { return countLines(peer.log(), path) > before; });
    }
    // The fields of the last task report as the stand-in received it.
    std::string reportField(const char* name)
    {
        uptr<UJsonDocument> body = UJsonDocument::create();
        if (!body->parse(UString(peer.lastRequest("message/reporttaskresult.rest").body)))
            return "<no body>";
        return body->getRootObject()->get(UString(name)).toString().str();
    }
    Message formMessage(const std::string& id, const std::string& configuration)
    {
        Message made = message(id, "2024-05-01 09:00:00", StateUnread, "form");
        made.basicInfoUrl = UString();
        made.configuration = UString(configuration);
        return made;
    }
    // The first answer control of the form with the ID.
    template <class C>
    C* control(DynFormView* form, const std::string& id)
    {
        return dynamic_cast<C*>(form->getPanelView()->findChild(UString("#" + id), false));
    }
    // Clicks Commit (the question answered as `answer` says): the target of the
    // request that came, or "" when none did. A commit that should send
    // nothing is given the time of the service calls asked before and after it.
    std::string commitForm(DynFormView* form, const std::string& path = "form/leave.rest", bool expectRequest = true)
    {
        const size_t before = countLines(peer.log(), path);
        auto* commit = dynamic_cast<UButton*>(form->findChild(UString("UButton#CommitResult"), true));
        if (!commit)
            return "<no commit button>";
        commit->fireEvent(UString("click"), nullptr);
        if (expectRequest ? !requestArrived(path, before) : (flushServiceCalls(), countLines(peer.log(), path) == before))
            return "";
        return peer.lastRequest(path).target;
    }
    std::string commitSendingNothing(DynFormView* form, const std::string& path = "form/leave.rest")
    {
        return commitForm(form, path, false);
    }
    // Lets the service calls asked so far go out: waits for the answer of one
    // more call asked now, after them.
    void flushServiceCalls()
    {
        ui_test::pumpPending();
        bool done = false;
        ServerInvoker::getInstance()->asyncGetWithSession(UString("flush/marker.rest"), UString(),
                                                          [&done](int) { done = true; });
        ASSERT_TRUE(pumpUntil([&] { return done; }));
    }
    // Dark pixels on the screen in the shape's top 40 rows of the page.
    int inkIn(UView* page, UShape* shape)
    {
        auto* window = dynamic_cast<UWnd*>(BaseUI::findWnd(page->getWindowHandle()));
        if (!window)
            return 0;
        window->getRootGroup()->repaintNow();
        ui_test::xSettle();
        const URect r = shape->toWindowRect(shape->getRect());
        const UPoint origin = window->clientToScreen(UPoint {0, 0});
        int dark = 0;
        for (int y = r.top; y < std::min(r.bottom, r.top + 40); y += 2) {
            for (int x = r.left; x < std::min(r.right, r.left + 300); x += 2) {
                const uint32_t pixel = ui_test::screenPixel(origin.x + x, origin.y + y);
                dark += ((pixel >> 16) & 0xFF) < 100 && ((pixel >> 8) & 0xFF) < 100 && (pixel & 0xFF) < 100;
            }
        }
        return dark;
    }
    // The pixels of text (a channel below 128: black, grey-black or red ink)
    // that the screen shows inside the shape, as its window is now: none where
    // another window covers it.
    int inkOnScreen(UShape* shape)
    {
        auto* window = shape ? dynamic_cast<UWnd*>(BaseUI::findWnd(shape->getWindowHandle())) : nullptr;
        if (!window)
            return 0;
        window->getRootGroup()->repaintNow();
        ui_test::xSettle();
        // Only what lies in the window's client area can show.
        const URect r = shape->toWindowRect(shape->getRect()).intersected(window->getClientRect());
        if (r.isEmpty())
            return 0;
        const UPoint origin = window->clientToScreen(UPoint {0, 0});
        return ui_test::countScreenPixels(
            URect(origin.x + r.left, origin.y + r.top, origin.x + r.right, origin.y + r.bottom), [](uint32_t p) {
                return std::min({(p >> 16) & 0xFFu, (p >> 8) & 0xFFu, p & 0xFFu}) < 128u;
            });
    }
    // A click of the X server's pointer in the middle of the shape.
    void clickOnScreen(UShape* shape)
    {
        auto* window = dynamic_cast<UWnd*>(BaseUI::findWnd(shape->getWindowHandle()));
        ASSERT_NE(window, nullptr);
        const URect r = shape->toWindowRect(shape->getRect());
        const UPoint at = window->clientToScreen(UPoint {(r.left + r.right) / 2, (r.top + r.bottom) / 2});
        ui_test::xPointerMove(at.x, at.y);
        ui_test::xSettle();
        ui_test::xPointerButton(true);
        ui_test::xPointerButton(false);
        ui_test::xSettle();
    }
    // The box of the UI service with the ID in the main window.
    UInfoBox* mainBox(const char* id)
    {
        return dynamic_cast<UInfoBox*>(wnd->getRootGroup()->findChild(UString("#") + id, false));
    }
    // The form's answers as a user would change them: typed into each edit,
    // each box clicked; true when any changed.
    bool answersTakeInput(DynFormView* form)
    {
        auto* page = dynamic_cast<UWnd*>(BaseUI::findWnd(form->getWindowHandle()));
        if (!page)
            return false;
        ui_test::SyntheticInput input(*page);
        bool changed = false;
        UView* panel = form->getPanelView();
        for (int32_t i = 0; i < panel->getChildCount(); ++i) {
            UShape* child = panel->getChild(i);
            if (auto* edit = dynamic_cast<UEdit*>(child)) {
                const UString before = edit->getText();
                clickOnScreen(edit);
                for (const char c : std::string("xy"))
                    input.key(gdk_unicode_to_keyval(static_cast<guint32>(c)));
                ui_test::pumpPending();
                edit->endEdit(false);
                changed = changed || edit->getEditWindow() != 0 || edit->getText() != before;
            } else if (auto* box = dynamic_cast<UCheckBox*>(child)) {
                const bool before = box->isChecked();
                clickOnScreen(box);
                ui_test::pumpPending();
                changed = changed || box->isChecked() != before;
            }
        }
        return changed;
    }

    std::string encodedMac()
    {
        return DynFormView::encodeComponent(AppManager::getInstance()->getMacAddress()).str();
    }

    ServiceTestPeer peer;
    std::unique_ptr<UMessageDAO> store;
    std::unique_ptr<MainController> controller;
    std::unique_ptr<MainWnd> wnd;
    std::vector<std::string> questions;
    int answer = UShellHooks::AnswerYes;
};

} // namespace

// --- Message pages ---

TEST_F(MessagePagesWindowTest, AMessageShowsAsMarkdownInItsTabAndIsMarkedReadOnce)
{
    Message plain = message("p1", "2024-05-02 09:00:00");
    plain.basicInfoUrl = UString();
    plain.content = UString("Hello **there**");
    save(plain);
    controller->sendEvent(UString("updateUnreadMessages"), UValue(int32_t(1)));
    ASSERT_TRUE(showInbox(1));

    open(plain);
    auto* page = waitForPage<MessageView>("message#p1");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->getID(), UString("Message"));
    ASSERT_NE(tabOf("message#p1"), nullptr);
    EXPECT_EQ(tabOf("message#p1")->getTitle(), UString("Trends - Title p1"));
    auto* markdown = dynamic_cast<UMarkdown*>(page->findChild(UString("UMarkdown"), true));
    ASSERT_NE(markdown, nullptr);
    // The heading is painted in the page: dark ink where the text starts.
    EXPECT_TRUE(pumpUntil([&] { return inkIn(page, markdown) > 30; })) << inkIn(page, markdown);
    EXPECT_EQ(markdown->getText(),
              UString("## Title p1  \n![](inbox/head.png) Sender p1     2024-05-02 09:00:00  \n\nHello **there**"));
    // A notice has no button.
    EXPECT_EQ(page->findChild(UString("UButton#execute"), true), nullptr);

    // The mark is stored, the row and the badge follow.
    ASSERT_TRUE(pumpUntil([&] { return inbox_test::stateOf(*store, "p1") == StateReadPending; }));
    ASSERT_TRUE(pumpUntil([&] { return home()->getMessagesBadge()->getCount() == 0; }));
    auto* controllerOfPage = dynamic_cast<MessageController*>(page->getController(false));
    ASSERT_TRUE(pumpUntil([&] { return controllerOfPage->getReadState() == StateRead; }));

    // Opened again: the same tab, and the second view goes with its controller.
    open(plain);
    poolIdle();
    ui_test::pumpPending();
    EXPECT_EQ(pageView<MessageView>("message#p1"), page);
    EXPECT_EQ(wnd->tabManager->pageKeys().size(), 1u);

    // The tab closes: its view and controller go.
    wnd->tabManager->closePage(wnd->getTabbar()->getPageKey(UString("Native#message#p1")), true, true);
    EXPECT_FALSE(BaseUI::isObjectAlive(controllerOfPage, BaseUI::KindController));
}

TEST_F(MessagePagesWindowTest, AMessageReadBeforeIsNotMarkedAgain)
{
    for (const int state : {int(StateRead), int(StateReadPending)}) {
        const std::string id = "r" + std::to_string(state);
        Message read = message(id, "2024-05-02 09:00:00", state);
        read.basicInfoUrl = UString();
        save(read);
    }
    ASSERT_TRUE(showInbox(2));
    for (const int state : {int(StateRead), int(StateReadPending)}) {
        const std::string id = "r" + std::to_string(state);
        Message read;
        ASSERT_TRUE(store->getMessage(UString(id), read));
        open(read);
        ASSERT_NE(waitForPage<MessageView>("message#" + id), nullptr);
        poolIdle();
        ui_test::pumpPending();
        // A mark would have made a read message's state 2.
        EXPECT_EQ(inbox_test::stateOf(*store, id), state) << id;
    }
}

TEST_F(MessagePagesWindowTest, ATaskRunsOnExecuteAndItsOutcomeIsShownAndReported)
{
    Message task = message("t1", "2024-05-02 09:00:00", StateRead, "task");
    task.basicInfoUrl = UString();
    save(task);
    ASSERT_TRUE(showInbox(1));
    open(task);
    auto* page = waitForPage<MessageView>("message#t1");
    ASSERT_NE(page, nullptr);
    auto* execute = dynamic_cast<UButton*>(page->findChild(UString("UButton#execute"), true));
    ASSERT_NE(execute, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return !execute->getRect().isEmpty(); }));
    // At the bottom right of the page, 50 from its right and 30 from its bottom.
    const URect pageRect = page->toWindowRect(page->getRect());
    const URect buttonRect = execute->toWindowRect(execute->getRect());
    EXPECT_EQ(pageRect.right - buttonRect.right, 50);
    EXPECT_EQ(pageRect.bottom - buttonRect.bottom, 30);

    const struct {
        const char* script;  // null: the detail is refused
        const char* box;
        const char* status;
        const char* report;
    } cases[] = {
        {"return 'clean-up done'", "Succeeded: clean-up done", "Success", "clean-up done"},
        {"return 42", "Succeeded", "Success", "42"},
        {"local x = 1", "Succeeded", "Success", ""},
        {"error('disk full')", "Failed: ", "Failed", ""},
        {"return (", "Failed: ", "Failed", ""},
        // Not the user's script: no os, no io, and a limit on its work.
        {"os.exit(3)", "Failed: ", "Failed", ""},
        {"return io.open('/etc/passwd'):read('a')", "Failed: ", "Failed", ""},
        {"while true do end", "Failed: ", "Failed", ""},
        {nullptr, "Failed: Fail to read message!", "Failed", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script ? c.script : "refused");
        if (c.script)
            peer.answer("message/messagedetail.rest", detailAnswer("t1", c.script));
        else
            peer.answer("message/messagedetail.rest", R"({"flag":false,"errCode":500,"errMsg":"no","extinfo":""})");
        const size_t reports = countLines(peer.log(), "reporttaskresult");
        execute->fireEvent(UString("click"), nullptr);
        ui_test::pumpPending();
        ASSERT_TRUE(requestArrived("reporttaskresult", reports));
        EXPECT_EQ(reportField("taskid"), "t1");
        EXPECT_EQ(reportField("taskStatus"), c.status);
        EXPECT_EQ(reportField("report"), c.report);
        EXPECT_EQ(boxText().rfind(c.box, 0), 0u) << boxText();
        // Shown where the user sees it, over the status bar below the page.
        UInfoBox* outcome = mainBox("U_INFO");
        ASSERT_NE(outcome, nullptr);
        EXPECT_TRUE(pumpUntil([&] { return inkOnScreen(outcome->getMessageShape()) > 20; }));
        if (c.script && std::string(c.script) == "error('disk full')") {
            EXPECT_NE(boxText().find("disk full"), std::string::npos) << boxText();
        }
        if (std::string(c.box) == "Succeeded") {
            EXPECT_EQ(boxText(), "Succeeded");
        }
        EXPECT_EQ(execute->getText(), UString("ExecAgain"));
    }
    // Nothing a task ran ended the program or touched the console.
    EXPECT_TRUE(wnd->isVisible());
}

TEST_F(MessagePagesWindowTest, TheInboxStoppedBeforeTheMarkReadAnswerLeavesThePagesWhole)
{
    Message plain = message("s1", "2024-05-02 09:00:00");
    plain.basicInfoUrl = UString();
    save(plain);
    save(formMessage("s2", R"(<form title="T" url="form/leave.rest"><f type="text" id="n" label="Name"/></form>)"));
    ASSERT_TRUE(showInbox(2));
    // Both marks are asked; the inbox stops before either answer is heard.
    Message form;
    ASSERT_TRUE(store->getMessage(UString("s2"), form));
    open(plain);
    open(form);
    controller->sendEvent(UString("releaseExModules"), UValue::null());
    EXPECT_TRUE(home()->getModules().empty());
    poolIdle();
    ui_test::pumpPending();
    EXPECT_EQ(inbox_test::stateOf(*store, "s1"), StateReadPending);
    EXPECT_EQ(inbox_test::stateOf(*store, "s2"), StateReadPending);
    auto* page = pageView<MessageView>("message#s1");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(dynamic_cast<MessageController*>(page->getController(false))->getReadState(), StateRead);
    ASSERT_NE(pageView<DynFormView>("DynFormController"), nullptr);
}

// --- Forms ---

TEST_F(MessagePagesWindowTest, AFormCommitsItsAnswersOnceAndReopensReadOnly)
{
    // Quotes written as backslash-quote pairs read as quotes.
    const std::string configuration =
        R"(<form title=\"Leave\" url=\"form/leave.rest\"><f type=\"text\" id=\"n\" label=\"Name\"/>)"
        R"(<f type=\"bool\" id=\"b\" label=\"Paid\"/><f type=\"date\" id=\"d\" label=\"When\"/></form>)";
    save(formMessage("f1", configuration));
    ASSERT_TRUE(showInbox(1));
    Message stored;
    ASSERT_TRUE(store->getMessage(UString("f1"), stored));
    open(stored);
    auto* form = waitForPage<DynFormView>("DynFormController");
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->getID(), UString("MsgForm"));
    // The tab is titled with the form's title, not the message's.
    ASSERT_NE(tabOf("DynFormController"), nullptr);
    EXPECT_EQ(tabOf("DynFormController")->getTitle(), UString("Leave"));
    UView* panel = form->getPanelView();
    ASSERT_NE(panel, nullptr);
    // The title, then number and label of each field, an edit and a box for
    // the two it knows, and Commit.
    std::vector<std::string> texts;
    for (int32_t i = 0; i < panel->getChildCount(); ++i) {
        if (auto* text = dynamic_cast<UText*>(panel->getChild(i)); text && !dynamic_cast<UEdit*>(text))
            texts.push_back(text->getText().str());
    }
    EXPECT_EQ(texts, (std::vector<std::string> {"Leave", "1,", "Name", "2,", "Paid", "3,", "When"}));
    UEdit* name = control<UEdit>(form, "n");
    UCheckBox* paid = control<UCheckBox>(form, "b");
    ASSERT_NE(name, nullptr);
    ASSERT_NE(paid, nullptr);
    EXPECT_EQ(panel->findChild(UString("#d"), false), nullptr);

    // Answered as a user does: typed into the edit, the box clicked.
    ASSERT_TRUE(pumpUntil([&] { return !name->getRect().isEmpty(); }));
    auto* page = dynamic_cast<NativePageWnd*>(
        wnd->tabManager->findPageWnd(wnd->getTabbar()->getPageKey(UString("Native#DynFormController"))));
    ASSERT_NE(page, nullptr);
    ui_test::SyntheticInput input(*page);
    const URect at = name->toWindowRect(name->getRect());
    const UPoint point = page->clientToScreen(UPoint {at.left + 10, (at.top + at.bottom) / 2});
    ui_test::xPointerMove(point.x, point.y);
    ui_test::xSettle();
    ui_test::xPointerButton(true);
    ui_test::xPointerButton(false);
    ui_test::xSettle();
    ASSERT_TRUE(pumpUntil([&] { return name->getEditWindow() != 0; }));
    for (const char c : std::string("Bob & Co"))
        input.key(gdk_unicode_to_keyval(static_cast<guint32>(c)));
    ui_test::pumpPending();
    paid->setChecked(true);

    const std::string target = commitForm(form);
    EXPECT_EQ(questions, (std::vector<std::string> {"CommitConfirmInfo"}));
    // The answer's "&" travels encoded: one parameter.
    EXPECT_EQ(target.rfind("/api/form/leave.rest?n=Bob%20%26%20Co&b=true&msgId=f1&macId=" + encodedMac() + "&userid=", 0),
              0u)
        << target;
    const PeerRequest request = peer.lastRequest("form/leave.rest");
    EXPECT_EQ(request.query.at("n"), "Bob & Co");
    EXPECT_EQ(request.contentType, "application/json;charset=UTF-8");

    // Accepted: committed in the store, Commit disabled; the stored form
    // keeps the answers unencoded.
    auto* commit = dynamic_cast<UButton*>(form->findChild(UString("UButton#CommitResult"), true));
    ASSERT_TRUE(pumpUntil([&] { return commit->isDisabled(); }));
    Message committed = stored;
    ASSERT_TRUE(store->getFormConfig(committed));
    EXPECT_EQ(committed.hasCommit, 1);
    EXPECT_NE(committed.configuration.str().find(R"(value="Bob &amp; Co")"), std::string::npos)
        << committed.configuration;
    EXPECT_NE(committed.configuration.str().find(R"(value="true")"), std::string::npos);
    EXPECT_EQ(readText(formFolder() / "formResult.xml"), committed.configuration.str());

    // Reopened: the stored answers, Commit disabled; a click sends nothing.
    DynFormView* again = openForm("f1");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(wnd->tabManager->pageKeys().size(), 1u);
    EXPECT_EQ(control<UEdit>(again, "n")->getText(), UString("Bob & Co"));
    EXPECT_TRUE(control<UCheckBox>(again, "b")->isChecked());
    auto* disabled = dynamic_cast<UButton*>(again->findChild(UString("UButton#CommitResult"), true));
    EXPECT_TRUE(disabled->isDisabled());
    questions.clear();
    const size_t before = countLines(peer.log(), "form/leave.rest");
    input.move(0, 0);
    const URect button = disabled->toWindowRect(disabled->getRect());
    input.press((button.left + button.right) / 2, (button.top + button.bottom) / 2);
    input.release((button.left + button.right) / 2, (button.top + button.bottom) / 2);
    ui_test::pumpPending();
    poolIdle();
    EXPECT_TRUE(questions.empty());
    EXPECT_EQ(countLines(peer.log(), "form/leave.rest"), before);
    EXPECT_FALSE(answersTakeInput(again));
    EXPECT_EQ(control<UEdit>(again, "n")->getText(), UString("Bob & Co"));
}

TEST_F(MessagePagesWindowTest, TheCommitTextHoldsEveryAnswerEncodedAndTheMessageIds)
{
    const struct {
        const char* id;
        const char* configuration;
        const char* answer;  // typed into the edit "e", when there is one
        const char* query;   // before "&userid="
    } cases[] = {
        {"c1", R"(<form url="form/leave.rest"/>)", nullptr, "msgId=c1"},
        {"c2", R"(<form url="form/leave.rest"><f type="text" id="e" label="E"/></form>)", "a=b&c", "e=a%3Db%26c&msgId=c2"},
        {"c&3", R"(<form url="form/leave.rest"><f type="text" id="x&y" label="E"/></form>)", nullptr,
         "x%26y=&msgId=c%263"},
        {"c4", R"(<form url="form/leave.rest"><f type="bool" id="b" label="B"/><f type="note" id="z" label="Z"/></form>)",
         nullptr, "b=false&msgId=c4"},
    };
    for (const auto& c : cases)
        save(formMessage(c.id, c.configuration));
    ASSERT_TRUE(showInbox(static_cast<int>(std::size(cases))));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        DynFormView* form = openForm(c.id);
        ASSERT_NE(form, nullptr);
        if (c.answer)
            control<UEdit>(form, "e")->setText(UString(c.answer));
        const std::string target = commitForm(form);
        std::string id = c.id;
        EXPECT_EQ(target.rfind(std::string("/api/form/leave.rest?") + c.query + "&macId=" + encodedMac() + "&userid=", 0),
                  0u)
            << target;
        EXPECT_EQ(peer.lastRequest("form/leave.rest").query.at("msgId"), id);
    }
    // Every form took the one form tab in turn.
    EXPECT_EQ(wnd->tabManager->pageKeys().size(), 1u);
}

TEST_F(MessagePagesWindowTest, AFormWhoseAddressIsNotAllowedOrWhoseResultCannotBeWrittenSendsNothing)
{
    const std::string fields = R"(<f type="text" id="n" label="N"/></form>)";
    save(formMessage("u1", R"(<form url="http://127.0.0.1:1/steal">)" + fields));
    save(formMessage("u2", R"(<form url="form/leave.rest">)" + fields));
    ASSERT_TRUE(showInbox(2));

    DynFormView* form = openForm("u1");
    ASSERT_NE(form, nullptr);
    control<UEdit>(form, "n")->setText(UString("x"));
    EXPECT_EQ(commitSendingNothing(form, "steal"), "");
    EXPECT_EQ(boxText(), "This form cannot be sent: its address is not valid.");
    EXPECT_EQ(countLines(peer.log(), "steal"), 0u);
    EXPECT_FALSE(fs::exists(formFolder() / "formResult.xml"));
    Message unchanged;
    ASSERT_TRUE(store->getMessage(UString("u1"), unchanged));
    ASSERT_TRUE(store->getFormConfig(unchanged));
    EXPECT_EQ(unchanged.configuration.str().find("value="), std::string::npos);

    // The result file cannot be written (its folder is a file): the form stays
    // as it was, uncommitted, and nothing goes.
    fs::create_directories(formFolder().parent_path());
    std::ofstream(formFolder()) << "not a folder";
    DynFormView* second = openForm("u2");
    ASSERT_NE(second, nullptr);
    control<UEdit>(second, "n")->setText(UString("y"));
    EXPECT_EQ(commitSendingNothing(second), "");
    EXPECT_EQ(boxText(), "Save failed!");
    auto* secondCommit = dynamic_cast<UButton*>(second->findChild(UString("UButton#CommitResult"), true));
    EXPECT_FALSE(secondCommit->isDisabled());
    auto* page = dynamic_cast<DynFormController*>(second->getController(false));
    EXPECT_EQ(page->getMessage().configuration.str().find("value="), std::string::npos);

    // Once it can be written, the same form commits.
    fs::remove(formFolder());
    EXPECT_NE(commitForm(second), "");
    ASSERT_TRUE(pumpUntil([&] { return secondCommit->isDisabled(); }));
}

TEST_F(MessagePagesWindowTest, ARefusedCommitLeavesTheFormOpenToCommitAgain)
{
    save(formMessage("v1", R"(<form url="form/leave.rest"><f type="text" id="n" label="N"/></form>)"));
    ASSERT_TRUE(showInbox(1));
    DynFormView* form = openForm("v1");
    ASSERT_NE(form, nullptr);
    peer.fail("*", "status", "path=form/leave.rest count=1 status=500");
    EXPECT_NE(commitForm(form), "");
    poolIdle();
    ui_test::pumpPending();
    auto* commit = dynamic_cast<UButton*>(form->findChild(UString("UButton#CommitResult"), true));
    EXPECT_FALSE(commit->isDisabled());
    Message kept;
    ASSERT_TRUE(store->getMessage(UString("v1"), kept));
    ASSERT_TRUE(store->getFormConfig(kept));
    EXPECT_EQ(kept.hasCommit, 0);
    // A "No" sends nothing.
    answer = UShellHooks::AnswerNo;
    EXPECT_EQ(commitSendingNothing(form), "");
    answer = UShellHooks::AnswerYes;
    EXPECT_NE(commitForm(form), "");
    ASSERT_TRUE(pumpUntil([&] { return commit->isDisabled(); }));
}

// --- The demo's messages ---

TEST_F(MessagePagesWindowTest, TheDemosTaskSucceedsAndItsFormCommitsOnceThenOpensReadOnly)
{
    // The demo's own message list, and no detail answer: the stand-in answers
    // a message's detail from its list, as the demo's does.
    std::string list = readText(fs::path(ORVEX_SOURCE_DIR) / "demo/service/message/myreceivemessages.rest.json");
    list.erase(std::remove(list.begin(), list.end(), '\n'), list.end());
    peer.answer("message/myreceivemessages.rest", list);
    std::vector<Message> messages;
    ASSERT_EQ(ServerInvoker::getInstance()->fetchMessages(UString(), UString(), messages), 0);
    ASSERT_EQ(UMessageManager::saveNewMessages(UString("demo"), messages), 3);
    ASSERT_TRUE(showInbox(3));

    Message task;
    ASSERT_TRUE(store->getMessage(UString("demo-2"), task));
    open(task);
    auto* page = waitForPage<MessageView>("message#demo-2");
    ASSERT_NE(page, nullptr);
    // The whole message is on the screen: its heading, the sender's line and
    // the body below them.
    auto* markdown = dynamic_cast<UMarkdown*>(page->findChild(UString("UMarkdown"), true));
    ASSERT_NE(markdown, nullptr);
    for (const char* line :
         {"Nightly clean-up", "Operations     2024-06-04 18:30:00", "Clean the app caches", "Run this task once a week."}) {
        SCOPED_TRACE(line);
        // Looked up at every look: a new width lays the text out anew.
        const auto shown = [&]() -> UShape* {
            for (int32_t i = 0; i < markdown->getChildCount(); ++i) {
                auto* text = dynamic_cast<UText*>(markdown->getChild(i));
                if (text && text->getText() == UString(line))
                    return text;
            }
            return nullptr;
        };
        EXPECT_TRUE(pumpUntil([&] { return shown() && inkOnScreen(shown()) > 20; }));
    }

    auto* execute = dynamic_cast<UButton*>(page->findChild(UString("UButton#execute"), true));
    ASSERT_NE(execute, nullptr);
    const size_t reports = countLines(peer.log(), "reporttaskresult");
    execute->fireEvent(UString("click"), nullptr);
    ASSERT_TRUE(requestArrived("reporttaskresult", reports));
    EXPECT_EQ(boxText(), "Succeeded: app caches cleaned");
    EXPECT_EQ(reportField("taskStatus"), "Success");
    EXPECT_EQ(reportField("report"), "app caches cleaned");
    // The box shows over the status bar, and the page above it still shows
    // its button.
    UInfoBox* outcome = mainBox("U_INFO");
    ASSERT_NE(outcome, nullptr);
    EXPECT_TRUE(pumpUntil([&] { return inkOnScreen(outcome->getMessageShape()) > 20; }));
    EXPECT_GT(inkOnScreen(execute), 200);

    // The form's tab takes the form's title; its question shows its text.
    DynFormView* form = openForm("demo-3");
    ASSERT_NE(form, nullptr);
    ASSERT_NE(tabOf("DynFormController"), nullptr);
    EXPECT_EQ(tabOf("DynFormController")->getTitle(), UString("Leave request"));
    control<UEdit>(form, "days")->setText(UString("3"));
    control<UEdit>(form, "reason")->setText(UString("Family visit"));
    control<UCheckBox>(form, "paid")->setChecked(true);
    UShellHooks::setQuestionBox(showQuestionBox);
    const size_t commits = countLines(peer.log(), "form/leave.rest");
    dynamic_cast<UButton*>(form->findChild(UString("UButton#CommitResult"), true))->fireEvent(UString("click"), nullptr);
    UInfoBox* question = mainBox("U_QUESTION");
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->getText(), UString("CommitConfirmInfo"));
    EXPECT_TRUE(pumpUntil([&] { return inkOnScreen(question->getMessageShape()) > 100; }))
        << inkOnScreen(question->getMessageShape());
    ASSERT_EQ(question->getButtonShapes().size(), 2u);
    clickOnScreen(question->getButtonShapes()[0]);
    ASSERT_TRUE(requestArrived("form/leave.rest", commits));
    EXPECT_EQ(peer.lastRequest("form/leave.rest")
                  .target.rfind("/api/form/leave.rest?days=3&reason=Family%20visit&paid=true&msgId=demo-3&macId=", 0),
              0u)
        << peer.lastRequest("form/leave.rest").target;
    auto* commit = dynamic_cast<UButton*>(form->findChild(UString("UButton#CommitResult"), true));
    ASSERT_TRUE(pumpUntil([&] { return commit->isDisabled(); }));
    // Committed, the answers take no more input, there and when it opens again.
    EXPECT_FALSE(answersTakeInput(form));

    DynFormView* again = openForm("demo-3");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(tabOf("DynFormController")->getTitle(), UString("Leave request"));
    EXPECT_EQ(control<UEdit>(again, "reason")->getText(), UString("Family visit"));
    EXPECT_TRUE(control<UCheckBox>(again, "paid")->isChecked());
    EXPECT_TRUE(dynamic_cast<UButton*>(again->findChild(UString("UButton#CommitResult"), true))->isDisabled());
    EXPECT_FALSE(answersTakeInput(again));
    EXPECT_EQ(control<UEdit>(again, "reason")->getText(), UString("Family visit"));
}

// --- Without a window ---

TEST(FormRules, OnlyRelativePathsUnderTheServiceMayReceiveAnswers)
{
    const struct {
        const char* url;
        bool allowed;
    } cases[] = {
        {"form/leave.rest", true},
        {"hr/forms/v2/leave_request-1.rest", true},
        {"leave", true},
        {"", false},
        {"/form/leave.rest", false},
        {"../user/delete.rest", false},
        {"form/../../x", false},
        {"form//leave.rest", false},
        {"http://evil.test/x", false},
        {"//evil.test/x", false},
        {"form/leave.rest?x=1", false},
        {"form/leave.rest#x", false},
        {"form/le ave.rest", false},
        {"form\\leave.rest", false},
        {"form/l%2e%2e/x", false},
        {"form/léave", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DynFormController::isFormUrlAllowed(UString(c.url)), c.allowed) << c.url;
}

TEST(FormRules, AnswersAreEncodedAsQueryComponents)
{
    const struct {
        const char* text;
        const char* encoded;
    } cases[] = {
        {"Bob", "Bob"},
        {"a-b.c_d~e", "a-b.c_d~e"},
        {"a&b=c", "a%26b%3Dc"},
        {"two words", "two%20words"},
        {"1+1", "1%2B1"},
        {"é", "%C3%A9"},
        {"a/b?c#d%", "a%2Fb%3Fc%23d%25"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DynFormView::encodeComponent(UString(c.text)), UString(c.encoded)) << c.text;
}

TEST(FormRules, TheDefinitionsQuotesMayBeWrittenAsBackslashQuotePairs)
{
    EXPECT_EQ(DynFormController::formUrlOf(UString(R"(<form url=\"form/a.rest\"/>)")), UString("form/a.rest"));
    EXPECT_EQ(DynFormController::formUrlOf(UString(R"(<form url="form/b.rest"/>)")), UString("form/b.rest"));
    EXPECT_EQ(DynFormController::formUrlOf(UString("not xml")), UString());
    EXPECT_EQ(DynFormController::formUrlOf(UString()), UString());
}

TEST(MessageText, EmptySenderAndTimeStillGiveTheSendersLine)
{
    EXPECT_EQ(MessageView::makeMarkdown(UString("T"), UString(), UString(), UString("body")),
              UString("## T  \n![](inbox/head.png)        \n\nbody"));
}
