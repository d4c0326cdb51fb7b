// Page views: the dots following the pages, switching by wheel, radio and
// dots, the pages' controller views told, and (in a window of their own) the
// slide drawn by the injected clock and the automatic switching.
#include "UITestSupport.h"
#include "UIWindowSupport.h"

#include "UAnimationManager.h"
#include "UControllerView.h"
#include "UPageView.h"
#include "URadio.h"
#include "USlideTransition.h"
#include "UText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ui_test::FakeWnd;
using ui_test::pumpUntil;

constexpr uint32_t red = 0xFFFF0000u;
constexpr uint32_t blue = 0xFF0000FFu;
constexpr uint32_t green = 0xFF00FF00u;
constexpr uint32_t black = 0xFF000000u;
constexpr uint32_t dotGrey = 0xFFD3D3D3u;

// A page that writes down when it is shown and when its edits are ended.
class PageProbe : public UControllerView {
public:
    PageProbe(const char* name, std::vector<std::string>* journal, uint32_t fill)
        : m_name(name)
        , m_journal(journal)
    {
        setFill(static_cast<int32_t>(fill));
    }
    void onActivated() override
    {
        m_journal->push_back(m_name + " shown");
        UControllerView::onActivated();
    }
    bool endAllEdits() override
    {
        m_journal->push_back(m_name + " left");
        return UControllerView::endAllEdits();
    }

private:
    std::string m_name;
    std::vector<std::string>* m_journal;
};

// A page view whose automatic switching the test starts.
class CarouselView : public UPageView {
public:
    void startAutoSwitch(int32_t intervalMs)
    {
        setAutoSwitchInterval(intervalMs);
        restartAutoSwitch();
    }
};

class UPageViewTest : public testing::Test {
protected:
    void SetUp() override
    {
        ui_test::useShippedTheme();
        root = wnd.getRootGroup();
        root->setBounds(URect(0, 0, 400, 300));
        view = new CarouselView;
        view->setBounds(URect(0, 0, 400, 300));
        root->addChild(view);
    }

    UShape* addPage(const char* name, uint32_t fill = red)
    {
        auto* page = new PageProbe(name, &journal, fill);
        view->addPage(page);
        return page;
    }
    std::vector<URect> dots()
    {
        std::vector<URect> out;
        if (UView* strip = view->getIndicator()) {
            for (int i = 0; i < strip->getChildCount(); ++i)
                out.push_back(strip->getChild(i)->getRect());
        }
        return out;
    }
    int activeDot()
    {
        UView* strip = view->getIndicator();
        for (int i = 0; strip && i < strip->getChildCount(); ++i) {
            if (strip->getChild(i)->getActiveState())
                return i;
        }
        return -1;
    }

    // Before the window: the pages write into it while the window deletes them.
    std::vector<std::string> journal;
    FakeWnd wnd;
    UGroup* root = nullptr;
    CarouselView* view = nullptr;
};

TEST_F(UPageViewTest, DotsFollowThePages)
{
    addPage("one");
    EXPECT_EQ(view->getIndicator(), nullptr);
    addPage("two");
    ASSERT_NE(view->getIndicator(), nullptr);
    view->relayout();
    // A 40 px strip, centred 10 px above the bottom, dots at 6 and 26.
    EXPECT_EQ(view->getIndicator()->getRect(), URect(180, 280, 220, 290));
    EXPECT_EQ(dots(), (std::vector<URect> {URect(6, 1, 14, 9), URect(26, 1, 34, 9)}));
    EXPECT_EQ(activeDot(), 0);
    // Painted over the pages: the last child.
    EXPECT_EQ(view->getChild(view->getChildCount() - 1), view->getIndicator());
    // The current dot in the theme's red, the other light grey.
    UMemDC* picture = root->paintToBuffer(nullptr);
    EXPECT_EQ(picture->getPixel(190, 285), 0xFFFF0000u);
    EXPECT_EQ(picture->getPixel(210, 285), 0xFFD3D3D3u);

    addPage("three");
    EXPECT_EQ(dots().size(), 3u);
    view->removePage(2);
    view->removePage(1);
    EXPECT_EQ(view->getIndicator(), nullptr);
    EXPECT_EQ(view->getPageCount(), 1);
}

