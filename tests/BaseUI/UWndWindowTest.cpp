#include "UIWindowSupport.h"

#include "UGroup.h"

#include <gtest/gtest.h>

namespace {

using ui_test::pumpUntil;

constexpr uint32_t red = 0xFFE60012u;
constexpr uint32_t white = 0xFFFFFFFFu;

// A window that counts its paints and can have a caption band of its own
// (until the caption bar exists): the band moves the window.
class TestWnd : public UWnd {
public:
    int onPaint() override
    {
        const int answer = UWnd::onPaint();
        ++paints;
        return answer;
    }
    int onNcCalcSize(bool calcValidRects, URect* proposed) override
    {
        if (!calcValidRects || captionHeight == 0)
            return E_NOTIMPL;
        proposed->top += captionHeight;
        return 0;
    }
    int onNcHitTest(const UPoint& point) override
    {
        if (captionHeight && point.y - getWindowRect().top < captionHeight)
            return HTCAPTION;
        return E_NOTIMPL;
    }

    int paints = 0;
    int captionHeight = 0;
};

class UWndWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ui_test::usePrivateDisplay()) << "no X server for the window tests";
        ui_test::useShippedTheme();
        ASSERT_NE(gdk_display_get_default(), nullptr);
    }
};

UShape* filled(const URect& bounds, uint32_t argb)
{
    auto* shape = new UShape;
    shape->setBounds(bounds);
    shape->setFill(static_cast<int32_t>(argb));
    return shape;
}

TEST_F(UWndWindowTest, OpensAndPaintsItsRootGroup)
{
    TestWnd wnd;
    ASSERT_TRUE(wnd.create(WS_POPUP, 0, nullptr));
    wnd.moveWindow(URect(100, 100, 400, 300));
    wnd.getRootGroup()->addChild(filled(URect(10, 10, 60, 40), red));
    wnd.showWindow(SW_SHOW);
    ASSERT_TRUE(pumpUntil([&] { return wnd.paints > 0 && wnd.getWindowRect() == URect(100, 100, 400, 300); }));
    ui_test::pumpPending();
    EXPECT_EQ(ui_test::screenPixel(100 + 30, 100 + 20), red);
    EXPECT_EQ(ui_test::screenPixel(100 + 200, 100 + 100), white);
}

} // namespace
