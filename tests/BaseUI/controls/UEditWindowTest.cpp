#include "UEdit.h"

#include "UAddressEdit.h"
#include "UAddressHistory.h"

#include "UIWindowSupport.h"
#include "UGroup.h"
#include "UList.h"
#include "UtilFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ui_test::pumpUntil;

constexpr uint32_t glowInner = 0xFFEEF8FEu;
constexpr uint32_t glowMiddle = 0xFFD1EAFBu;
constexpr uint32_t glowOuter = 0xFF65B8F1u;
constexpr uint32_t idleStroke = 0xFFA9A9A9u;
constexpr uint32_t white = 0xFFFFFFFFu;

// A focused window with a 400 x 300 client area; edits are clicked with
// GDK's pointer events and typed into with its key events.
class UEditWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ui_test::openFocusedWindow(wnd, URect(100, 100, 500, 400)))
            << "no focused window on the X server of the tests";
        origin = wnd.clientToScreen(UPoint {0, 0});
        const char* sandbox = std::getenv("ORVEX_TEST_SANDBOX");
        folder = UString(sandbox ? sandbox : "/tmp") + "/edit-history-" + std::to_string(getpid());
        Util::removeDirectory(folder);
    }
    void TearDown() override
    {
        wnd.getRootGroup()->removeAllChildren(true);
        wnd.destroyWindow();
        ui_test::pumpPending();
        Util::removeDirectory(folder);
    }

    UEdit* addEdit(const URect& bounds, const UString& text = UString())
    {
        auto* edit = new UEdit(text);
        edit->setBounds(bounds);
        wnd.getRootGroup()->addChild(edit);
        return edit;
    }
    // Records the edit's events in order, each with the edit's text then.
    void watch(UEdit* edit, const std::string& name)
    {
        for (const char* event : {"endEdit", "keydown", "sendmsg"}) {
            edit->addEventHandler(event, [this, name, event](UShape* shape, void* data) {
                std::string entry = name + ":" + event;
                if (data)
                    entry += "(" + std::to_string(*static_cast<int32_t*>(data)) + ")";
                entry += "=" + static_cast<UEdit*>(shape)->getText().str();
                events.push_back(entry);
                return 1;
            });
        }
    }
    void clickAt(int x, int y)
    {
        input.move(x, y);
        input.press(x, y);
        input.release(x, y);
    }
    void type(const std::string& text)
    {
        for (char c : text)
            input.key(gdk_unicode_to_keyval(static_cast<guint32>(c)));
    }
    static UString controlText(UEdit* edit) { return edit->getControl() ? edit->getControl()->getText(-1) : UString("-"); }
    uint32_t pixel(int x, int y) { return ui_test::screenPixel(origin.x + x, origin.y + y); }
    // Waits until the window painted and the screen shows the colour there.
    bool shows(int x, int y, uint32_t argb)
    {
        return pumpUntil([&] { return pixel(x, y) == argb; }, 5000);
    }
    // Whether any pixel of the area is grey text (equal channels, darker
    // than the background, lighter than black).
    bool hasGreyText(const URect& area)
    {
        gdk_display_sync(gdk_display_get_default());
        GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), origin.x + area.left,
                                                     origin.y + area.top, area.width(), area.height());
        if (!shot)
            return false;
        bool found = false;
        const int stride = gdk_pixbuf_get_rowstride(shot);
        const int channels = gdk_pixbuf_get_n_channels(shot);
        const guchar* pixels = gdk_pixbuf_get_pixels(shot);
        for (int y = 0; y < area.height() && !found; ++y) {
            for (int x = 0; x < area.width() && !found; ++x) {
                const guchar* p = pixels + y * stride + x * channels;
                found = p[0] == p[1] && p[1] == p[2] && p[0] >= 0x70 && p[0] <= 0xC0;
            }
        }
        g_object_unref(shot);
        return found;
    }
    void writeHistory(const std::string& content)
    {
        ASSERT_TRUE(Util::writeFile(UString(content), folder + "/history/app_search"));
    }
    UString history() { return Util::readFile(folder + "/history/app_search"); }

    UWnd wnd;
    ui_test::SyntheticInput input {wnd};
    UPoint origin;
    UString folder;
    std::vector<std::string> events;
};

