// Boxes and file dialogs of the UI service: in-window boxes on a window's
// root group, platform boxes and dialogs through a scripted backend, and the
// GTK backend itself answered by a synthesized response, or over a main
// window by a click of the X server's pointer.
#include "BaseUI.h"

#include "GtkBoxBackend.h"
#include "ScriptedBoxBackend.h"
#include "UBoxBackend.h"
#include "UGroup.h"
#include "DialogResponder.h"
#include "UIWindowSupport.h"
#include "UBitmap.h"
#include "UImage.h"
#include "UImageManager.h"
#include "UButton.h"
#include "UInfoBox.h"
#include "UText.h"
#include "ULocalization.h"
#include "UResourceStore.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using ui_test::FakeWnd;
using ui_test::pumpPending;
using ui_test::ScopedScriptedBoxes;

namespace {

// --- Filter lists and extensions ---

struct FilterCase {
    // The list as a caller passes it: parts separated by semicolons, with the pattern in
    // parentheses.
    const char* list;
    std::vector<std::pair<const char*, const char*>> filters;    // display, pattern
    // Empty when the list does not settle on one extension.
    const char* defaultExtension;
};

class FilterLists : public testing::TestWithParam<FilterCase> {
};

TEST_P(FilterLists, ParseIntoPartsAndProposeAnExtension)
{
    const FilterCase& c = GetParam();
    const std::vector<UBoxBackend::Filter> filters = UBoxBackend::parseFilters(UString(c.list));
    // Fatal on a mismatch, because the loop indexes both lists by the same counter.
    ASSERT_EQ(filters.size(), c.filters.size());
    for (size_t i = 0; i < filters.size(); ++i) {
        EXPECT_EQ(filters[i].display, UString(c.filters[i].first));
        EXPECT_EQ(filters[i].pattern, UString(c.filters[i].second));
    }
    EXPECT_EQ(UBoxBackend::defaultExtension(filters), UString(c.defaultExtension));
}

// The display text keeps its parentheses. One concrete extension gives the default: "*.*" and "*"
// name none, so all files plus *.vpk yields vpk, while *.png with *.jpg leaves a choice and yields
// nothing. The Lua list splits into three parts: the first has no parentheses and the last no
// closing one, so the middle part alone remains.
INSTANTIATE_TEST_SUITE_P(
    Lists, FilterLists,
    testing::Values(FilterCase {"Log Package (*.zip)", {{"Log Package (*.zip)", "*.zip"}}, "zip"},
                    FilterCase {"PNG image files(*.png);JPG image files(*.jpg)",
                                {{"PNG image files(*.png)", "*.png"}, {"JPG image files(*.jpg)", "*.jpg"}},
                                ""},
                    FilterCase {"All files(*.*);Apps Package (*.vpk)",
                                {{"All files(*.*)", "*.*"}, {"Apps Package (*.vpk)", "*.vpk"}},
                                "vpk"},
                    // Parts without parentheses are skipped, also for the extension.
                    FilterCase {"Scripts *.lua;Lua script(*.lua);broken (*.x", {{"Lua script(*.lua)", "*.lua"}}, "lua"},
                    FilterCase {"", {}, ""},
                    FilterCase {"Anything(*)", {{"Anything(*)", "*"}}, ""}));

TEST(DefaultExtension, IsAddedOnlyToANameWithoutOne)
{
    // A dot in a folder name does not count: /home/u.d/report still gets .zip. A different
    // extension is kept, so report.txt stays as it is. An empty path stays empty, so a cancelled
    // dialog does not turn into a file called .zip.
    const struct {
        const char* path;
        const char* extension;
        const char* expected;
    } cases[] = {
        {"/home/u/report", "zip", "/home/u/report.zip"},
        {"/home/u/report.zip", "zip", "/home/u/report.zip"},
        {"/home/u/report.txt", "zip", "/home/u/report.txt"},
        {"/home/u.d/report", "zip", "/home/u.d/report.zip"},
        {"/home/u/report", "", "/home/u/report"},
        {"", "zip", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UBoxBackend::withDefaultExtension(UString(c.path), UString(c.extension)), UString(c.expected))
            << c.path;
}

// --- Boxes without a toolkit window: the platform box ---

class PlatformBoxes : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(BaseUI::getInstance(), nullptr);
        // A null owner falls back to the main window, as the in-window tests further down rely on.
        // With a window left registered, these boxes would land inside it and not reach the
        // backend.
        ASSERT_EQ(BaseUI::getMainWnd(), nullptr);
    }

    // Takes the place of the real dialogs for the length of a test: it records requests and gives
    // the prepared answers.
    ScopedScriptedBoxes boxes;
};

