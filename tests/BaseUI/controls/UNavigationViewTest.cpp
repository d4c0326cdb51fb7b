// The navigation view: pushing with title bars and placement, the same view
// brought up again, popping several pages, the back button, the save question
// and its late answers, activation of a stacked page, and the slides drawn
// from pictures by the injected animation clock.
#include "UITestSupport.h"

#include "UAnimationManager.h"
#include "UController.h"
#include "UControllerView.h"
#include "UNavigationView.h"
#include "UShellHooks.h"
#include "USlideTransition.h"
#include "UText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ui_test::FakeWnd;

// A controller whose changes and saving the test decides; it counts its
// saves where the test can read them after it went with its view.
class EditController : public UController {
public:
    explicit EditController(int* saves = nullptr)
        : m_saves(saves)
    {
    }
    bool isDataModified() override { return modified; }
    bool save() override
    {
        if (m_saves)
            ++*m_saves;
        return saveSucceeds;
    }
    bool modified = false;
    bool saveSucceeds = true;

private:
    int* m_saves;
};

// A view that tells when it is activated and when it goes.
class ProbeView : public UControllerView {
public:
    ProbeView(const char* id, std::vector<std::string>* journal)
        : m_name(id)
        , m_journal(journal)
    {
        if (*id)
            setID(id);
        setTitle(UString("Title ") + id);
    }
    ~ProbeView() override { m_journal->push_back(m_name + " gone"); }
    void onActivated() override
    {
        m_journal->push_back(m_name + " activated");
        UControllerView::onActivated();
    }

private:
    std::string m_name;
    std::vector<std::string>* m_journal;
};

class UNavigationViewTest : public testing::Test {
protected:
    void SetUp() override
    {
        ui_test::useShippedTheme();
        UAnimationManager::setClock([this] { return now; });
        root = wnd.getRootGroup();
        root->setBounds(URect(0, 0, 1000, 700));
        nav = new UNavigationView;
        nav->setBounds(URect(0, 0, 1000, 700));
        root->addChild(nav);
        UShellHooks::setQuestionBox([this](const UString& key, UShellHooks::AnswerCallback callback) {
            asked.push_back(key.str());
            answer = std::move(callback);
        });
    }
    void TearDown() override
    {
        UShellHooks::setQuestionBox(nullptr);
        UAnimationManager::setClock(nullptr);
    }

    ProbeView* push(const char* id, bool animate = false, EditController* controller = nullptr)
    {
        auto* view = new ProbeView(id, &journal);
        if (controller)
            view->setController(controller, true);
        nav->pushView(uptr<UView>(view), animate);
        return view;
    }
    UShape* titleBarOf(UShape* view) { return view->getParent()->findChild("#TITLE_BAR", false); }
    void click(int x, int y)
    {
        wnd.sendMessage(WM_LBUTTONDOWN, MK_LBUTTON, makePointParam(x, y));
        wnd.sendMessage(WM_LBUTTONUP, 0, makePointParam(x, y));
    }

    int64_t now = 5000;
    // Before the window: the views write into it when the window deletes them.
    std::vector<std::string> journal;
    FakeWnd wnd;
    UGroup* root = nullptr;
    UNavigationView* nav = nullptr;
    std::vector<std::string> asked;
    UShellHooks::AnswerCallback answer;
};

TEST_F(UNavigationViewTest, PushedViewsGetTitleBarsAndTheirPlaces)
{
    ProbeView* home = push("home");
    EXPECT_EQ(titleBarOf(home), nullptr);
    EXPECT_EQ(home->getRect(), URect(0, 0, 1000, 700));
    EXPECT_EQ(nav->getTopView(), home);

    ProbeView* full = push("full");
    UShape* bar = titleBarOf(full);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->getRect(), URect(0, 0, 1000, 39));
    auto* title = dynamic_cast<UText*>(bar->getParent()->findChild("#TITLE_TEXT", true));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->getText(), "Title full");
    ASSERT_NE(bar->getParent()->findChild("#NAV_GO_BACK", true), nullptr);
    EXPECT_EQ(full->getRect(), URect(0, 39, 1000, 700));
    // Only the top page shows.
    EXPECT_TRUE(home->getParent()->isHidden());
    EXPECT_FALSE(full->getParent()->isHidden());

    struct Case {
        const char* id;
        int width;
        int height;
        URect expected;
    };
    const Case cases[] = {
        {"centred", 400, 300, URect(300, 200, 700, 500)},
        // Raised below the title bar; its bottom may pass the page's.
        {"tall", 400, 690, URect(300, 39, 700, 729)},
        {"wider than the view", 1200, 100, URect(0, 300, 1200, 400)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        auto* view = new ProbeView(c.id, &journal);
        view->setWidth(c.width);
        view->setHeight(c.height);
        nav->pushView(uptr<UView>(view), false);
        EXPECT_EQ(view->getRect(), c.expected);
    }
    EXPECT_EQ(nav->getViewCount(), 5);

    // A title changed while shown reaches the bar.
    auto* top = dynamic_cast<ProbeView*>(nav->getTopView());
    top->setTitle("Script 1");
    nav->updateTitle();
    auto* topTitle = dynamic_cast<UText*>(top->getParent()->findChild("#TITLE_TEXT", true));
    EXPECT_EQ(topTitle->getText(), "Script 1");
}