TEST_F(UEditWindowTest, TabMovesOnEnterEndsAndEscapeDiscards)
{
    UEdit* first = addEdit(URect(20, 20, 220, 60));
    UEdit* second = addEdit(URect(20, 80, 220, 120), "kept");
    watch(first, "first");
    watch(second, "second");

    clickAt(100, 40);
    ASSERT_TRUE(pumpUntil([&] { return first->isEditing(); }));
    EXPECT_EQ(wnd.getFocusShape(), first);
    EXPECT_FALSE(first->getControl()->getModify());
    type("abc");
    ASSERT_TRUE(pumpUntil([&] { return controlText(first) == "abc"; })) << controlText(first).str();
    // Typing sets the modified flag; "Text" waits for the end of the edit.
    EXPECT_TRUE(first->getControl()->getModify());
    EXPECT_EQ(first->getText(), UString());

    // Tab ends the first edit, taking its text, and opens the second with
    // its whole text selected.
    input.key(GDK_KEY_Tab);
    ASSERT_TRUE(pumpUntil([&] { return second->isEditing(); }));
    EXPECT_FALSE(first->isEditing());
    EXPECT_EQ(first->getText(), UString("abc"));
    EXPECT_EQ(wnd.getFocusShape(), second);
    EXPECT_EQ(events, (std::vector<std::string> {"first:endEdit=abc"}));
    type("xy");
    ASSERT_TRUE(pumpUntil([&] { return controlText(second) == "xy"; })) << controlText(second).str();

    // Escape throws the typing away; "endEdit" still comes.
    input.key(GDK_KEY_Escape);
    ASSERT_TRUE(pumpUntil([&] { return !second->isEditing(); }));
    EXPECT_EQ(second->getText(), UString("kept"));
    EXPECT_EQ(wnd.getFocusShape(), nullptr);
    EXPECT_EQ(events, (std::vector<std::string> {"first:endEdit=abc", "second:endEdit=kept"}));

    // Enter ends the edit first, then raises "keydown" with the key code.
    events.clear();
    clickAt(100, 40);
    ASSERT_TRUE(pumpUntil([&] { return controlText(first) == "abc"; }));
    type("d");
    ASSERT_TRUE(pumpUntil([&] { return controlText(first) == "d"; })) << controlText(first).str();
    input.key(GDK_KEY_Return);
    ASSERT_TRUE(pumpUntil([&] { return !first->isEditing(); }));
    EXPECT_EQ(events, (std::vector<std::string> {"first:endEdit=d", "first:keydown(13)=d"}));
    // The keyboard is the window's again.
    GtkWidget* canvas = ui_test::canvasOf(wnd);
    EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(gtk_widget_get_toplevel(canvas))), canvas);
}

TEST_F(UEditWindowTest, MultiLineEditBreaksLinesAndSendsOnCtrlEnter)
{
    UEdit* edit = addEdit(URect(20, 20, 320, 120));
    edit->setWantReturn(true);
    watch(edit, "note");
    clickAt(100, 60);
    ASSERT_TRUE(pumpUntil([&] { return edit->isEditing(); }));
    type("a");
    input.key(GDK_KEY_Return);
    type("b");
    ASSERT_TRUE(pumpUntil([&] { return controlText(edit) == "a\nb"; })) << controlText(edit).str();
    EXPECT_TRUE(events.empty());
    input.key(GDK_KEY_Return, GDK_CONTROL_MASK);
    ASSERT_TRUE(pumpUntil([&] { return !edit->isEditing(); }));
    EXPECT_EQ(events, (std::vector<std::string> {"note:endEdit=a\nb", "note:sendmsg(13)=a\nb"}));
}