TEST_F(PlatformBoxes, QuestionBeforeAnyWindowAsksTheUserAndAnswersTheCallback)
{
    // The answer has to be prepared first, because showBox has asked and called back by the time
    // it returns.
    boxes->answers.push_back(BaseUI::BoxYes);
    int result = 0;
    BaseUI::getInstance()->showBox("Delete the app?", 3, [&](int r) { result = r; }, nullptr);
    // BoxYes has the value 4.
    EXPECT_EQ(result, 4);
    ASSERT_EQ(boxes->messageCount(), 1u);
    EXPECT_EQ(boxes->messages[0].caption, UString("Orvex"));
    EXPECT_EQ(boxes->messages[0].kind, 3);
    // Owner 0 means that the box belongs to no window.
    EXPECT_EQ(boxes->messages[0].owner, 0u);
}

TEST_F(PlatformBoxes, TextIsTranslatedAndAnEmptyTextShowsNothing)
{
    // The store comes first, since the localization is built from it.
    AppContext::getInstance()->setResourceStore(UResourceStore::createFromResource(UResourceStore::MainArchiveId));
    AppContext::getInstance()->setLocalization(std::make_unique<ULocalization>(
        AppContext::getInstance()->getResourceStore(), UString("English")));
    BaseUI::getInstance()->showBox("Cancel", 0, nullptr, nullptr);
    bool called = false;
    // Empty text gives neither a box nor a callback, so the count below stays at the one message
    // from before.
    BaseUI::getInstance()->showBox("", 0, [&](int) { called = true; }, nullptr);
    EXPECT_FALSE(called);
    ASSERT_EQ(boxes->messageCount(), 1u);
    // Compared with what the localization answers, so the test does not depend on the wording in
    // the language data.
    EXPECT_EQ(boxes->messages[0].text, AppContext::getInstance()->getLocalization()->translate("Cancel"));
}

TEST_F(PlatformBoxes, InfoBoxWithoutAWindowShowsNothingAndDropsItsCallback)
{
    bool called = false;
    // Unlike showBox, a box with its own buttons has no platform counterpart to fall back on. A
    // caller must not count on its callback when no window exists.
    BaseUI::getInstance()->showInfoBox("Saved", "", {"OK"}, [&](int) { called = true; }, false, nullptr);
    EXPECT_FALSE(called);
    EXPECT_EQ(boxes->messageCount(), 0u);
}

TEST_F(PlatformBoxes, DialogsHandTheirRequestToTheBackend)
{
    // What the user picks, here without an extension; the one pattern in the list supplies .zip
    // for the result.
    boxes->chosenPath = "/tmp/out/log";
    EXPECT_EQ(BaseUI::getInstance()->saveFileDialog("/tmp/out/log", "Log Package (*.zip)"), UString("/tmp/out/log.zip"));
    ASSERT_EQ(boxes->fileRequests.size(), 1u);
    EXPECT_EQ(boxes->fileRequests[0].initialPath, UString("/tmp/out/log"));
    EXPECT_EQ(boxes->fileRequests[0].defaultExtension, UString("zip"));

    boxes->chosenPath = "/tmp/a.png";
    EXPECT_EQ(BaseUI::getInstance()->openFileDialog("", "PNG image files(*.png);JPG image files(*.jpg)"),
              UString("/tmp/a.png"));
    ASSERT_EQ(boxes->fileRequests.size(), 2u);
    EXPECT_EQ(boxes->fileRequests[1].filters.size(), 2u);
    // Two concrete extensions, png and jpg, leave no single default to propose.
    EXPECT_TRUE(boxes->fileRequests[1].defaultExtension.isEmpty());

    // An empty path is how the backend reports that nothing was chosen.
    boxes->chosenPath = "";
    EXPECT_TRUE(BaseUI::getInstance()->openFileDialog("", "").isEmpty());

    // Backslashes in the chosen folder come back as forward slashes.
    boxes->chosenFolder = "C:\\Work\\data";
    EXPECT_EQ(BaseUI::getInstance()->browseFolderDialog(), UString("C:/Work/data"));
}

// --- In-window boxes ---

class WindowBoxes : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(BaseUI::getInstance(), nullptr);
        // Becomes the main window, which is why the tests below can pass a null owner and still
        // get a box inside it.
        window = std::make_unique<FakeWnd>();
        root = window->getRootGroup();
    }
    void TearDown() override
    {
        // The window goes before the pump, so work still queued runs now and is not left for the
        // next test.
        window.reset();
        pumpPending();
    }
    // Null when the root has no such child, or when the child is not a box. Look it up again after
    // a change, as showing or answering a box can remove the one found before.
    UInfoBox* box(const char* id) { return dynamic_cast<UInfoBox*>(root->findChild(UString("#") + id, false)); }
    // Counts direct children of the root, so boxes that share an identifier or have none would be
    // counted too.
    int boxCount()
    {
        int count = 0;
        for (int i = 0; i < root->getChildCount(); ++i)
            count += dynamic_cast<UInfoBox*>(root->getChild(i)) ? 1 : 0;
        return count;
    }

    ScopedScriptedBoxes boxes;
    std::unique_ptr<FakeWnd> window;
    // Borrowed from the window and invalid once that is reset.
    UGroup* root = nullptr;
};

