/*
 * Hosts a window that another process places into the page, so the code looks that window up as
 * the page's first child each time and keeps no handle. The entry is of the app kind and names the
 * client's channel. Closing goes through PageWnd unless a running KirraApp process is found; then
 * a question is shown and its answer comes back through MainTabManager.
 */
#include "JavaPageWnd.h"

#include "App.h"
#include "AppContext.h"
#include "AppManager.h"
#include "BaseUI.h"
#include "KirraApp.h"
#include "MainTabManager.h"
#include "ULocalization.h"
#include "UShellHooks.h"
#include "WindowEmbedder.h"

U_IMPLEMENT_CLASS(JavaPageWnd, PageWnd)

JavaPageWnd::JavaPageWnd()
    : PageWnd(UString(), UString())
{
}

JavaPageWnd::JavaPageWnd(const UString& key, const UString& peerName)
    : PageWnd(key, peerName)
{
}

JavaPageWnd::~JavaPageWnd() = default;

std::shared_ptr<PageEntry> JavaPageWnd::createPageEntry(tabParams& request)
{
    auto entry = std::make_shared<PageEntry>();
    entry->key = request.pageKey;
    entry->pageWindow = getHandle();
    entry->mainWindow = BaseUI::getMainWndHandle();
    // For this kind MainTabManager::findPage refreshes the entry's address from the app's
    // codebase.
    entry->kind = PageEntry::kAppPage;
    entry->setIpcName(peer);
    return entry;
}

int JavaPageWnd::onSetFocus(uintptr_t, intptr_t)
{
    // The keys go to the client's window; the page itself only while the client
    // has not put one in (or it cannot take the focus yet).
    const WindowEmbedder::Window client = getHandle() ? WindowEmbedder::firstChild(getHandle()) : 0;
    if (!client || !WindowEmbedder::focus(client))
        setNativeFocus();
    return 1;
}

bool JavaPageWnd::releaseChild(bool show)
{
    // Kept out of the task bar while its client has it hidden.
    if (!show && getHandle())
        WindowEmbedder::markToolWindow(WindowEmbedder::firstChild(getHandle()));
    return PageWnd::releaseChild(show);
}

bool JavaPageWnd::closePage(bool ask)
{
    if (!ask)
        return PageWnd::closePage(ask);
    AppContext* context = AppContext::getInstance(true);
    if (!context || !context->getSetting(UString("orvex.kirra.needCloseprompt")).toBool())
        return PageWnd::closePage(ask);
    MainTabManager* tabs = MainTabManager::getInstance();
    std::shared_ptr<PageEntry> entry = tabs ? tabs->findPage(pageKey) : nullptr;
    UString name;
    bool running = false;
    if (entry) {
        if (AppManager* manager = AppManager::getInstance()) {
            manager->withApp(entry->appId, [&](App* app) {
                // The cast also fails for a null app, so an unknown app leaves running false and
                // the page closes as PageWnd does it.
                if (!dynamic_cast<KirraApp*>(app))
                    return;
                AppProcessPtr record = app->findProcess(pageKey);
                running = record && record->isProcessRunning();
                name = app->getLocalizedName();
            });
        }
    }
    if (!running)
        return PageWnd::closePage(ask);
    ULocalization* localization = context->getLocalization();
    const UString question =
        (localization ? localization->translate(UString("AskForCloseKIRRAAPP")) : UString("AskForCloseKIRRAAPP")) + name;
    // The answer may come after the page is gone, so the callback holds the key and not the page.
    const UString key = pageKey;
    UShellHooks::showQuestionBox(question, [key](int answer) {
        if (answer != UShellHooks::AnswerYes)
            return;
        if (MainTabManager* manager = MainTabManager::getInstance())
            manager->closePage(key, true, false);
    });
    return false;
}
