#pragma once

// A window without a native side for the controls' tests: the controls live
// in its root group, the mouse arrives as the window's own messages, paints go
// into the root group's buffer, and animations run on the test's clock.
#include "UITestSupport.h"

#include "UAnimationManager.h"
#include "UGroup.h"
#include "UMemDC.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace ui_test {

class ControlTest : public testing::Test {
protected:
    void SetUp() override
    {
        useShippedTheme();
        BaseUI::getInstance()->init();
        UAnimationManager::setClock([this] { return now; });
        root = wnd.getRootGroup();
        root->setBounds(URect(0, 0, 400, 300));
    }
    void TearDown() override
    {
        root->removeAllChildren(true);
        UAnimationManager::setClock({});
        UAnimationManager::destroyInstance();
    }

    void hover(int x, int y) { wnd.sendMessage(WM_MOUSEMOVE, 0, makePointParam(x, y)); }
    void down(int x, int y) { wnd.sendMessage(WM_LBUTTONDOWN, MK_LBUTTON, makePointParam(x, y)); }
    void drag(int x, int y) { wnd.sendMessage(WM_MOUSEMOVE, MK_LBUTTON, makePointParam(x, y)); }
    void up(int x, int y) { wnd.sendMessage(WM_LBUTTONUP, 0, makePointParam(x, y)); }
    void click(int x, int y)
    {
        down(x, y);
        up(x, y);
    }
    void wheel(int x, int y, int delta) { wnd.sendMessage(WM_MOUSEWHEEL, makeWheelParam(delta, 0), makePointParam(x, y)); }
    // Lets the running animations reach their end.
    void settle()
    {
        now += 1000;
        UAnimationManager::getInstance()->tick();
    }
    // The whole window painted; the buffer lives until the next paint.
    UMemDC& paint()
    {
        UMemDC* buffer = root->paintToBuffer(nullptr);
        EXPECT_NE(buffer, nullptr);
        return *buffer;
    }

    FakeWnd wnd;
    UGroup* root = nullptr;
    int64_t now = 5000000;
};

} // namespace ui_test
