/*
 * Drives radio groups through simulated clicks and checks the value, the selected index, the order
 * of events and what gets drawn. Type 0 marks the selection by swapping a picture beside each
 * label, while types 1 and 2 lay a chip, the indicator, over the selected label. A click on
 * another item first raises beforeradiochange, which can veto, then changes the value and raises
 * itemclick and click. Item shapes are built once the radio is in the tree, and later changes to
 * the items wait for a relayout. The second fixture reuses these helpers for a strip whose arrows
 * both scroll the labels and move the selection.
 */
#include "UNaviRadio.h"
#include "URadio.h"

#include "ControlTestSupport.h"
#include "UImage.h"
#include "UText.h"
#include "UView.h"

#include <string>
#include <vector>

namespace {

using ui_test::ControlTest;

constexpr uint32_t chipRed = 0xFFE60012u;
constexpr uint32_t white = 0xFFFFFFFFu;

// The journal collects into one vector per test, so a test that loops over several radios has to
// clear events as well as the root before each round.
class URadioTest : public ControlTest {
protected:
    // A radio of the type with items "a", "b", "c" of 60 px labels.
    URadio* place(URadio* radio, const URect& bounds = URect(0, 0, 300, 40), int32_t width = 60)
    {
        // Items and bounds are set before the radio joins the root, so its first layout already
        // has both. Three labels of 60 px take 180 of the default 300, which leaves free space to
        // the right of the last one.
        radio->addItem("a", "Alpha", width)->addItem("b", "Beta", width)->addItem("c", "Gamma", width);
        radio->setBounds(bounds);
        root->addChild(radio);
        return radio;
    }
    // Records the radio's events as "name:value:index".
    void journal(URadio* radio, int veto = 0)
    {
        // Values and indexes are read at the moment an event fires, so the record shows which side
        // of the change it falls on: beforeradiochange still sees the old item, itemclick already
        // the new one. The handlers keep the raw radio pointer and must not run after the radio is
        // gone.
        for (const char* name : {"beforeradiochange", "itemclick", "click"}) {
            radio->addEventHandler(name, [this, radio, name, veto](UShape*, void* data) {
                events.push_back(std::string(name) + ":" + radio->getValue().str() + ":" +
                                 std::to_string(radio->getSelectedIndex()) + (data ? "" : ":null"));
                // A nonzero result from beforeradiochange refuses the change. The other two events
                // return 0 whatever the veto, so a test with a veto measures that one refusal and
                // nothing else.
                return std::string(name) == "beforeradiochange" ? veto : 0;
            });
        }
    }
    // Searches below the direct children too, because a UNaviRadio keeps its labels inside an
    // inner strip. The result is null while no shape has been built for the item.
    UShape* labelOf(URadio* radio, const char* id) { return radio->findChild(UString("UText#") + id, true); }
    UString pictureOf(URadio* radio, const char* id)
    {
        auto* picture = dynamic_cast<UImage*>(radio->findChild(UString("UImage#") + id, false));
        return picture ? picture->getSrc() : UString("(none)");
    }
    // The middle of a shape in window coordinates.
    UPoint middleOf(UShape* shape)
    {
        // The shape's rectangle is relative to its parent, whereas mouse messages need window
        // coordinates. Without the conversion, clicks would miss as soon as a parent is not at the
        // origin.
        const URect r = shape->toWindowRect(shape->getRect());
        return UPoint {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    void clickOn(UShape* shape)
    {
        const UPoint p = middleOf(shape);
        click(p.x, p.y);
    }

    std::vector<std::string> events;
};

TEST_F(URadioTest, ClickOnAnotherItemAsksThenChangesAndReports)
{
    for (const int type : {0, 1, 2}) {
        SCOPED_TRACE(type);
        // The radio of the previous type has to go first, since the new one takes the same bounds
        // and the click must land on it.
        root->removeAllChildren(true);
        events.clear();
        URadio* radio = place(new URadio(type));
        // Selected before the handlers are attached, so the journal holds just what the click
        // raises.
        radio->setValue("a");
        journal(radio);
        UShape* target = type == 0 ? radio->findChild("UImage#b", false) : labelOf(radio, "b");
        ASSERT_NE(target, nullptr);
        clickOn(target);
        EXPECT_EQ(events, (std::vector<std::string> {"beforeradiochange:a:0", "itemclick:b:1", "click:b:1"}));
        EXPECT_EQ(radio->getValue(), UString("b"));
    }
}

TEST_F(URadioTest, VetoBeforeTheChangeKeepsTheOldSelection)
{
    for (const int type : {0, 1, 2}) {
        SCOPED_TRACE(type);
        root->removeAllChildren(true);
        events.clear();
        URadio* radio = place(new URadio(type));
        radio->setValue("a");
        journal(radio, 1);
        // Type 0 is checked by its pictures, so it gets an empty placeholder here. For the other
        // types the chip's rectangle is saved to show that a refused click does not move it.
        const URect chipBefore = type == 0 ? URect() : radio->getIndicator()->getRect();
        clickOn(type == 0 ? radio->findChild("UImage#c", false) : labelOf(radio, "c"));
        // The veto suppresses itemclick but not click, which still arrives and reports the
        // unchanged item a at index 0.
        EXPECT_EQ(events, (std::vector<std::string> {"beforeradiochange:a:0", "click:a:0"}));
        EXPECT_EQ(radio->getValue(), UString("a"));
        if (type == 0) {
            EXPECT_EQ(pictureOf(radio, "a"), UString("radio_checked"));
            EXPECT_EQ(pictureOf(radio, "c"), UString("radio_unchecked"));
        } else {
            EXPECT_EQ(radio->getIndicator()->getRect(), chipBefore);
        }
    }
}

TEST_F(URadioTest, ClickOnTheSelectedItemOnlyClicks)
{
    URadio* radio = place(new URadio(1));
    radio->setValue("b");
    journal(radio);
    clickOn(labelOf(radio, "b"));
    // No change is pending, so neither the question beforehand nor itemclick is raised. A handler
    // that must react to a repeated click on the same item has to listen for click.
    EXPECT_EQ(events, (std::vector<std::string> {"click:b:1"}));
}

TEST_F(URadioTest, TypeZeroChecksOnePictureAtATime)
{
    URadio* radio = place(new URadio(0));
    EXPECT_EQ(pictureOf(radio, "a"), UString("radio_unchecked"));
    radio->setValue("a");
    EXPECT_EQ(pictureOf(radio, "a"), UString("radio_checked"));
    // The label clicks as its picture does.
    UShape* label = nullptr;
    // The label is looked up by its ItemID attribute, which ties it to the same item as the
    // picture named UImage#c.
    for (int i = 0; i < radio->getChildCount(); ++i) {
        UShape* child = radio->getChild(i);
        if (dynamic_cast<UText*>(child) && child->getAttribute("ItemID").toString() == "c")
            label = child;
    }
    ASSERT_NE(label, nullptr);
    clickOn(label);
    EXPECT_EQ(radio->getValue(), UString("c"));
    EXPECT_EQ(pictureOf(radio, "a"), UString("radio_unchecked"));
    EXPECT_EQ(pictureOf(radio, "c"), UString("radio_checked"));
    // An unknown id unchecks the old picture and checks none.
    radio->setValue("zzz");
    for (const char* id : {"a", "b", "c"})
        EXPECT_EQ(pictureOf(radio, id), UString("radio_unchecked")) << id;
}

TEST_F(URadioTest, TypeZeroItemsOfWidthMinusOneStandOneUnderTheOther)
{
    // A width of -1 gives each item a row of its own, 30 px apart: 0, 30 and 60. The bounds are
    // 100 high so that all three rows fit.
    URadio* stacked = place(new URadio(0), URect(0, 0, 300, 100), -1);
    std::vector<int> tops;
    for (const char* id : {"a", "b", "c"})
        tops.push_back(stacked->findChild(UString("UImage#") + id, false)->getRect().top);
    EXPECT_EQ(tops, (std::vector<int> {0, 30, 60}));

    auto* flowing = new URadio(0);
    flowing->addItem("a", "Alpha")->addItem("b", "Beta");
    // The second radio sits at 120, below the first, yet its picture is expected at top 0 because
    // child rectangles count from the radio's own corner. Items added without a width share that
    // first row, so b stands to the right of a.
    flowing->setBounds(URect(0, 120, 300, 150));
    root->addChild(flowing);
    EXPECT_EQ(flowing->findChild("UImage#b", false)->getRect().top, 0);
    EXPECT_GT(flowing->findChild("UImage#b", false)->getRect().left, 0);
}

TEST_F(URadioTest, SelectedIndexOutOfRangeSelectsNone)
{
    URadio* radio = place(new URadio(2));
    radio->setSelectedIndex(1);
    EXPECT_EQ(radio->getValue(), UString("b"));
    EXPECT_EQ(radio->getSelectedIndex(), 1);
    // With three items the valid indexes are 0 to 2. Index 5 is not clamped to the last item: it
    // drops the selection, the value reads [none] and the index -1. The chip object survives,
    // merely hidden, so a later selection can reuse it.
    radio->setSelectedIndex(5);
    EXPECT_EQ(radio->getValue(), UString("[none]"));
    EXPECT_EQ(radio->getSelectedIndex(), -1);
    EXPECT_TRUE(radio->getIndicator()->isHidden());
    // A later selection that finds its label shows the chip again.
    radio->setValue("c");
    EXPECT_FALSE(radio->getIndicator()->isHidden());
    EXPECT_EQ(radio->getIndicator()->getRect().left, labelOf(radio, "c")->getRect().left);
}

TEST_F(URadioTest, TypeTwoChipTakesThePointersColour)
{
    URadio* radio = place(new URadio(2));
    radio->setValue("b");
    UView* chip = radio->getIndicator();
    ASSERT_NE(chip, nullptr);
    const URect label = labelOf(radio, "b")->getRect();
    // The chip takes its left and right edges from the label but covers the full 40 px height of
    // the radio, not the label's own height.
    EXPECT_EQ(chip->getRect(), URect(label.left, 0, label.right, 40));
    auto* chipText = dynamic_cast<UText*>(chip->findChild("UText", false));
    ASSERT_NE(chipText, nullptr);
    EXPECT_EQ(chipText->getText(), UString("Beta"));
    EXPECT_EQ(static_cast<uint32_t>(chipText->getTextColor()), white);
    UMemDC& buffer = paint();
    // Label coordinates serve directly as buffer coordinates because the radio lies at the
    // window's origin. The samples stay near the label's edge to keep clear of the centred text.
    EXPECT_EQ(buffer.getPixel(label.left + 4, 10), chipRed);
    EXPECT_EQ(buffer.getPixel(label.left - 4, 10), white);    // beside the chip
    // The pointer below the chip, in the middle.
    EXPECT_EQ(buffer.getPixel((label.left + label.right) / 2, 38), chipRed);
}

TEST_F(URadioTest, TypeOneChipIsWhiteWithARedLineOverTheGreyBaseLine)
{
    URadio* radio = place(new URadio(1));
    // The root is painted grey because the chip is white. On the usual white background the test
    // could not tell a chip from no chip.
    root->setFill(static_cast<int32_t>(0xFF808080u));
    radio->setValue("a");
    UView* chip = radio->getIndicator();
    ASSERT_NE(chip, nullptr);
    auto* chipText = dynamic_cast<UText*>(chip->findChild("UText", false));
    ASSERT_NE(chipText, nullptr);
    EXPECT_TRUE(chipText->getFontBold());
    const URect label = labelOf(radio, "a")->getRect();
    UMemDC& buffer = paint();
    EXPECT_EQ(buffer.getPixel(label.left + 3, 10), white);
    EXPECT_EQ(buffer.getPixel(label.left + 3, 38), 0xFFFF0000u);
    // 30 px past the right edge of a lies under the unselected b, where the base line shows
    // without the red line over it.
    EXPECT_EQ(buffer.getPixel(label.right + 30, 38), 0xFFD3D3D3u);
}

TEST_F(URadioTest, NoChipInARadioSixPixelsHigh)
{
    // At this height no indicator is created even though an item is selected, so callers have to
    // expect null. This differs from the hidden chip of a radio without a selection.
    URadio* radio = place(new URadio(2), URect(0, 0, 300, 6));
    radio->setValue("a");
    EXPECT_EQ(radio->getIndicator(), nullptr);
}

TEST_F(URadioTest, ValueSetBeforeCreationShowsOnceCreated)
{
    auto* radio = new URadio(0);
    radio->addItem("a", "Alpha")->addItem("b", "Beta");
    // The value is accepted while the radio has no shapes at all, which the child count of 0
    // confirms. It is kept and applied to the pictures when addChild builds them.
    radio->setValue("b");
    EXPECT_EQ(radio->getChildCount(), 0);
    radio->setBounds(URect(0, 0, 300, 30));
    root->addChild(radio);
    EXPECT_EQ(pictureOf(radio, "b"), UString("radio_checked"));
}

TEST_F(URadioTest, ItemsAddedOrRenamedLaterAppearAtTheNextRelayout)
{
    URadio* radio = place(new URadio(1));
    // Both calls change the item list but not the shapes, so the new label stays absent until
    // relayout. Renaming the unknown id zzz neither fails nor adds an item: the count ends at 3 +
    // 1 = 4.
    radio->addItem("d", "Delta", 60);
    radio->setItemText("a", "First");
    radio->setItemText("zzz", "Nobody");
    EXPECT_EQ(labelOf(radio, "d"), nullptr);
    radio->relayout();
    ASSERT_NE(labelOf(radio, "d"), nullptr);
    EXPECT_EQ(dynamic_cast<UText*>(labelOf(radio, "a"))->getText(), UString("First"));
    EXPECT_EQ(radio->getItemCount(), 4);
}

TEST_F(URadioTest, NaturalWidthLaysTheItemsOnOneLine)
{
    auto* radio = new URadio(2);
    EXPECT_EQ(radio->getNaturalSize(), (USize {0, 30}));    // no item shapes yet
    radio->addItem("a", "Alpha", 60)->addItem("b", "Beta", 70);
    radio->setLeft(0)->setTop(0);
    // The width is left unset, as the radio has to derive it from its items: 60 + 70 = 130. The
    // height of 40 does not enter the natural size, which stays at 30.
    radio->setHeight(40);
    root->addChild(radio);
    EXPECT_EQ(radio->getNaturalSize(), (USize {130, 30}));
}

TEST_F(URadioTest, HandlerThatDeletesTheRadioEndsTheClick)
{
    URadio* radio = place(new URadio(1));
    int clicks = 0;
    // The radio goes away in the middle of its own click handling. After itemclick it must notice
    // this and stop, otherwise it would raise click on a deleted object. The zero click count
    // shows that the sequence ended there.
    radio->addEventHandler("itemclick", [](UShape* shape, void*) {
        shape->deleteLater(0);
        return 0;
    });
    radio->addEventHandler("click", [&](UShape*, void*) { return ++clicks; });
    clickOn(labelOf(radio, "b"));
    EXPECT_EQ(root->getChildCount(), 0);
    EXPECT_EQ(clicks, 0);
}

TEST_F(URadioTest, MadeByClassName)
{
    for (const char* name : {"URadio", "UNaviRadio"}) {
        // The objects never enter the tree, so the owning pointer frees them at the end of each
        // round. The type and spacing checked below are the defaults of a radio made without
        // arguments.
        uptr<UObject> made = UClass::createObject(name);
        auto* radio = dynamic_cast<URadio*>(made.get());
        ASSERT_NE(radio, nullptr) << name;
        EXPECT_EQ(radio->getType(), 0);
        EXPECT_EQ(radio->getItemSpace(), 10);
    }
    EXPECT_TRUE(UClass::createObject("UNaviRadio")->isKindOf(URadio::staticClass()));
}

// Tab strips with more labels than fit.

class UNaviRadioTest : public URadioTest {
protected:
    // Six labels of 60 px in a strip of 300 - 60: four fit.
    UNaviRadio* placeNavi(int count = 6)
    {
        auto* radio = new UNaviRadio(2);
        for (int i = 0; i < count; ++i)
            radio->addItem(UString::format("t%d", i), UString::format("Tab %d", i), 60);
        radio->setBounds(URect(0, 0, 300, 40));
        root->addChild(radio);
        return radio;
    }
    UShape* arrows(UNaviRadio* radio) { return radio->findChild("#naviView", true); }
    std::vector<std::string> shownLabels(UNaviRadio* radio)
    {
        std::vector<std::string> out;
        auto* strip = dynamic_cast<UGroup*>(radio->findChild("#bkview", false));
        for (int i = 0; strip && i < strip->getChildCount(); ++i) {
            // The strip may hold other shapes besides the labels, so only text shapes with an ID
            // are counted. Hidden ones are not filtered out.
            if (auto* label = dynamic_cast<UText*>(strip->getChild(i)); label && !label->getID().isEmpty())
                out.push_back(label->getID().str());
        }
        return out;
    }
};

TEST_F(UNaviRadioTest, ArrowsHideWhileEveryLabelFits)
{
    // Four labels need 4 * 60 = 240 px, exactly the room beside the arrows, so an exact fit counts
    // as fitting. The arrow view exists even then and is merely hidden.
    UNaviRadio* few = placeNavi(4);
    ASSERT_NE(arrows(few), nullptr);
    EXPECT_TRUE(arrows(few)->isHidden());
    EXPECT_EQ(shownLabels(few).size(), 4u);
    root->removeAllChildren(true);
    UNaviRadio* many = placeNavi(6);
    EXPECT_FALSE(arrows(many)->isHidden());
    EXPECT_EQ(shownLabels(many), (std::vector<std::string> {"t0", "t1", "t2", "t3"}));
}

TEST_F(UNaviRadioTest, RightArrowScrollsWhileLabelsAreCutOffAndSelectsTheNext)
{
    UNaviRadio* radio = placeNavi();
    radio->setValue("t0");
    journal(radio);
    // Scrolling stops at 6 - 4 = 2, when t2 to t5 are in view, while the selection goes on to t5.
    // The last step repeats the click at the end: nothing wraps round or runs past the last item.
    const struct {
        int firstVisible;
        const char* selected;
    } steps[] = {{1, "t1"}, {2, "t2"}, {2, "t3"}, {2, "t4"}, {2, "t5"}, {2, "t5"}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.selected);
        click(286, 12);    // the right arrow
        EXPECT_EQ(radio->getFirstVisible(), step.firstVisible);
        EXPECT_EQ(radio->getValue(), UString(step.selected));
        // The chip lies over the selected label.
        ASSERT_NE(radio->getIndicator(), nullptr);
        EXPECT_EQ(radio->getIndicator()->getRect().left, labelOf(radio, step.selected)->getRect().left);
    }
    // Arrow clicks carry no mouse data.
    EXPECT_EQ(events.front(), "beforeradiochange:t0:0:null");
    click(262, 12);    // the left arrow: t4, and t4 is not below count - 2, so no scroll
    EXPECT_EQ(radio->getValue(), UString("t4"));
    EXPECT_EQ(radio->getFirstVisible(), 2);
    // From t4 the selection goes to t3, and 3 is below 6 - 2 = 4, so the strip scrolls back from 2
    // to 1. The selected label stays in view among t1 to t4.
    click(262, 12);
    EXPECT_EQ(radio->getValue(), UString("t3"));
    EXPECT_EQ(radio->getFirstVisible(), 1);
}

TEST_F(UNaviRadioTest, ArrowsWithoutSelectionTakeTheFirstItem)
{
    UNaviRadio* radio = placeNavi();
    // With no selection the index is -1, and the left arrow must not step further down from there.
    // It selects item 0 without scrolling.
    click(262, 12);
    EXPECT_EQ(radio->getValue(), UString("t0"));
    EXPECT_EQ(radio->getFirstVisible(), 0);
}

TEST_F(UNaviRadioTest, ClickOnALabelSelectsIt)
{
    UNaviRadio* radio = placeNavi();
    journal(radio);
    clickOn(labelOf(radio, "t2"));
    EXPECT_EQ(radio->getValue(), UString("t2"));
    EXPECT_EQ(events.size(), 3u);
    // The chip must also be painted inside the scrolling strip, not just recorded as the new
    // value.
    EXPECT_EQ(paint().getPixel(labelOf(radio, "t2")->getRect().left + 4, 10), chipRed);
}

} // namespace