TEST_F(WindowBoxes, KindChoosesTheIdentifier)
{
    const struct {
        int kind;
        const char* id;
    } cases[] = {{0, "U_INFO"}, {1, "U_INFO"}, {2, "U_INFO"}, {3, "U_QUESTION"}, {4, "U_WAIT"}};
    // Kinds 0, 1 and 2 share one identifier, so a box of the previous round may be in place.
    // Checking the kind proves that the new box replaced it.
    for (const auto& c : cases) {
        BaseUI::getInstance()->showBox("text", c.kind, nullptr, nullptr);
        ASSERT_NE(box(c.id), nullptr) << c.kind;
        EXPECT_EQ(box(c.id)->getKind(), c.kind);
    }
    // With a window present nothing goes to the platform backend.
    EXPECT_EQ(boxes->messageCount(), 0u);
}

TEST_F(WindowBoxes, SecondBoxOfAnIdentifierReplacesTheFirstAndOthersStay)
{
    BaseUI::getInstance()->showBox("Loading", 4, nullptr, nullptr);
    BaseUI::getInstance()->showBox("First", 0, nullptr, nullptr);
    BaseUI::getInstance()->showBox("Second", 0, nullptr, nullptr);
    // Three calls leave two boxes: the second information box took the first one's place, and the
    // wait box has an identifier of its own.
    EXPECT_EQ(boxCount(), 2);
    EXPECT_EQ(box("U_INFO")->getText(), UString("Second"));
    EXPECT_EQ(box("U_WAIT")->getText(), UString("Loading"));
}

TEST_F(WindowBoxes, AnInformationOrErrorBoxTakesTheInstallStepsPlace)
{
    // Information (0) and error (2) push the install steps out, leaving one box. A question (3) or
    // a wait box (4) appears beside them, making two.
    const struct {
        int kind;
        bool stepsStay;
    } cases[] = {{0, false}, {2, false}, {3, true}, {4, true}};
    for (const auto& c : cases) {
        auto* steps = new UInfoBox("Setup Succeed", 0);
        steps->setID("U_EVENTINFO");
        root->addChild(steps);
        BaseUI::getInstance()->showBox("Exported", c.kind, nullptr, nullptr);
        // Lets a deferred removal finish before the boxes are counted.
        pumpPending();
        EXPECT_EQ(box("U_EVENTINFO") != nullptr, c.stepsStay) << c.kind;
        EXPECT_EQ(boxCount(), c.stepsStay ? 2 : 1) << c.kind;
        // Next round from a clean bottom.
        for (const char* id : {"U_EVENTINFO", "U_INFO", "U_QUESTION", "U_WAIT"})
            if (UInfoBox* left = box(id))
                left->deleteLater(0);
        // The removals just requested are deferred, and the next round would otherwise count boxes
        // that are on their way out.
        pumpPending();
    }
}

TEST_F(WindowBoxes, EmptyTextRemovesTheBoxAndNeverCallsBack)
{
    int calls = 0;
    BaseUI::getInstance()->showBox("Continue?", 3, [&](int) { ++calls; }, nullptr);
    ASSERT_NE(box("U_QUESTION"), nullptr);
    // Empty text means removal. Kind 3 selects the question's identifier, and neither the callback
    // of the removed box nor the one passed here is called.
    BaseUI::getInstance()->showBox("", 3, [&](int) { ++calls; }, nullptr);
    EXPECT_EQ(box("U_QUESTION"), nullptr);
    EXPECT_EQ(calls, 0);
}

TEST_F(WindowBoxes, BoxLiesAlongTheBottomAboveTheStatusBar)
{
    // Has to be on the root before the box is shown, because the box takes its distance from the
    // bottom from it. The bar reaches from 576 to 600, so the box keeps 24 clear.
    auto* statusBar = new UGroup();
    statusBar->setID("statusbar");
    statusBar->setLeft(0)->setTop(576)->setWidth(800)->setHeight(24);
    root->addChild(statusBar);
    BaseUI::getInstance()->showBox("Saved", 0, nullptr, nullptr);
    UInfoBox* shown = box("U_INFO");
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->getAttribute("ToBottom").toInt(), 24);
    EXPECT_EQ(shown->getAttribute("ToRight").toInt(), 0);
    // Left and ToRight both at 0 stretch the box over the whole width.
    EXPECT_EQ(shown->getAttribute("Left").toInt(), 0);
    EXPECT_EQ(shown->getPosition(), 1);
    EXPECT_EQ(shown->getParent(), root);
}

