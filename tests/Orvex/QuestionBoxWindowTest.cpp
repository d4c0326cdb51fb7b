// The workspace's yes/no questions: in the main window, answered by clicks on
// its buttons, a second question replacing the first, the wait box hidden by
// an empty text; and, with no window at all, the platform's dialog answered as
// a user would.
#include "DialogResponder.h"
#include "ShellQuestions.h"
#include "UButton.h"
#include "UIWindowSupport.h"
#include "UInfoBox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Runs each question box inside a real 600 x 400 window that has become BaseUI's main window. The
// functions under test put a UInfoBox below the window's root group; box() looks it up by id,
// click() presses one of its buttons through synthetic input, and the callback appends the answer
// to the shared vector. Answers may arrive only as the event loop turns, so tests pump before they
// compare. One test destroys the window first, to reach the platform's dialog instead.
class QuestionBoxWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ui_test::openFocusedWindow(wnd, URect(0, 0, 600, 400)));
        ASSERT_EQ(BaseUI::getMainWnd(), &wnd);
    }
    void TearDown() override
    {
        // A test may have destroyed the window itself, so the handle decides whether anything is
        // left to take down.
        if (wnd.getHandle()) {
            wnd.getRootGroup()->removeAllChildren(true);
            wnd.destroyWindow();
        }
        ui_test::pumpPending();
    }
    // Null both when no child has the id and when the child found is not a UInfoBox.
    UInfoBox* box(const char* id)
    {
        return dynamic_cast<UInfoBox*>(wnd.getRootGroup()->findChild(UString("#") + id, false));
    }
    void click(UShape* shape)
    {
        // A box just added may have no final place yet; the click's centre is computed from the
        // rectangle this layout gives.
        wnd.getRootGroup()->relayout();
        wnd.getRootGroup()->repaintNow();
        const URect r = shape->toWindowRect(shape->getRect());
        const int x = (r.left + r.right) / 2;
        const int y = (r.top + r.bottom) / 2;
        input.move(x, y);
        input.press(x, y);
        input.release(x, y);
        ui_test::pumpPending();
    }

    UWnd wnd;
    // Declared after wnd because it is constructed from it.
    ui_test::SyntheticInput input {wnd};
    std::vector<int> answers;
};

} // namespace

TEST_F(QuestionBoxWindowTest, TheButtonsAnswerYesAndNo)
{
    const struct {
        int button;
        int answer;
    } cases[] = {{0, 4}, {1, 8}};
    for (const auto& c : cases) {
        answers.clear();
        showQuestionBox(UString("AppUnInstall"), [this](int answer) { answers.push_back(answer); });
        UInfoBox* question = box("U_QUESTION");
        ASSERT_NE(question, nullptr);
        // Guards the indexing below, which uses buttons 0 (Yes, 4) and 1 (No, 8).
        ASSERT_EQ(question->getButtonShapes().size(), 2u);
        click(question->getButtonShapes()[c.button]);
        ASSERT_TRUE(ui_test::pumpUntil([&] { return !answers.empty(); }));
        EXPECT_EQ(answers, std::vector<int> {c.answer});
        EXPECT_EQ(box("U_QUESTION"), nullptr);
    }
}

TEST_F(QuestionBoxWindowTest, ASecondQuestionReplacesTheFirstWhichIsNeverAnswered)
{
    std::vector<int> first;
    showQuestionBoxIn(&wnd, UString("First?"), [&first](int answer) { first.push_back(answer); });
    showQuestionBox(UString("Second?"), [this](int answer) { answers.push_back(answer); });
    ui_test::pumpPending();
    UInfoBox* question = box("U_QUESTION");
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->getText(), UString("Second?"));
    click(question->getButtonShapes()[0]);
    ASSERT_TRUE(ui_test::pumpUntil([&] { return !answers.empty(); }));
    EXPECT_EQ(answers, std::vector<int> {4});
    // Checked only after the second answer has come, so a late answer to the first would show too.
    EXPECT_TRUE(first.empty());
}

TEST_F(QuestionBoxWindowTest, AnEmptyWaitTextHidesTheWaitBox)
{
    BaseUI::getInstance()->showBox(UString("AppRewarming"), BaseUI::BoxWait, nullptr, nullptr);
    // Without this check the final one would also pass if the box had never appeared.
    ASSERT_NE(box("U_WAIT"), nullptr);
    BaseUI::getInstance()->showBox(UString(), BaseUI::BoxWait, nullptr, nullptr);
    ui_test::pumpPending();
    EXPECT_EQ(box("U_WAIT"), nullptr);
}

TEST_F(QuestionBoxWindowTest, WithoutAWindowThePlatformDialogAsks)
{
    wnd.destroyWindow();
    ui_test::pumpPending();
    ASSERT_EQ(BaseUI::getMainWnd(), nullptr);
    const struct {
        int response;
        int answer;
    } cases[] = {{GTK_RESPONSE_YES, 4}, {GTK_RESPONSE_NO, 8}};
    for (const auto& c : cases) {
        answers.clear();
        // Has to exist before the question, whose answer is expected by the time the call returns:
        // nothing is pumped in between.
        ui_test::DialogResponder responder(c.response);
        showQuestionBox(UString("AppUnInstall"), [this](int answer) { answers.push_back(answer); });
        EXPECT_EQ(answers, std::vector<int> {c.answer});
        EXPECT_EQ(responder.title, "Orvex");
    }
}

// A worker's request for the user's consent waits for the question's answer:
// the answer is the user's, not one given while the question was being made.
TEST_F(QuestionBoxWindowTest, AWorkersConsentIsTheAnswerOfItsQuestion)
{
    const struct {
        int button;
        int consent;
    } cases[] = {{0, 1}, {1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        // -1 means no answer yet; the worker stores 1 for consent and 0 for refusal.
        std::atomic<int> consent {-1};
        std::thread asking([&consent] { consent = askRequestConsent(UString("/apps/wiki")) ? 1 : 0; });
        // EXPECT rather than ASSERT until the join: leaving the test with a joinable std::thread
        // would terminate the process.
        EXPECT_TRUE(ui_test::pumpUntil([&] { return box("U_QUESTION") != nullptr; }));
        EXPECT_FALSE(ui_test::pumpUntil([&] { return consent != -1; }, 300)) << "answered before the user";
        UInfoBox* question = box("U_QUESTION");
        EXPECT_NE(question, nullptr);
        if (question && question->getButtonShapes().size() == 2u)
            click(question->getButtonShapes()[c.button]);
        else if (question)
            question->answer(c.consent ? BaseUI::BoxYes : BaseUI::BoxNo);
        // Nothing else answers it: the worker waits while the loop turns.
        ui_test::pumpUntil([&] { return consent != -1; }, 5000);
        asking.join();
        EXPECT_EQ(consent, c.consent);
    }
}
