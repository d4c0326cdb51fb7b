/*
 * Tests an edit's defaults, client rectangle, history file, drop-down and placeholder. The history
 * tests meet in one file on disk: setHistory picks it, addHistory rewrites it, and giving the edit
 * the focus turns it into the drop-down, so the file has to be in place before setFocus. A click
 * on a row closes the circle, since the chosen entry becomes the edit's text and moves to the top
 * of the file. The folder around that file is removed before and after each test.
 */
#include "UEdit.h"

#include "ControlTestSupport.h"
#include "UList.h"
#include "UtilFile.h"

#include <unistd.h>

#include <string>
#include <vector>

namespace {

using ui_test::ControlTest;

// Edits in a window without a native side: no control opens, but the focus,
// the history file and its drop-down work as in a real window.
class UEditTest : public ControlTest {
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        const char* sandbox = std::getenv("ORVEX_TEST_SANDBOX");
        // The process id keeps test processes that run side by side out of each other's history.
        folder = UString(sandbox ? sandbox : "/tmp") + "/edit-test-" + std::to_string(getpid()) + "/user/temp/history";
        Util::removeDirectory(folder);
    }
    void TearDown() override
    {
        ControlTest::TearDown();
        Util::removeDirectory(folder);
    }
    // The root group takes the edit over; callers keep the pointer only until the root's children
    // are removed.
    UEdit* addEdit(const URect& bounds)
    {
        auto* edit = new UEdit;
        edit->setBounds(bounds);
        root->addChild(edit);
        return edit;
    }
    // The history key, here "app_search", is the file's name in a "history" directory below the
    // folder given to setHistory.
    UString path() const { return folder + "/history/app_search"; }

    UString folder;
};

TEST_F(UEditTest, DefaultsAndClientRectangle)
{
    uptr<UObject> made = UClass::createObject("UEdit");
    auto* edit = dynamic_cast<UEdit*>(made.get());
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->getText(), UString());
    EXPECT_EQ(edit->getStyleName(), UString());
    EXPECT_EQ(edit->getStroke(), static_cast<int32_t>(0xFFA9A9A9u));
    EXPECT_EQ(edit->getFocusIndicator(), 1);
    EXPECT_FALSE(edit->getWantReturn());
    EXPECT_TRUE(edit->canFocus());
    EXPECT_EQ(edit->getNaturalSize(), (USize {0, 30}));
    EXPECT_TRUE(edit->isKindOf(UClass::forName("UText")));

    struct Case {
        int left, top, right, bottom;
        URect client;
    };
    // The client rectangle is the bounds less 4 px and the padding on each side: in the second
    // case left is 10 + 4 + 6 = 20 and right is 200 - 4 - 10 = 186.
    const Case cases[] = {
        {0, 0, 0, 0, URect(14, 24, 196, 56)},
        {6, 2, 10, 0, URect(20, 26, 186, 56)},
    };
    for (const Case& c : cases) {
        edit->setBounds(URect(10, 20, 200, 60));
        edit->setPaddingLeft(c.left);
        edit->setPaddingTop(c.top);
        edit->setPaddingRight(c.right);
        edit->setPaddingBottom(c.bottom);
        EXPECT_EQ(edit->getClientRect(), c.client);
    }
}

struct HistoryCase {
    const char* name;
    const char* before;    // null: no file
    std::vector<const char*> added;
    const char* after;     // null: no file
};