TEST_F(WindowBoxes, AnsweredQuestionIsGoneBeforeItsCallbackRuns)
{
    int result = 0;
    bool goneInCallback = false;
    // The lookup happens inside the callback, since checking afterwards could not tell which came
    // first. With the old box already gone, a callback can show another question under the same
    // identifier without meeting it.
    BaseUI::getInstance()->showBox("Remove?", 3, [&](int r) {
        result = r;
        goneInCallback = box("U_QUESTION") == nullptr;
    }, nullptr);
    box("U_QUESTION")->answer(BaseUI::BoxNo);
    EXPECT_EQ(result, 8);
    EXPECT_TRUE(goneInCallback);
}

TEST_F(WindowBoxes, OwnButtonsAnswerTheirIndex)
{
    // Starts at -1 because 0 is a valid answer, the first button.
    int result = -1;
    BaseUI::getInstance()->showInfoBox("Unsaved changes", "icon_warn", {"Save", "Discard", "Cancel"},
                                       [&](int r) { result = r; }, false, nullptr);
    // A box that offers buttons takes the question's identifier; the one without buttons below
    // counts as information.
    UInfoBox* shown = box("U_QUESTION");
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->getKind(), BaseUI::BoxOwnButtons);
    EXPECT_EQ(shown->getIconName(), UString("icon_warn"));
    ASSERT_EQ(shown->getButtonTexts().size(), 3u);
    // Own buttons answer their position, so Discard gives 1 and not one of the fixed codes such as
    // 4 for Yes.
    shown->answer(shown->resultOfButton(1));
    EXPECT_EQ(result, 1);

    BaseUI::getInstance()->showInfoBox("Just so you know", "", {}, nullptr, false, nullptr);
    EXPECT_NE(box("U_INFO"), nullptr);
}

TEST_F(WindowBoxes, ContentShowsTheKindsIconTextAndButtons)
{
    const struct {
        int kind;
        std::vector<UString> buttons;
        const char* icon;
        std::vector<const char*> labels;    // shown buttons, as made (the first rightmost)
        bool copy;                           // a hidden "Copy" button
    } cases[] = {
        {BaseUI::BoxInformation, {}, "icon_info", {}, true},
        {BaseUI::BoxWarning, {}, "", {}, true},
        {BaseUI::BoxError, {}, "icon_error", {}, true},
        {BaseUI::BoxQuestion, {}, "icon_ask", {"Yes", "No"}, false},
        {BaseUI::BoxWait, {}, "waiting.gif", {}, false},
        {BaseUI::BoxOwnButtons, {"Save", "Discard"}, "", {"Save", "Discard"}, false},
    };
    for (const auto& c : cases) {
        auto* shown = new UInfoBox("Some text", c.kind);
        // Must come before addChild, which builds the button shapes from these texts.
        shown->setButtons(c.buttons);
        root->addChild(shown);    // builds the content
        auto* icon = dynamic_cast<UImage*>(shown->findChild("#icon", false));
        ASSERT_NE(icon, nullptr) << c.kind;
        EXPECT_EQ(icon->getSrc(), UString(c.icon)) << c.kind;
        auto* text = dynamic_cast<UText*>(shown->findChild("#text", false));
        ASSERT_NE(text, nullptr);
        // Compares two truth values: the text is opaque red exactly when the kind is error, so red
        // on another kind fails as well.
        EXPECT_EQ(static_cast<uint32_t>(text->getTextColor()) == 0xFFFF0000u, c.kind == BaseUI::BoxError) << c.kind;
        // Fatal, because the loop below reads the shapes by the index of the expected labels.
        ASSERT_EQ(shown->getButtonShapes().size(), c.labels.size()) << c.kind;
        for (size_t i = 0; i < c.labels.size(); ++i) {
            EXPECT_EQ(shown->getButtonShapes()[i]->getText(), UString(c.labels[i]));
            EXPECT_FALSE(shown->getButtonShapes()[i]->isHidden());
        }
        UButton* copy = shown->getCopyButton();
        // Checks both directions: the three message kinds have a Copy button, and the question,
        // wait and own-button kinds have none.
        EXPECT_EQ(copy != nullptr, c.copy) << c.kind;
        if (copy) {
            EXPECT_TRUE(copy->isHidden());
            EXPECT_EQ(copy->getText(), UString("Copy"));
        }
        // The removal is deferred, which does not disturb the next round: it works through its own
        // pointer and not through an identifier.
        shown->deleteLater(0);
    }
}

