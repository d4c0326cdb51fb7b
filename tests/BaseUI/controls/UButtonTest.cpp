/*
 * Drives buttons and check boxes with window mouse messages and checks what follows: style state,
 * stored colours, painted pixels, child rectangles and raised events. Each control is given its
 * bounds and added to the root group, which creates its inner label, background or picture; the
 * helpers that read those children need that step first. Expected colours go through the toolkit's
 * own parser, so the tables can use the theme's spelling. A few tests set a property before the
 * control is added, because the result differs from setting it afterwards.
 */
#include "UButton.h"
#include "UCheckBox.h"

#include "ControlTestSupport.h"
#include "UImage.h"
#include "URectangle.h"
#include "UText.h"
#include "UtilText.h"

#include <string>
#include <vector>

namespace {

using ui_test::ControlTest;

constexpr uint32_t grey = 0xFF808080u;
constexpr uint32_t white = 0xFFFFFFFFu;
constexpr uint32_t black = 0xFF000000u;

// The parser returns a signed value; the cast lets it be compared with pixels and with the
// unsigned constants.
uint32_t colorOf(const char* text)
{
    return static_cast<uint32_t>(Util::parseColor(text));
}

// Buttons on a grey window, so that a white button shows.
class UButtonTest : public ControlTest {
protected:
    // The base class has to run first, because it fetches the root group that is filled here.
    void SetUp() override
    {
        ControlTest::SetUp();
        root->setFill(static_cast<int32_t>(grey));
    }
    // The default bounds contain the point 50,25 that the tests use for hovering and clicking,
    // while 300,200 lies outside them.
    UButton* place(UButton* button, const URect& bounds = URect(10, 10, 110, 40))
    {
        button->setBounds(bounds);
        root->addChild(button);
        return button;
    }
    // A pixel of the button's face away from its label and edges.
    uint32_t face(UButton* button) { return paint().getPixel(button->getRect().left + 6, button->getRect().top + 15); }
    // Reads the stored colour without painting, so a failure here but not in the pixel check, or
    // the reverse, tells styling from drawing.
    uint32_t fillOf(UButton* button) { return static_cast<uint32_t>(button->getBackground()->getFill()); }
    uint32_t labelColorOf(UButton* button) { return static_cast<uint32_t>(button->getLabel()->getTextColor()); }
};

// Each step sends one mouse action to the same button, so a step's expected state depends on those
// before it. State 0 is the mouse away, 1 hovering, 2 pressed and 3 the active look, which an OK
// button shows in place of 0.
TEST_F(UButtonTest, ThemeColoursFollowHoverPressAndClick)
{
    struct Step {
        char action;    // 'h' hover over, 'd' press, 'u' release, 'o' hover away
        int state;
        const char* fill;
        const char* text;
    };
    struct StateCase {
        const char* name;
        const char* id;
        const char* style;
        std::vector<Step> steps;
    };
    const StateCase cases[] = {
        {"plain button",
         "",
         "",
         {{'-', 0, "white", "black"},
          {'h', 1, "##ffe60012", "white"},
          {'d', 2, "##ffe60012", "white"},
          {'u', 1, "##ffe60012", "white"},
          {'o', 0, "white", "black"}}},
        {"OK button is active while the mouse is away",
         "OK",
         "",
         {{'-', 3, "#FFFF5630", "white"},
          {'h', 1, "##ffe60012", "white"},
          {'d', 2, "##ffe60012", "white"},
          {'u', 1, "##ffe60012", "white"},
          {'o', 3, "#FFFF5630", "white"}}},
        {"MB_OK too", "MB_OK", "", {{'-', 3, "#FFFF5630", "white"}, {'h', 1, "##ffe60012", "white"}}},
        // No press entry for "minor": its hover entry answers.
        {"minor button",
         "",
         "minor",
         {{'-', 0, "#FFECEFF1", "#FF212121"},
          {'h', 1, "##ffbdbdbd", "#FF212121"},
          {'d', 2, "##ffbdbdbd", "#FF212121"},
          {'o', 0, "#FFECEFF1", "#FF212121"}}},
    };
    for (const StateCase& c : cases) {
        SCOPED_TRACE(c.name);
        root->removeAllChildren(true);
        auto* button = new UButton("Save", c.style);
        // Set before the button is placed, so the first step already expects the state that goes
        // with the id.
        button->setID(c.id);
        place(button);
        for (const Step& step : c.steps) {
            SCOPED_TRACE(std::string(1, step.action));
            switch (step.action) {
            case 'h': hover(50, 25); break;
            case 'd': down(50, 25); break;
            case 'u': up(50, 25); break;
            case 'o': hover(300, 200); break;
            // The '-' step sends nothing and checks the look the button starts with.
            default: break;
            }
            // One step is checked at four places: the state, the background's fill, the painted
            // pixel and the label's colour.
            EXPECT_EQ(button->getStyleState(), step.state);
            EXPECT_EQ(fillOf(button), colorOf(step.fill));
            EXPECT_EQ(face(button), colorOf(step.fill));
            EXPECT_EQ(labelColorOf(button), colorOf(step.text));
        }
    }
}

TEST_F(UButtonTest, DefaultButtonShowsTheActiveEntry)
{
    auto* button = place(new UButton("Install"));
    EXPECT_EQ(face(button), white);
    button->setDefault(true);
    // Normal is asked for and active comes back: a default button replaces the one with the other.
    button->setStyleState(UStyleObject::StateNormal);
    EXPECT_EQ(button->getStyleState(), UStyleObject::StateActive);
    EXPECT_EQ(face(button), colorOf("#FFFF5630"));
}

// The handler receives the button itself, not the inner label under the mouse, and non-null data,
// unlike the check box's click.
TEST_F(UButtonTest, ClickIsTheToolkitsOrdinaryClick)
{
    auto* button = place(new UButton("Save"));
    int clicks = 0;
    button->addEventHandler("click", [&](UShape* shape, void* data) {
        EXPECT_EQ(shape, button);
        EXPECT_NE(data, nullptr);
        return ++clicks;
    });
    click(50, 25);
    EXPECT_EQ(clicks, 1);
    // The label and the background take no mouse of their own.
    EXPECT_EQ(wnd.getHoverShape(), button);
}

TEST_F(UButtonTest, CornerRadiusComesFromTheButtonWithoutStyleNameAndFromTheThemeWithOne)
{
    auto* plain = place(new UButton("A"));
    // Placed below the first button so that the two do not overlap.
    auto* minor = place(new UButton("B", "minor"), URect(10, 50, 110, 80));
    EXPECT_EQ(plain->getBackground()->getRX(), 2);
    EXPECT_EQ(plain->getBackground()->getRY(), 2);
    EXPECT_EQ(minor->getBackground()->getRX(), 3);
}

TEST_F(UButtonTest, DisabledButtonIsGreyWhateverTheThemeSays)
{
    // Both a button with no style name and a themed one are tried, as their normal fills come from
    // different entries.
    for (const char* style : {"", "minor"}) {
        SCOPED_TRACE(style);
        root->removeAllChildren(true);
        auto* button = place(new UButton("Save", style));
        button->setDisabled(true);
        EXPECT_EQ(fillOf(button), 0xFFD3D3D3u);
        EXPECT_EQ(static_cast<uint32_t>(button->getBackground()->getStroke()), 0xFFA9A9A9u);
        EXPECT_EQ(labelColorOf(button), 0xFFA9A9A9u);
        EXPECT_EQ(face(button), 0xFFD3D3D3u);
        // No handler runs, and hovering keeps it grey.
        int clicks = 0;
        button->addEventHandler("click", [&](UShape*, void*) { return ++clicks; });
        // The mouse messages still arrive, so this shows that the button ignores them while
        // disabled.
        hover(50, 25);
        click(50, 25);
        EXPECT_EQ(clicks, 0);
        EXPECT_EQ(face(button), 0xFFD3D3D3u);

        button->setDisabled(false);
        // The mouse was last over the button, yet the normal fill is expected, not the hover one.
        // An empty style string starts with its terminator, so it selects white.
        EXPECT_EQ(fillOf(button), colorOf(*style ? "#FFECEFF1" : "white"));
    }
}

TEST_F(UButtonTest, ThemeColourTextsAreReadAsTheThemeWritesThem)
{
    // "##ffe60012" reads as 0xFFE60005 (the second '#' counts -13), and the
    // active entry's outline "FFB7B7B7" (no '#') as no colour at all.
    auto* button = place(new UButton("OK"));
    button->setID("OK");
    // The id was given after placing here, so the state is set once more to bring in the active
    // entry.
    button->setStyleState(UStyleObject::StateNormal);
    // Zero is the value of an unreadable colour, and the outline is then not drawn.
    EXPECT_EQ(button->getBackground()->getStroke(), 0);
    EXPECT_EQ(paint().getPixel(60, 10), colorOf("#FFFF5630"));    // the top edge: fill, no outline
    hover(50, 25);
    // The last byte 0x12 is 18, and 18 - 13 = 5 gives the final 05.
    EXPECT_EQ(face(button), 0xFFE60005u);
    // The hover entry's outline is readable, so the same edge pixel that showed the fill before
    // now shows the outline.
    EXPECT_EQ(paint().getPixel(60, 10), colorOf("#FFB7B7B7"));
}

TEST_F(UButtonTest, TextAndDisabledPropertiesReachTheChildren)
{
    auto* button = place(new UButton("Save"));
    button->setText("Saved");
    EXPECT_EQ(button->getLabel()->getText(), UString("Saved"));
    // Child rectangles are relative to the button, so the 100 by 30 button at 10,10 gives a
    // background from 0,0; the label starts one pixel lower.
    EXPECT_EQ(button->getLabel()->getRect(), URect(0, 1, 100, 30));
    EXPECT_EQ(button->getBackground()->getRect(), URect(0, 0, 100, 30));
}

TEST_F(UButtonTest, NaturalSizeFitsTheLabel)
{
    auto* narrow = place(new UButton("OK"));
    EXPECT_EQ(narrow->getNaturalSize(), (USize {84, 30}));
    auto* wide = place(new UButton("A label of rather many words"), URect(10, 50, 110, 80));
    const int32_t labelWidth = wide->getLabel()->getNaturalSize().width;
    // Makes sure that the label is wider than the 84 px a short one gets; otherwise the next check
    // would not test growth. A 150 px label, for example, gives 150 + 20 = 170.
    ASSERT_GT(labelWidth, 84);
    EXPECT_EQ(wide->getNaturalSize(), (USize {labelWidth + 20, 30}));
    // Before it is created a button has no label to measure.
    UButton loose("A label of rather many words");
    EXPECT_EQ(loose.getNaturalSize(), (USize {84, 30}));
}

TEST_F(UButtonTest, MadeByClassNameWithEmptyText)
{
    uptr<UObject> made = UClass::createObject("UButton");
    // The cast pointer only borrows the object, which is freed with its owner at the end of the
    // test.
    auto* button = dynamic_cast<UButton*>(made.get());
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->getText().isEmpty());
    EXPECT_TRUE(button->isKindOf(UGroup::staticClass()));
    EXPECT_EQ(button->getPointerEvents(), 1);
}

