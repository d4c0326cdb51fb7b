// The slide of pictures shared by the page view and the navigation view:
// positions along the curve by the injected animation clock, the end, and
// pictures of pages taken offscreen.
#include "UITestSupport.h"

#include "UAnimationManager.h"
#include "UGroup.h"
#include "USlideTransition.h"

#include <gtest/gtest.h>

namespace {

using ui_test::Canvas;
using ui_test::FakeWnd;

constexpr uint32_t red = 0xFFFF0000u;
constexpr uint32_t blue = 0xFF0000FFu;

uptr<UMemDC> solid(const URect& rect, uint32_t argb)
{
    auto picture = std::make_unique<UMemDC>(nullptr, rect);
    UPainter painter(*picture);
    painter.fillRect(rect, argb);
    return picture;
}

class USlideTransitionTest : public testing::Test {
protected:
    void SetUp() override
    {
        BaseUI::getInstance();
        UAnimationManager::setClock([this] { return now; });
        root = wnd.getRootGroup();
        root->setBounds(URect(0, 0, 200, 100));
        owner = new UGroup;
        owner->setBounds(URect(0, 0, 100, 100));
        root->addChild(owner);
    }
    void TearDown() override { UAnimationManager::setClock(nullptr); }

    int64_t now = 1000;
    FakeWnd wnd;
    UGroup* root = nullptr;
    UGroup* owner = nullptr;
};

TEST_F(USlideTransitionTest, PicturesMoveAlongTheDeceleratingCurveAndEndOnce)
{
    int finished = 0;
    USlideTransition slide(owner, 500, 100, [&] { ++finished; });
    // The old page leaves to the left, the new one comes from the right.
    slide.addLayer(solid(URect(0, 0, 100, 100), red), 0, -1);
    slide.addLayer(solid(URect(0, 0, 100, 100), blue), 100, -1);
    slide.start();
    EXPECT_TRUE(slide.isRunning());
    EXPECT_EQ(slide.getOffset(0), 0);
    EXPECT_EQ(slide.getOffset(1), 100);

    struct Frame {
        int64_t elapsed;
        int32_t oldOffset;
        int32_t newOffset;
    };
    // 0.5 cos((t + 1) pi) + 0.5: 0.1464 at a quarter, a hair below 0.5 at
    // half, 0.8536 at three quarters; offsets are truncated to whole pixels.
    const Frame frames[] = {{125, -14, 86}, {250, -49, 51}, {375, -85, 15}, {500, -100, 0}};
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.elapsed);
        now = 1000 + f.elapsed;
        EXPECT_TRUE(slide.step());
        EXPECT_EQ(slide.getOffset(0), f.oldOffset);
        EXPECT_EQ(slide.getOffset(1), f.newOffset);
    }
    EXPECT_EQ(finished, 0);

    now = 1000 + 250;
    slide.step();
    Canvas canvas(200, 100);
    slide.paint(canvas.painter, URect(0, 0, 100, 100));
    EXPECT_EQ(canvas.at(10, 50), red);
    EXPECT_EQ(canvas.at(50, 50), red);
    EXPECT_EQ(canvas.at(51, 50), blue);
    EXPECT_EQ(canvas.at(99, 50), blue);
    // Clipped to the owner's rectangle.
    EXPECT_EQ(canvas.at(120, 50), 0xFFFFFFFFu);

    now = 1000 + 501;
    EXPECT_FALSE(slide.step());
    EXPECT_FALSE(slide.isRunning());
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(slide.step());
    slide.finish();
    EXPECT_EQ(finished, 1);
}

TEST_F(USlideTransitionTest, FramesComeFromTheUIThreadTimer)
{
    bool finished = false;
    USlideTransition slide(owner, 40, 100, [&] { finished = true; });
    slide.addLayer(solid(URect(0, 0, 100, 100), red), 0, 1);
    slide.start();
    now += 41;
    EXPECT_TRUE(ui_test::pumpUntil([&] { return finished; }));
}

TEST_F(USlideTransitionTest, APictureShowsThePageAsTheWindowWould)
{
    auto* page = new UGroup;
    page->setBounds(URect(20, 10, 80, 90));
    auto* block = new UShape;
    block->setBounds(URect(5, 5, 15, 15));
    block->setFill(static_cast<int32_t>(blue));
    page->addChild(block);
    owner->addChild(page);
    const URect dirty(1, 2, 3, 4);
    wnd.setDirtyRect(dirty);

    const uptr<UMemDC> picture = USlideTransition::takePicture(page);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->getRect(), URect(20, 10, 80, 90));
    EXPECT_EQ(picture->getPixel(30, 20), blue);
    EXPECT_EQ(picture->getPixel(50, 50), 0xFFFFFFFFu);
    // The window's own pending area is left as it was.
    EXPECT_EQ(wnd.getDirtyRect(), dirty);

    auto* loose = new UGroup;
    EXPECT_EQ(USlideTransition::takePicture(loose), nullptr);
    delete loose;
}

} // namespace