TEST_F(WindowBoxes, PressingAButtonAnswersAndCopyAppearsOnClick)
{
    int result = 0;
    BaseUI::getInstance()->showBox("Overwrite?", BaseUI::BoxQuestion, [&](int r) { result = r; }, nullptr);
    UInfoBox* question = box("U_QUESTION");
    ASSERT_NE(question, nullptr);
    ASSERT_EQ(question->getButtonShapes().size(), 2u);
    UButton* no = question->getButtonShapes()[1];
    EXPECT_EQ(no->getText(), UString("No"));
    // Goes through the button's own click handling, where other tests call answer directly. The
    // answer removes the box, so neither pointer is used afterwards.
    no->fireEvent("click", nullptr);
    EXPECT_EQ(result, 8);
    EXPECT_EQ(box("U_QUESTION"), nullptr);

    BaseUI::getInstance()->showBox("Saved", BaseUI::BoxInformation, nullptr, nullptr);
    UInfoBox* info = box("U_INFO");
    UButton* copy = info->getCopyButton();
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->isHidden());
    // The click goes to the box itself; that is what brings out the hidden Copy button.
    info->fireEvent("click", nullptr);
    EXPECT_FALSE(copy->isHidden());
}

TEST_F(WindowBoxes, NaturalHeightFollowsTheText)
{
    // On no root and without text, a box still asks for a height of 40.
    UInfoBox empty("", BaseUI::BoxInformation);
    EXPECT_EQ(empty.getNaturalSize().height, 40);
    auto* shown = new UInfoBox("One line", BaseUI::BoxInformation);
    root->addChild(shown);
    auto* text = dynamic_cast<UText*>(shown->findChild("#text", false));
    // The text's height plus 20, but no more than 80: text 30 high gives 50, and from 60 upwards
    // the box stays at 80.
    EXPECT_EQ(shown->getNaturalSize().height, std::min(text->getNaturalSize().height + 20, 80));
    text->setAutoWrap(true);
    // So narrow that the message wraps to far more than 60 in height, which brings the upper limit
    // into play.
    text->setMaxWidth(40);
    text->setText("A long message that wraps over many many lines in a narrow box");
    EXPECT_EQ(shown->getNaturalSize().height, 80);
}

TEST_F(WindowBoxes, QuestionButtonsAnswerYesAndNo)
{
    // Not added to a root: button texts and answers follow from the kind alone and need no content
    // built.
    UInfoBox question("Sure?", BaseUI::BoxQuestion);
    ASSERT_EQ(question.getButtonTexts().size(), 2u);
    EXPECT_EQ(question.resultOfButton(0), 4);
    EXPECT_EQ(question.resultOfButton(1), 8);
    EXPECT_TRUE(UInfoBox("Done", BaseUI::BoxInformation).getButtonTexts().empty());
    EXPECT_TRUE(UInfoBox("Wait", BaseUI::BoxWait).getButtonTexts().empty());
}

// --- The GTK backend, answered by a synthesized response ---

class GtkBoxWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Comes before the service is asked for, and the GDK check last: without a default display
        // no dialog could open.
        ASSERT_TRUE(ui_test::usePrivateDisplay()) << "no X server for the dialogs";
        ASSERT_NE(BaseUI::getInstance(), nullptr);
        ASSERT_NE(gdk_display_get_default(), nullptr);
    }
    // Called directly, without the service in between, so what is checked is the backend's own
    // mapping and file handling.
    GtkBoxBackend backend;
};

TEST_F(GtkBoxWindowTest, MessageBoxResponsesMapToTheBoxAnswers)
{
    // Closing the box by its frame is a separate answer: a deleted error box gives 2, while
    // pressing OK gives 1.
    const struct {
        int kind;
        int response;
        int expected;
    } cases[] = {
        {3, GTK_RESPONSE_YES, 4},
        {3, GTK_RESPONSE_NO, 8},
        {0, GTK_RESPONSE_OK, 1},
        {2, GTK_RESPONSE_DELETE_EVENT, 2},
    };
    for (const auto& c : cases) {
        // Has to exist before the box opens, since messageBox does not return until the dialog has
        // been answered.
        ui_test::DialogResponder responder(c.response);
        EXPECT_EQ(backend.messageBox("Orvex", "Question?", c.kind, 0), c.expected) << c.kind << " " << c.response;
        EXPECT_EQ(responder.title, "Orvex");
    }
}

TEST_F(GtkBoxWindowTest, SaveDialogAddsTheDefaultExtensionAndOffersTheFilters)
{
    // The environment variable must be set for these tests, as a std::string cannot be built from
    // a null pointer.
    const std::string folder = std::string(std::getenv("ORVEX_TEST_SANDBOX")) + "/saves";
    std::filesystem::create_directories(folder);
    UBoxBackend::FileRequest request;
    request.initialPath = UString(folder + "/report");
    request.filters = UBoxBackend::parseFilters("Log Package (*.zip)");
    // Set by hand because the service, which otherwise fills in the request, is bypassed here.
    request.defaultExtension = "zip";
    // Accepts a name without an extension, so the .zip in the result must come from the backend.
    ui_test::DialogResponder responder(GTK_RESPONSE_ACCEPT, folder + "/report");
    EXPECT_EQ(backend.saveFile(request), UString(folder + "/report.zip"));
    ASSERT_EQ(responder.filterNames.size(), 1u);
    EXPECT_EQ(responder.filterNames[0], "Log Package (*.zip)");
}