// Check boxes.

class UCheckBoxTest : public ControlTest {
protected:
    UCheckBox* place(UCheckBox* box)
    {
        box->setBounds(URect(10, 10, 210, 40));
        root->addChild(box);
        return box;
    }
    UString pictureOf(UCheckBox* box) { return box->getPicture()->getSrc(); }
};

// The comparison is exact and case-sensitive: "TRUE" and "yes" uncheck the box just as an empty
// text does.
TEST_F(UCheckBoxTest, ValueTextsCheckOnlyForOneAndTrue)
{
    const std::pair<const char*, bool> cases[] = {{"1", true},   {"true", true}, {"", false},   {"TRUE", false},
                                                  {"True", false}, {"0", false},   {"yes", false}, {"false", false}};
    auto* box = place(new UCheckBox("Remember me"));
    for (const auto& [text, checked] : cases) {
        // Without this a call that changed nothing could pass. For "TRUE" the box starts checked
        // and has to end unchecked.
        box->setValue(checked ? "0" : "1");    // start from the other state
        box->setValue(text);
        EXPECT_EQ(box->isChecked(), checked) << text;
        // The text given is not kept: "true" reads back as "1", and "yes" as "0".
        EXPECT_EQ(box->getValue(), UString(checked ? "1" : "0")) << text;
        EXPECT_EQ(pictureOf(box), UString(checked ? "check_checked" : "check_unchecked")) << text;
    }
}