TEST_F(UEditWindowTest, PlaceholderWhileIdleAndEmptyGlowWhileEditing)
{
    UEdit* edit = addEdit(URect(40, 40, 240, 80));
    edit->setPlaceholder("Search apps");
    const URect textArea(50, 45, 230, 75);
    ASSERT_TRUE(shows(40, 60, idleStroke));
    EXPECT_EQ(pixel(38, 60), white);
    EXPECT_TRUE(hasGreyText(textArea));

    clickAt(45, 60);
    ASSERT_TRUE(pumpUntil([&] { return edit->isEditing(); }));
    // Three outlines around the bounds, from light inside to blue outside.
    ASSERT_TRUE(shows(38, 60, glowOuter)) << std::hex << pixel(38, 60);
    EXPECT_EQ(pixel(39, 60), glowMiddle);
    EXPECT_EQ(pixel(40, 60), glowInner);
    EXPECT_EQ(pixel(140, 38), glowOuter);
    // The control covers the text: no placeholder while editing.
    EXPECT_FALSE(hasGreyText(textArea));

    // Anything typed hides the placeholder for good.
    type("q");
    input.key(GDK_KEY_Return);
    ASSERT_TRUE(pumpUntil([&] { return !edit->isEditing(); }));
    ASSERT_TRUE(shows(38, 60, white));
    EXPECT_EQ(pixel(40, 60), idleStroke);
    EXPECT_EQ(edit->getText(), UString("q"));
    EXPECT_FALSE(hasGreyText(textArea));
}

TEST_F(UEditWindowTest, OneLineSitsInTheMiddleOfATallerEdit)
{
    // 40 px high, no padding, a 12-point font: the client rectangle is inset
    // by 4 px and the 26 px line centred 3 px further down.
    UEdit* edit = addEdit(URect(30, 50, 230, 90));
    edit->setFontSize(12);
    edit->setFocus();
    ASSERT_TRUE(edit->isEditing());
    EXPECT_EQ(edit->getControl()->getRect(), URect(34, 57, 226, 83));
    auto* widget = reinterpret_cast<GtkWidget*>(edit->getEditWindow());
    GtkWidget* canvas = ui_test::canvasOf(wnd);
    ASSERT_TRUE(pumpUntil([&] {
        int x = -1;
        int y = -1;
        gtk_widget_translate_coordinates(widget, canvas, 0, 0, &x, &y);
        return x == 34 && y == 57 && gtk_widget_get_allocated_width(widget) == 192 &&
               gtk_widget_get_allocated_height(widget) == 26;
    }));
    // A new layout rectangle moves the open control along.
    edit->setLayoutRect(URect(30, 150, 230, 190));
    EXPECT_EQ(edit->getControl()->getRect(), URect(34, 157, 226, 183));
    // A multi-line edit takes the whole client rectangle.
    UEdit* note = addEdit(URect(30, 200, 230, 280));
    note->setAutoWrap(true);
    note->setFocus();
    ASSERT_TRUE(note->isEditing());
    EXPECT_FALSE(edit->isEditing());
    EXPECT_EQ(note->getControl()->getRect(), URect(34, 204, 226, 276));
}

struct ControlLookCase {
    const char* anchor;
    bool password;
    float alignment;    // of the single-line entry
};

TEST_F(UEditWindowTest, AnchorAndPasswordModeReachTheEntry)
{
    const ControlLookCase cases[] = {
        {"", false, 0.0f},
        {"middle", false, 0.5f},
        {"right", false, 1.0f},
        // "end" right-aligns the painted text only.
        {"end", false, 0.0f},
        {"", true, 0.0f},
    };
    for (const ControlLookCase& c : cases) {
        SCOPED_TRACE(std::string(c.anchor) + (c.password ? " password" : ""));
        UEdit* edit = addEdit(URect(20, 20, 220, 60));
        edit->setTextAnchor(c.anchor);
        edit->setPasswordMode(c.password);
        edit->setFocus();
        ASSERT_TRUE(edit->isEditing());
        auto* widget = reinterpret_cast<GtkWidget*>(edit->getEditWindow());
        ASSERT_TRUE(GTK_IS_ENTRY(widget));
        EXPECT_EQ(gtk_entry_get_alignment(GTK_ENTRY(widget)), c.alignment);
        EXPECT_EQ(gtk_entry_get_visibility(GTK_ENTRY(widget)), !c.password);
        wnd.getRootGroup()->removeAllChildren(true);
    }
}

