// What the buttons of an app card do: open, add, upgrade or remove by the
// action button's flag; a market offer's purchase page and trial. The card
// starts nothing itself: the catalogue runs each action in the background and
// reports through the app's attributes, which the card follows.
#include "AppInfoView.h"

#include "App.h"
#include "AppContext.h"
#include "AppController.h"
#include "AppManager.h"
#include "BaseUI.h"
#include "ExecuteInfo.h"
#include "Log.h"
#include "MainController.h"
#include "MainWnd.h"
#include "MarketApp.h"
#include "Plugin.h"
#include "ProgressView.h"
#include "ServerInvoker.h"
#include "ThreadPool.h"
#include "UButton.h"
#include "UBag.h"
#include "UController.h"
#include "UICallback.h"
#include "ULocalization.h"
#include "UModel.h"
#include "UProgressBar.h"
#include "UShellHooks.h"
#include "UText.h"
#include "UtilText.h"

#include <utility>

namespace {

constexpr int updateBit = 0x2;
constexpr int busyBits = 0xFF00;
constexpr int32_t startedFill = static_cast<int32_t>(0xFFD3D3D3);
constexpr int32_t startedStroke = static_cast<int32_t>(0xFFA9A9A9);
constexpr int purchaseOperation = 50;

MarketApp* marketOf(App* app)
{
    return app && app->getMarketApp() ? dynamic_cast<MarketApp*>(app) : nullptr;
}

std::function<void(const UString&, const UString&)>& pageOpener()
{
    static std::function<void(const UString&, const UString&)> opener;
    return opener;
}

void openPage(const UString& address, const UString& key)
{
    if (pageOpener()) {
        pageOpener()(address, key);
        return;
    }
    if (MainWnd* wnd = getMainWnd())
        wnd->openUrlPage(address, key, UString(), -1, -1);
}

// The offer's page through the identity service: the token request blocks,
// so it runs on a worker with the address copied off the offer.
void openSignOn(MarketApp* market)
{
    const UString url = market->getAppURL();
    const UString id = market->getId();
    ThreadPool* pool = AppContext::getInstance(true)->getThreadPool();
    if (!pool || !pool->post([url, id] { MarketApp::openSsoAddress(url, id); }))
        ULOG_DEBUG("market app %s not opened: the worker pool is stopping", id.c_str());
}

} // namespace

void AppInfoView::setPageOpener(std::function<void(const UString&, const UString&)> opener)
{
    pageOpener() = std::move(opener);
}

int AppInfoView::onActionClicked(UShape* shape, void*)
{
    if (!shape || shape->isDisabled())
        return 2;
    AppManager* manager = AppManager::getInstance();
    App* found = manager->findApp(m_appId, UString());
    if (found && found->getCategory().toUpper() != "PLUGIN" && !AppManager::isUserApp(m_appId))
        found = nullptr;
    if (found)
        setApp(found, false);
    const int flag = shape->getAttribute(UString("ACTION_FLAG")).toInt();

    switch (flag) {
    case FlagNone:
        updateActionButton();
        return 1;
    case FlagOpen:
        openApp(found);
        return 1;
    case FlagRemove: {
        const UString name = m_app ? m_app->getLocalizedName() : UString();
        const UString question = UString::format(ULocalization::tr(UString("ConfirmDeleteApp")).c_str(), name.c_str());
        const UString appId = m_appId;
        UShellHooks::showQuestionBox(question, [appId](int answer) {
            if (answer == UShellHooks::AnswerYes)
                AppManager::getInstance()->asyncRemovePlugin(appId, [](bool) {});
        });
        return 1;
    }
    case FlagAdd:
        if (MarketApp* market = marketOf(m_app); market && market->getCanTry() && !market->getCanDirectTry()) {
            openSignOn(market);
            return 1;
        }
        break;
    default:
        break;
    }

    if (found && !(found->getStatus() & updateBit)) {
        updateActionButton();
        return 1;
    }
    // The button shows the start at once.
    if (auto* button = dynamic_cast<UButton*>(shape)) {
        button->setFill(startedFill);
        button->setStroke(startedStroke);
        button->setText(UString("Installing"));
    } else if (auto* text = dynamic_cast<UText*>(shape)) {
        text->setFill(startedFill);
        text->setText(UString("Installing"));
    }
    shape->setDisabled(true);
    showProgress();
    if (found) {
        manager->asyncUpgradeApp(m_appId, nullptr);
        return 1;
    }
    installOwnApp();
    return 1;
}

