/*
 * Message boxes are raised through BaseUI, looked up again in the fixture's root by ID, and
 * answered with simulated clicks at window coordinates. A click runs the callback before it
 * returns, so results are checked on the next statement. Question boxes and boxes with given
 * buttons share the ID U_QUESTION, information and error boxes use U_INFO, and waiting ones use
 * U_WAIT. A pointer to a box must not be used once the box has been answered, so the tests look it
 * up afresh. Icons, default sizes and creation by class name are checked on boxes built directly.
 */
#include "UInfoBox.h"

#include "AppContext.h"
#include "ControlTestSupport.h"
#include "UButton.h"
#include "UImage.h"
#include "ULocalization.h"
#include "UTask.h"
#include "UTaskManager.h"
#include "UText.h"

#include <gtk/gtk.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace {

using ui_test::ControlTest;
using ui_test::FakeWnd;

// Boxes docked along the bottom of the window (the main window) by the UI
// service, answered with the mouse.
class UInfoBoxTest : public ControlTest {
protected:
    // Returns null both when no child has the ID and when the child is of another type, so a null
    // result serves as the sign that a box is gone.
    UInfoBox* box(const char* id) { return dynamic_cast<UInfoBox*>(root->findChild(UString("#") + id, false)); }
    void show(const char* text, int kind, BaseUI::BoxCallback callback = nullptr)
    {
        // The last argument is the window to show in; with null the box lands in the fixture's
        // root, where box() searches.
        BaseUI::getInstance()->showBox(text, kind, std::move(callback), nullptr);
    }
    URect windowRectOf(UShape* shape) { return shape->toWindowRect(shape->getRect()); }
    void clickOn(UShape* shape)
    {
        // The rectangle is read before the click, since the click may destroy the shape; nothing
        // touches the shape afterwards.
        const URect r = windowRectOf(shape);
        click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    std::vector<std::string> buttonTexts(UInfoBox* shown)
    {
        std::vector<std::string> texts;
        // Texts come in button index order, which runs from right to left on screen.
        for (UButton* button : shown->getButtonShapes())
            texts.push_back(button->getText().str());
        return texts;
    }
};

TEST_F(UInfoBoxTest, QuestionAnswersYesOrNoAndIsGoneBeforeTheCallback)
{
    struct AnswerCase {
        size_t button;
        int result;
    };
    // Button 0 answers 4 and button 1 answers 8; CallbackMayOpenTheNextBox relies on the first of
    // these being BaseUI::BoxYes.
    for (const AnswerCase c : {AnswerCase {0, 4}, AnswerCase {1, 8}}) {
        SCOPED_TRACE(c.result);
        int result = 0;
        bool goneFirst = false;
        show("Remove the app?", BaseUI::BoxQuestion, [&](int r) {
            result = r;
            // Looking the box up from inside the callback shows that it left the tree earlier. A
            // callback that opens another question needs this, because the new box takes the same
            // ID.
            goneFirst = box("U_QUESTION") == nullptr;
        });
        UInfoBox* question = box("U_QUESTION");
        ASSERT_NE(question, nullptr);
        ASSERT_EQ(buttonTexts(question), (std::vector<std::string> {"Yes", "No"}));
        UButton* yes = question->getButtonShapes()[0];
        UButton* no = question->getButtonShapes()[1];
        // "No", then "Yes" at the right end; "Yes" is the default button.
        EXPECT_LT(windowRectOf(no).right, windowRectOf(yes).left);
        // The window is 400 wide and the buttons keep 20 clear of its right edge, so the rightmost
        // one ends at 380.
        EXPECT_EQ(windowRectOf(yes).right, 400 - 20);
        EXPECT_TRUE(yes->isDefault());
        EXPECT_EQ(yes->getStyleState(), UStyleObject::StateActive);
        EXPECT_EQ(question->getCopyButton(), nullptr);
        clickOn(question->getButtonShapes()[c.button]);
        EXPECT_EQ(result, c.result);
        EXPECT_TRUE(goneFirst);
        EXPECT_EQ(box("U_QUESTION"), nullptr);
    }
}

TEST_F(UInfoBoxTest, GivenButtonsAnswerTheirPositionTheFirstRightmost)
{
    // Given buttons answer with their zero-based index, so 0 is a real answer and -1 stands for
    // "not called". Clicking "Cancel", the third button, gives 2.
    int result = -1;
    BaseUI::getInstance()->showInfoBox("Unsaved changes", "icon_ask", {"Save", "Discard", "Cancel"},
                                       [&](int r) { result = r; }, false, nullptr);
    UInfoBox* shown = box("U_QUESTION");
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(shown->getButtonShapes().size(), 3u);
    const URect save = windowRectOf(shown->getButtonShapes()[0]);
    const URect discard = windowRectOf(shown->getButtonShapes()[1]);
    const URect cancel = windowRectOf(shown->getButtonShapes()[2]);
    EXPECT_LT(discard.right, save.left);
    EXPECT_LT(cancel.right, discard.left);
    EXPECT_TRUE(shown->getButtonShapes()[0]->isDefault());
    EXPECT_FALSE(shown->getButtonShapes()[2]->isDefault());
    clickOn(shown->getButtonShapes()[2]);
    EXPECT_EQ(result, 2);
    EXPECT_EQ(box("U_QUESTION"), nullptr);
}

TEST_F(UInfoBoxTest, ButtonsWithoutCallbackCloseTheBoxAndReportNothing)
{
    show("Remove the app?", BaseUI::BoxQuestion);
    clickOn(box("U_QUESTION")->getButtonShapes()[1]);
    EXPECT_EQ(box("U_QUESTION"), nullptr);
    BaseUI::getInstance()->showInfoBox("Saved", "", {"Close"}, nullptr, false, nullptr);
    clickOn(box("U_QUESTION")->getButtonShapes()[0]);
    EXPECT_EQ(box("U_QUESTION"), nullptr);
}

// The clipboard is the X server's: the suite runs on one of its own, so that
// programs of other tests cannot take it meanwhile.
class UInfoBoxWindowTest : public UInfoBoxTest {};

TEST_F(UInfoBoxWindowTest, InformationShowsCopyOnceClickedAndCopiesTheLocalizedText)
{
    // gtk_init_check() reports failure where gtk_init() would end the process, so a machine
    // without a display skips this test and the others still run.
    if (!std::getenv("DISPLAY") || !gtk_init_check(nullptr, nullptr))
        GTEST_SKIP() << "no display for the clipboard";
    AppContext* context = AppContext::getInstance();
    // The localization belongs to the shared AppContext. One is installed here only if none
    // exists, and the same flag decides at the end whether to remove it.
    const bool ownLocalization = context->getLocalization() == nullptr;
    if (ownLocalization)
        context->setLocalization(std::make_unique<ULocalization>(context->getResourceStore(), "zh-Hans"));
    const UString language = context->getLocalization()->getLanguage();
    context->getLocalization()->setLanguage("zh-Hans");

    // The message is itself a key with a translation, so the clipboard can show whether the
    // displayed text or the source text was copied.
    show("Copy", BaseUI::BoxInformation);
    UInfoBox* info = box("U_INFO");
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->getButtonShapes().empty());
    UButton* copy = info->getCopyButton();
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->isHidden());
    // A click inside the box, away from any button, reveals "Copy" at the
    // right end.
    click(200, windowRectOf(info).bottom - 4);
    // Comparing pointers shows that the very same box is still there: a click inside keeps it,
    // while one outside removes it.
    ASSERT_EQ(box("U_INFO"), info);
    EXPECT_FALSE(copy->isHidden());
    EXPECT_EQ(windowRectOf(copy).right, 400 - 20);
    clickOn(copy);
    EXPECT_EQ(box("U_INFO"), info);    // copying leaves it open
    // This call runs the main loop until the clipboard answers, and returns a newly allocated
    // string that the caller frees with g_free().
    gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "\xE5\xA4\x8D\xE5\x88\xB6");    // "Copy" in simplified Chinese
    g_free(text);

    // The language goes back before the localization may be dropped, because getLocalization()
    // would have nothing to return afterwards.
    context->getLocalization()->setLanguage(language);
    if (ownLocalization)
        context->setLocalization(nullptr);
}

