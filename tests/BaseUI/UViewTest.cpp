#include "UView.h"

#include "UITestSupport.h"
#include "URectangle.h"
#include "UText.h"

#include <string>
#include <vector>

using ui_test::Canvas;

namespace {

constexpr uint32_t white = 0xFFFFFFFFu;
constexpr uint32_t red = 0xFFFF0000u;
constexpr uint32_t blue = 0xFF0000FFu;

// The theme is loaded before a test makes its view, so the style lookups find their entries. The
// root lies at 0,0, so bounds given to a view are also its pixels on the canvas.
class UViewTest : public testing::Test {
protected:
    void SetUp() override
    {
        ui_test::useShippedTheme();
        root.setBounds(URect(0, 0, 200, 200));
    }
    // Adds the view to the root (which builds it) and lays it out.
    UView* place(UView* view, URect bounds)
    {
        // The rectangle is left, top, right, bottom in the root's coordinates: 20,20,120,100 makes
        // a view 100 wide and 80 high.
        view->setBounds(bounds);
        root.addChild(view);
        view->relayout();
        return view;
    }
    UGroup root;
};

TEST_F(UViewTest, WithoutCornerRadiusTheViewPaintsAPlainRectangle)
{
    auto* view = new UView;
    view->setFill(int32_t(red));
    place(view, URect(20, 20, 120, 100));
    EXPECT_EQ(view->getBackgroundRect(), nullptr);
    Canvas canvas;
    root.paint(canvas.painter);
    // Square corners: the corner pixel is filled.
    EXPECT_EQ(canvas.at(20, 20), red);
    EXPECT_EQ(canvas.at(70, 60), red);
    // The view ends at x 120, so x 125 still shows the canvas's own white.
    EXPECT_EQ(canvas.at(125, 60), white);
}

TEST_F(UViewTest, CornerRadiusPaintsThroughARoundedRectangleChild)
{
    auto* view = new UView;
    view->setCornerRadius(8);
    view->setAttribute("Fill", UValue("#FFFF0000"));    // colour texts as the theme gives them
    view->setStroke(int32_t(blue));
    place(view, URect(20, 20, 120, 100));
    URectangle* background = view->getBackgroundRect();
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(background->getParent(), view);
    EXPECT_EQ(background->getRX(), 8);
    EXPECT_EQ(background->getRY(), 8);
    EXPECT_EQ(background->getPointerEvents(), 0);
    // The child is placed in the view's coordinates, so it starts at 0,0 and not at 20,20; its
    // size is 120 - 20 by 100 - 20.
    EXPECT_EQ(background->getRect(), URect(0, 0, 100, 80));
    Canvas canvas;
    root.paint(canvas.painter);
    EXPECT_EQ(canvas.at(21, 21), white);    // the rounded corner leaves it out
    EXPECT_EQ(canvas.at(70, 60), red);
    // The middle of the top edge, where the stroke covers the fill.
    EXPECT_EQ(canvas.at(70, 20), blue);
}

TEST_F(UViewTest, DisabledRoundedViewIsGreyWhateverItsFill)
{
    auto* view = new UView;
    view->setCornerRadius(8);
    view->setFill(int32_t(red));
    view->setStroke(int32_t(blue));
    place(view, URect(20, 20, 120, 100));
    // Disabled after the background child exists, so the greys have to reach a rectangle that was
    // already coloured.
    view->setDisabled(true);
    URectangle* background = view->getBackgroundRect();
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(uint32_t(background->getFill()), 0xFFD3D3D3u);
    EXPECT_EQ(uint32_t(background->getStroke()), 0xFFA9A9A9u);
    Canvas canvas;
    root.paint(canvas.painter);
    EXPECT_EQ(canvas.at(70, 60), 0xFFD3D3D3u);

    // The view's own fill and stroke outlive the disabled time: enabling it again brings back both
    // without a new setFill or setStroke.
    view->setDisabled(false);
    EXPECT_EQ(uint32_t(background->getFill()), red);
    EXPECT_EQ(uint32_t(background->getStroke()), blue);
}

TEST_F(UViewTest, BackgroundTakesTheThemesColourOfEachState)
{
    // The theme's "UView$toolbarbutton" entries give a corner radius of 3 and
    // a fill per state.
    auto* view = new UView("toolbarbutton");
    place(view, URect(0, 0, 40, 40));
    URectangle* background = view->getBackgroundRect();
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(background->getRX(), 3);
    // No relayout or paint follows the change of state; setStyleState itself has to recolour the
    // background.
    view->setStyleState(UStyleObject::StateHover);
    EXPECT_EQ(uint32_t(background->getFill()), 0xFFEBECF0u);
    view->setStyleState(UStyleObject::StatePress);
    EXPECT_EQ(uint32_t(background->getFill()), 0xFFDFE1E6u);
}

TEST_F(UViewTest, PlaceholderGoesWithTheFirstChildAndDoesNotComeBack)
{
    auto* view = new UView;
    view->setPlaceholder("No apps yet");
    place(view, URect(0, 0, 200, 100));
    UText* placeholder = view->getPlaceholderText();
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(view->findChild("#placeholder", false), placeholder);
    EXPECT_EQ(placeholder->getText(), UString("No apps yet"));
    EXPECT_EQ(uint32_t(placeholder->getTextColor()), 0xFF808080u);
    EXPECT_EQ(placeholder->getFontSize(), 12);
    EXPECT_TRUE(placeholder->getAutoWrap());
    EXPECT_EQ(placeholder->getTextAnchor(), UString("middle"));
    EXPECT_EQ(placeholder->getPosition(), 1);

    auto* child = new UShape;
    view->addChild(child);
    // The placeholder goes as soon as a real child arrives, so the count of 1 is that child alone.
    EXPECT_EQ(view->getPlaceholderText(), nullptr);
    EXPECT_EQ(view->findChild("#placeholder", false), nullptr);
    EXPECT_EQ(view->getChildCount(), 1);

    // Taking a child out does not delete it, so the test does so. The view is empty again after
    // this, yet makes no second placeholder.
    view->removeChild(child);
    delete child;
    EXPECT_EQ(view->getChildCount(), 0);
    EXPECT_EQ(view->findChild("#placeholder", false), nullptr);
}

TEST_F(UViewTest, RemovingAllChildrenTakesTheBackgroundAwayForGood)
{
    auto* view = new UView;
    view->setCornerRadius(6);
    view->setFill(int32_t(red));
    place(view, URect(0, 0, 100, 100));
    ASSERT_NE(view->getBackgroundRect(), nullptr);
    view->removeAllChildren(false);
    // The getter has to answer null once the child is gone; a kept pointer would be followed by
    // the state change, the disabling and the relayout below.
    EXPECT_EQ(view->getBackgroundRect(), nullptr);
    EXPECT_EQ(view->getChildCount(), 0);
    // Style changes and relayouts find nothing to touch.
    view->setStyleState(UStyleObject::StateHover);
    view->setDisabled(true);
    view->relayout();
    EXPECT_EQ(view->getChildCount(), 0);
    // Nothing paints the rounded background any more, nor the plain one.
    Canvas canvas;
    root.paint(canvas.painter);
    EXPECT_EQ(canvas.at(50, 50), white);
}

// Counts what the view announces.
struct AnnouncingView : UView {
    std::vector<std::string> announced;
    void onPropertyEvent(const UString& name) override
    {
        // Noted before the base class handles it, so the list keeps the order in which the names
        // were announced.
        announced.push_back(name.str());
        UView::onPropertyEvent(name);
    }
};

TEST_F(UViewTest, InAnimationIsAnnouncedOnlyWhenItChanges)
{
    AnnouncingView view;
    EXPECT_TRUE(view.setInAnimation(true));
    EXPECT_TRUE(view.setInAnimation(true));
    EXPECT_TRUE(view.getInAnimation());
    EXPECT_TRUE(view.setInAnimation(false));
    // Three calls give two entries: false to true, then true to true which is silent, then true to
    // false. The setter answers true even for the silent one.
    EXPECT_EQ(view.announced, (std::vector<std::string> {"InAnimation", "InAnimation"}));
    // Held in the member, not in the property table.
    EXPECT_EQ(view.getAttribute("InAnimation").kind(), UValue::Null);
}

// A shape that is editing and answers endEdit as told.
struct EditingShape : UShape {
    explicit EditingShape(std::vector<std::string>* journal, std::string name, bool editing, bool answer)
        : journal(journal)
        , name(std::move(name))
        , editing(editing)
        , answer(answer)
    {
    }
    bool isEditing() override { return editing; }
    // Writes its name down before it answers, so a refusal shows in the journal too; the cancel
    // flag makes no difference.
    bool endEdit(bool) override
    {
        journal->push_back(name);
        return answer;
    }
    std::vector<std::string>* journal;
    std::string name;
    bool editing;
    bool answer;
};

// Has no isEditing of its own, unlike EditingShape: a nested view is asked even though it does not
// say that it is editing.
struct RefusingView : UView {
    explicit RefusingView(std::vector<std::string>* journal)
        : journal(journal)
    {
    }
    bool endEdit(bool) override
    {
        journal->push_back("nested view");
        return false;
    }
    std::vector<std::string>* journal;
};

TEST_F(UViewTest, EndEditStopsAtTheFirstChildThatRefuses)
{
    // Declared before the view, so it is destroyed after the view and the shapes that hold a
    // pointer to it.
    std::vector<std::string> journal;
    UView view;
    view.addChild(new EditingShape(&journal, "idle", false, false));    // not editing: not asked
    view.addChild(new EditingShape(&journal, "edit", true, true));
    view.addChild(new RefusingView(&journal));
    view.addChild(new EditingShape(&journal, "after", true, true));
    // "idle" is skipped, "edit" agrees, the nested view refuses, and that ends the round: "after"
    // is never asked though it is editing.
    EXPECT_FALSE(view.endEdit(false));
    EXPECT_EQ(journal, (std::vector<std::string> {"edit", "nested view"}));
}

TEST_F(UViewTest, EndEditAsksNestedViewsThroughTheirChildren)
{
    std::vector<std::string> journal;
    UView view;
    auto* nested = new UView;
    nested->addChild(new EditingShape(&journal, "inner", true, true));
    view.addChild(nested);
    // The nested view's endEdit passes the question on to its own child, and the child's consent
    // comes back up as true.
    EXPECT_TRUE(view.endEdit(false));
    EXPECT_EQ(journal, std::vector<std::string> {"inner"});
}

TEST_F(UViewTest, RegisteredUnderItsClassNameWithAnEmptyName)
{
    // The class is found by its text name alone, which works only if UView has registered itself.
    uptr<UObject> object = UClass::createObject("UView");
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->getClass(), UView::staticClass());
    EXPECT_TRUE(object->isKindOf(UGroup::staticClass()));
}

} // namespace
