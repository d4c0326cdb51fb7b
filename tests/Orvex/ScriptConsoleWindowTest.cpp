// The script console in the main window, in-process on an X server of the
// test's own: opened by its window command, scripts typed with synthesized
// keys and run by a click on the toolbar, the output pane probed on the
// screen, files opened and saved through the real file dialogs answered by
// synthesized responses.
#include "AppContext.h"
#include "AppManager.h"
#include "DialogResponder.h"
#include "MainController.h"
#include "MainWnd.h"
#include "OrvexScriptExecutor.h"
#include "ScriptController.h"
#include "ScriptView.h"
#include "ScriptedBoxBackend.h"
#include "UEdit.h"
#include "UEditControl.h"
#include "UIWindowSupport.h"
#include "UInfoBox.h"
#include "UModel.h"
#include "UNavigationView.h"
#include "UShellHooks.h"
#include "UText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using ui_test::pumpUntil;

constexpr uint32_t mainStyle = WS_CAPTION | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;

fs::path sandbox()
{
    return fs::path(std::getenv("ORVEX_TEST_SANDBOX"));
}

std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// While a console runs scripts, standard output is its pane: failures go to
// standard error as well, so that the run's log shows them.
class FailuresToStderr : public testing::EmptyTestEventListener {
public:
    void OnTestPartResult(const testing::TestPartResult& result) override
    {
        if (result.failed())
            std::fprintf(stderr, "%s:%d: %s\n", result.file_name() ? result.file_name() : "", result.line_number(),
                         result.summary());
    }
};

class ScriptConsoleWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ui_test::usePrivateDisplay()) << "no X server for the window tests";
        ui_test::useShippedTheme();
        BaseUI::getInstance()->init();
        m_failures = new FailuresToStderr;
        testing::UnitTest::GetInstance()->listeners().Append(m_failures);
        UScriptExecutor::setDefaultClass(OrvexScriptExecutor::staticClass());
        AppContext::getInstance(true)->setSetting(UString("CloseExit"), UValue(UString()));
        controller = std::make_unique<MainController>();
        wnd = std::make_unique<MainWnd>(UString("Quarrin Orvex"));
        ASSERT_TRUE(wnd->create(mainStyle, 0, nullptr));
        wnd->activate();
        ASSERT_TRUE(pumpUntil([&] { return wnd->isVisible() && UWnd::getActiveWindowHandle() == wnd->getHandle(); }));
    }
    void TearDown() override
    {
        ASSERT_TRUE(pumpUntil(MainController::isDesktopIntegrationApplied));
        if (wnd && wnd->getHandle())
            wnd->destroyWindow();
        wnd.reset();
        controller.reset();
        AppManager::getInstance()->exiting = false;
        UShellHooks::setQuestionBox(nullptr);
        UScriptExecutor::setDefaultClass(nullptr);
        // Standard output is the test's own again.
        AppContext::getInstance(true)->stopConsoleCapture();
        testing::UnitTest::GetInstance()->listeners().Release(m_failures);
        delete m_failures;
    }

    ScriptView* console()
    {
        UNavigationView* navigation = wnd->navigationView;
        return navigation ? dynamic_cast<ScriptView*>(navigation->getTopView()) : nullptr;
    }
    ScriptController* consoleController()
    {
        ScriptView* view = console();
        return view ? dynamic_cast<ScriptController*>(view->getController(false)) : nullptr;
    }
    UEditControl* editor() { return console() ? console()->getScriptEdit()->getControl() : nullptr; }
    std::string pane() { return console()->getOutputText()->getText().str(); }

    // The console of the window command, its editor open.
    void openConsole()
    {
        ASSERT_TRUE(wnd->postMessage(WM_COMMAND, MainWnd::NewScriptCommand, 0));
        // The page slides in: it takes input once it stands.
        ASSERT_TRUE(pumpUntil([&] {
            return console() && editor() && editor()->hasFocus() && !wnd->navigationView->isSliding();
        }));
    }
    // The keys of the text, typed into the focused editor.
    void type(const std::string& text)
    {
        ui_test::SyntheticInput input(*wnd);
        for (const char c : text)
            input.key(c == '\n' ? GDK_KEY_Return : gdk_unicode_to_keyval(static_cast<guint32>(c)));
        ui_test::pumpPending();
    }
    // The script in the editor, as if the user had clicked into it and typed it.
    void setScript(const std::string& text)
    {
        clickEditorEnd();
        console()->getScriptEdit()->setText(UString(text));
    }
    void click(const char* buttonId)
    {
        UShape* button = console()->getToolbar()->findChild(UString("#") + buttonId, true);
        ASSERT_NE(button, nullptr) << buttonId;
        const URect rect = button->toWindowRect(button->getRect());
        const int x = (rect.left + rect.right) / 2;
        const int y = (rect.top + rect.bottom) / 2;
        ui_test::SyntheticInput input(*wnd);
        input.press(x, y);
        input.release(x, y);
        ui_test::pumpPending();
    }
    // A click of the X server's pointer into the open editor, below its text
    // (the caret goes to the end): the editor's own widget takes it. Each click
    // lands 20 pixels beside the one before, so that quick ones never make a
    // double or triple click (which would select a word or the line).
    void clickEditorEnd()
    {
        UEdit* edit = console()->getScriptEdit();
        const URect rect = edit->toWindowRect(edit->getRect());
        editorClicks = (editorClicks + 1) % 2;
        const UPoint point = wnd->clientToScreen(UPoint {rect.left + 40 + 20 * editorClicks, rect.bottom - 20});
        ui_test::xPointerMove(point.x, point.y);
        ui_test::xSettle();
        ui_test::xPointerButton(true);
        ui_test::xPointerButton(false);
        ui_test::xSettle();
        ASSERT_TRUE(pumpUntil([&] { return editor() && editor()->hasFocus() && wnd->getFocusShape() == edit; }));
    }
    // Clicks Run and waits for the pane to show the text.
    bool runShows(const std::string& text)
    {
        click("run");
        return pumpUntil([&] { return pane() == text; });
    }
    // Pixels of the output pane on the screen that pass the test.
    int panePixels(const std::function<bool(uint32_t)>& test)
    {
        UText* output = console()->getOutputText();
        const URect rect = output->toWindowRect(output->getRect());
        const UPoint origin = wnd->clientToScreen(UPoint {rect.left, rect.top});
        // The ink tests below read plain RGB.
        return ui_test::countScreenPixels(URect(origin.x, origin.y, origin.x + rect.width(), origin.y + rect.height()),
                                          [&test](uint32_t argb) { return test(argb & 0xFFFFFF); });
    }
    static bool greenInk(uint32_t rgb) { return (rgb >> 8 & 0xFF) > 0x50 && (rgb >> 16) < 0x50 && (rgb & 0xFF) < 0x50; }
    static bool redInk(uint32_t rgb) { return (rgb >> 16) > 0xC0 && (rgb >> 8 & 0xFF) < 0x60 && (rgb & 0xFF) < 0x60; }
    // The characters the editor selects.
    std::pair<int, int> selection()
    {
        int32_t start = 0;
        int32_t end = 0;
        editor()->getSelection(start, end);
        return {start, end};
    }
    UInfoBox* box(const char* id) { return dynamic_cast<UInfoBox*>(wnd->getRootGroup()->findChild(UString("#") + id, false)); }

    std::unique_ptr<MainController> controller;
    std::unique_ptr<MainWnd> wnd;
    int editorClicks = 0;

private:
    FailuresToStderr* m_failures = nullptr;
};

} // namespace

TEST_F(ScriptConsoleWindowTest, TypedPrintsShowInGreenLineByLine)
{
    openConsole();
    EXPECT_EQ(console()->getTitle(), UString("NewScript"));
    EXPECT_TRUE(console()->getScriptEdit()->getText().isEmpty());
    type("print('a')\nprint('b')");
    ASSERT_TRUE(runShows("a\r\nb")) << pane();
    EXPECT_EQ(consoleController()->getModel(true)->getAttribute(UString("script")).toString(),
              UString("print('a')\nprint('b')"));
    ASSERT_TRUE(pumpUntil([&] { return panePixels(greenInk) > 10; }));
    EXPECT_EQ(panePixels(redInk), 0);
}