TEST_F(UInfoBoxTest, PressOutsideAnInformationBoxRemovesIt)
{
    show("Saved", BaseUI::BoxInformation);
    show("Loading", BaseUI::BoxWait);
    show("Continue?", BaseUI::BoxQuestion);
    ASSERT_NE(box("U_INFO"), nullptr);
    // The point is near the top of the window and the boxes are docked at its bottom, so this
    // press misses all three.
    click(200, 20);
    EXPECT_EQ(box("U_INFO"), nullptr);
    // Wait and question boxes stay.
    EXPECT_NE(box("U_WAIT"), nullptr);
    EXPECT_NE(box("U_QUESTION"), nullptr);
}

TEST_F(UInfoBoxTest, KindsChooseIconAndButtons)
{
    struct KindCase {
        int kind;
        const char* icon;
        const char* given;    // icon source given by the owner
        bool copy;
        bool red;
    };
    const KindCase cases[] = {
        {BaseUI::BoxInformation, "icon_info", "", true, false},
        {BaseUI::BoxWarning, "", "", true, false},
        {BaseUI::BoxError, "icon_error", "", true, true},
        {BaseUI::BoxQuestion, "icon_ask", "", false, false},
        {BaseUI::BoxWait, "waiting.gif", "", false, false},
        {BaseUI::BoxOwnButtons, "", "", true, false},
        // A given icon wins whatever the kind; an error stays red.
        {BaseUI::BoxError, "icon_ask", "icon_ask", true, true},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.kind);
        auto* shown = new UInfoBox("Something happened", c.kind);
        // Icon name and bounds are set before the box joins the tree, so they are in place when it
        // is shown there.
        shown->setIconName(c.given);
        shown->setBounds(URect(0, 200, 400, 260));
        root->addChild(shown);
        EXPECT_EQ(shown->getIcon()->getSrc(), UString(c.icon));
        EXPECT_EQ(shown->getCopyButton() != nullptr, c.copy);
        // 0xFFFF0000 is opaque red in ARGB order. Comparing the match with the flag also fails a
        // kind that is red when it should not be.
        EXPECT_EQ(static_cast<uint32_t>(shown->getMessageShape()->getTextColor()) == 0xFFFF0000u, c.red);
        EXPECT_TRUE(shown->getMessageShape()->getAutoWrap());
        if (c.kind == BaseUI::BoxWait) {
            EXPECT_TRUE(shown->getButtonShapes().empty());
        }
        shown->deleteLater(0);
    }
}