TEST_F(UNavigationViewTest, AViewOfAStackedIDBringsItsPageUpInstead)
{
    ProbeView* home = push("home");
    push("a");
    push("b");
    journal.clear();
    push("a");    // a second view of the ID: the first one comes up, the new one goes
    EXPECT_EQ(nav->getViewCount(), 3);
    EXPECT_EQ(nav->getStack().back()->getID(), "a");
    EXPECT_EQ(journal, (std::vector<std::string> {"a activated", "a gone"}));
    (void)home;
}

TEST_F(UNavigationViewTest, PoppingNeverTakesTheRootAndDeletesWhatItPops)
{
    push("root");
    EXPECT_EQ(nav->popViews(1), nullptr);
    EXPECT_EQ(nav->getViewCount(), 1);

    for (const char* id : {"p1", "p2", "p3", "p4"})
        push(id);
    journal.clear();
    uptr<UView> last = nav->popViews(10);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(nav->getViewCount(), 1);
    // Four to pop: the deepest goes at once, three step back; every pass
    // deletes the page of the pass before, and the last is the caller's.
    EXPECT_EQ(journal, (std::vector<std::string> {"p1 gone", "p3 activated", "p2 activated", "p4 gone",
                                                  "root activated", "p3 gone"}));
    journal.clear();
    last.reset();
    EXPECT_EQ(journal, (std::vector<std::string> {"p2 gone"}));

    // Five of eight: the two deepest of them go at once, three step back.
    for (const char* id : {"q1", "q2", "q3", "q4", "q5", "q6", "q7"})
        push(id);
    journal.clear();
    nav->popViews(5).reset();
    EXPECT_EQ(nav->getViewCount(), 3);
    EXPECT_EQ(nav->getStack().back()->getID(), "q2");
    EXPECT_EQ(journal.front(), "q3 gone");
    EXPECT_EQ(journal[1], "q4 gone");
    EXPECT_FALSE(nav->getStack().back()->isHidden());
}

TEST_F(UNavigationViewTest, TheBackButtonGoesBackAndTellsTheListener)
{
    push("home");
    push("detail");
    std::vector<int> codes;
    nav->navigationListener = [&](int code) { codes.push_back(code); };
    UShape* back = nav->getStack().back()->findChild("#NAV_GO_BACK", true);
    ASSERT_NE(back, nullptr);
    const URect r = back->toWindowRect(back->getRect());
    click(r.left + 40, r.top + 13);    // on the text of the button
    EXPECT_EQ(nav->getViewCount(), 1);
    EXPECT_EQ(codes, std::vector<int> {1});
}

TEST_F(UNavigationViewTest, ChangedDataIsOfferedForSavingBeforeGoingBack)
{
    push("home");
    int saves = 0;
    auto* editor = new EditController(&saves);
    push("edit", false, editor);
    editor->modified = true;

    // Nothing happens until the question is answered.
    nav->goBack();
    EXPECT_EQ(asked, std::vector<std::string> {"PromptSaveModified"});
    EXPECT_EQ(nav->getViewCount(), 2);

    // "Yes" with a save that fails keeps the page.
    editor->saveSucceeds = false;
    answer(UShellHooks::AnswerYes);
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(nav->getViewCount(), 2);

    // "No" goes back without saving.
    nav->goBack();
    answer(UShellHooks::AnswerNo);
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(nav->getViewCount(), 1);

    // "Yes" with a save that works goes home after saving.
    push("a");
    int secondSaves = 0;
    auto* second = new EditController(&secondSaves);
    push("b", false, second);
    second->modified = true;
    nav->goHome();
    EXPECT_EQ(nav->getViewCount(), 3);
    answer(UShellHooks::AnswerYes);
    EXPECT_EQ(secondSaves, 1);
    EXPECT_EQ(nav->getViewCount(), 1);
}

