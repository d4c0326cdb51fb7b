#include "QuitOnSignal.h"

#include "BaseUI.h"

#include <glib-unix.h>

#include <csignal>

namespace {

gboolean onTerminationSignal(gpointer)
{
    if (BaseUI* service = BaseUI::current())
        service->quitMessageLoop();
    return G_SOURCE_CONTINUE;
}

} // namespace

void quitOnTerminationSignals()
{
    // Delivered on the UI thread's loop, never inside a signal handler.
    g_unix_signal_add(SIGTERM, onTerminationSignal, nullptr);
    g_unix_signal_add(SIGINT, onTerminationSignal, nullptr);
}