TEST_F(ScriptConsoleWindowTest, ErrorsShowInRedAndSelectTheirLine)
{
    openConsole();
    const struct {
        const char* script;
        const char* begins;
        int line;
    } cases[] = {
        // A syntax error on line 3 stops the script before it runs.
        {"print('x')\nlocal a = 1\nlocal = 2\nprint('y')", "Error occur at line 3:", 3},
        {"local t = 1\nerror('broken')\nprint('z')", "Error occur at line 2: broken", 2},
    };
    for (const auto& c : cases) {
        setScript(c.script);
        click("run");
        ASSERT_TRUE(pumpUntil([&] { return pane().rfind(c.begins, 0) == 0; })) << pane();
        EXPECT_EQ(pane().substr(pane().size() - 2), "\r\n");
        // The whole line the error names, selected in the editor.
        std::string text = c.script;
        size_t start = 0;
        for (int i = 1; i < c.line; ++i)
            start = text.find('\n', start) + 1;
        const size_t end = text.find('\n', start);
        ASSERT_TRUE(pumpUntil([&] { return selection() == std::pair<int, int>(int(start), int(end)); }))
            << selection().first << "-" << selection().second << " for " << c.script;
        EXPECT_TRUE(editor()->hasFocus());
        ASSERT_TRUE(pumpUntil([&] { return panePixels(redInk) > 10; }));
        EXPECT_EQ(panePixels(greenInk), 0);
    }
    // An error without a text names no line: the selection stays.
    setScript("error({})");
    const auto before = selection();
    click("run");
    ASSERT_TRUE(pumpUntil([&] { return pane() == "\r\n"; })) << pane();
    ui_test::pumpPending();
    EXPECT_EQ(selection(), before);
}

TEST_F(ScriptConsoleWindowTest, GlobalsStayBetweenRunsAndLongLinesComeInPieces)
{
    openConsole();
    setScript("counter = 41");
    ASSERT_TRUE(runShows(""));
    setScript("counter = counter + 1\nprint(counter)");
    ASSERT_TRUE(runShows("42")) << pane();
    setScript("print(string.rep('y', 2000))");
    ASSERT_TRUE(runShows(std::string(1023, 'y') + "\r\n" + std::string(977, 'y'))) << pane().size();
}

TEST_F(ScriptConsoleWindowTest, ScriptsCannotHoldOrEndTheProgram)
{
    openConsole();
    ASSERT_TRUE(runShows(""));
    auto* executor = dynamic_cast<OrvexScriptExecutor*>(consoleController()->getExecutor());
    ASSERT_NE(executor, nullptr) << "the console runs the program's executor";
    executor->setTimeLimit(300);
    const struct {
        const char* script;
        const char* message;
    } cases[] = {
        {"print('looping')\nwhile true do end", "script stopped after 0.3 s"},
        {"os.exit(3)", "os.exit cannot end the program"},
        {"print(io.read())", "standard input cannot be read"},
    };
    for (const auto& c : cases) {
        setScript(c.script);
        click("run");
        ASSERT_TRUE(pumpUntil([&] { return pane().find(c.message) != std::string::npos; })) << c.script << ": "
                                                                                              << pane();
    }
    // The window still answers.
    setScript("print('still here')");
    ASSERT_TRUE(runShows("still here"));
}

TEST_F(ScriptConsoleWindowTest, OpenAndSaveGoThroughTheFileDialogs)
{
    const fs::path opened = sandbox() / "scripts" / "hello.lua";
    fs::create_directories(opened.parent_path());
    std::ofstream(opened, std::ios::binary) << "\xEF\xBB\xBF" "print('hello')\n";
    openConsole();

    // A new console proposes "NewScript.lua".
    {
        ui_test::DialogResponder responder(GTK_RESPONSE_CANCEL);
        click("save");
        ASSERT_TRUE(pumpUntil([&] { return responder.answered; }));
        EXPECT_EQ(responder.proposedName, "NewScript.lua");
        EXPECT_EQ(responder.filterNames, std::vector<std::string> {"Lua Script(*.lua)"});
    }
    {
        ui_test::DialogResponder responder(GTK_RESPONSE_ACCEPT, opened.string());
        click("open");
        ASSERT_TRUE(pumpUntil([&] { return responder.answered; }));
    }
    ASSERT_TRUE(pumpUntil([&] { return console()->getScriptEdit()->getText() == UString("print('hello')\n"); }));
    EXPECT_EQ(console()->getTitle(), UString("hello.lua"));
    EXPECT_EQ(consoleController()->getScriptPath(), UString(opened.string()));

    // Save proposes the opened file; saving elsewhere makes that the next proposal.
    clickEditorEnd();
    type("print('more')");
    const fs::path saved = sandbox() / "scripts" / "copy.lua";
    {
        ui_test::DialogResponder responder(GTK_RESPONSE_ACCEPT, saved.string());
        click("save");
        ASSERT_TRUE(pumpUntil([&] { return responder.answered; }));
        EXPECT_EQ(responder.proposedName, "hello.lua");
    }
    EXPECT_EQ(readText(saved), "print('hello')\nprint('more')");
    ASSERT_NE(box("U_INFO"), nullptr);
    EXPECT_EQ(box("U_INFO")->getText(), UString("SaveOK"));
    EXPECT_EQ(readText(opened), "\xEF\xBB\xBF" "print('hello')\n") << "the opened file stays";
    {
        ui_test::DialogResponder responder(GTK_RESPONSE_CANCEL);
        click("save");
        EXPECT_EQ(responder.proposedName, "copy.lua");
    }
    EXPECT_EQ(console()->getTitle(), UString("hello.lua"));
}

