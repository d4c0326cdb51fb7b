// The app detail tab in a window on the test's X server, over the real edit
// controller: which rows each kind of app gets, edit mode, the in-place
// rename and its name key per language, the warm buttons, the open-mode
// guard, the Internet Explorer and Flash boxes, the icon, the closing notice,
// the log package, and the header's action button and detail lines.
#include "AppEditFixture.h"

#include "AppBaseInfoView.h"
#include "AppEditController.h"
#include "AppEditView.h"
#include "BrowserStandIns.h"
#include "JavaApp.h"
#include "LightApp.h"
#include "LightArgsInfo.h"
#include "ScriptedBoxBackend.h"
#include "UButton.h"
#include "UCheckBox.h"
#include "UEdit.h"
#include "UImage.h"
#include "UInfoBox.h"
#include "UScrollView.h"
#include "URadio.h"
#include "UText.h"
#include "UZipFile.h"

#include <climits>
#include <filesystem>
#include <set>

using namespace workspace_test;

namespace {

namespace fs = std::filesystem;

// An app whose process state the test sets, of the kind Base.
template <class Base>
class StateAppOf : public Base {
public:
    // The overrides below read these fields at each call, so a test can flip them while the tab is
    // open and the view sees the new state the next time it asks.
    bool starting = false;
    bool running = false;
    bool live = false;
    bool isStarting() override { return starting; }
    bool isRunning() override { return running; }
    bool hasLiveProcess() override { return live; }
};
using StateApp = StateAppOf<App>;
using StateLightApp = StateAppOf<LightApp>;

// Holds at most one open tab at a time. The helpers look things up in the tab afresh at each call,
// so they need view to be set and must not be used after a test has sent the view away.
class AppEditViewWindowTest : public AppEditFixture {
protected:
    void TearDown() override
    {
        // A test that has already sent its view away sets view to null, so the view is not asked
        // to go twice.
        if (view)
            view->deleteLater(0);
        view = nullptr;
        // The tile controllers point at apps of the catalogue, so they are freed before the base
        // fixture takes down the window and puts the old work path back.
        tiles.clear();
        AppEditFixture::TearDown();
    }

    // Builds the object directly instead of by class name, since the test needs exactly this
    // template type. It is loaded from the same descriptor text as listWith() uses and then listed
    // in the same way.
    template <class Kind = StateApp>
    Kind* listState(const std::string& id, const std::string& profile, const std::string& extra = "")
    {
        auto app = std::make_unique<Kind>();
        uptr<UXmlDocument> document = UXmlDocument::create();
        EXPECT_TRUE(document->parse(UString(descriptor(id, profile, extra))));
        EXPECT_TRUE(app->load(document->getRoot()));
        // Taken before release() below gives the object away. The caller gets a pointer that still
        // has the Kind type, so it can set the state fields, but it must not delete it.
        Kind* raw = app.get();
        list(uptr<App>(app.release()));
        return raw;
    }

    // The detail tab of the listed app, as its tile's "AppDetail" makes it.
    AppEditView* open(App* app)
    {
        // The edit controller gets only a raw pointer to the tile controller, so the tile has to
        // outlive this function. Each one sits in its own unique_ptr, so its address stays the
        // same when the vector grows.
        tiles.push_back(std::make_unique<AppController>(app));
        return openWith(new AppEditController(tiles.back().get(), nullptr, false));
    }
    // Shows a tab over a ready controller and replaces the one before, so a loop of cases can call
    // it again and again. Tests that prepare a model of their own come here directly, with no
    // tile. After settle() the shapes have their places and can be clicked.
    AppEditView* openWith(AppEditController* controller)
    {
        if (view)
            view->deleteLater(0);
        view = new AppEditView();
        view->setController(controller, true);
        view->setBounds(URect(0, 0, 800, 600));
        wnd.getRootGroup()->addChild(view);
        wnd.getRootGroup()->relayout();
        settle();
        return view;
    }
    // The app as the tab's controller holds it, asked for at each call. Edits are checked here,
    // while the pointer a test got from listing stands for the catalogue's app. Null if the model
    // is not an App.
    App* edited() { return dynamic_cast<App*>(view->getController(false)->getModel(false)); }

