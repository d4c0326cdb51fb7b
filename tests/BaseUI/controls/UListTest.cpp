/*
 * A list of four rows is popped up in the fixture's root, then filtered, clicked and painted, with
 * its geometry and styles checked after each step. Clicks travel through the window to a row, and
 * the list's "itemclick" handler records the value of the row selected at that moment. Filtering
 * changes which rows are visible but not their item index or the selection, so tests can address
 * hidden rows too.
 */
#include "UList.h"

#include "ControlTestSupport.h"
#include "UText.h"

#include <string>
#include <vector>

namespace {

using ui_test::ControlTest;

// A list of fruit at (20, 20), 200 wide, sized to its rows.
class UListTest : public ControlTest {
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        list = new UList;
        for (const char* text : {"apple", "pineapple", "banana", "Apple pie"})
            list->addItem(text);
        // Only the width is fixed here; popup() supplies the position and the height comes from
        // the rows.
        list->setWidth(200);
        list->addEventHandler("itemclick", [this](UShape*, void*) {
            // Reading the selection inside the handler requires the list to select the row before
            // it fires the event; otherwise the previous row's value, or an empty string, would be
            // recorded.
            UShape* row = list->getSelectedRow();
            clicks.push_back(row ? row->getValue().str() : std::string());
            return 1;
        });
        list->popup(20, 20, root);
    }
    // The index counts items in the order added, hidden ones included, whereas getItemValue()
    // counts visible rows only.
    UShape* row(size_t index) { return list->getItems()[index]->row; }
    void clickRow(size_t index)
    {
        UShape* shape = row(index);
        const URect r = shape->toWindowRect(shape->getRect());
        click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }

    UList* list = nullptr;
    std::vector<std::string> clicks;
};

struct FilterCase {
    const char* text;
    std::vector<std::string> shown;
};

TEST_F(UListTest, FilterKeepsTheRowsContainingTheText)
{
    EXPECT_EQ(list->getVisibleRowCount(), 4);
    // Four rows of 24 plus 8 of padding make 104, so the list ends at 124.
    EXPECT_EQ(list->getRect(), URect(20, 20, 220, 20 + 8 + 4 * 24));
    const FilterCase cases[] = {
        {"apple", {"apple", "pineapple"}},    // case matters
        {"Apple", {"Apple pie"}},
        {"an", {"banana"}},
        {"", {"apple", "pineapple", "banana", "Apple pie"}},
        {"zzz", {}},
    };
    // The cases run on one list without a reset. "Apple" must bring back "Apple pie", which the
    // case before it hid, so each filter has to search all items.
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.text);
        list->filter(c.text);
        const int count = static_cast<int>(c.shown.size());
        EXPECT_EQ(list->getVisibleRowCount(), count);
        std::vector<std::string> shown;
        // An index past the last visible row yields an empty value, which ends the loop.
        for (int i = 0; !list->getItemValue(i).isEmpty(); ++i)
            shown.push_back(list->getItemValue(i).str());
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(list->getItemValue(count), UString());
        EXPECT_EQ(list->isHidden(), count == 0);
        if (count > 0) {
            EXPECT_EQ(list->getHeight(), 8 + 24 * count);
            // The rows shown close up from the top.
            for (int i = 0; i < 4; ++i) {
                UShape* shape = row(i);
                if (!shape->isHidden() && shape->getValue() == UString(c.shown.back())) {
                    // Rows start 4 below the list's top. With two shown, "pineapple" sits at 28;
                    // when "Apple pie" is the only one, it moves up to 4.
                    EXPECT_EQ(shape->getRect().top, 4 + 24 * (count - 1));
                }
            }
        }
    }
}

TEST_F(UListTest, ClickedRowIsSelectedUntilAnotherIsClicked)
{
    EXPECT_EQ(row(0)->getID(), UString("_List_"));
    EXPECT_EQ(row(0)->getStyleName(), UString("list"));
    clickRow(1);
    EXPECT_EQ(clicks, std::vector<std::string> {"pineapple"});
    EXPECT_EQ(row(1)->getStyleName(), UString("selected"));
    clickRow(2);
    EXPECT_EQ(row(1)->getStyleName(), UString("list"));
    EXPECT_EQ(row(2)->getStyleName(), UString("selected"));
    // Again on the selected row: reported again, still selected.
    clickRow(2);
    EXPECT_EQ(clicks, (std::vector<std::string> {"pineapple", "banana", "banana"}));
    EXPECT_EQ(row(2)->getStyleName(), UString("selected"));
    // A filter leaves the selection alone; a list never removes itself.
    list->filter("apple");
    // "banana" does not contain "apple", so the selected row is now hidden and still remains
    // selected.
    EXPECT_EQ(list->getSelectedRow(), row(2));
    EXPECT_EQ(root->indexOf(list), 0);
    EXPECT_EQ(wnd.getFocusShape(), nullptr);
}

TEST_F(UListTest, SelectedRowPaintsItsFill)
{
    clickRow(0);
    // Moves the pointer off the list, which ends at (220, 124), so that no hover style mixes with
    // the colours read below.
    hover(300, 250);
    UMemDC& buffer = paint();
    // The fill's alpha 0xA0 is 160 of 255. Its red of 150 over white gives about 150 * 0.63 + 255
    // * 0.37 = 189, next to the expected 0xBE (190), so the comparison allows for rounding.
    const URect r = row(0)->toWindowRect(row(0)->getRect());
    // "#a096d9f9" over the list's white.
    EXPECT_TRUE(ui_test::nearColor(buffer.getPixel(r.left + 50, r.top + 8), 0xFFBEE7FBu))
        << std::hex << buffer.getPixel(r.left + 50, r.top + 8);
    const URect other = row(1)->toWindowRect(row(1)->getRect());
    EXPECT_EQ(buffer.getPixel(other.left + 50, other.top + 8), 0xFFFFFFFFu);
}

TEST_F(UListTest, ListOfAnotherStyleStillUsesTheListLayout)
{
    auto* named = new UList("sites", false);
    named->addItem("a.example");
    named->popup(250, 20, root);
    // One row gives 8 + 24 = 32, the same measures as the default style, although the rows carry
    // the name "sites".
    EXPECT_EQ(named->getContentHeight(), 8 + 24);
    EXPECT_EQ(named->getItems()[0]->row->getStyleName(), UString("sites"));
    uptr<UObject> made = UClass::createObject("UList");
    auto* byName = dynamic_cast<UList*>(made.get());
    ASSERT_NE(byName, nullptr);
    EXPECT_FALSE(byName->isPopup());
    EXPECT_FALSE(byName->isScrollable());
    EXPECT_EQ(byName->getStyleName(), UString("list"));
}

} // namespace