TEST_F(UNavigationViewTest, ALateAnswerReachesNothingThatWentMeanwhile)
{
    push("home");
    auto* editor = new EditController;
    push("edit", false, editor);
    editor->modified = true;

    // The page left another way: the answer pops nothing more.
    nav->goBack();
    UShellHooks::AnswerCallback first = answer;
    nav->popViews(1).reset();    // the controller went with its view
    push("other");
    first(UShellHooks::AnswerNo);
    EXPECT_EQ(nav->getViewCount(), 2);

    // The navigation view itself went.
    auto* later = new EditController;
    push("edit2", false, later);
    later->modified = true;
    nav->goBack();
    UShellHooks::AnswerCallback second = answer;
    nav->deleteLater(0);
    second(UShellHooks::AnswerYes);
    EXPECT_EQ(root->getChildCount(), 0);
}

TEST_F(UNavigationViewTest, ActivatingTheBottomPagePutsItOnTop)
{
    push("home");
    push("mid");
    push("top");
    journal.clear();
    nav->activateView("home");
    const std::vector<UView*>& stack = nav->getStack();
    ASSERT_EQ(stack.size(), 3u);
    EXPECT_EQ(stack[0]->getID(), "mid");
    EXPECT_EQ(stack[1]->getID(), "top");
    EXPECT_EQ(stack[2]->getID(), "home");
    EXPECT_FALSE(stack[2]->isHidden());
    EXPECT_TRUE(stack[1]->isHidden());
    EXPECT_EQ(journal, std::vector<std::string> {"home activated"});
    // Unknown and empty IDs change nothing.
    nav->activateView("none");
    nav->activateView(UString());
    EXPECT_EQ(nav->getStack().back()->getID(), "home");
}

TEST_F(UNavigationViewTest, PushAndPopSlideFromPicturesWhileInputWaits)
{
    ProbeView* home = push("home");
    home->setFill(static_cast<int32_t>(0xFFFF0000u));
    auto* detail = new ProbeView("detail", &journal);
    detail->setFill(static_cast<int32_t>(0xFF0000FFu));
    nav->pushView(uptr<UView>(detail), true);

    // The push is done at once; only the picture slides.
    EXPECT_EQ(nav->getTopView(), detail);
    EXPECT_TRUE(home->getParent()->isHidden());
    ASSERT_TRUE(nav->isSliding());
    EXPECT_EQ(nav->hitTest(UPoint {500, 300}), nav);

    now += 250;
    const_cast<USlideTransition*>(nav->getSlide())->step();
    UMemDC* picture = root->paintToBuffer(nullptr);
    // The new page has come in by a hair under half the width, framed in grey.
    EXPECT_EQ(picture->getPixel(400, 300), 0xFFFF0000u);
    EXPECT_EQ(picture->getPixel(501, 300), 0xFF808080u);
    EXPECT_EQ(picture->getPixel(600, 300), 0xFF0000FFu);

    now += 251;
    const_cast<USlideTransition*>(nav->getSlide())->step();
    EXPECT_FALSE(nav->isSliding());
    picture = root->paintToBuffer(nullptr);
    EXPECT_EQ(picture->getPixel(400, 300), 0xFF0000FFu);
    EXPECT_NE(nav->hitTest(UPoint {500, 300}), nav);

    // Popping three animated pages: three steps of 83 ms, one after another.
    for (const char* id : {"x", "y"})
        push(id, true)->setFill(static_cast<int32_t>(0xFF00FF00u));
    now += 1000;
    while (nav->isSliding())
        const_cast<USlideTransition*>(nav->getSlide())->step();
    nav->popViews(3).reset();
    EXPECT_EQ(nav->getViewCount(), 1);
    int steps = 0;
    while (nav->isSliding()) {
        now += 40;
        EXPECT_LT(nav->getSlide()->getProgress(), 1.0);
        const_cast<USlideTransition*>(nav->getSlide())->step();
        ++steps;
    }
    // Three slides of 83 ms each, at 40 ms a frame: three frames apiece.
    EXPECT_EQ(steps, 9);
    picture = root->paintToBuffer(nullptr);
    EXPECT_EQ(picture->getPixel(400, 300), 0xFFFF0000u);
}

} // namespace
