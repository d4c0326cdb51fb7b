#pragma once

#include "BaseUI.h"

#include <glib.h>

#include <map>
#include <vector>

// The UI service on GTK 3 with the X11 backend. The constructing thread starts
// GTK (when a display can be opened) and takes the default GLib main context
// for good, so that it alone dispatches: posted functions, timers and window
// events all run there. Without a display everything but windows still works,
// which is how shapes and painting are tested offscreen.
class BaseUIImpl : public BaseUI {
public:
    BaseUIImpl();
    ~BaseUIImpl() override;

    bool init() override;
    bool runOnUIThread(std::function<void()> f, bool wait) override;
    uint32_t setTimer(uint32_t intervalMs, std::function<bool()> callback) override;
    void killTimer(uint32_t id) override;
    void quitMessageLoop() override;
    bool isMainWindowVisible() override;
    int runMessageLoop() override;

    // True when GTK opened its display.
    bool hasDisplay() const { return m_hasDisplay; }

private:
    struct TimerSource;
    static gboolean onTimer(gpointer data);
    static void scheduleDrain(GMainContext* context, const std::weak_ptr<UIThreadQueue>& queue);

    GMainContext* m_context = nullptr;
    bool m_ownsContext = false;
    bool m_hasDisplay = false;

    // UI thread only, like the timers themselves.
    std::map<uint32_t, std::function<bool()>> m_timers;
    std::vector<GMainLoop*> m_loops;    // the running loops, innermost last
    bool m_quitPending = false;         // a quit that came before the loop ran
};