TEST_F(UEditWindowTest, LongTextIsCutWhenTheEditEnds)
{
    UEdit* edit = addEdit(URect(20, 20, 220, 60));
    watch(edit, "long");
    clickAt(100, 40);
    ASSERT_TRUE(pumpUntil([&] { return edit->isEditing(); }));
    // Pasted rather than typed: 6000 characters, the last ones multi-byte.
    UString pasted(std::string(5990, 'x'));
    pasted.append("äöüäöüäöüä");
    edit->getControl()->setText(pasted);
    input.key(GDK_KEY_Return);
    ASSERT_TRUE(pumpUntil([&] { return !edit->isEditing(); }));
    EXPECT_EQ(edit->getText().length(), 5119);
    EXPECT_EQ(edit->getText(), pasted.substring(0, 5119));
}

TEST_F(UEditWindowTest, CopyAndPasteGoThroughTheClipboard)
{
    UEdit* from = addEdit(URect(20, 20, 220, 60), "copied text");
    UEdit* to = addEdit(URect(20, 80, 220, 120));
    // Opening selects the whole text; Ctrl+C puts it on the clipboard.
    clickAt(100, 40);
    ASSERT_TRUE(pumpUntil([&] { return from->isEditing(); }));
    input.key(GDK_KEY_c, GDK_CONTROL_MASK);
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gchar* held = gtk_clipboard_wait_for_text(clipboard);
    ASSERT_NE(held, nullptr);
    EXPECT_STREQ(held, "copied text");
    g_free(held);
    // The copy left the first edit open and its text alone.
    EXPECT_EQ(controlText(from), UString("copied text"));

    clickAt(100, 100);
    ASSERT_TRUE(pumpUntil([&] { return to->isEditing(); }));
    input.key(GDK_KEY_v, GDK_CONTROL_MASK);
    ASSERT_TRUE(pumpUntil([&] { return controlText(to) == "copied text"; })) << controlText(to).str();
    // A paste is the user's change.
    EXPECT_TRUE(to->getControl()->getModify());
    input.key(GDK_KEY_Return);
    ASSERT_TRUE(pumpUntil([&] { return !to->isEditing(); }));
    EXPECT_EQ(to->getText(), UString("copied text"));
}

TEST_F(UEditWindowTest, WheelEndsTheEditTakingItsText)
{
    UEdit* edit = addEdit(URect(20, 20, 220, 60));
    for (const UPoint at : {UPoint {300, 200}, UPoint {100, 40}}) {
        SCOPED_TRACE(at.x);
        clickAt(100, 40);
        ASSERT_TRUE(pumpUntil([&] { return edit->isEditing(); }));
        type("w");
        ASSERT_TRUE(pumpUntil([&] { return controlText(edit) == "w"; }));
        // Elsewhere in the window, and over the control itself (the X
        // server's own wheel, so that GTK routes it to the control).
        if (at.x == 100) {
            const UPoint screen = wnd.clientToScreen(at);
            ui_test::xPointerMove(screen.x, screen.y);
            ui_test::xSettle();
            ui_test::xPointerButton(true, 5);
            ui_test::xPointerButton(false, 5);
        } else {
            input.wheel(at.x, at.y, -1);
        }
        ASSERT_TRUE(pumpUntil([&] { return !edit->isEditing(); }));
        EXPECT_EQ(edit->getText(), UString("w"));
        edit->setText("");
    }
}

TEST_F(UEditWindowTest, AlwaysInEditKeepsItsControlWhenTheFocusMoves)
{
    UEdit* console = addEdit(URect(20, 20, 220, 60));
    console->setAlwaysInEdit(true);
    UEdit* other = addEdit(URect(20, 80, 220, 120));
    watch(console, "console");
    clickAt(100, 40);
    ASSERT_TRUE(pumpUntil([&] { return console->isEditing(); }));
    type("hi");
    ASSERT_TRUE(pumpUntil([&] { return controlText(console) == "hi"; }));
    clickAt(100, 100);
    ASSERT_TRUE(pumpUntil([&] { return other->isEditing(); }));
    EXPECT_TRUE(console->isEditing());
    EXPECT_EQ(console->getText(), UString("hi"));
    EXPECT_EQ(events, (std::vector<std::string> {"console:endEdit=hi"}));
}