    // Takes a selector such as "#AppRename" or "UText#AppName" and gives one shape or null. Where
    // an id can occur more than once, count() tells how often.
    UShape* find(const std::string& selector) { return view->findChild(UString(selector), true); }
    // Takes the bare id without "#". An app with two start entries has two rows of the same id,
    // which find() could not tell from one.
    int count(const std::string& id)
    {
        int n = 0;
        countIn(view, id, n);
        return n;
    }
    // Adds to n without resetting it, so the levels of the recursion sum into one counter. The
    // children of a matching group are searched as well.
    static void countIn(UGroup* group, const std::string& id, int& n)
    {
        for (int32_t i = 0; i < group->getChildCount(); ++i) {
            UShape* child = group->getChild(i);
            // The comparison adds 1 for a match and 0 otherwise.
            n += child->getID() == id;
            if (auto* inner = dynamic_cast<UGroup*>(child))
                countIn(inner, id, n);
        }
    }
    // The items of a radio as "id=text".
    static std::vector<std::string> items(URadio* radio)
    {
        std::vector<std::string> out;
        // A null radio ends the loop at once and gives an empty list, so a tab without the
        // "openby" row compares equal to an expected empty list. The order of the items is kept
        // and counts in the comparisons.
        for (int32_t i = 0; radio && i < radio->getItemCount(); ++i)
            out.push_back(radio->getItem(i)->id.str() + "=" + radio->getItem(i)->text.str());
        return out;
    }
    // Some buttons change their text when clicked, as "EditMode" becomes "ExitEdit". A test that
    // needs the button afterwards keeps the pointer instead of searching for the old text.
    UButton* buttonWithText(const char* text)
    {
        UButton* found = nullptr;
        findButton(view, text, found);
        return found;
    }
    static void findButton(UGroup* group, const char* text, UButton*& found)
    {
        // found is both the result and the stop sign: once it is set, the loops on all levels of
        // the recursion end, so the first match in depth-first order wins.
        for (int32_t i = 0; i < group->getChildCount() && !found; ++i) {
            UShape* child = group->getChild(i);
            // A button with another text is not a dead end: it falls through to the next branch
            // and is searched if it is a group.
            if (auto* button = dynamic_cast<UButton*>(child); button && button->getText() == text)
                found = button;
            else if (auto* inner = dynamic_cast<UGroup*>(child))
                findButton(inner, text, found);
        }
    }
    // A click in the middle of the shape, scrolled into the window first.
    void clickOn(UShape* shape)
    {
        // In a helper, a failed ASSERT leaves only the helper. The calling test is marked as
        // failed but goes on with its next line.
        ASSERT_NE(shape, nullptr);
        URect r = shape->toWindowRect(shape->getRect());
        // The tab is 600 high in most tests, and a shape that ends below 560 counts as out of
        // reach. The scrolling aims to put its top at 200: with the position at 0 and a top of
        // 700, the new position is 0 + 700 - 200 = 500, and the shape moves up to 200.
        if (UScrollView* scroll = view->getScrollView(); scroll && (r.top < 0 || r.bottom > 560)) {
            scroll->setVScrollPos(scroll->getVScrollPos() + r.top - 200);
            settle();
            // Scrolling has moved the shape, so the old rectangle would send the click to the
            // wrong place.
            r = shape->toWindowRect(shape->getRect());
        }
        const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
        input.press(x, y);
        input.release(x, y);
        settle();
    }
    // A click on the radio's item of the id.
    void pick(URadio* radio, const char* id)
    {
        // The items are children of the radio, each with its id in the "ItemID" attribute. If none
        // has the id, item stays null and clickOn() reports the failure.
        ASSERT_NE(radio, nullptr);
        UShape* item = nullptr;
        for (int32_t i = 0; i < radio->getChildCount() && !item; ++i)
            if (radio->getChild(i)->getAttribute(UString("ItemID")).toString() == id)
                item = radio->getChild(i);
        clickOn(item);
    }
    // Not owned here: the root group has it as a child, and deleteLater() sends it away. Null
    // means that no tab is open.
    AppEditView* view = nullptr;
    // Grows with each open() and is emptied in TearDown(), so the controllers of replaced tabs
    // stay valid until the test ends.
    std::vector<std::unique_ptr<AppController>> tiles;
};

// One start entry. Put twice into a profile, it gives an app with two entries and so two sets of
// rows.
const char* const starter = R"(<java main="kirra.starter.test.JStarter"/>)";

} // namespace

TEST_F(AppEditViewWindowTest, TheRegisteredClassMakesTheTabWithItsTitle)
{
    uptr<UObject> made = UClass::createObject(UString("AppEditView"));
    auto* edit = dynamic_cast<AppEditView*>(made.get());
    ASSERT_NE(edit, nullptr);
    // No controller has been set at this point, so the title must not depend on one.
    EXPECT_EQ(edit->getTitle(), "AppDetail");
}

TEST_F(AppEditViewWindowTest, EditableDecidesBetweenTheFullAndTheReadOnlyDialog)
{
    // A value that was never set and an empty one both give the read-only dialog, and "FALSE"
    // shows that case does not matter.
    const struct {
        const char* editable;    // null: no value
        bool full;
    } cases[] = {{"0", false}, {"false", false}, {"FALSE", false}, {nullptr, false}, {"", false},
                 {"1", true}, {"true", true}};
    App* app = listWith("ro", "JavaApp", starter);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.editable ? c.editable : "(none)");
        // Each case works on a fresh copy. The "editable" value of one case would otherwise still
        // be there in the next, and the null case would no longer test a missing value.
        uptr<UObject> copy = app->clone();
        auto* model = static_cast<App*>(copy.release());
        if (c.editable)
            model->setAttribute(UString("editable"), UValue(c.editable));
        openWith(new AppEditController(nullptr, model, true));
        // The read-only dialog leaves these rows out altogether; they are not merely disabled.
        EXPECT_EQ(find("#AppRename") != nullptr, c.full);
        EXPECT_EQ(find("#maxMemory") != nullptr, c.full);
        EXPECT_EQ(buttonWithText("EditMode") != nullptr, c.full);
        // Header, description and project rows in both, all inputs disabled.
        ASSERT_NE(find("UText#AppName"), nullptr);
        ASSERT_NE(find("#AppDescText"), nullptr);
        ASSERT_NE(find("#Enterprise"), nullptr);
        // This holds for the full dialog too, because a tab opens outside edit mode.
        EXPECT_TRUE(find("#Enterprise")->isDisabled());
        EXPECT_TRUE(find("#ProjectVersion")->isDisabled());
    }
}