TEST_F(ScriptConsoleWindowTest, ASaveThatCannotWriteSaysSoAndKeepsTheOldFile)
{
    // Even root cannot write below a regular file.
    const fs::path plain = sandbox() / "plain";
    std::ofstream(plain) << "not a folder";
    ui_test::ScopedScriptedBoxes boxes;
    boxes->chosenPath = UString((plain / "script.lua").string());
    openConsole();
    setScript("print(1)");
    click("save");
    ASSERT_NE(box("U_INFO"), nullptr);
    EXPECT_EQ(box("U_INFO")->getText(), UString("SaveFail"));
    EXPECT_TRUE(consoleController()->getScriptPath().isEmpty());
    EXPECT_EQ(readText(plain), "not a folder");
}

TEST_F(ScriptConsoleWindowTest, OpenScriptLoadsTheChosenFileAndLeavesTheSavePathEmpty)
{
    const fs::path chosen = sandbox() / "tool.lua";
    std::ofstream(chosen) << "return 1";
    ui_test::ScopedScriptedBoxes boxes;
    boxes->chosenPath = UString(chosen.string());
    ASSERT_TRUE(wnd->postMessage(WM_COMMAND, MainWnd::OpenScriptCommand, 0));
    ASSERT_TRUE(pumpUntil([&] { return console() && editor() && !wnd->navigationView->isSliding(); }));
    EXPECT_EQ(console()->getTitle(), UString("tool.lua"));
    EXPECT_EQ(console()->getScriptEdit()->getText(), UString("return 1"));
    ASSERT_EQ(boxes->fileRequests.size(), 1u);
    EXPECT_TRUE(boxes->fileRequests[0].initialPath.isEmpty());
    boxes->chosenPath = UString();
    click("save");
    ASSERT_EQ(boxes->fileRequests.size(), 2u);
    EXPECT_EQ(boxes->fileRequests[1].initialPath, UString("NewScript.lua"));

    // Cancelled: no console.
    wnd->navigationView->goBack();
    ASSERT_TRUE(pumpUntil([&] { return !console() && !wnd->navigationView->isSliding(); }));
    ASSERT_TRUE(wnd->postMessage(WM_COMMAND, MainWnd::OpenScriptCommand, 0));
    ASSERT_TRUE(pumpUntil([&] { return boxes->fileRequests.size() == 3u; }));
    ui_test::pumpPending();
    EXPECT_EQ(console(), nullptr);
}

TEST_F(ScriptConsoleWindowTest, LinesArrivingAfterTheConsoleClosedAreDropped)
{
    openConsole();
    setScript("for i = 1, 2000 do print('line ' .. i) end");
    click("run");
    // Gone before the lines reach it.
    wnd->navigationView->goBack();
    ASSERT_TRUE(pumpUntil([&] { return !console() && !wnd->navigationView->isSliding(); }));
    // A new console gets the lines of its own runs only.
    openConsole();
    setScript("print('fresh')");
    click("run");
    // Lines the closed console printed may still come late, before the new
    // run's own: they never reach the closed one.
    ASSERT_TRUE(pumpUntil([&] { return pane().size() >= 5 && pane().substr(pane().size() - 5) == "fresh"; }));
}
