#pragma once

// Helpers of the toolkit's tests: the test program's main thread is the UI
// thread (it makes the service first), and these pump its GLib loop.
#include "AppContext.h"
#include "BaseUI.h"
#include "UGeometry.h"
#include "UMemDC.h"
#include "UPainter.h"
#include "UResourceStore.h"
#include "UWnd.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <cstdio>
#include <ostream>
#include <string>

#include <chrono>
#include <functional>

// Rectangles and sizes in failure messages.
inline void PrintTo(const URect& r, std::ostream* out)
{
    *out << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}
inline void PrintTo(const USize& s, std::ostream* out)
{
    *out << s.width << " x " << s.height;
}

namespace ui_test {

// Runs the UI thread's loop until `done` answers true or the time is up;
// answers `done` at the end. The limit is generous: it only ends a failing test.
inline bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 20000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Wakes the blocking iteration now and then, so that the deadline is seen.
    // At the lowest priority: an iteration runs only the most urgent of the
    // sources that are ready, and when a check takes longer than the tick (a
    // screenshot on a busy machine) a tick of the default priority would be
    // ready every time and starve GTK's repaints (a lower priority) for good.
    const guint tick = g_timeout_add_full(
        G_PRIORITY_LOW, 5, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
    bool result = done();
    while (!result && std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(nullptr, TRUE);
        result = done();
    }
    g_source_remove(tick);
    return result;
}

// Runs whatever the loop has ready now, without blocking.
inline void pumpPending()
{
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

// A registered window handle for the life of the object. The registry does not
// need a UWnd behind a handle; posting only needs a main window to exist.
class ScopedWindowHandle {
public:
    explicit ScopedWindowHandle(UWndHandle handle = 0x5eed)
        : m_handle(handle)
    {
        BaseUI::registerWnd(m_handle, nullptr);
    }
    ~ScopedWindowHandle() { BaseUI::unregisterWnd(m_handle); }
    ScopedWindowHandle(const ScopedWindowHandle&) = delete;
    ScopedWindowHandle& operator=(const ScopedWindowHandle&) = delete;

private:
    UWndHandle m_handle;
};

// Makes sure the UI service reads the theme shipped in the program's archive.
inline void useShippedTheme()
{
    AppContext* context = AppContext::getInstance();
    if (!context->getResourceStore() || !context->getResourceStore()->getArchive())
        context->setResourceStore(UResourceStore::createFromResource(UResourceStore::MainArchiveId));
    BaseUI* service = BaseUI::getInstance();
    if (!service->getThemeTable()) {
        BaseUI::destroyInstance();
        service = BaseUI::getInstance();
    }
    ASSERT_NE(service->getThemeTable(), nullptr) << "the shipped theme did not load";
}

// Colour channels that may differ a little from the exact value (anti-aliased
// edges are not probed; this only absorbs rounding of premultiplied pixels).
inline bool nearColor(uint32_t a, uint32_t b, int tolerance = 3)
{
    for (int shift = 0; shift < 32; shift += 8) {
        const int x = static_cast<int>(a >> shift & 0xFF);
        const int y = static_cast<int>(b >> shift & 0xFF);
        if (x - y > tolerance || y - x > tolerance)
            return false;
    }
    return true;
}

// An offscreen canvas: a white buffer of the size and a painter on it.
class Canvas {
public:
    explicit Canvas(int width = 200, int height = 200)
        : buffer(nullptr, URect(0, 0, width, height))
        , painter(buffer)
    {
        painter.fillRect(URect(0, 0, width, height), 0xFFFFFFFFu);
    }
    uint32_t at(int x, int y) const { return buffer.getPixel(x, y); }
    // Writes the canvas beside the sandbox's files, for a failing test.
    void dump(const std::string& name) const
    {
        const char* root = std::getenv("ORVEX_TEST_SANDBOX");
        buffer.writePng(((root ? std::string(root) : std::string("/tmp")) + "/" + name + ".png").c_str());
    }

    UMemDC buffer;
    UPainter painter;
};

// A window without a native side: it has a handle in the registry, takes
// invalidations into its dirty rectangle and counts them, and tells which
// shapes it was asked to forget.
class FakeWnd : public UWnd {
public:
    explicit FakeWnd(UWndHandle handle = 0x7e57)
    {
        attachHandle(handle);
    }
    ~FakeWnd() override
    {
        if (getHandle())
            detachHandle();
    }
    UShape* onShapeRemoved(UShape* shape) override
    {
        ++removedCount;
        lastRemoved = shape;
        return UWnd::onShapeRemoved(shape);
    }
    void setShapes(UShape* focus, UShape* hover, UShape* pressed)
    {
        m_focusShape = focus;
        m_hoverShape = hover;
        m_pressedShape = pressed;
    }

    int removedCount = 0;
    UShape* lastRemoved = nullptr;
};

} // namespace ui_test