TEST_F(UEditWindowTest, AClickIntoAnOpenControlMakesItsEditTheFocusAgain)
{
    UEdit* console = addEdit(URect(20, 20, 220, 60));
    console->setAlwaysInEdit(true);
    UEdit* other = addEdit(URect(20, 80, 220, 120));
    watch(console, "console");
    clickAt(100, 40);
    ASSERT_TRUE(pumpUntil([&] { return console->isEditing(); }));
    type("hi");
    // The keys must have reached the control before the click moves the focus away.
    ASSERT_TRUE(pumpUntil([&] { return controlText(console) == "hi"; }));
    clickAt(100, 100);
    ASSERT_TRUE(pumpUntil([&] { return other->isEditing(); }));
    // The X server's pointer into the control left open: its own widget
    // takes the press, and the edit is the window's focus again...
    const UPoint inside = wnd.clientToScreen(UPoint {150, 40});
    ui_test::xPointerMove(inside.x, inside.y);
    ui_test::xSettle();
    ui_test::xPointerButton(true);
    ui_test::xPointerButton(false);
    ASSERT_TRUE(pumpUntil([&] { return wnd.getFocusShape() == console && console->getControl()->hasFocus(); }));
    type("!");
    ASSERT_TRUE(pumpUntil([&] { return controlText(console) == "hi!"; })) << controlText(console).str();
    // ...so that leaving it takes what was typed.
    clickAt(100, 100);
    ASSERT_TRUE(pumpUntil([&] { return console->getText() == UString("hi!"); }));
    EXPECT_EQ(events, (std::vector<std::string> {"console:endEdit=hi", "console:endEdit=hi!"}));
}

TEST_F(UEditWindowTest, HistoryDropDownIsFilledFilteredAndChosenFrom)
{
    writeHistory("alpha\nbeta\nalphabet");
    UEdit* edit = addEdit(URect(20, 20, 220, 60));
    edit->setHistory("app_search", folder);
    watch(edit, "search");
    clickAt(100, 40);
    ASSERT_TRUE(pumpUntil([&] { return edit->isEditing(); }));
    UList* list = edit->getHistoryList();
    ASSERT_NE(list, nullptr);
    // Under the edit, 5 px below it, as wide, one row per entry.
    EXPECT_EQ(list->getParent(), wnd.getRootGroup());
    EXPECT_EQ(list->getRect(), URect(20, 65, 220, 65 + 8 + 3 * 24));
    EXPECT_EQ(list->getItemValue(2), UString("alphabet"));

    // Typing narrows the rows to those containing the text.
    type("alp");
    ASSERT_TRUE(pumpUntil([&] { return list->getVisibleRowCount() == 2; })) << list->getVisibleRowCount();
    EXPECT_EQ(list->getRect().height(), 8 + 2 * 24);
    EXPECT_EQ(list->getItemValue(0), UString("alpha"));
    EXPECT_EQ(list->getItemValue(1), UString("alphabet"));

    // Up before any pick changes nothing; the arrows pick among the rows
    // shown and put the pick in the control, which then counts as
    // unmodified.
    input.key(GDK_KEY_Up);
    ui_test::pumpPending();
    EXPECT_EQ(edit->getHistoryIndex(), -1);
    EXPECT_EQ(controlText(edit), UString("alp"));
    input.key(GDK_KEY_Down);
    ASSERT_TRUE(pumpUntil([&] { return controlText(edit) == "alpha"; })) << controlText(edit).str();
    EXPECT_FALSE(edit->getControl()->getModify());
    EXPECT_EQ(list->getVisibleRowCount(), 2);    // the pick narrows nothing
    for (int i = 0; i < 2; ++i)
        input.key(GDK_KEY_Down);
    ASSERT_TRUE(pumpUntil([&] { return edit->getHistoryIndex() == 1; }));
    ASSERT_TRUE(pumpUntil([&] { return controlText(edit) == "alphabet"; }));
    input.key(GDK_KEY_Up);
    ASSERT_TRUE(pumpUntil([&] { return controlText(edit) == "alpha"; }));
    EXPECT_EQ(edit->getText(), UString());

    // A click on a row takes its text and moves it to the top of the file.
    UShape* third = list->getItems()[2]->row;
    const URect row = third->toWindowRect(third->getRect());
    clickAt((row.left + row.right) / 2, (row.top + row.bottom) / 2);
    ASSERT_TRUE(pumpUntil([&] { return !edit->isEditing(); }));
    EXPECT_EQ(edit->getText(), UString("alphabet"));
    EXPECT_EQ(events, (std::vector<std::string> {"search:endEdit=alphabet"}));
    EXPECT_TRUE(list->isHidden());
    EXPECT_EQ(history(), UString("alphabet\nalpha\nbeta"));

    // What is typed and committed goes to the top as well.
    clickAt(100, 40);
    ASSERT_TRUE(pumpUntil([&] { return edit->isEditing(); }));
    type("gamma");
    input.key(GDK_KEY_Return);
    ASSERT_TRUE(pumpUntil([&] { return !edit->isEditing(); }));
    EXPECT_EQ(history(), UString("gamma\nalphabet\nalpha\nbeta"));
}