// Pages that come one by one into a view laid out before them, as a market
// page's pictures do: the strip is centred at once, with no relayout between.
TEST_F(UPageViewTest, DotsOfPagesAddedAfterTheLayoutAreCentred)
{
    view->relayout();
    addPage("one");
    const struct {
        const char* page;
        int32_t left;
    } cases[] = {
        {"two", 180},
        {"three", 170},
        {"four", 160},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        addPage(c.page);
        ASSERT_NE(view->getIndicator(), nullptr);
        EXPECT_EQ(view->getIndicator()->getRect().left, c.left);
    }
    view->removePage(3);
    EXPECT_EQ(view->getIndicator()->getRect().left, 170);
}

TEST_F(UPageViewTest, SwitchesOutOfRangeChangeNothing)
{
    addPage("one");
    addPage("two");
    journal.clear();
    for (int index : {0, -1, 2})
        EXPECT_FALSE(view->setCurrentPage(index)) << index;
    EXPECT_EQ(view->getCurrentIndex(), 0);
    EXPECT_TRUE(journal.empty());
}

TEST_F(UPageViewTest, ASwitchOutsideTheActiveWindowIsImmediate)
{
    addPage("one");
    UShape* two = addPage("two", blue);
    addPage("three");
    EXPECT_EQ(journal, std::vector<std::string> {"one shown"});
    journal.clear();
    EXPECT_TRUE(view->setCurrentPage(1));
    EXPECT_FALSE(view->isSliding());
    EXPECT_EQ(view->getCurrentIndex(), 1);
    EXPECT_EQ(journal, (std::vector<std::string> {"two shown", "one left"}));
    EXPECT_FALSE(two->isHidden());
    EXPECT_TRUE(view->getPage(0)->isHidden());
    EXPECT_EQ(two->getRect(), URect(0, 0, 400, 300));
    EXPECT_EQ(activeDot(), 1);
    // Removing the last pages clamps the index on its next read.
    view->removePage(2);
    view->removePage(1);
    EXPECT_EQ(view->getCurrentIndex(), 0);
}

TEST_F(UPageViewTest, TheWheelSwitchesOnePageAfterAShortWait)
{
    UShape* one = addPage("one");
    addPage("two");
    addPage("three");
    // A notch away from the user on the first page does nothing.
    one->scroll(120);
    EXPECT_FALSE(view->hasPendingWheelSwitch());
    // Towards the user: the next page, once; the second notch is ignored.
    one->scroll(-120);
    one->scroll(-120);
    ASSERT_TRUE(view->hasPendingWheelSwitch());
    EXPECT_EQ(view->getCurrentIndex(), 0);
    ASSERT_TRUE(pumpUntil([&] { return !view->hasPendingWheelSwitch(); }));
    EXPECT_EQ(view->getCurrentIndex(), 1);
    EXPECT_EQ(activeDot(), 1);

    // Through the window's wheel message, over a page.
    wnd.sendMessage(WM_MOUSEWHEEL, makeWheelParam(-WHEEL_DELTA, 0), makePointParam(50, 50));
    ASSERT_TRUE(pumpUntil([&] { return !view->hasPendingWheelSwitch(); }));
    EXPECT_EQ(view->getCurrentIndex(), 2);
    // Nothing after the last page.
    view->getPage(2)->scroll(-120);
    EXPECT_FALSE(view->hasPendingWheelSwitch());

    // With "NotChangeByWheel" the wheel scrolls instead.
    view->setNotChangeByWheel(true);
    view->getPage(2)->scroll(120);
    EXPECT_FALSE(view->hasPendingWheelSwitch());
    EXPECT_EQ(view->getCurrentIndex(), 2);
}

TEST_F(UPageViewTest, APendingWheelSwitchDiesWithItsView)
{
    UShape* one = addPage("one");
    addPage("two");
    one->scroll(-120);
    ASSERT_TRUE(view->hasPendingWheelSwitch());
    view->deleteLater(0);
    view = nullptr;
    // A timer of the same length that comes after the dead view's.
    bool later = false;
    BaseUI::getInstance()->setTimer(UPageView::wheelDelayMs + 20, [&] {
        later = true;
        return false;
    });
    EXPECT_TRUE(pumpUntil([&] { return later; }));
}