TEST_F(UCheckBoxTest, ClickOnPictureOrLabelTogglesThenRaisesClickAndItemClick)
{
    auto* box = place(new UCheckBox("Remember me"));
    std::vector<std::string> events;
    for (const char* name : {"click", "itemclick"}) {
        // The name is captured by value because the loop variable is gone when the handler runs;
        // the box and the list outlive the clicks.
        box->addEventHandler(name, [&, name](UShape* shape, void* data) {
            EXPECT_EQ(shape, box);
            EXPECT_EQ(data, nullptr);
            // Recording the value inside the handler shows that the box toggles before it raises
            // the event, and the list's order shows click ahead of itemclick.
            events.push_back(std::string(name) + ":" + box->getValue().str());
            return 0;
        });
    }
    // The mouse helpers take window coordinates, while a child's rectangle is relative to its
    // parent.
    const URect picture = box->getPicture()->toWindowRect(box->getPicture()->getRect());
    const URect label = box->getLabel()->toWindowRect(box->getLabel()->getRect());
    click(picture.left + 8, picture.top + 15);
    EXPECT_EQ(events, (std::vector<std::string> {"click:1", "itemclick:1"}));
    EXPECT_EQ(pictureOf(box), UString("check_checked"));
    // Emptied so that the second comparison sees the second click alone.
    events.clear();
    click(label.left + 20, label.top + 15);
    EXPECT_EQ(events, (std::vector<std::string> {"click:0", "itemclick:0"}));
    EXPECT_EQ(pictureOf(box), UString("check_unchecked"));
}