TEST_F(AppEditViewWindowTest, EachKindGetsItsRows)
{
    const struct {
        const char* name;
        const char* className;
        std::string profile;
        std::string extra;
        // Only the ids named here are checked. The browsers below are compared in every case, so
        // an empty list demands that the tab offers none.
        std::vector<std::pair<const char*, int>> counts;
        std::vector<std::string> browsers;    // the "openby" items
    } cases[] = {
        {"java with two starter entries", "JavaApp", std::string(starter) + starter, "",
         {{"AppClearCache", 2}, {"AppRunAsAdmin", 2}, {"BindKVOUser", 0}, {"maxMemory", 2}, {"minMemory", 2},
          {"permMemory", 2}, {"jvmargs", 2}, {"cmdargs", 2}, {"proxyPolicy", 0}, {"AutoUpdate", 0}, {"OpenMode", 1},
          {"openby", 0}},
         {}},
        {"run as admin only for version 6 or none", "JavaApp", starter, "<productVersion>5.7</productVersion>",
         {{"AppClearCache", 1}, {"AppRunAsAdmin", 0}}, {}},
        {"version 6.5", "JavaApp", starter, "<productVersion>6.5</productVersion>", {{"AppRunAsAdmin", 1}}, {}},
        {"kirra", "KirraApp", R"(<java main="m"/>)", "",
         {{"proxyPolicy", 1}, {"AutoUpdate", 1}, {"AutoClean", 1}, {"AppClearCache", 0}}, {}},
        {"web embedded", "LightApp", R"(<url main="http://127.0.0.1:9/p"/>)", "<openMode>embed</openMode>",
         {{"openby", 1}, {"cmdargs", 1}, {"useFlash", 1}, {"trustedSite", 0}, {"maxMemory", 0}},
         {"ie=CORE-IE", "chrome=CORE-Chrome"}},
        {"web in a window", "LightApp", R"(<url main="http://127.0.0.1:9/p"/>)", "<openMode>disembed</openMode>",
         {{"openby", 1}}, {"ie=Internet Explorer", "edge=Microsoft Edge", "chrome=Google Chrome"}},
        {"web supports ie", "LightApp", R"(<url main="http://127.0.0.1:9/p" browser="ie" supports="IE"/>)",
         "<openMode>disembed</openMode>", {{"openby", 1}}, {"ie=Internet Explorer"}},
        {"web in ie", "LightApp", R"(<url main="http://127.0.0.1:9/p" browser="ie"/>)",
         "<openMode>disembed</openMode>", {{"trustedSite", 1}, {"compatibleMode", 1}, {"useFlash", 0}},
         {"ie=Internet Explorer", "edge=Microsoft Edge", "chrome=Google Chrome"}},
        {"corbel 2.6", "KirraApp", R"(<url main="http://127.0.0.1:9/p" browser="ie" supports="ie"/>)",
         "<category>Corbel</category><productVersion>2.6</productVersion><openMode>disembed</openMode>",
         {{"openby", 1}}, {"ie=Internet Explorer"}},
        {"corbel 2.7 is below 2.65", "KirraApp", R"(<url main="http://127.0.0.1:9/p" browser="ie" supports="ie"/>)",
         "<category>Corbel</category><productVersion>2.7</productVersion><openMode>disembed</openMode>",
         {{"openby", 1}}, {"ie=Internet Explorer"}},
        {"corbel 2.65 always has chrome", "KirraApp", R"(<url main="http://127.0.0.1:9/p" browser="ie" supports="ie"/>)",
         "<category>Corbel</category><productVersion>2.65</productVersion><openMode>disembed</openMode>",
         {{"openby", 1}}, {"ie=Internet Explorer", "chrome=Google Chrome"}},
        {"corbel 10.0", "KirraApp", R"(<url main="http://127.0.0.1:9/p"/>)",
         "<category>Corbel</category><productVersion>10.0</productVersion><openMode>disembed</openMode>",
         {{"openby", 1}, {"OpenMode", 1}}, {"ie=Internet Explorer", "chrome=Google Chrome"}},
        {"corbel and tallis 4.9", "KirraApp", R"(<url main="http://127.0.0.1:9/p"/>)",
         "<category>CORBEL CLOUD</category><productVersion>4.9</productVersion><openMode>disembed</openMode>",
         {{"openby", 1}, {"OpenMode", 1}}, {"ie=Internet Explorer", "chrome=Google Chrome"}},
        {"corbel and tallis 5.0", "KirraApp", R"(<url main="http://127.0.0.1:9/p"/>)",
         "<category>CORBEL CLOUD</category><productVersion>5.0</productVersion>",
         {{"openby", 0}, {"OpenMode", 0}, {"cmdargs", 0}}, {}},
        {"corbel and tallis 10.0", "KirraApp", R"(<url main="http://127.0.0.1:9/p"/>)",
         "<category>CORBEL CLOUD</category><productVersion>10.0</productVersion>", {{"openby", 0}, {"OpenMode", 0}},
         {}},
        {"program", "App", R"(<exe main="/bin/true"/>)", "",
         {{"AppCheck", 0}, {"AppRewarm", 0}, {"cmdargs", 0}, {"OpenMode", 1}, {"ChangeIcon", 1}, {"LogCollect", 1}},
         {}},
        {"codebase without a known update", "App", R"(<exe main="/bin/true"/>)",
         "<codebase>http://127.0.0.1:9/app.esc</codebase>", {{"AppCheck", 1}}, {}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The descriptor's texts the view reads, set as the catalogue would.
        std::string extra = c.extra;
        std::string category, version, supports;
        // Moves the text of one element out of extra, tags included, and leaves into untouched if
        // the element is missing. For "<category>Corbel</category>" at 0, the end tag is at 16:
        // the text is the 6 characters from 10, and 16 + 8 + 3 = 27 characters are erased. An
        // element that is present needs its end tag.
        const auto take = [&extra](const std::string& tag, std::string& into) {
            const size_t from = extra.find("<" + tag + ">");
            if (from == std::string::npos)
                return;
            const size_t to = extra.find("</" + tag + ">", from);
            into = extra.substr(from + tag.size() + 2, to - from - tag.size() - 2);
            extra.erase(from, to + tag.size() + 3 - from);
        };
        std::string codebase;
        take("category", category);
        take("productVersion", version);
        take("codebase", codebase);
        std::string profile = c.profile;
        // The pattern is 11 characters long with its leading blank, so the value starts at at + 11
        // and runs to the next quote. For supports="IE" 14 characters are cut, blank and both
        // quotes included, and the rest of the element stays well-formed.
        if (const size_t at = profile.find(" supports=\""); at != std::string::npos) {
            const size_t end = profile.find('"', at + 11);
            supports = profile.substr(at + 11, end - at - 11);
            profile.erase(at, end + 1 - at);
        }
        // The running number gives each case an id of its own, and with it its own catalogue entry
        // and folder.
        App* app = listWith("kind" + std::to_string(n++), c.className, profile, extra);
        // The tab's model as its controller gets it, with those texts.
        uptr<UObject> copy = app->clone();
        auto* model = static_cast<App*>(copy.release());
        // Without this value the tab would be the read-only dialog, and many of the counted rows
        // would be missing for that reason alone.
        model->setAttribute(UString("editable"), UValue(true));
        if (!category.empty())
            model->setCategory(UString(category));
        // The expected rows rest on versions compared part by part as numbers, not as decimals or
        // text: 2.7 is below 2.65 because 7 is less than 65, and 10.0 is above both 2.65 and 5.0.
        if (!version.empty())
            model->setProductVersion(UString(version));
        if (!codebase.empty())
            model->setCodebase(UString(codebase));
        if (!supports.empty()) {
            // The attribute belongs to the start entry and not to the app, so it is set on the
            // first entry's record. The cases that use it have a url entry, whose record is a
            // LightArgsInfo.
            auto* record = dynamic_cast<LightArgsInfo*>(model->getArgsInfo(0, false));
            ASSERT_NE(record, nullptr);
            record->supports = UString(supports);
        }
        openWith(new AppEditController(nullptr, model, true));
        for (const auto& [id, expected] : c.counts)
            EXPECT_EQ(count(id), expected) << id;
        // Without an "openby" row, find() gives null, the cast keeps it null and items() makes an
        // empty list of it.
        EXPECT_EQ(items(dynamic_cast<URadio*>(find("#openby"))), c.browsers);
    }
}

TEST_F(AppEditViewWindowTest, RowsArePaintedInTheirPlaces)
{
    App* app = listWith("painted", "JavaApp", starter);
    open(app);
    // The section markers are red bars; the header's button is green.
    int markers = 0;
    // Looks only at the direct children of the content view, where the markers stand among the
    // rows. They are known by their style name.
    for (int32_t i = 0; i < view->getContentView()->getChildCount(); ++i) {
        UShape* child = view->getContentView()->getChild(i);
        if (child->getStyleName() != "linehead")
            continue;
        ++markers;
        const URect r = child->toWindowRect(child->getRect());
        // A bar without height would have no pixel of its own, and the colour read below would be
        // that of whatever lies there.
        ASSERT_GT(r.bottom, r.top);
        // Read from the window as it is on the screen, so a marker that is laid out but never
        // painted fails here.
        const uint32_t p = pixel((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        EXPECT_GT(int((p >> 16) & 0xFF), 0xC0) << std::hex << p;
        EXPECT_LT(int((p >> 8) & 0xFF), 0x40) << std::hex << p;
    }
    EXPECT_EQ(markers, 3);
    UButton* action = view->getHeader()->getActionButton();
    ASSERT_NE(action, nullptr);
    // The header makes the button, but it has to hang in the content view to be laid out and
    // painted with the rows.
    EXPECT_EQ(action->getParent(), view->getContentView());
    EXPECT_EQ(action->getText(), "Open");
    const URect r = action->toWindowRect(action->getRect());
    // The counter works in screen coordinates, so the window's origin is added to each side of the
    // button's rectangle.
    const int green = ui_test::countScreenPixels(
        URect(origin.x + r.left, origin.y + r.top, origin.x + r.right, origin.y + r.bottom), [](uint32_t p) {
            // Green must beat both red and blue by more than 0x40. A fill of 0x008000 passes with
            // 0x80 against 0, while white and grey pixels fail because their channels are equal.
            // The label's pixels therefore need not count.
            return int((p >> 8) & 0xFF) > int((p >> 16) & 0xFF) + 0x40 && int((p >> 8) & 0xFF) > int(p & 0xFF) + 0x40;
        });
    EXPECT_GT(green, (r.right - r.left) * (r.bottom - r.top) / 3) << "the button's green fill";
    // The rows stand one under the other: the settings below the project.
    EXPECT_LT(find("#Enterprise")->toWindowRect(find("#Enterprise")->getRect()).top,
              find("#maxMemory")->toWindowRect(find("#maxMemory")->getRect()).top);
}

TEST_F(AppEditViewWindowTest, EditModeEnablesTheInputsAndBack)
{
    App* app = listWith("mode", "KirraApp", R"(<java main="m"/>)");
    open(app);
    // These ids must all exist for the app of this test, since the results of find() are used
    // without a null check. A KirraApp with a java entry has both the memory rows and the proxy
    // and update rows.
    const char* const inputs[] = {"#maxMemory", "#jvmargs", "#proxyPolicy", "#AutoUpdate", "#OpenMode",
                                  "#Enterprise", "#AppRename", "#ChangeIcon"};
    const auto expectDisabled = [&](bool disabled) {
        for (const char* id : inputs)
            EXPECT_EQ(find(id)->isDisabled(), disabled) << id;
        // The other commands stay usable in both modes.
        EXPECT_FALSE(find("#LogCollect")->isDisabled());
        EXPECT_FALSE(view->getHeader()->getActionButton()->isDisabled());
    };
    // Checked before the first click: a freshly opened tab is not in edit mode.
    expectDisabled(true);
    // Kept as a pointer, because after the first click a search for "EditMode" would no longer
    // find this button.
    UButton* mode = buttonWithText("EditMode");
    clickOn(mode);
    EXPECT_EQ(mode->getText(), "ExitEdit");
    expectDisabled(false);
    clickOn(mode);
    EXPECT_EQ(mode->getText(), "EditMode");
    expectDisabled(true);
}

TEST_F(AppEditViewWindowTest, TheLastRowsStayReachableAboveTheBarOfUnsavedChanges)
{
    App* app = listWith("bar", "KirraApp", R"(<exe main="k"/>)");
    open(app);
    auto* autoClean = dynamic_cast<UCheckBox*>(find("#AutoClean"));
    ASSERT_NE(autoClean, nullptr);
    // A window just taller than the rows with their margin below: the page
    // needs no scrolling before the bar comes.
    const int height = autoClean->getRect().bottom + 20 + 10;
    ASSERT_LT(height, 1024);
    wnd.moveWindow(URect(0, 0, 420, height));
    // The X server carries out the move in its own time, so the test waits until the window
    // reports exactly the new rectangle. A layout made earlier could still use the old size.
    ASSERT_TRUE(ui_test::pumpUntil([&] { return wnd.getWindowRect() == URect(0, 0, 420, height); }));
    // openWith() gave the view 800 by 600, so it gets the smaller size by hand before the new
    // layout.
    view->setBounds(URect(0, 0, 420, height));
    wnd.getRootGroup()->relayout();
    settle();
    clickOn(buttonWithText("EditMode"));
    // A change: the bar of unsaved changes comes up over the window's bottom.
    clickOn(find("#AutoUpdate"));
    // The bar is a child of the root group and not of the tab. Its id differs from the "#U_INFO"
    // of the message box that boxText() reads.
    auto* bar = dynamic_cast<UInfoBox*>(wnd.getRootGroup()->findChild(UString("#U_QUESTION"), false));
    ASSERT_NE(bar, nullptr);
    settle();
    const URect barRect = bar->toWindowRect(bar->getRect());
    // Makes sure that the bar really covers part of the window. If it stood below the edge, the
    // check of the last row would pass without proving anything.
    ASSERT_LT(barRect.top, height);
    // Scrolled to the end, the last row stands above the bar and takes a click.
    view->getScrollView()->setVScrollPos(INT_MAX);
    settle();
    // Read only now, after the scrolling has been carried out.
    const URect r = autoClean->toWindowRect(autoClean->getRect());
    EXPECT_LE(r.bottom, barRect.top);
    // The click toggles the box, so it only shows something if the box starts unchecked.
    ASSERT_FALSE(autoClean->isChecked());
    // On its box, at the row's left.
    input.press(r.left + 8, (r.top + r.bottom) / 2);
    input.release(r.left + 8, (r.top + r.bottom) / 2);
    settle();
    EXPECT_TRUE(autoClean->isChecked());
    // The check mark alone could be mere display; the model must have the value as well.
    EXPECT_EQ(edited()->getAttribute(UString("AutoClean"), UValue()).toString(), "1");
}

TEST_F(AppEditViewWindowTest, RenameSendsTheNameKeyOfTheLanguage)
{
    // An accepted name is stored without the blanks and tabs around it. Refused are names with one
    // of < > " ' = style characters as listed below, and a name that is empty once trimmed.
    const struct {
        const char* language;
        const char* typed;
        const char* key;    // null: refused
        const char* stored;
    } cases[] = {
        {"English", "  New name\t", "NameEng", "New name"},
        {"zh-Hant", "Traditional", "NameHant", "Traditional"},
        {"zh-Hans", "Simplified", "NameHans", "Simplified"},
        {"", "No language", "NameHans", "No language"},
        {"English", "a<b", nullptr, nullptr},
        {"English", "say \"hi\"", nullptr, nullptr},
        {"English", "it's", nullptr, nullptr},
        {"English", "a=b", nullptr, nullptr},
        {"English", "   ", nullptr, nullptr},
    };
    App* app = listWith("rename", "App", R"(<exe main="/bin/true"/>)");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " / " + c.typed);
        // Set before the tab is opened, so that the tab and the rename both work in the case's
        // language.
        app_test::setLanguage(c.language);
        open(app);
        // Read anew in each case, so a refused name is compared with what the tab showed just
        // before and not with the result of an earlier case.
        const std::string before = edited()->getLocalizedName().str();
        clickOn(buttonWithText("EditMode"));
        clickOn(find("#AppRename"));
        auto* edit = dynamic_cast<UEdit*>(find("UEdit#ShowAppName"));
        ASSERT_NE(edit, nullptr);
        // The text is only hidden while the edit stands in its place, and it comes back when the
        // edit ends.
        EXPECT_TRUE(find("UText#AppName")->isHidden());
        // A second click while the edit is open is ignored.
        clickOn(find("#AppRename"));
        EXPECT_EQ(count("ShowAppName"), 1);
        edit->setText(UString(c.typed));
        // Ends the edit by its event, so the test depends neither on the key pressed nor on where
        // the focus goes.
        edit->fireEvent(UString("endEdit"), nullptr);
        settle();
        EXPECT_FALSE(find("UText#AppName")->isHidden());
        if (c.key) {
            // The name goes under the key of the current language, and the text in the header has
            // to follow at once, without the tab being opened again.
            EXPECT_EQ(edited()->getAttribute(UString(c.key), UValue()).toString(), c.stored);
            EXPECT_EQ(static_cast<UText*>(find("UText#AppName"))->getText(), c.stored);
            EXPECT_EQ(boxText(), "");
        } else {
            EXPECT_EQ(edited()->getLocalizedName(), before);
            EXPECT_EQ(boxText(), "AppRenameFail");
            // A box left open would still be found in the next case and would make its boxText()
            // wrong.
            closeBox();
        }
        // The edit goes later than the event that ends it, so the test waits for it to disappear
        // instead of looking once.
        EXPECT_TRUE(ui_test::pumpUntil([&] { return find("UEdit#ShowAppName") == nullptr; }));
    }
    // The language outlives the tabs, so the test leaves English behind and not the setting of
    // some case.
    app_test::setLanguage("English");
}

TEST_F(AppEditViewWindowTest, WarmButtonsFollowTheRegisteredApp)
{
    const char* const warm = R"(<exe main="/bin/true" warmable="1"/>)";
    // "AppRewarm" stands for an app that is starting or running without a live process; a live
    // process turns the button back to "AppWarm" even though running is true. Only the warmed app,
    // running and not live, can be cancelled: while it is still starting there is nothing to
    // cancel yet.
    const struct {
        bool starting, running, live;
        const char* text;
        bool cancelEnabled;
    } cases[] = {
        {false, false, false, "AppWarm", false},
        {true, false, false, "AppRewarm", false},
        {false, true, false, "AppRewarm", true},
        {false, true, true, "AppWarm", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(n);
        StateApp* app = listState("warm" + std::to_string(n++), warm);
        // The states are set before the tab is opened, because the buttons get their first text
        // and state when the tab is built.
        app->starting = c.starting;
        app->running = c.running;
        app->live = c.live;
        open(app);
        auto* button = dynamic_cast<UButton*>(find("#AppRewarm"));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->getText(), c.text);
        ASSERT_NE(find("#CancelWarm"), nullptr);
        EXPECT_EQ(find("#CancelWarm")->isDisabled(), !c.cancelEnabled);
    }
    // The state changes: the event brings the buttons along.
    StateApp* app = listState("warmed", warm);
    open(app);
    app->running = true;
    // The field alone changes nothing on the screen. The event makes the view ask the app again,
    // and the result 1 says that the view has handled it.
    EXPECT_EQ(view->onEvent(UString("appWarm_changed"), UValue::null()), 1);
    EXPECT_EQ(static_cast<UButton*>(find("#AppRewarm"))->getText(), "AppRewarm");
    EXPECT_FALSE(find("#CancelWarm")->isDisabled());
    // Not warmable: no buttons, and the event goes to the base.
    open(listState("cold", R"(<exe main="/bin/true"/>)"));
    // The descriptor has no "warmable", so the row is missing altogether instead of being
    // disabled.
    EXPECT_EQ(find("#AppRewarm"), nullptr);
}

TEST_F(AppEditViewWindowTest, AWarmStartPausesTheButtonUntilTheTimer)
{
    StateApp* app = listState("pause", R"(<exe main="/bin/true" warmable="1"/>)");
    open(app);
    view->onEvent(UString("startwarm"), UValue::null());
    // The button is disabled within the handling of the event, so a second click cannot start
    // another warm-up before the loop runs again.
    EXPECT_TRUE(find("#AppRewarm")->isDisabled());
    EXPECT_NE(view->getWarmTimer(), 0u);
    // Enabled again without any "appWarm_changed".
    EXPECT_TRUE(ui_test::pumpUntil([&] { return !find("#AppRewarm")->isDisabled(); }, 15000));

    // A dialog that goes first takes its timer with it.
    view->onEvent(UString("startwarm"), UValue::null());
    view->deleteLater(0);
    view = nullptr;
    // Runs the loop after the view was told to go with its timer still pending. A timer that
    // outlived the view would call into freed memory.
    settle();
}

TEST_F(AppEditViewWindowTest, TheOpenModeStaysWhileTheAppRuns)
{
    // A LightApp, because the test needs the "openby" row next to the open mode to see how the one
    // follows the other.
    auto* app = listState<StateLightApp>("running", R"(<url main="http://127.0.0.1:9/p" browser="edge"/>)",
                                         "<openMode>disembed</openMode>");
    open(app);
    clickOn(buttonWithText("EditMode"));
    auto* mode = dynamic_cast<URadio*>(find("#OpenMode"));
    auto* openBy = dynamic_cast<URadio*>(find("#openby"));
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->getValue(), "disembed");
    EXPECT_EQ(openBy->getValue(), "edge");

    // Starting is enough to refuse the change; running and live are still false.
    app->starting = true;
    pick(mode, "embed");
    // The radio has to fall back to the old value, not just leave the model alone.
    EXPECT_EQ(mode->getValue(), "disembed");
    EXPECT_EQ(boxText(), "CloseAppToModifyOpenMode");
    closeBox();
    // A refused change must not touch the browser list either: it still has the three names of the
    // window mode.
    EXPECT_EQ(items(openBy), (std::vector<std::string> {"ie=Internet Explorer", "edge=Microsoft Edge",
                                                        "chrome=Google Chrome"}));

    // Stopped, the change goes through: Edge leaves, its choice becomes Chrome.
    app->starting = false;
    pick(mode, "embed");
    EXPECT_EQ(mode->getValue(), "embed");
    EXPECT_EQ(edited()->getOpenMode(), "embed");
    // Embedded mode has no Edge item, and the two that remain carry other texts under the same
    // ids. A choice whose item disappears moves to "chrome", in the radio and in the model alike.
    EXPECT_EQ(items(openBy), (std::vector<std::string> {"ie=CORE-IE", "chrome=CORE-Chrome"}));
    EXPECT_EQ(openBy->getValue(), "chrome");
    EXPECT_EQ(edited()->getAttribute(UString("openby"), UValue()).toString(), "chrome");
    pick(mode, "disembed");
    // The order differs from that of the fresh tab: Edge was taken out and is now added at the
    // end. The choice made in between stays with Chrome.
    EXPECT_EQ(items(openBy), (std::vector<std::string> {"ie=Internet Explorer", "chrome=Google Chrome",
                                                        "edge=Microsoft Edge"}));
}