TEST_F(GtkBoxWindowTest, CancelledDialogsChooseNothing)
{
    {
        // Lives in a block of its own, so this responder is gone before the next dialog opens.
        ui_test::DialogResponder responder(GTK_RESPONSE_CANCEL);
        EXPECT_TRUE(backend.openFile(UBoxBackend::FileRequest {}).isEmpty());
        // An empty path would also come back if no dialog had opened; this proves that one was
        // shown and answered.
        EXPECT_TRUE(responder.answered);
    }
    {
        ui_test::DialogResponder responder(GTK_RESPONSE_DELETE_EVENT);
        // Closing the folder dialog by its frame counts as choosing nothing, like Cancel. The 0
        // means no owner window.
        EXPECT_TRUE(backend.browseFolder(0).isEmpty());
        EXPECT_TRUE(responder.answered);
    }
}

TEST_F(GtkBoxWindowTest, OpenDialogAnswersTheChosenFile)
{
    // The capital extension is deliberate: the file has to come back with its spelling unchanged
    // although the filter says *.png.
    const std::string path = std::string(std::getenv("ORVEX_TEST_SANDBOX")) + "/icon.PNG";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // dialog looks for it.
    std::ofstream(path) << "x";
    UBoxBackend::FileRequest request;
    request.filters = UBoxBackend::parseFilters("PNG image files(*.png);All files(*.*)");
    ui_test::DialogResponder responder(GTK_RESPONSE_ACCEPT, path);
    EXPECT_EQ(backend.openFile(request), UString(path));
    EXPECT_EQ(responder.filterNames.size(), 2u);
}

// A user answering the next dialog: once the X server shows it at its place,
// what it is and where it stands are kept, then the button of the response is
// clicked with the X server's own pointer.
class DialogClicker {
public:
    // Create it before opening the dialog. The dialog call blocks the test but keeps the GLib main
    // loop running, and that loop calls poll every 10 ms.
    explicit DialogClicker(int response)
        : m_response(response)
    {
        m_source = g_timeout_add(10, &DialogClicker::poll, this);
    }
    // A poll that has clicked has removed its source already, hence the lookup before destroying.
    // If no dialog came up, the source is still active and would go on calling into a dead object.
    ~DialogClicker()
    {
        if (GSource* source = g_main_context_find_source_by_id(nullptr, m_source))
            g_source_destroy(source);
    }
    // The timeout source holds this object's address, so a copy would not be the one being polled.
    DialogClicker(const DialogClicker&) = delete;
    DialogClicker& operator=(const DialogClicker&) = delete;

    bool clicked = false;
    bool modal = false;
    // Kept for comparison with the owner's GTK window.
    GtkWindow* transientFor = nullptr;
    // The dialog on the screen with the manager's frame, and its own window.
    GdkRectangle frame {};
    GdkRectangle inside {};

private:
    // GTK counts a window as mapped once it has asked for it. The X server reports IsViewable only
    // when the window and all its ancestors are mapped, which a window manager may delay. A failed
    // query returns 0 and counts as not viewable.
    static bool viewable(GdkWindow* window)
    {
        XWindowAttributes attributes;
        return XGetWindowAttributes(gdk_x11_display_get_xdisplay(gdk_window_get_display(window)),
                                    GDK_WINDOW_XID(window), &attributes)
               && attributes.map_state == IsViewable;
    }

    // Continuing means trying again in 10 ms; the source is removed after the one click. Nothing
    // is recorded until the dialog, its button and its window are all ready, so the stored values
    // belong to the same moment.
    static gboolean poll(gpointer data)
    {
        auto* self = static_cast<DialogClicker*>(data);
        GtkWidget* dialog = nullptr;
        // The list belongs to the caller and is freed below, but the widgets in it do not.
        GList* windows = gtk_window_list_toplevels();
        for (GList* item = windows; item; item = item->next)
            if (GTK_IS_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data)))
                dialog = GTK_WIDGET(item->data);
        g_list_free(windows);
        if (!dialog)
            return G_SOURCE_CONTINUE;
        // Null if the dialog has no button for this response.
        GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), self->m_response);
        GdkWindow* window = gtk_widget_get_window(dialog);
        if (!button || !window || !gtk_widget_get_mapped(button) || !viewable(window))
            return G_SOURCE_CONTINUE;
        // Read before the click, because the dialog is closed by the time the test can look at it.
        self->modal = gtk_window_get_modal(GTK_WINDOW(dialog));
        self->transientFor = gtk_window_get_transient_for(GTK_WINDOW(dialog));
        // The frame includes the manager's decoration, while the values after it describe the
        // dialog's own window. Without a manager the two agree.
        gdk_window_get_frame_extents(window, &self->frame);
        gdk_window_get_origin(window, &self->inside.x, &self->inside.y);
        self->inside.width = gdk_window_get_width(window);
        self->inside.height = gdk_window_get_height(window);
        // The allocation is relative to the GDK window the button is drawn in, so that window's
        // origin is added. With an origin of 500, an allocation at 20 and a width of 80, the
        // pointer goes to 500 + 20 + 40 = 560.
        GtkAllocation allocation;
        gtk_widget_get_allocation(button, &allocation);
        int x = 0;
        int y = 0;
        gdk_window_get_origin(gtk_widget_get_window(button), &x, &y);
        ui_test::xPointerMove(x + allocation.x + allocation.width / 2, y + allocation.y + allocation.height / 2);
        ui_test::xPointerButton(true);
        ui_test::xPointerButton(false);
        self->clicked = true;
        return G_SOURCE_REMOVE;
    }

    int m_response;
    guint m_source = 0;
};