void AppInfoView::installOwnApp()
{
    App* app = m_app;
    if (!app)
        return;
    // The card keeps its own object; the installer gets a copy, which the
    // catalogue lists and owns. Whoever gave the card its object may thus
    // delete it whenever it likes.
    uptr<UObject> object = app->clone();
    auto* copy = dynamic_cast<App*>(object.get());
    if (!copy) {
        ULOG_ERROR("Install of app %s: no copy could be made of it", m_appId.c_str());
        return;
    }
    object.release();
    uptr<App> installed(copy);

    ExecuteInfo* entry = app->getExecuteInfo(0);
    if (entry && entry->kind == "url") {
        UController* controller = getController(true);
        UModel* model = controller ? controller->getModel(true) : nullptr;
        const UString openBy = model ? model->getAttribute(UString("openby")).toString() : UString();
        if (!openBy.isEmpty() && openBy != "default") {
            const UString trusted = model->getAttribute(UString("trustedSite")).toString();
            const UString compatible = model->getAttribute(UString("compatibleMode")).toString();
            const UString params = UString::format("openby=%s&trustedSite=%s&compatibleMode=%s", openBy.c_str(),
                                                   trusted.c_str(), compatible.c_str());
            for (App* target : {app, copy}) {
                target->setAttribute(UString("browser"), UValue(openBy));
                target->setAttribute(UString("installParams"), UValue(params));
            }
            copy->applyBrowser();
        }
    }
    // The card shows the install on its own object until the catalogue's is there.
    app->setStatus((app->getStatus() & 0xFF) | 0x100);
    const int serial = m_serial;
    AppManager::getInstance()->asyncInstallApp(
        std::move(installed), makeUICallback<UBag&>(
                                  [serial](UBag& record) {
                                      if (AppInfoView* card = findBySerial(serial))
                                          card->onOwnInstallRecord(record.get(UString("stage")).toInt() == 1,
                                                                   record.get(UString("result")).toBool());
                                  },
                                  true));
}

void AppInfoView::onOwnInstallRecord(bool finished, bool ok)
{
    AppManager* manager = AppManager::getInstance();
    App* listed = manager->findApp(m_appId, UString());
    if (!listed)
        listed = manager->findPlugin(m_appId);
    // Already following the catalogue's object. (An object the card only
    // refers to, such as a store page's, gives way to it as an owned one does.)
    if (m_app && m_app == listed)
        return;
    if (listed) {
        setApp(listed, false);
        const int status = listed->getStatus();
        if (status & busyBits) {
            showProgress();
            if (m_progressView) {
                const UString state = stateTextFor(listed);
                m_progressView->getBar()->setStatusText(state);
                m_progressView->getText()->setText(state);
                if (m_progressView->getBar()->getPercent() != listed->getInstallProgress())
                    m_progressView->getBar()->setValue(listed->getInstallProgress());
            }
        } else if (status & 0x1) {
            showProgress();
            finishProgress(false);
        }
        updateActionButton();
        return;
    }
    // Refused before it was listed: the card's own object shows the failure.
    if (finished && !ok && m_app)
        m_app->setStatus((m_app->getStatus() & 0xFF) | 0x1);
}

void AppInfoView::openApp(App* app)
{
    const uint64_t now = AppController::nowMillis();
    if (now - m_lastOpenTime < openGuardMs) {
        ULOG_DEBUG("App Start time interval is too short!!");
        return;
    }
    m_lastOpenTime = now;
    ULOG_DEBUG("onAppOpen");
    if (!app)
        return;
    const bool needsLogin =
        app->isTallisCloud() ||
        (app->getCategory().toUpper() == "CORBEL" && app->getAddress().indexOf(UString("/talliscloudapp.jsp")) != -1);
    if (app->getSso() && needsLogin && ServerInvoker::getInstance()->getAccount().isEmpty()) {
        const UString appId = app->getId();
        if (auto* main = dynamic_cast<MainController*>(UShellHooks::getMainController()))
            main->showLogin([appId](int) { AppController::launchAfterLogin(appId, false); });
        return;
    }
    startApp(app, false);
}

void AppInfoView::startApp(App* app, bool afterLogin)
{
    if (app)
        AppController::startById(app->getId(), 0, afterLogin);
}

int AppInfoView::onPurchaseClicked(UShape*, void*)
{
    MarketApp* market = marketOf(m_app);
    if (!market)
        return 1;
    const UString url = market->getAppURL();
    AppManager::getInstance()->addUrlUsageRecord(purchaseOperation, m_appId, url);
    // The address comes from the service: only a web page opens in a tab.
    if (!Util::isWebAddress(url)) {
        ULOG_DEBUG("purchase page of %s not opened: no web address", m_appId.c_str());
        return 1;
    }
    openPage(url, UString("purchase_app#") + m_appId);
    return 1;
}

int AppInfoView::onTrialClicked(UShape*, void*)
{
    MarketApp* market = marketOf(m_app);
    if (!market)
        return 1;
    if (market->getCanDirectTry()) {
        showProgress();
        AppManager::getInstance()->asyncInstallAppByUrl(market->getAppEsc(), nullptr);
    } else {
        openSignOn(market);
    }
    return 1;
}