TEST_F(UInfoBoxTest, BoxIsAsHighAsItsMessageUpToEighty)
{
    UInfoBox loose("Not yet built");
    // A box outside a tree has no message shape to measure and reports a fixed height of 40 and no
    // width.
    EXPECT_EQ(loose.getNaturalSize(), (USize {0, 40}));

    show("One line", BaseUI::BoxInformation);
    UInfoBox* shown = box("U_INFO");
    const int32_t line = shown->getMessageShape()->getNaturalSize().height;
    EXPECT_EQ(shown->getNaturalSize().height, line + 20);
    EXPECT_EQ(shown->getRect().height(), line + 20);
    EXPECT_EQ(shown->getRect().bottom, 300);

    std::string longText;
    // Forty copies of 26 characters make 1040, far more than fits in a few lines of a 400 wide
    // window, so the limit of 80 takes effect.
    for (int i = 0; i < 40; ++i)
        longText += "a long message that wraps ";
    show(longText.c_str(), BaseUI::BoxInformation);
    EXPECT_EQ(box("U_INFO")->getNaturalSize().height, 80);
}

TEST_F(UInfoBoxTest, BandIsWhiteWithALightGreyOutlineAndAnErrorIsRed)
{
    show("Disk full", BaseUI::BoxError);
    UInfoBox* shown = box("U_INFO");
    const URect r = windowRectOf(shown);
    UMemDC& buffer = paint();
    EXPECT_EQ(buffer.getPixel(200, r.top), 0xFFD3D3D3u);
    // The bottom edge is exclusive; three pixels above it lies inside the outline and below the
    // text, where the plain band shows.
    EXPECT_EQ(buffer.getPixel(200, r.bottom - 3), 0xFFFFFFFFu);
    // The message's strokes are red: some pixel of it has no green or blue.
    const URect text = windowRectOf(shown->getMessageShape());
    bool red = false;
    for (int y = text.top; y < text.bottom && !red; ++y) {
        for (int x = text.left; x < text.right && !red; ++x) {
            const uint32_t pixel = buffer.getPixel(x, y);
            // Shifts bind tighter than the mask, so each term isolates one channel. The limits
            // leave room for antialiasing: 0xFFFF0000 passes, while white fails on its green of
            // 0xFF.
            red = (pixel >> 16 & 0xFF) >= 0xE0 && (pixel >> 8 & 0xFF) <= 0x30 && (pixel & 0xFF) <= 0x30;
        }
    }
    EXPECT_TRUE(red);
}