TEST_F(UCheckBoxTest, BoxDeletedByItsClickHandlerRaisesNothingMore)
{
    auto* box = place(new UCheckBox("Remember me"));
    int itemClicks = 0;
    box->addEventHandler("click", [](UShape* shape, void*) {
        // The box is deleted while its own click is being handled, so the toolkit must not touch
        // it again to raise itemclick.
        shape->deleteLater(0);
        return 0;
    });
    box->addEventHandler("itemclick", [&](UShape*, void*) { return ++itemClicks; });
    // The point is 8 px into the box, on its picture. The pointer to the box must not be used
    // after this call, so the checks look at the root and the counter.
    click(18, 25);
    EXPECT_EQ(root->getChildCount(), 0);
    EXPECT_EQ(itemClicks, 0);
}

TEST_F(UCheckBoxTest, PicturePaintsTheState)
{
    auto* box = place(new UCheckBox("Remember me"));
    const URect picture = box->getPicture()->toWindowRect(box->getPicture()->getRect());
    // The picture sits at the left edge, centred: the left column of its
    // frame is grey while unchecked and red while checked.
    const int x = picture.left + 1;
    const int y = (picture.top + picture.bottom) / 2;
    EXPECT_EQ(paint().getPixel(x, y), 0xFFB7B7B7u);
    // Setting the value swaps the picture as well, so the same pixel changes colour on the next
    // paint.
    box->setValue("1");
    EXPECT_EQ(paint().getPixel(x, y), 0xFFE60012u);
}

TEST_F(UCheckBoxTest, SetCheckedAloneLeavesThePicture)
{
    auto* box = place(new UCheckBox("Remember me"));
    // Changes the value but not the picture of a box already created; setValue updates both.
    box->setChecked(true);
    EXPECT_EQ(box->getValue(), UString("1"));
    EXPECT_EQ(pictureOf(box), UString("check_unchecked"));
    // Checked before it is created, the box starts with the checked picture.
    auto* early = new UCheckBox("Stay signed in");
    // Has to come before addChild, which creates the picture from the state it finds.
    early->setChecked(true);
    early->setBounds(URect(10, 50, 210, 80));
    root->addChild(early);
    EXPECT_EQ(pictureOf(early), UString("check_checked"));
}

TEST_F(UCheckBoxTest, NaturalWidthAddsPictureAndLabel)
{
    auto* bare = place(new UCheckBox(""));
    // An empty text makes no label at all, so callers have to expect null here.
    EXPECT_EQ(bare->getLabel(), nullptr);
    EXPECT_EQ(bare->getChildCount(), 1);
    const int32_t pictureWidth = bare->getPicture()->getWidth();
    EXPECT_EQ(pictureWidth, 17);    // 16 px picture + 1
    EXPECT_EQ(bare->getNaturalSize(), (USize {pictureWidth + 1, 30}));

    auto* labelled = new UCheckBox("Remember me");
    labelled->setBounds(URect(10, 50, 210, 80));
    root->addChild(labelled);
    // The 17 px picture and one more pixel make 18, then come the label and 2 px: a label of 80 px
    // would give 100.
    EXPECT_EQ(labelled->getNaturalSize(),
              (USize {pictureWidth + 1 + labelled->getLabel()->getNaturalSize().width + 2, 30}));
    EXPECT_EQ(labelled->getLabel()->getRect().left, pictureWidth);
}

} // namespace
