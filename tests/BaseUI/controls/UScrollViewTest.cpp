/*
 * Checks how a scroll view measures its content, limits the position, and turns wheel, thumb drags
 * and clicks beside the thumb into scrolling. A layout sets the content's height from its lowest
 * visible child, and the part taller than the viewport becomes the scroll range. That range bounds
 * the position, which in turn places the thumb and shifts the painted content. Changes to children
 * take effect at the next relayout, and tests that read or hit the thumb paint first, so its
 * rectangle matches the current state.
 */
#include "UScrollView.h"

#include "ControlTestSupport.h"
#include "URectangle.h"

#include <string>

namespace {

using ui_test::ControlTest;

constexpr uint32_t thumbColor = 0xFFD3D3D3u;

// A scroll view of 200 x 200 at the window's origin over a content view whose
// lowest child ends at the given bottom (no child for a bottom below 0).
class UScrollViewTest : public ControlTest {
protected:
    // The block is 40 px high and ends at the given bottom, which alone decides the content's
    // height. Setting the bounds comes last, so the layout they cause already finds the content
    // and its child.
    void build(int bottom, int paddingBottom = 0)
    {
        view = new UScrollView;
        view->setPaddingBottom(paddingBottom);
        root->addChild(view);
        content = new UView;
        if (bottom >= 0) {
            auto* block = new UShape;
            block->setBounds(URect(10, bottom - 40, 100, bottom));
            content->addChild(block);
        }
        view->setContentView(content);
        view->setBounds(URect(0, 0, 200, 200));
    }