TEST_F(AppEditViewWindowTest, TheBrowserChoiceSwapsTheInternetExplorerAndFlashBoxes)
{
    App* app = listWith("boxes", "LightApp", R"(<url main="http://127.0.0.1:9/p" browser="chrome"/>)",
                        "<openMode>disembed</openMode>");
    open(app);
    clickOn(buttonWithText("EditMode"));
    auto* openBy = dynamic_cast<URadio*>(find("#openby"));
    EXPECT_EQ(count("useFlash"), 1);
    EXPECT_EQ(count("trustedSite"), 0);
    // The second round shows that boxes are removed and made again without piling up: a box left
    // over from the first round would give a count of 2.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        pick(openBy, "ie");
        EXPECT_EQ(count("trustedSite"), 1);
        EXPECT_EQ(count("compatibleMode"), 1);
        EXPECT_EQ(count("useFlash"), 0);
        pick(openBy, "chrome");
        EXPECT_EQ(count("trustedSite"), 0);
        EXPECT_EQ(count("compatibleMode"), 0);
        EXPECT_EQ(count("useFlash"), 1);
    }
    EXPECT_EQ(edited()->getAttribute(UString("openby"), UValue()).toString(), "chrome");

    // The boxes' own handlers write the model and mark the edit as changed.
    pick(openBy, "ie");
    // Looked up after the last pick, because each change of browser brings other boxes and an
    // earlier pointer could be stale.
    auto* trusted = dynamic_cast<UCheckBox*>(find("#trustedSite"));
    ASSERT_NE(trusted, nullptr);
    EXPECT_EQ(trusted->getValue(), "0");
    // The picks before have already changed the data. Cleared here, the flag can only come from
    // the click on this box.
    view->getController(false)->setDataModified(false);
    clickOn(trusted);
    EXPECT_EQ(edited()->getAttribute(UString("trustedSite"), UValue()).toInt(), 1);
    EXPECT_TRUE(view->getController(false)->isDataModified());
}

