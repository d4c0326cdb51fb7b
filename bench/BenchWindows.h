#pragma once

// What the window benchmarks share: running the UI thread's loop until a condition holds.

#include "AppContext.h"
#include "AppManager.h"
#include "BaseUI.h"
#include "ServerInvoker.h"
#include "UResourceStore.h"

#include <glib.h>

#include <chrono>
#include <functional>

namespace bench_windows {

// Runs the UI thread's loop until `done` answers true, at most a minute. The tick that
// lets the deadline be seen runs at the lowest priority: at the default one it would be
// ready at every iteration of a slow check and starve GTK's repaints.
inline bool pumpUntil(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const guint tick = g_timeout_add_full(
        G_PRIORITY_LOW, 1, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
    bool result = done();
    while (!result && std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(nullptr, TRUE);
        result = done();
    }
    g_source_remove(tick);
    return result;
}

// The toolkit with the program's own theme, a service at a closed port of this
// machine (nothing is asked of the network) and every app counted as the user's,
// as the workspace benchmarks show their apps.
inline void startWorkspace()
{
    AppContext::getInstance(true)->setResourceStore(UResourceStore::createFromResource(UResourceStore::MainArchiveId));
    BaseUI::getInstance()->init();
    BaseUI::getInstance()->getThemeTable();
    ServerInvoker::getInstance()->setCloudUrl(UString("http://127.0.0.1:1"));
    ServerInvoker::getInstance()->setCloudBackupUrl(UString("http://127.0.0.1:1"));
    AppManager::setUserAppTest([](const UString&, const UString&) { return true; });
}

} // namespace bench_windows