TEST_F(UEditWindowTest, TextTheHistoryDoesNotHoldHidesTheDropDown)
{
    writeHistory("alpha\nbeta");
    UEdit* edit = addEdit(URect(20, 20, 220, 60));
    edit->setHistory("app_search", folder);
    clickAt(100, 40);
    ASSERT_TRUE(pumpUntil([&] { return edit->getHistoryList() != nullptr; }));
    UList* list = edit->getHistoryList();
    type("zz");
    ASSERT_TRUE(pumpUntil([&] { return list->isHidden(); }));
    input.key(GDK_KEY_BackSpace);
    input.key(GDK_KEY_BackSpace);
    ASSERT_TRUE(pumpUntil([&] { return !list->isHidden() && list->getVisibleRowCount() == 2; }));
}

TEST_F(UEditWindowTest, LeavingItsParentEndsTheEditTakingItsText)
{
    auto* box = new UGroup;
    box->setBounds(URect(0, 0, 400, 300));
    wnd.getRootGroup()->addChild(box);
    auto* edit = new UEdit;
    edit->setBounds(URect(20, 20, 220, 60));
    box->addChild(edit);
    watch(edit, "name");
    clickAt(100, 40);
    ASSERT_TRUE(pumpUntil([&] { return edit->isEditing(); }));
    type("kim");
    ASSERT_TRUE(pumpUntil([&] { return controlText(edit) == "kim"; }));
    box->removeChild(edit);
    EXPECT_FALSE(edit->isEditing());
    EXPECT_EQ(edit->getText(), UString("kim"));
    EXPECT_EQ(events, (std::vector<std::string> {"name:endEdit=kim"}));
    delete edit;
    EXPECT_EQ(wnd.getFocusShape(), nullptr);
}

TEST_F(UEditWindowTest, DeletedEditLetsGoOfItsDropDown)
{
    writeHistory("one\ntwo");
    UEdit* edit = addEdit(URect(20, 20, 220, 60));
    edit->setHistory("app_search", folder);
    clickAt(100, 40);
    ASSERT_TRUE(pumpUntil([&] { return edit->getHistoryList() != nullptr; }));
    edit->deleteLater(0);
    // The list stays hidden in the window's group until the next turn.
    UShape* list = wnd.getRootGroup()->findChild("UList", false);
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isHidden());
    ASSERT_TRUE(pumpUntil([&] { return wnd.getRootGroup()->findChild("UList", false) == nullptr; }));
    // A window that goes with an open edit and its list takes both along.
    UEdit* other = addEdit(URect(20, 20, 220, 60));
    other->setHistory("app_search", folder);
    clickAt(100, 40);
    ASSERT_TRUE(pumpUntil([&] { return other->getHistoryList() != nullptr; }));
    wnd.destroyWindow();
    ui_test::pumpPending();
}