TEST_F(AppEditViewWindowTest, TheNewIconReplacesTheCachedOne)
{
    App* app = listWith("icon", "App", R"(<exe main="/bin/true"/>)");
    open(app);
    const std::string path = app->getPath().str() + "/icon.png";
    // The copy throws if the target exists, which cannot happen here because the app's folder lies
    // in the test's fresh work folder.
    fs::copy_file(std::string(ORVEX_SOURCE_DIR) + "/resources/theme/images/banner.png", path);
    auto* icon = dynamic_cast<UImage*>(find("UImage#appIcon"));
    ASSERT_NE(icon, nullptr);
    icon->setSrc(UString(path));
    settle();
    // The picture already has this path as its source, so the event arrives with an address that
    // has not changed. The view must still handle it, which the result 1 says, and keep the
    // address.
    EXPECT_EQ(view->onEvent(UString("iconChanged"), UValue(path)), 1);
    EXPECT_EQ(icon->getSrc(), path);
}

TEST_F(AppEditViewWindowTest, RestoreBringsBackTheIconTheAppHadBeforeTheChanges)
{
    // Stands in for the file dialog while the test runs: chosenPath is the answer the dialog would
    // give.
    ui_test::ScopedScriptedBoxes boxes;
    const std::string market = std::string(ORVEX_SOURCE_DIR) + "/demo/service/images/market/";
    App* app = listWith("restore", "App", R"(<exe main="/bin/true"/>)");
    // Set before the tab is opened, so that this is the icon the tab knows as the one to go back
    // to. The name is relative to the app's folder.
    app->setIcon(UString("icon.png"));
    const fs::path original = fs::path(app->getPath().str()) / "icon.png";
    fs::copy_file(market + "mk-minutes-icon.png", original);
    // Kept in memory, since an overwritten file would still have the same name and only its
    // contents would tell.
    const std::string originalBytes = test_files::readBytes(original);
    open(app);
    auto* icon = dynamic_cast<UImage*>(find("UImage#appIcon"));
    ASSERT_NE(icon, nullptr);
    clickOn(buttonWithText("EditMode"));
    // Two icons chosen one after the other, the first change of the tab
    // among them: neither replaces the icon the app had.
    for (const char* chosen : {"mk-planner-icon.png", "mk-helpdesk-icon.png"}) {
        SCOPED_TRACE(chosen);
        boxes->chosenPath = UString(market + chosen);
        clickOn(find("#ChangeIcon"));
        // Both choices land in icon1.png: the second replaces the copy of the first and never the
        // icon.png the app came with.
        EXPECT_EQ(icon->getSrc(), UString((fs::path(app->getPath().str()) / "icon1.png").string()));
        // The address is the same in both rounds, so only the bytes show that the newly chosen
        // picture has arrived.
        EXPECT_EQ(test_files::readBytes(fs::path(app->getPath().str()) / "icon1.png"),
                  test_files::readBytes(market + chosen));
        EXPECT_EQ(test_files::readBytes(original), originalBytes);
    }
    UButton* restore = nullptr;
    ASSERT_TRUE(ui_test::pumpUntil([&] {
        UInfoBox* bar = dynamic_cast<UInfoBox*>(wnd.getRootGroup()->findChild(UString("#U_QUESTION"), false));
        // Without a bar the loop runs over an empty list, restore stays null and the wait goes on.
        for (UButton* button : bar ? bar->getButtonShapes() : std::vector<UButton*>())
            if (button->getText() == "Restore")
                restore = button;
        return restore != nullptr;
    }));
    // Lets the bar finish its layout, so that the click below hits the button where it finally
    // stands.
    settle();
    clickOn(restore);
    // Going back means the old name in the model, the old file in the picture and no bar of
    // unsaved changes left.
    EXPECT_EQ(edited()->getIcon(), "icon.png");
    EXPECT_EQ(icon->getSrc(), UString(original.string()));
    EXPECT_EQ(test_files::readBytes(original), originalBytes);
    EXPECT_EQ(wnd.getRootGroup()->findChild(UString("#U_QUESTION"), false), nullptr);
    // The catalogue's app still names its first icon as well.
    EXPECT_EQ(app->getIcon(), "icon.png");
}