// Boxes and dialogs over the program's main window, as users meet them on a
// desktop with a window manager and without one: modal, kept above the main
// window, centred on it (up to the manager's frame), and answered by a click.
class GtkDialogOverWindowTest : public GtkBoxWindowTest {
protected:
    void SetUp() override
    {
        GtkBoxWindowTest::SetUp();
        // A fatal assertion returns only from the function it stands in, so the base fixture's
        // failure must be checked here before going on without a display.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(ui_test::openFocusedWindow(owner, ownerRect));
        // Lets the X server and the window manager finish placing the owner, since the dialog's
        // position is measured against it.
        ui_test::xSettle();
    }
    void TearDown() override { owner.destroyWindow(); }

    // Call it after the dialog call has returned: it reads what the clicker kept and then waits
    // for the focus to come back.
    void expectOverTheMainWindow(const DialogClicker& clicker)
    {
        EXPECT_TRUE(clicker.clicked);
        EXPECT_TRUE(clicker.modal);
        // The owner is a toolkit window, so its GTK counterpart is found through the canvas it
        // draws on.
        EXPECT_EQ(clicker.transientFor, GTK_WINDOW(gtk_widget_get_toplevel(ui_test::canvasOf(owner))));
        // Centred: the dialog's middle is the main window's, give or take
        // what the manager's frame adds on either side.
        const int ownerX = (ownerRect.left + ownerRect.right) / 2;
        // With the owner used here the middle is (160 + 1120) / 2 = 640 across and (120 + 900) / 2
        // = 510 down.
        const int ownerY = (ownerRect.top + ownerRect.bottom) / 2;
        // Without a manager frame and inside are equal, leaving 2 pixels for rounding. A frame
        // that adds 30 to the height allows 32 vertically.
        const int slackX = clicker.frame.width - clicker.inside.width + 2;
        const int slackY = clicker.frame.height - clicker.inside.height + 2;
        EXPECT_LE(std::abs(clicker.frame.x + clicker.frame.width / 2 - ownerX), slackX)
            << clicker.frame.x << " " << clicker.frame.width;
        EXPECT_LE(std::abs(clicker.frame.y + clicker.frame.height / 2 - ownerY), slackY)
            << clicker.frame.y << " " << clicker.frame.height;
        // Closed, it gives the keyboard back to the main window.
        EXPECT_TRUE(ui_test::pumpUntil([&] { return UWnd::getActiveWindowHandle() == owner.getHandle(); }, 5000));
    }

    const URect ownerRect {160, 120, 1120, 900};
    UWnd owner;
};

TEST_F(GtkDialogOverWindowTest, MessageBoxesOpenCentredOnTheMainWindowAndTakeTheClickedAnswer)
{
    const struct {
        int kind;
        int response;
        int expected;
    } cases[] = {
        {BaseUI::BoxQuestion, GTK_RESPONSE_YES, BaseUI::BoxYes},
        {BaseUI::BoxQuestion, GTK_RESPONSE_NO, BaseUI::BoxNo},
        {BaseUI::BoxWarning, GTK_RESPONSE_OK, BaseUI::BoxOk},
    };
    for (const auto& c : cases) {
        // The checks in the helper are shared by the cases, so a failure there names the response
        // it belongs to.
        SCOPED_TRACE(c.response);
        // A new one per round, as a clicker answers a single dialog and then stops polling.
        DialogClicker clicker(c.response);
        EXPECT_EQ(backend.messageBox("Orvex", "Question?", c.kind, owner.getHandle()), c.expected);
        expectOverTheMainWindow(clicker);
    }
}

