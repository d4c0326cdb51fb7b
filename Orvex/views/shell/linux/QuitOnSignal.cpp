#include "QuitOnSignal.h"

#include "BaseUI.h"

#include <glib-unix.h>

#include <csignal>
#include <utility>

namespace {

std::function<void()> g_close;    // UI thread only
bool g_closing = false;           // UI thread only

gboolean onTerminationSignal(gpointer)
{
    // A second signal while the closing work runs ends the loop at once.
    if (g_close && !g_closing) {
        g_closing = true;
        g_close();
        return G_SOURCE_CONTINUE;
    }
    if (BaseUI* service = BaseUI::current())
        service->quitMessageLoop();
    return G_SOURCE_CONTINUE;
}

} // namespace

void quitOnTerminationSignals(std::function<void()> close)
{
    g_close = std::move(close);
    g_closing = false;
    // Delivered on the UI thread's loop, never inside a signal handler.
    g_unix_signal_add(SIGTERM, onTerminationSignal, nullptr);
    g_unix_signal_add(SIGINT, onTerminationSignal, nullptr);
}