TEST_F(AppEditViewWindowTest, ClosingAfterARenameTellsTheMainControllerOnce)
{
    for (bool renamed : {false, true}) {
        SCOPED_TRACE(renamed);
        // The list collects events across both rounds, so it is emptied to count only those of
        // this round.
        root.events.clear();
        App* app = listWith(renamed ? "closed1" : "closed0", "App", R"(<exe main="/bin/true"/>)");
        open(app);
        if (renamed)
            edited()->setAttribute(UString("changeName"), UValue(true));
        view->deleteLater(0);
        view = nullptr;
        // The view goes in the loop, so the notice can only be counted after this.
        settle();
        EXPECT_EQ(root.count("appRename"), renamed ? 1 : 0);
        if (renamed) {
            // The event carries the id of the renamed app.
            EXPECT_EQ(root.events.back().second, "closed1");
        }
    }
}

TEST_F(AppEditViewWindowTest, TheLogPackageHoldsTheAppsFiles)
{
    ui_test::ScopedScriptedBoxes boxes;
    App* app = listWith("logs", "App", R"(<exe main="/bin/true"/>)");
    // Writes the descriptor into the app's folder, so that there is a client.esc for the package
    // to hold.
    ASSERT_TRUE(app->saveClientDescriptor(UString()));
    open(app);
    // An empty path is the answer of a cancelled dialog: nothing is collected and the call returns
    // false.
    boxes->chosenPath = UString();
    EXPECT_FALSE(view->onLogCollectClicked());

    const std::string target = (workRoot / "logs.zip").string();
    boxes->chosenPath = UString(target);
    // True only says that the collecting has begun. Its end shows in the "CollectingOK" box, and
    // the file must not be opened before that.
    EXPECT_TRUE(view->onLogCollectClicked());
    // The task asks the UI thread for its boxes: the loop runs meanwhile.
    ASSERT_TRUE(ui_test::pumpUntil([&] { return boxText() == "CollectingOK"; }));
    closeBox();
    uptr<UZipFile> zip = UZipFile::create();
    ASSERT_TRUE(zip->openFile(UString(target)));
    std::set<std::string> names;
    for (int i = 0; i < zip->getEntryCount(); ++i)
        names.insert(zip->getEntryName(i).str());
    bool client = false;
    // Searched within the names, because an entry may carry a folder in front of the file's name.
    for (const std::string& name : names)
        client = client || name.find("client.esc") != std::string::npos;
    EXPECT_TRUE(client) << names.size();
}