    UScrollView* view = nullptr;
    UView* content = nullptr;
};

// One row gives the lowest child's bottom and the layout expected from it, in a viewport of 200 x
// 200.
struct FitCase {
    const char* name;
    int bottom;    // of the lowest child; -1 for none
    int maxScroll;
    int paddingRight;
    URect contentBounds;
};

TEST_F(UScrollViewTest, ContentIsSizedToTheViewportWidthAndItsChildrenHeight)
{
    // The content ends 60 px below its lowest child: 100 gives 160, and 140 gives exactly 200,
    // which still fits. At 141 it is 201 high, so the range is 1 and the right padding of 15
    // appears. The width is 200 - 15 = 185 in either case.
    const FitCase cases[] = {
        // The strip is reserved while laying out, so the content is 185 wide.
        {"empty content is stretched over the viewport", -1, 0, 0, URect(0, 0, 185, 200)},
        {"short content fits", 100, 0, 0, URect(0, 0, 185, 160)},
        {"content exactly as tall as the viewport fits", 140, 0, 0, URect(0, 0, 185, 200)},
        {"one pixel more scrolls by one", 141, 1, 15, URect(0, 0, 185, 201)},
        {"tall content scrolls", 540, 400, 15, URect(0, 0, 185, 600)},
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(c.name);
        root->removeAllChildren(true);
        build(c.bottom);
        EXPECT_EQ(view->getMaxScroll(), c.maxScroll);
        EXPECT_EQ(view->getPaddingRight(), c.paddingRight);
        EXPECT_EQ(content->getRect(), c.contentBounds);
        EXPECT_EQ(view->getVScrollPos(), 0);
    }
}

TEST_F(UScrollViewTest, ContentWithOnlyItsRoundedBackgroundCountsAsEmpty)
{
    view = new UScrollView;
    root->addChild(view);
    content = new UView;
    content->setCornerRadius(6);
    view->setContentView(content);    // onCreated makes the background now
    ASSERT_NE(content->getBackgroundRect(), nullptr);
    view->setBounds(URect(0, 0, 200, 200));
    // If the background counted as a child, its own size would feed into the measurement and the
    // content would grow. It stays at the viewport's 200 with nothing to scroll.
    EXPECT_EQ(content->getRect(), URect(0, 0, 185, 200));
    EXPECT_EQ(view->getMaxScroll(), 0);

    // With a real child the background does not stretch the content.
    auto* block = new UShape;
    block->setBounds(URect(0, 0, 50, 100));
    content->addChild(block);
    view->relayout();
    // The block gives 100 + 60 = 160, less than the 200 the content had before, so the earlier
    // stretched height does not linger.
    EXPECT_EQ(content->getRect(), URect(0, 0, 185, 160));
}

TEST_F(UScrollViewTest, HiddenChildrenDoNotMakeTheContentTaller)
{
    build(100);
    auto* hidden = new UShape;
    // Were it counted, this child would make the content 500 + 60 = 560 high and the range 360.
    hidden->setBounds(URect(0, 400, 50, 500));
    hidden->setHidden(true);
    content->addChild(hidden);
    view->relayout();
    EXPECT_EQ(view->getMaxScroll(), 0);
}

TEST_F(UScrollViewTest, PositionsAreKeptWithinTheScrollRange)
{
    build(540);
    // Pairs of the position asked for and the one stored. The range is 600 - 200 = 400, and both
    // ends belong to it.
    const std::pair<int, int> cases[] = {{-5, 0}, {1000, 400}, {250, 250}, {400, 400}};
    for (const auto& [asked, stored] : cases) {
        view->setVScrollPos(asked);
        EXPECT_EQ(view->getVScrollPos(), stored) << asked;
    }
    // Nothing to scroll yet (no layout has measured the content): kept.
    auto* fresh = new UScrollView;
    root->addChild(fresh);
    // Without a measured range there is no upper limit to apply, so a position set early is not
    // lost. The lower limit of 0 holds even then.
    fresh->setVScrollPos(50);
    EXPECT_EQ(fresh->getVScrollPos(), 50);
    fresh->setVScrollPos(-5);
    EXPECT_EQ(fresh->getVScrollPos(), 0);
}

TEST_F(UScrollViewTest, ThumbRunsAlongTheTrackWithThePosition)
{
    build(540);
    paint();
    EXPECT_EQ(view->getThumbRect(), URect(190, 2, 198, 64));
    EXPECT_EQ(paint().getPixel(194, 30), thumbColor);
    EXPECT_EQ(paint().getPixel(194, 100), 0xFFFFFFFFu);

    // At the end of the range the thumb's bottom reaches 198, 2 px short of the edge, just as its
    // top began at 2. Its 62 px height is unchanged, which leaves 134 px of travel.
    view->setVScrollPos(400);
    UMemDC& at400 = paint();
    EXPECT_EQ(view->getThumbRect(), URect(190, 136, 198, 198));
    EXPECT_EQ(at400.getPixel(194, 170), thumbColor);
    EXPECT_EQ(at400.getPixel(194, 30), 0xFFFFFFFFu);
}

TEST_F(UScrollViewTest, NoThumbWhileTheContentFits)
{
    for (const int bottom : {-1, 100, 140}) {
        SCOPED_TRACE(bottom);
        root->removeAllChildren(true);
        build(bottom);
        UMemDC& buffer = paint();
        EXPECT_TRUE(view->getThumbRect().isNull());
        // Samples the column where a thumb would be drawn, over the whole height, so one left at
        // any usual position would be seen.
        for (int y = 0; y < 200; y += 10)
            ASSERT_EQ(buffer.getPixel(194, y), 0xFFFFFFFFu) << y;
    }
}

TEST_F(UScrollViewTest, WheelScrollsOnlyContentTallerThanTheViewport)
{
    // Content that fits, even exactly, ignores the wheel. For the tall one a single notch
    // downwards scrolls by 120.
    const std::pair<int, int> cases[] = {{100, 0}, {140, 0}, {540, 120}};
    for (const auto& [bottom, expected] : cases) {
        SCOPED_TRACE(bottom);
        root->removeAllChildren(true);
        build(bottom);
        wheel(50, 120, -WHEEL_DELTA);    // over the content's child
        // The position is read after the scrolling has come to rest, and the bounce timer must be
        // 0 by then, also where nothing moved.
        settle();
        EXPECT_EQ(view->getVScrollPos(), expected);
        EXPECT_EQ(view->getBounceTimer(), 0u);
    }
}

TEST_F(UScrollViewTest, WheelOverFittingContentDoesNotReachAnOuterScrollableShape)
{
    auto* outer = new UGroup;
    outer->setBounds(URect(0, 0, 300, 300));
    outer->setScrollable(true);
    // The outer group has 900 - 300 = 600 px to scroll, so it would move if the wheel message got
    // through. The inner view consumes the message although it has nothing to scroll itself.
    outer->setContentSize(300, 900);
    root->addChild(outer);
    auto* inner = new UScrollView;
    outer->addChild(inner);
    auto* fitting = new UView;
    auto* block = new UShape;
    block->setBounds(URect(0, 0, 50, 50));
    fitting->addChild(block);
    inner->setContentView(fitting);
    inner->setBounds(URect(0, 0, 200, 200));
    wheel(20, 20, -WHEEL_DELTA);
    settle();
    EXPECT_EQ(inner->getVScrollPos(), 0);
    EXPECT_EQ(outer->getVScrollPos(), 0);
}

TEST_F(UScrollViewTest, DraggingTheThumbScrollsInProportion)
{
    build(540);
    paint();
    down(194, 30);
    // Distances count from this point rather than from the button press at 30, so the move to 106
    // is 69 px.
    drag(194, 37);    // the drag starts here, inside the thumb
    drag(194, 106);
    EXPECT_EQ(view->getVScrollPos(), 200);    // int(69 / 138 * 400)
    drag(194, 400);
    EXPECT_EQ(view->getVScrollPos(), 400);    // held at the end
    drag(194, 0);
    EXPECT_EQ(view->getVScrollPos(), 0);
    up(194, 0);
    // After the drag the strip's moves are no drag.
    drag(194, 100);
    EXPECT_EQ(view->getVScrollPos(), 0);
}

TEST_F(UScrollViewTest, DragStartedBesideTheThumbScrollsNothing)
{
    build(540);
    paint();
    down(194, 120);
    // The thumb covers 2 to 64 at position 0, so this drag begins outside it. The following long
    // move must not pick the thumb up either.
    drag(194, 127);    // below the thumb
    drag(194, 180);
    up(194, 180);
    EXPECT_EQ(view->getVScrollPos(), 0);
}

TEST_F(UScrollViewTest, ClicksBesideTheThumbPageTowardsThem)
{
    struct ClickCase {
        const char* name;
        int start;
        UPoint at;
        int expected;
    };
    // The distance from the click to the nearer end of the thumb sets the step: 30 / 134 * 400 =
    // 89.55, cut to 89. Upwards the step is cut before it is subtracted, so 400 - 89 = 311. The
    // thumb spans x from 190 to 198, and clicks at 187 or 199 miss its column and do nothing.
    const ClickCase cases[] = {
        {"below the thumb", 0, {194, 94}, 89},    // 30 below its bottom: int(30 / 134 * 400)
        {"above the thumb", 400, {194, 106}, 311},    // 30 above its top at 136
        {"on the thumb", 0, {194, 30}, 0},
        {"in the strip left of the thumb", 0, {187, 150}, 0},
        {"right of the thumb", 0, {199, 150}, 0},
    };
    for (const ClickCase& c : cases) {
        SCOPED_TRACE(c.name);
        root->removeAllChildren(true);
        build(540);
        view->setVScrollPos(c.start);
        paint();
        click(c.at.x, c.at.y);
        EXPECT_EQ(view->getVScrollPos(), c.expected);
    }
}

TEST_F(UScrollViewTest, ClicksInTheStripOfFittingContentScrollNothing)
{
    for (const int bottom : {100, 140}) {
        root->removeAllChildren(true);
        build(bottom);
        paint();
        // Both a click and a drag are tried, since each takes its own path to the position and
        // either could move content that has no range.
        click(194, 150);
        down(194, 10);
        drag(194, 30);
        drag(194, 150);
        up(194, 150);
        EXPECT_EQ(view->getVScrollPos(), 0) << bottom;
    }
}

TEST_F(UScrollViewTest, ThumbWithoutTravelMovesNothing)
{
    // A viewport of 100 inside 200 px of bounds: the thumb, measured against
    // the bounds, is longer than the viewport it would travel along.
    build(90, 100);
    // The content is 90 + 60 = 150 high against a viewport of 200 - 100 = 100, which leaves 50 to
    // scroll.
    ASSERT_EQ(view->getMaxScroll(), 50);
    view->setVScrollPos(50);
    paint();
    const URect thumb = view->getThumbRect();
    // The travel, viewport less thumb, is negative here. Used as a divisor it would turn a
    // downward drag into upward scrolling, which would show because the position starts at its
    // end, 50.
    ASSERT_GT(thumb.height(), 100);
    down(194, thumb.top + 5);
    drag(194, thumb.top + 12);
    drag(194, thumb.top + 40);
    up(194, thumb.top + 40);
    EXPECT_EQ(view->getVScrollPos(), 50);
}

TEST_F(UScrollViewTest, ContentThatShrankBelowThePositionIsScrolledToItsNewEnd)
{
    build(540);
    view->setVScrollPos(400);
    // The lowest bottom is now 340, so the content is 400 high and the range 200. The old position
    // of 400 lies beyond that and must be pulled back by the relayout, or the view would show
    // empty space.
    content->getChild(0)->setBounds(URect(10, 300, 100, 340));
    view->relayout();
    EXPECT_EQ(view->getMaxScroll(), 200);
    EXPECT_EQ(view->getVScrollPos(), 200);

    // Now the content is 40 + 60 = 100 high and fits, so the position returns to 0 and the padding
    // for the strip is released.
    content->getChild(0)->setBounds(URect(10, 0, 100, 40));
    view->relayout();
    EXPECT_EQ(view->getVScrollPos(), 0);
    EXPECT_EQ(view->getPaddingRight(), 0);
}

TEST_F(UScrollViewTest, AutoFitSizeStretchesFittingContent)
{
    view = new UScrollView;
    view->setAutoFitSize(true);
    root->addChild(view);
    content = new UView;
    auto* block = new UShape;
    block->setBounds(URect(0, 0, 50, 50));
    content->addChild(block);
    view->setContentView(content);
    view->setBounds(URect(0, 0, 200, 200));
    // In this mode the content takes the full width of 200, with no strip reserved. It becomes far
    // taller than the viewport, yet the range stays 0, so the height alone does not tell whether a
    // view can scroll.
    EXPECT_EQ(content->getRect(), URect(0, 0, 200, 51200));
    EXPECT_EQ(view->getMaxScroll(), 0);
}

TEST_F(UScrollViewTest, ScrolledContentIsPaintedMovedUpAndClipped)
{
    build(540);
    auto* marker = new URectangle;
    marker->setBounds(URect(0, 220, 100, 240));
    marker->setFill(static_cast<int32_t>(0xFF0000FFu));
    content->addChild(marker);
    view->relayout();
    EXPECT_EQ(paint().getPixel(50, 230), 0xFFFFFFFFu);    // below the viewport: clipped
    // Scrolled by 100, the marker's 220 to 240 appears at 120 to 140 in the window, so the sample
    // at 130 hits its middle.
    view->setVScrollPos(100);
    EXPECT_EQ(paint().getPixel(50, 130), 0xFF0000FFu);
}

} // namespace