TEST_F(UPageViewTest, DotsAndABoundRadioSwitchPages)
{
    addPage("one");
    addPage("two");
    addPage("three");
    view->relayout();
    view->setCurrentPage(2);

    auto* radio = new URadio(1);
    radio->setBounds(URect(0, 0, 300, 30));
    radio->addItem("a", "A")->addItem("b", "B")->addItem("c", "C");
    root->addChild(radio);
    radio->relayout();
    // A radio without a selection takes the current page.
    view->setPageRadio(radio);
    EXPECT_EQ(radio->getSelectedIndex(), 2);

    // A click on an item switches to its page.
    UShape* item = radio->findChild("UText#a", false);
    ASSERT_NE(item, nullptr);
    const URect r = item->toWindowRect(item->getRect());
    const UPoint middle {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    wnd.sendMessage(WM_LBUTTONDOWN, MK_LBUTTON, makePointParam(middle.x, middle.y));
    wnd.sendMessage(WM_LBUTTONUP, 0, makePointParam(middle.x, middle.y));
    EXPECT_EQ(view->getCurrentIndex(), 0);

    // A click on a dot switches, and the radio follows.
    const URect dot = view->getIndicator()->getChild(1)->toWindowRect(view->getIndicator()->getChild(1)->getRect());
    wnd.sendMessage(WM_LBUTTONDOWN, MK_LBUTTON, makePointParam(dot.left + 4, dot.top + 4));
    wnd.sendMessage(WM_LBUTTONUP, 0, makePointParam(dot.left + 4, dot.top + 4));
    EXPECT_EQ(view->getCurrentIndex(), 1);
    EXPECT_EQ(radio->getSelectedIndex(), 1);
    EXPECT_EQ(activeDot(), 1);

    // A radio with a selection moves the view to it.
    auto* second = new URadio(1);
    second->addItem("x", "X")->addItem("y", "Y")->addItem("z", "Z");
    root->addChild(second);
    second->setSelectedIndex(2);
    view->setPageRadio(second);
    EXPECT_EQ(view->getCurrentIndex(), 2);
}

TEST_F(UPageViewTest, HiddenDotsStillKeepTheRadioInStep)
{
    view->setPageIndicatorHidden(true);
    auto* radio = new URadio(1);
    radio->addItem("a", "A")->addItem("b", "B");
    root->addChild(radio);
    view->setPageRadio(radio);
    addPage("one");
    addPage("two");
    EXPECT_EQ(view->getIndicator(), nullptr);
    view->setCurrentPage(1);
    EXPECT_EQ(radio->getSelectedIndex(), 1);
}

// In a window of their own, which is the active one.
class UPageViewWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ui_test::usePrivateDisplay()) << "no X server for the window tests";
        ui_test::useShippedTheme();
        UAnimationManager::setClock([this] { return now; });
        ASSERT_TRUE(wnd.create(WS_POPUP, 0, nullptr));
        // A client area of 400 x 300 inside the one-pixel frame.
        wnd.moveWindow(URect(100, 100, 502, 402));
        wnd.activate();
        ASSERT_TRUE(pumpUntil([&] {
            return UWnd::getActiveWindowHandle() == wnd.getHandle() && wnd.getRootGroup()->getRect().width() == 400;
        }));
        view = new CarouselView;
        view->setBounds(URect(0, 0, 400, 300));
        wnd.getRootGroup()->addChild(view);
        // No page is red: the current dot is.
        for (uint32_t fill : {black, blue, green}) {
            auto* page = new PageProbe("page", &journal, fill);
            // Something on the page that takes the mouse.
            auto* target = new UShape;
            target->setBounds(URect(0, 0, 400, 250));
            page->addChild(target);
            view->addPage(page);
        }
        view->relayout();
        ASSERT_TRUE(view->isInActiveWindow());
    }
    void TearDown() override { UAnimationManager::setClock(nullptr); }

    uint32_t pixel(int x, int y) { return wnd.getRootGroup()->paintToBuffer(nullptr)->getPixel(x, y); }

    int64_t now = 10000;
    std::vector<std::string> journal;
    UWnd wnd;
    CarouselView* view = nullptr;
};