TEST_F(AppEditViewWindowTest, TheHeaderButtonFollowsTheActionKey)
{
    // The case 0x101 has the bits of both 0x100 and 0x1 and reads "Installing", so that state wins
    // over "SetupFail". Where stateOnly is true the button only shows a state: its flag is 0 and
    // it cannot be clicked.
    const struct {
        int status;
        const char* key;
        int flag;
        bool stateOnly;
    } cases[] = {
        {0x0, "Open", 1, false},        {0x2, "Upgrade", 3, false},  {0x100, "Installing", 0, true},
        {0x101, "Installing", 0, true}, {0x1, "SetupFail", 0, true}, {0x300, "Added", 0, true},
    };
    App* app = listWith("header", "App", R"(<exe main="/bin/true"/>)");
    // The header works by itself here, without a tab or a place in the window, so only its own
    // update is tested.
    AppBaseInfoView header;
    header.setApp(app, false);
    header.updateActionButton();
    UButton* button = header.getActionButton();
    ASSERT_NE(button, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        app->setStatus(c.status);
        header.updateActionButton();
        // An update changes the button in place. Whoever holds the pointer, such as the tab that
        // has it as a child, can go on using it.
        EXPECT_EQ(header.getActionButton(), button);
        EXPECT_EQ(button->getText(), c.key);
        EXPECT_EQ(button->getAttribute(UString("ACTION_FLAG")).toInt(), c.flag);
        EXPECT_EQ(button->isDisabled(), c.stateOnly);
        // A button that can be used is green, one that only shows a state is light grey.
        EXPECT_EQ(static_cast<uint32_t>(button->getFill()), c.stateOnly ? 0xFFD3D3D3u : 0xFF008000u);
        if (c.stateOnly) {
            EXPECT_EQ(static_cast<uint32_t>(button->getStroke()), 0xFFA9A9A9u);
        }
    }
    // Keys without an action of their own give 0, the same flag as the pure states above.
    for (const char* key : {"Remove", "Trial", "Installing"})
        EXPECT_EQ(AppBaseInfoView::actionFlagFor(UString(key)), 0) << key;
    app->setStatus(0);
}

