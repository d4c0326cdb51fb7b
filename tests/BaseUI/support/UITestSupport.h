#pragma once

// Helpers of the toolkit's tests: the test program's main thread is the UI
// thread (it makes the service first), and these pump its GLib loop.
#include "BaseUI.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <chrono>
#include <functional>

namespace ui_test {

// Runs the UI thread's loop until `done` answers true or the time is up;
// answers `done` at the end. The limit is generous: it only ends a failing test.
inline bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 20000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Wakes the blocking iteration now and then, so that the deadline is seen.
    const guint tick = g_timeout_add(5, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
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

} // namespace ui_test