TEST_F(UPageViewWindowTest, ASwitchSlidesBothPagesAlongTheCurveUnderTheDots)
{
    ASSERT_TRUE(view->setCurrentPage(1));
    // The switch is done at once; pictures slide while the view takes the mouse.
    EXPECT_EQ(view->getCurrentIndex(), 1);
    ASSERT_TRUE(view->isSliding());
    EXPECT_EQ(wnd.getRootGroup()->hitTest(UPoint {200, 100}), view);
    EXPECT_EQ(pixel(10, 100), black);
    EXPECT_EQ(pixel(390, 100), black);

    now += 250;
    const_cast<USlideTransition*>(view->getSlide())->step();
    // A hair under half way: the old page's last column at 200, the new from 201.
    EXPECT_EQ(pixel(200, 100), black);
    EXPECT_EQ(pixel(201, 100), blue);
    // The three dots stay over the sliding pictures; the second is current.
    EXPECT_EQ(pixel(180, 285), dotGrey);
    EXPECT_EQ(pixel(200, 285), red);
    EXPECT_EQ(pixel(220, 285), dotGrey);

    now += 251;
    const_cast<USlideTransition*>(view->getSlide())->step();
    EXPECT_FALSE(view->isSliding());
    EXPECT_EQ(pixel(10, 100), blue);
    EXPECT_EQ(wnd.getRootGroup()->hitTest(UPoint {200, 100})->getParent(), view->getPage(1));

    // Back to the first: it comes in from the left.
    ASSERT_TRUE(view->setCurrentPage(0));
    now += 125;
    const_cast<USlideTransition*>(view->getSlide())->step();
    EXPECT_EQ(pixel(57, 100), black);
    EXPECT_EQ(pixel(59, 100), blue);

    // A slide reaches its end through the window's own frames.
    now += 1000;
    ASSERT_TRUE(pumpUntil([&] { return !view->isSliding(); }));
    EXPECT_EQ(pixel(10, 100), black);
}

TEST_F(UPageViewWindowTest, WithoutAnimationSwitchesAreImmediateAndNothingMovesByItself)
{
    view->setPageAnimation(0);
    EXPECT_FALSE(view->isInActiveWindow());
    ASSERT_TRUE(view->setCurrentPage(1));
    EXPECT_FALSE(view->isSliding());
    EXPECT_EQ(pixel(10, 100), blue);

    view->startAutoSwitch(20);
    int ticks = 0;
    BaseUI::getInstance()->setTimer(20, [&] { return ++ticks < 6; });
    ASSERT_TRUE(pumpUntil([&] { return ticks >= 6; }));
    EXPECT_EQ(view->getCurrentIndex(), 1);
}

TEST_F(UPageViewWindowTest, TheTimerMovesOnAndWrapsAround)
{
    view->startAutoSwitch(20);
    ASSERT_NE(view->getAutoSwitchTimer(), 0u);
    ASSERT_TRUE(pumpUntil([&] { return view->getCurrentIndex() == 1; }));
    ASSERT_TRUE(pumpUntil([&] { return view->getCurrentIndex() == 2; }));
    ASSERT_TRUE(pumpUntil([&] { return view->getCurrentIndex() == 0; }));
    // A hidden view stays where it is.
    view->setHidden(true);
    int ticks = 0;
    BaseUI::getInstance()->setTimer(20, [&] { return ++ticks < 6; });
    ASSERT_TRUE(pumpUntil([&] { return ticks >= 6; }));
    EXPECT_EQ(view->getCurrentIndex(), 0);
}

TEST_F(UPageViewWindowTest, TheMouseWheelOfTheServerSwitchesPages)
{
    ui_test::SyntheticInput input(wnd);
    input.wheel(200, 100, -1);
    ASSERT_TRUE(pumpUntil([&] { return view->getCurrentIndex() == 1; }));
    now += 1000;
    ASSERT_TRUE(pumpUntil([&] { return !view->isSliding() && !view->hasPendingWheelSwitch(); }));
    input.wheel(200, 100, 1);
    ASSERT_TRUE(pumpUntil([&] { return view->getCurrentIndex() == 0; }));
}

} // namespace