TEST_F(AppEditViewWindowTest, TheHeaderShowsIdCategoryAndFolder)
{
    App* app = listWith("lines", "App", R"(<exe main="/bin/true"/>)", "<category>JAVA</category>");
    open(app);
    UShape* category = find("UText#AppCategory");
    ASSERT_NE(category, nullptr);
    // The category as the user's language names it.
    EXPECT_NE(static_cast<UText*>(category)->getText().indexOf(ULocalization::tr(UString("JAVA"))), -1)
        << static_cast<UText*>(category)->getText().str();
    ASSERT_NE(find("UText#AppInstallDir"), nullptr);
    bool idShown = false;
    std::vector<UText*> texts;
    // A std::function, because the lambda has to call itself and so needs a name it can capture.
    std::function<void(UGroup*)> walk = [&](UGroup* group) {
        for (int32_t i = 0; i < group->getChildCount(); ++i) {
            if (auto* text = dynamic_cast<UText*>(group->getChild(i)))
                texts.push_back(text);
            // Not an else: a text that is itself a group is collected and also searched.
            if (auto* inner = dynamic_cast<UGroup*>(group->getChild(i)))
                walk(inner);
        }
    };
    walk(view->getHeader());
    UText* folder = nullptr;
    for (UText* text : texts) {
        idShown = idShown || text->getText() == "ID:  lines";
        // The folder line is known by its link, which must be exactly the app's path, and not by
        // the text shown.
        if (text->getLinkTo() == app->getPath())
            folder = text;
    }
    EXPECT_TRUE(idShown);
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->getStyleName(), "link");

    // Without a folder: no folder line; a market app: the category only.
    uptr<App> bare = app_test::appFromText(descriptor("bare", R"(<exe main="/bin/true"/>)", ""), "App");
    // This app was never listed, so nobody gave it a folder.
    openWith(new AppEditController(nullptr, bare.release(), true));
    EXPECT_NE(find("UText#AppCategory"), nullptr);
    EXPECT_EQ(find("UText#AppInstallDir"), nullptr);

    uptr<App> market = app_test::appFromText(descriptor("market", "", "<category>JAVA</category>"), "MarketApp");
    // Set before the tab is built, because it decides whether the tab gets any rows below the
    // header.
    market->setMarketApp(true);
    openWith(new AppEditController(nullptr, market.release(), true));
    EXPECT_NE(find("UText#AppCategory"), nullptr);
    EXPECT_EQ(find("UText#AppInstallDir"), nullptr);
    // A market app's tab is its header: no action button, no rows.
    EXPECT_EQ(view->getHeader()->getActionButton()->getParent(), nullptr);
    EXPECT_EQ(find("#AppDescText"), nullptr);
    EXPECT_EQ(find("#Enterprise"), nullptr);
}

TEST_F(AppEditViewWindowTest, TheFolderLinkOpensTheFolderWithTheDesktopOpener)
{
    // A folder name with a blank, a quote, a shell character and a letter
    // outside ASCII: the opener gets one escaped file address.
    const fs::path folder = workRoot / "my apps" / "it's $HOME \xC3\xBC";
    fs::create_directories(folder);
    uptr<App> app = app_test::appFromText(descriptor("linked", R"(<exe main="/bin/true"/>)", ""), "App");
    // The path is set by hand instead of through list(), which would put the app into a folder
    // named after its id.
    app->setPath(UString(folder.string()));
    openWith(new AppEditController(nullptr, app.release(), true));

    browser_test::BrowserStandIns browsers(workRoot / "browsers");
    browsers.install("xdg-open");
    UShape* link = nullptr;
    std::function<void(UGroup*)> walk = [&](UGroup* group) {
        // The check of link ends the loops on all levels at the first shape with the link style.
        for (int32_t i = 0; i < group->getChildCount() && !link; ++i) {
            UShape* child = group->getChild(i);
            if (child->getStyleName() == "link")
                link = child;
            else if (auto* inner = dynamic_cast<UGroup*>(child))
                walk(inner);
        }
    };
    walk(view->getHeader());
    clickOn(link);
    // The opener is a process of its own, so its start is waited for. The arguments are those it
    // was really given.
    const std::vector<browser_test::Start> starts = browsers.waitForStarts(1);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].program, "xdg-open");
    const std::string root = (workRoot / "my%20apps").string();
    // The blank becomes %20, the quote %27, the dollar sign %24 and the two bytes C3 BC of the
    // last letter %C3%BC, while the slashes stay. It all arrives as one argument, so no shell has
    // split it or put in a value for $HOME.
    EXPECT_EQ(starts[0].args, std::vector<std::string> {"file://" + root + "/it%27s%20%24HOME%20%C3%BC"});
}