TEST_F(GtkDialogOverWindowTest, FileDialogsOpenCentredOnTheMainWindowAndCloseOnTheClickedCancel)
{
    UBoxBackend::FileRequest request;
    // The owner is the one field filled in: without it the dialog would have no window to centre
    // on or stay above.
    request.owner = owner.getHandle();
    {
        // The block ends this clicker before the next dialog gets its own.
        DialogClicker clicker(GTK_RESPONSE_CANCEL);
        EXPECT_TRUE(backend.openFile(request).isEmpty());
        expectOverTheMainWindow(clicker);
    }
    {
        DialogClicker clicker(GTK_RESPONSE_CANCEL);
        EXPECT_TRUE(backend.saveFile(request).isEmpty());
        expectOverTheMainWindow(clicker);
    }
}

} // namespace

namespace {

TEST(ShippedBoxImages, EveryIconOfTheBoxesAndCaptionButtonsIsInTheArchive)
{
    // Needed before the lookups, so that the images come from the shipped archive and not from a
    // store another test has set.
    ui_test::useShippedTheme();
    for (const char* name : {"icon_info", "icon_error", "icon_ask", "waiting.gif", "uw_close", "uw_max", "uw_restore",
                             "uw_min"}) {
        std::shared_ptr<UBitmap> image = UImageManager::instance()->getImage(name);
        // Fatal, because the size checks below use the image.
        ASSERT_NE(image, nullptr) << name;
        EXPECT_EQ(image->getWidth(), 20) << name;
        EXPECT_EQ(image->getHeight(), 20) << name;
    }
    UImage spinner("waiting.gif");
    // Having the file is not enough for the wait box: the image must also have been read as an
    // animation.
    EXPECT_TRUE(spinner.isAnimated());
}

} // namespace

namespace {

// A question box in a real window, answered with the X server's pointer.
class InWindowBoxWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ui_test::usePrivateDisplay()) << "no X server for the window tests";
        // Set before the window exists, as the test below compares pixels with the theme's
        // colours.
        ui_test::useShippedTheme();
        ASSERT_TRUE(wnd.create(WS_POPUP, 0, nullptr));
        wnd.moveWindow(URect(100, 100, 500, 400));
        wnd.showWindow(SW_SHOW);
        // X shows and places windows asynchronously. Fatal, since the screen positions used later
        // depend on this rectangle, which is 400 wide and 300 high.
        ASSERT_TRUE(ui_test::pumpUntil([&] { return wnd.isVisible() && wnd.getWindowRect() == URect(100, 100, 500, 400); }));
    }

    UWnd wnd;
};

TEST_F(InWindowBoxWindowTest, QuestionShowsAtTheBottomAndItsNoButtonAnswers)
{
    int result = 0;
    // Names its window, where other tests leave the choice of the main window to the service.
    BaseUI::getInstance()->showBox("Remove the app?", BaseUI::BoxQuestion, [&](int r) { result = r; }, &wnd);
    auto* box = dynamic_cast<UInfoBox*>(wnd.getRootGroup()->findChild("#U_QUESTION", false));
    ASSERT_NE(box, nullptr);
    // Docked along the bottom, as high as its text needs.
    const URect rect = box->getRect();
    const URect client = wnd.getClientRect();
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.right, client.right);
    EXPECT_EQ(rect.bottom, client.bottom);
    EXPECT_EQ(rect.height(), box->getNaturalSize().height);
    // The theme's white band with its light grey outline on the screen,
    // between its text and its buttons.
    const UPoint inside = wnd.clientToScreen(UPoint {200, rect.bottom - 5});
    const UPoint edge = wnd.clientToScreen(UPoint {200, rect.top});
    // Painting arrives later than the call that shows the box. Once the outline is on the screen,
    // the inside is read without waiting again.
    ASSERT_TRUE(ui_test::pumpUntil([&] { return ui_test::screenPixel(edge.x, edge.y) == 0xFFD3D3D3u; }));
    EXPECT_EQ(ui_test::screenPixel(inside.x, inside.y), 0xFFFFFFFFu);
    ASSERT_EQ(box->getButtonShapes().size(), 2u);
    UShape* no = box->getButtonShapes()[1];
    // The button's rectangle is turned into window coordinates first and into screen coordinates
    // after that, which is what the pointer needs.
    const URect button = no->toWindowRect(no->getRect());
    const UPoint centre = wnd.clientToScreen(UPoint {(button.left + button.right) / 2, (button.top + button.bottom) / 2});
    ui_test::xPointerMove(centre.x, centre.y);
    // Lets the pointer arrive before the button goes down, so that the press reaches the No
    // button.
    ui_test::xSettle();
    ui_test::xPointerButton(true);
    ui_test::xPointerButton(false);
    // Zero means unanswered; No answers 8. Because the box goes before its callback runs, the
    // lookup below needs no further pumping.
    ASSERT_TRUE(ui_test::pumpUntil([&] { return result != 0; }));
    EXPECT_EQ(result, 8);
    EXPECT_EQ(wnd.getRootGroup()->findChild("#U_QUESTION", false), nullptr);
}

} // namespace