TEST_F(UEditTest, HistoryFileKeepsTheNewestEntryFirst)
{
    // The file holds at most eleven lines: "new" above eleven old ones would make twelve, so "11"
    // drops out.
    const HistoryCase cases[] = {
        {"the same entry twice is kept once", nullptr, {"abc", "abc"}, "abc"},
        {"an older equal line moves to the top", "a\nb\nc", {"b"}, "b\na\nc"},
        {"blanks around an entry are dropped", nullptr, {"  padded\t\r\n"}, "padded"},
        {"a blank entry changes nothing", "x", {"   "}, "x"},
        {"an empty entry changes nothing", "x", {""}, "x"},
        {"eleven lines lose their last", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11", {"new"}, "new\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10"},
        {"case matters", "abc", {"ABC"}, "ABC\nabc"},
    };
    UEdit* edit = addEdit(URect(20, 20, 220, 60));
    edit->setHistory("app_search", folder);
    EXPECT_EQ(Util::getPathType(folder), Util::PATH_DIRECTORY);
    EXPECT_EQ(edit->getHistoryPath(), path());
    for (const HistoryCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one edit and one file. As the file changes behind the edit's back, they
        // pass only if addHistory works from what is on disk at that moment.
        Util::deletePath(path());
        if (c.before) {
            ASSERT_TRUE(Util::writeFile(c.before, path()));
        }
        for (const char* entry : c.added)
            edit->addHistory(entry);
        if (c.after)
            EXPECT_EQ(Util::readFile(path()), UString(c.after));
        else
            EXPECT_EQ(Util::getPathType(path()), Util::PATH_NONE);
    }
    // Without a key nothing is kept.
    Util::deletePath(path());
    // The file was deleted just before, so its absence afterwards shows that addHistory wrote
    // nothing.
    edit->setHistory(UString(), folder);
    edit->addHistory("lost");
    EXPECT_EQ(Util::getPathType(path()), Util::PATH_NONE);
}

struct DropDownCase {
    const char* name;
    const char* content;    // null: no file
    int rows;               // -1: no list
};

TEST_F(UEditTest, DropDownOffersTheFirstTenEntriesUpToAnEmptyLine)
{
    // Ten rows is the limit even where the file has more lines, and reading stops at an empty
    // line, so "b" in the second case is not offered.
    const DropDownCase cases[] = {
        {"fifteen lines", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15", 10},
        {"an empty line ends it", "a\n\nb", 1},
        {"three lines", "a\nb\nc", 3},
        {"an empty file", "", -1},
        {"no file", nullptr, -1},
    };
    for (const DropDownCase& c : cases) {
        SCOPED_TRACE(c.name);
        root->removeAllChildren(true);
        Util::deletePath(path());
        if (c.content) {
            // For empty content the result of the write does not count: an empty file and a
            // missing one both give no list.
            ASSERT_TRUE(Util::writeFile(c.content, path()) || !*c.content);
        }
        UEdit* edit = addEdit(URect(20, 30, 220, 70));
        edit->setHistory("app_search", folder);
        edit->setFocus();
        EXPECT_EQ(wnd.getFocusShape(), edit);
        UList* list = edit->getHistoryList();
        if (c.rows < 0) {
            EXPECT_EQ(list, nullptr);
            continue;
        }
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(static_cast<int>(list->getItems().size()), c.rows);
        EXPECT_EQ(list->getVisibleRowCount(), c.rows);
        // The list starts 5 px below the edit (70 + 5 = 75) and is 8 px plus 24 px per row high,
        // so three rows end at 155.
        EXPECT_EQ(list->getRect(), URect(20, 75, 220, 75 + 8 + 24 * c.rows));
        EXPECT_EQ(edit->getHistoryIndex(), -1);
        // It does not take the focus: the edit keeps it.
        EXPECT_EQ(wnd.getFocusShape(), edit);
    }
}

TEST_F(UEditTest, PressInTheDropDownKeepsTheEditAndAClickChoosesTheEntry)
{
    ASSERT_TRUE(Util::writeFile("red\ngreen\nblue", path()));
    UEdit* edit = addEdit(URect(20, 30, 220, 70));
    edit->setHistory("app_search", folder);
    std::vector<std::string> ends;
    // The handler notes the text at the time of the event, which proves that the choice is in the
    // edit before "endEdit" is raised.
    edit->addEventHandler("endEdit", [&ends](UShape* shape, void*) {
        ends.push_back(static_cast<UEdit*>(shape)->getText().str());
        return 1;
    });
    edit->setFocus();
    UList* list = edit->getHistoryList();
    ASSERT_NE(list, nullptr);
    UShape* green = list->getItems()[1]->row;
    // The mouse helpers take window coordinates, so the row's rectangle is converted first.
    const URect r = green->toWindowRect(green->getRect());
    down((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    EXPECT_EQ(wnd.getFocusShape(), edit);
    up((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    EXPECT_EQ(edit->getText(), UString("green"));
    EXPECT_EQ(ends, std::vector<std::string> {"green"});
    // The old list is only hidden at this point, so the pointer can still be used here.
    EXPECT_TRUE(list->isHidden());
    EXPECT_EQ(Util::readFile(path()), UString("green\nred\nblue"));
    // Focused again, the edit makes a fresh list.
    edit->setFocus();
    ASSERT_NE(edit->getHistoryList(), nullptr);
    EXPECT_EQ(edit->getHistoryList()->getItemValue(0), UString("green"));
    EXPECT_EQ(root->findChild("UList", false), edit->getHistoryList());
}

TEST_F(UEditTest, PlaceholderShowsOnlyWhileEmpty)
{
    UEdit* edit = addEdit(URect(20, 20, 220, 60));
    edit->setPlaceholder("Search");
    edit->setFontSize(14);
    // The darkest grey of the text area: the placeholder is drawn in
    // #808080, a text in black.
    const auto darkest = [this]() {
        UMemDC& buffer = paint();
        uint32_t low = 0xFF;
        // The scan stays 5 px inside the bounds to keep the outline out of the measurement. One
        // colour channel is enough, as grey has the same value in all three.
        for (int y = 25; y < 55; ++y) {
            for (int x = 25; x < 120; ++x)
                low = std::min(low, buffer.getPixel(x, y) >> 8 & 0xFF);
        }
        return low;
    };
    EXPECT_EQ(darkest(), 0x80u);
    edit->setText("typed");
    // Smoothed glyphs need not reach pure black, so the limit is merely well below the
    // placeholder's 0x80.
    EXPECT_LT(darkest(), 0x40u);
    edit->setText("");
    EXPECT_EQ(darkest(), 0x80u);
}

} // namespace