// The address bar's edit: its control over the text area, completions from
// the address history.
class UAddressEditWindowTest : public UEditWindowTest {
protected:
    UAddressEdit* addAddressEdit(const URect& bounds)
    {
        auto* edit = new UAddressEdit(UString(), "UAddressEdit");
        edit->setMarginLeft(9);
        edit->setBounds(bounds);
        wnd.getRootGroup()->addChild(edit);
        zoom.setWidth(14);
        edit->addLeftPart(&zoom);
        return edit;
    }
    // The number of rows of the completion list on the screen, or -1 while
    // none shows.
    static int completionRows()
    {
        int rows = -1;
        GList* windows = gtk_window_list_toplevels();
        for (GList* item = windows; item; item = item->next) {
            GtkWidget* window = GTK_WIDGET(item->data);
            if (gtk_window_get_window_type(GTK_WINDOW(window)) != GTK_WINDOW_POPUP || !gtk_widget_get_visible(window))
                continue;
            GtkWidget* view = findTreeView(window);
            if (view)
                rows = gtk_tree_model_iter_n_children(gtk_tree_view_get_model(GTK_TREE_VIEW(view)), nullptr);
        }
        g_list_free(windows);
        return rows;
    }
    static GtkWidget* findTreeView(GtkWidget* widget)
    {
        if (GTK_IS_TREE_VIEW(widget))
            return widget;
        if (!GTK_IS_CONTAINER(widget))
            return nullptr;
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        GtkWidget* found = nullptr;
        for (GList* child = children; child && !found; child = child->next)
            found = findTreeView(GTK_WIDGET(child->data));
        g_list_free(children);
        return found;
    }

    UShape zoom;
};

TEST_F(UAddressEditWindowTest, ControlOpensOverTheTextAreaOnly)
{
    UAddressEdit* edit = addAddressEdit(URect(0, 0, 200, 30));
    EXPECT_EQ(edit->getTextArea(), URect(33, 0, 210, 30));
    edit->setFocus();
    ASSERT_TRUE(edit->isEditing());
    EXPECT_EQ(edit->getControl()->getRect(), URect(37, 2, 200, 25));
    // A new size lays the parts out again and moves the open control into the
    // text area, inset by 4 px.
    edit->setBounds(URect(10, 40, 310, 76));
    EXPECT_EQ(edit->getTextArea(), URect(43, 40, 320, 76));
    EXPECT_EQ(edit->getControl()->getRect(), URect(47, 44, 316, 72));
    EXPECT_TRUE(edit->getControl()->hasFocus());
}

TEST_F(UAddressEditWindowTest, CompletionOffersTheUsersAddresses)
{
    UAddressHistory history(folder);
    for (const char* address : {"http://intranet.local/", "https://mail.example.org/inbox", "https://www.example.com/docs"})
        ASSERT_TRUE(history.add(address));
    UAddressEdit* edit = addAddressEdit(URect(20, 20, 380, 56));
    edit->setAddressHistory(folder);
    clickAt(200, 38);
    ASSERT_TRUE(pumpUntil([&] { return edit->isEditing() && edit->getControl()->hasFocus(); }));
    const struct {
        const char* typed;
        int rows;
    } steps[] = {
        {"exa", 1},      // "www." and the scheme need not be typed
        {"mail", 1},
        {"https", 2},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.typed);
        edit->getControl()->setText("");
        type(step.typed);
        ASSERT_TRUE(pumpUntil([&] { return controlText(edit) == step.typed && completionRows() == step.rows; }))
            << completionRows() << " " << controlText(edit).str();
    }
    // What is committed joins the history, without its query.
    edit->getControl()->setText("");
    type("https://portal.example/app?ticket=SECRET");
    // Nothing matches any more: the list goes, and Enter is the edit's.
    ASSERT_TRUE(pumpUntil([&] {
        return controlText(edit) == "https://portal.example/app?ticket=SECRET" && completionRows() == -1;
    }));
    input.key(GDK_KEY_Return);
    ASSERT_TRUE(pumpUntil([&] { return !edit->isEditing(); }));
    EXPECT_EQ(edit->getText(), UString("https://portal.example/app?ticket=SECRET"));
    EXPECT_EQ(history.load().front(), UString("https://portal.example/app"));
}

} // namespace