TEST_F(UInfoBoxTest, CallbackMayOpenTheNextBox)
{
    int second = 0;
    show("Replace the file?", BaseUI::BoxQuestion, [&](int r) {
        if (r == BaseUI::BoxYes)
            show("Keep a copy?", BaseUI::BoxQuestion, [&](int r2) { second = r2; });
    });
    clickOn(box("U_QUESTION")->getButtonShapes()[0]);
    // The first box is gone by now, so the same ID must lead to the one its callback opened.
    UInfoBox* next = box("U_QUESTION");
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->getText(), UString("Keep a copy?"));
    clickOn(next->getButtonShapes()[1]);
    EXPECT_EQ(second, 8);
    EXPECT_EQ(box("U_QUESTION"), nullptr);
}

TEST_F(UInfoBoxTest, CallbackMayCloseTheWindow)
{
    // The window is held by pointer so that the callback can destroy it while the click on its own
    // box is still being handled. Code that runs after the callback must therefore not touch the
    // box or its window.
    auto other = std::make_unique<FakeWnd>(0x7e59);
    other->getRootGroup()->setBounds(URect(0, 0, 400, 300));
    int result = 0;
    BaseUI::getInstance()->showBox("Close the window?", BaseUI::BoxQuestion,
                                   [&](int r) {
                                       result = r;
                                       other.reset();
                                   },
                                   other.get());
    auto* shown = dynamic_cast<UInfoBox*>(other->getRootGroup()->findChild("#U_QUESTION", false));
    ASSERT_NE(shown, nullptr);
    UPoint point {10, 10};
    // The event is fired on the button directly because the fixture's click() goes to the
    // fixture's window, not to this one.
    shown->getButtonShapes()[0]->fireEvent("click", &point);
    EXPECT_EQ(result, 4);
    EXPECT_EQ(other, nullptr);
}

TEST_F(UInfoBoxTest, WaitBoxClosedFromABackgroundTask)
{
    show("Installing", BaseUI::BoxWait);
    UInfoBox* waiting = box("U_WAIT");
    ASSERT_NE(waiting, nullptr);
    EXPECT_TRUE(waiting->getButtonShapes().empty());
    EXPECT_EQ(waiting->getCopyButton(), nullptr);
    EXPECT_EQ(waiting->getIcon()->getSrc(), UString("waiting.gif"));
    // A click on it changes nothing.
    click(200, windowRectOf(waiting).bottom - 4);
    EXPECT_EQ(box("U_WAIT"), waiting);

    // Written on the task's thread and read on the test's, hence atomic.
    std::atomic<bool> closed {false};
    auto task = std::make_unique<UTask>([&](UTask*) {
        // The work done, the task takes its box away on the UI thread.
        closed = BaseUI::post([] { BaseUI::getInstance()->showBox(UString(), BaseUI::BoxWait, nullptr, nullptr); },
                              true);
        return UTask::Finished;
    });
    ASSERT_NE(UTaskManager::getInstance()->addTask(std::move(task)), 0);
    // The posted call needs the UI thread, which is this one, so messages must be pumped here for
    // the box to go away.
    EXPECT_TRUE(ui_test::pumpUntil([&] { return box("U_WAIT") == nullptr; }));
    // The box can vanish before the task has stored its flag. Waiting for the flag too keeps this
    // local alive until the task has written to it.
    EXPECT_TRUE(ui_test::pumpUntil([&] { return closed.load(); }));
}

TEST_F(UInfoBoxTest, MadeByClassName)
{
    uptr<UObject> made = UClass::createObject("UInfoBox");
    auto* shown = dynamic_cast<UInfoBox*>(made.get());
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->getText().isEmpty());
    // A box made by class name gets no constructor arguments, so these are the defaults: no text,
    // kind 0 and pointer events on.
    EXPECT_EQ(shown->getKind(), 0);
    EXPECT_TRUE(shown->isKindOf(UView::staticClass()));
    EXPECT_EQ(shown->getPointerEvents(), 1);
}

} // namespace
