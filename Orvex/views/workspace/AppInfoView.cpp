/*
 * Binds a list card to one app and keeps its icon, action button and progress overlay in step with
 * that app's status word. setApp() chooses the object to follow, and the listener it adds carries
 * attribute changes to the UI thread, where onModelAttributeChanged() turns them into a new button
 * text, an overlay or a message box. Two guards decide whether late work still counts: m_binding
 * drops notices queued for an earlier app, and the serial table lets timers and icon downloads
 * look the card up instead of holding a pointer. Bits 8 to 15 of the status hold the running
 * operation, bit 0 a failure and bit 1 a waiting update.
 */
#include "AppInfoView.h"

#include "App.h"
#include "AppManager.h"
#include "BaseUI.h"
#include "Log.h"
#include "MarketApp.h"
#include "Plugin.h"
#include "ProgressView.h"
#include "UButton.h"
#include "UController.h"
#include "UFlowLayout.h"
#include "UImage.h"
#include "ULocalization.h"
#include "UModel.h"
#include "UProgressBar.h"
#include "UText.h"

#include <utility>

U_IMPLEMENT_CLASS_WITH(AppInfoView, UControllerView, []() -> UObject* { return new AppInfoView(UString()); })

int AppInfoView::s_serialCounter = 0;
// Serial to living card: the constructor adds the entry and the destructor erases it. The map has
// no lock, so lookups belong on the UI thread.
std::map<int, AppInfoView*> AppInfoView::s_views;

namespace {

constexpr int failedBit = 0x1;
constexpr int updateBit = 0x2;
// Mask of the operation byte: 0x0300, a running export, is busy, while 0x0003, failed with an
// update waiting, is not.
constexpr int busyBits = 0xFF00;
constexpr int32_t stateOnlyFill = static_cast<int32_t>(0xFFDFE1E6);
const UString modelDestroy("MODEL-DESTROY");
const UString flagName("ACTION_FLAG");

// Moves bits 8 to 15 down and drops the flags: 0x0102 gives 1, an install.
int operationOf(App* app)
{
    return (app->getStatus() >> 8) & 0xFF;
}

// Null when there is no app, when getMarketApp() answers nothing, or when the object itself is not
// a MarketApp, so callers test the result before they ask getCanTry().
MarketApp* marketOf(App* app)
{
    return app && app->getMarketApp() ? dynamic_cast<MarketApp*>(app) : nullptr;
}

// Without a BaseUI instance the message is simply dropped.
void showBox(const UString& text, int kind)
{
    if (BaseUI* service = BaseUI::getInstance())
        service->showBox(text, kind, nullptr, nullptr);
}

} // namespace

AppInfoView::AppInfoView(const UString& styleName)
    : UControllerView(styleName)
    , m_alive(std::make_shared<std::atomic<bool>>(true))
{
    // Serials start at 1 and count up, so a stale one finds nothing instead of a newer card that
    // happens to live at the same address.
    m_serial = ++s_serialCounter;
    s_views[m_serial] = this;
}

AppInfoView::~AppInfoView()
{
    // Cleared before the app is let go, so that work testing the flag already sees the card as
    // gone while the rest is taken down.
    m_alive->store(false);
    releaseApp();
    s_views.erase(m_serial);
}

AppInfoView* AppInfoView::findBySerial(int serial)
{
    const auto it = s_views.find(serial);
    return it == s_views.end() ? nullptr : it->second;
}

USize AppInfoView::getNaturalSize()
{
    return USize {0, blockHeights().card};
}

void AppInfoView::relayout()
{
    UControllerView::relayout();
}

void AppInfoView::setInstallable(bool installable)
{
    setAttribute(UString("Installable"), UValue(installable));
}

bool AppInfoView::isInstallable()
{
    return getAttribute(UString("Installable"), UValue(false)).toBool();
}

// --- Binding ---

void AppInfoView::setApp(App* app, bool owned)
{
    // The same app again changes only the ownership. The listener, the overlay and m_binding stay,
    // so notices already on their way still count.
    if (app == m_app) {
        m_ownsApp = owned;
        return;
    }
    // Has to come before m_app and m_ownsApp are overwritten: it reads both to unhook the old app
    // and to destroy it if the card owned it.
    releaseApp();
    // An overlay reads the app it was made for: it goes with the old binding.
    if (m_progressView) {
        m_progressView->deleteLater(0);
        m_progressView = nullptr;
    }
    m_app = app;
    m_ownsApp = owned;
    m_appId = app ? app->getId() : UString();
    if (!app || !prefersListedApp()) {
        if (app)
            listenToApp();
        return;
    }
    AppManager* manager = AppManager::getInstance();
    App* found = nullptr;
    // Plug-ins are looked up by their class, other apps only when the id is a user app's and there
    // is no market offer. A market app that is not a plug-in therefore stays bound to the object
    // it came with.
    if (app->isKindOf(UClass::forName(UString("Plugin"))))
        found = manager->findPlugin(m_appId);
    else if (AppManager::isUserApp(m_appId) && !app->getMarketApp())
        found = manager->findApp(m_appId, UString());
    // The swap is made before listenToApp(), so the listener goes only on the object that stays.
    // The card has no listener on the copy yet, and destroying it brings no notice back here.
    if (found && found != app) {
        if (m_ownsApp)
            app->notifyDestroy();
        m_app = found;
        m_ownsApp = false;
    }
    listenToApp();
}

void AppInfoView::releaseApp()
{
    App* old = m_app;
    if (!old)
        return;
    // Forgetting comes first: with m_app null and m_binding raised, a notice already posted for
    // the old app no longer matches when it arrives.
    m_app = nullptr;
    ++m_binding;
    // A catalogue object that outlives the card must not call it any more.
    if (m_listenerId != 0 && BaseUI::isObjectAlive(old, BaseUI::KindApp))
        old->removeListener(m_listenerId);
    m_listenerId = 0;
    if (m_ownsApp)
        old->notifyDestroy();
}

void AppInfoView::listenToApp()
{
    App* app = m_app;
    // The number tells two bindings apart even when a new app is allocated at the old one's
    // address. A notice posted under binding 4 is dropped once m_binding is 5.
    const uint32_t binding = ++m_binding;
    m_listenerId = app->addListener(2, [this, app, binding](UModel*, const UString& name) {
        if (!BaseUI::isObjectAlive(this, BaseUI::KindControllerView))
            return false;
        if (name == modelDestroy) {
            // The object goes right after this call: the card forgets it first.
            const auto forget = [this, app, binding] {
                if (m_binding == binding && m_app == app) {
                    m_app = nullptr;
                    m_listenerId = 0;
                    m_ownsApp = false;
                    onModelAttributeChanged(modelDestroy);
                }
            };
            // The forgetting must be done before the listener returns, so it runs directly on the
            // UI thread. From another thread the last argument is true, unlike for the ordinary
            // notices below.
            if (BaseUI::isUIThread())
                forget();
            else
                BaseUI::postIfAlive(this, BaseUI::KindControllerView, forget, true);
            return true;
        }
        // The binding is compared when the task runs, not when it is posted, because the card may
        // be given another app while the task waits.
        BaseUI::postIfAlive(
            this, BaseUI::KindControllerView,
            [this, binding, name] {
                if (m_binding == binding)
                    onModelAttributeChanged(name);
            },
            false);
        return true;
    });
}

// --- Building ---

void AppInfoView::onCreated()
{
    UControllerView::onCreated();
    ULOG_DEBUG("AppInfoView::onCreated %s", m_appId.c_str());
    UFlowLayout* layout = getFlowLayout(UString("searchitem"));

    m_iconImage = new UImage(UString(), UString("app"));
    m_iconImage->setID(UString("appIcon"));
    if (m_app) {
        const int serial = m_serial;
        // The path answered now is shown until the callback brings one. The callback captures the
        // serial, not this, as it may come after the card's end.
        m_iconImage->setSrc(
            m_app->getIconPathAsync(true, [serial](const UString& path) { onIconFetched(serial, path); }));
    }
    layout->addItem(m_iconImage);
    m_iconImage->addEventHandler("click", [this](UShape* shape, void* data) { return onIconClicked(shape, data); });

    updateActionButton();
    buildLayout(1, true);

    // showProgress() needs the icon, so notices that came before this point could not make the
    // overlay. An operation already running is picked up here from the current status.
    if (m_app && (m_app->getStatus() & busyBits)) {
        showProgress();
        if (m_progressView) {
            const UString state = stateTextFor(m_app);
            if (state == "SetupFail") {
                m_progressView->showSetupFail();
            } else {
                m_progressView->getBar()->setStatusText(state);
                m_progressView->getText()->setText(state);
            }
            // Only a change: the bar writes its percentage over the text.
            if (m_progressView->getBar()->getPercent() != m_app->getInstallProgress())
                m_progressView->getBar()->setValue(m_app->getInstallProgress());
        }
    }
}

void AppInfoView::onIconFetched(int serial, const UString& path)
{
    const UString copy = path;
    // The caller may be on another thread, so the table is searched inside the posted task. The
    // image is checked too, since a card may be found before onCreated() has made it.
    BaseUI::post(
        [serial, copy] {
            AppInfoView* card = findBySerial(serial);
            if (!card || !card->m_iconImage)
                return;
            card->m_iconImage->setSrc(copy);
            card->m_iconImage->redraw();
        },
        false);
}

int AppInfoView::onIconClicked(UShape*, void*)
{
    if (!m_app)
        return 1;
    // A failure wins over the detail page: 0x1 shows the error, 0x2 opens the detail, and 0x100
    // does nothing while the operation runs.
    const int status = m_app->getStatus();
    if (status & failedBit) {
        showBox(m_app->getInstallError(), BaseUI::BoxError);
        return 1;
    }
    if (status < 0x100) {
        if (UController* controller = getController(true))
            controller->onNotify(UString("AppDetail"), UValue(static_cast<const void*>(m_app)));
    }
    return 1;
}

UShape* AppInfoView::makeButton(const UString& text, int (AppInfoView::*handler)(UShape*, void*))
{
    auto* button = new UButton(text, UString());
    button->setTop(10)->setHeight(26);
    getFlowLayout(UString("searchitem"))->placeItem(button, 0, 2);
    button->addEventHandler("click", [this, handler](UShape* shape, void* data) { return (this->*handler)(shape, data); });
    return button;
}

// The order of the tests decides. 0x101 reads "Installing" because a running install is tested
// before the failed bit, 0x201 reads "SetupFail" and 0x200 "Added". Callers set both outputs
// beforehand, since a null app leaves them untouched.
void AppInfoView::actionKeyFor(App* app, UString& key, bool& stateOnly)
{
    if (!app)
        return;
    const int status = app->getStatus();
    const int operation = (status >> 8) & 0xFF;
    if (operation == 1) {
        key = "Installing";
        stateOnly = true;
        return;
    }
    if (status & failedBit) {
        key = "SetupFail";
        stateOnly = true;
        return;
    }
    if (operation != 0) {
        key = "Added";
        stateOnly = true;
        return;
    }
    const auto action = [&key, &stateOnly](const char* text) {
        key = text;
        stateOnly = false;
    };
    // For a plug-in the update bit is not looked at: installed gives "Remove", otherwise "P_Add".
    if (app->getCategory() == "Plugin") {
        action(app->isInstalled() ? "Remove" : "P_Add");
        return;
    }
    if (app->getMarketApp()) {
        if (app->isInstalled() && AppManager::isUserApp(app->getId())) {
            action((status & updateBit) ? "Upgrade" : "Open");
            return;
        }
        // An offer neither the user's nor triable leaves both as they were.
        MarketApp* market = marketOf(app);
        if (market && market->getCanTry())
            action("Trial");
        return;
    }
    if (app->isInstalled()) {
        action((status & updateBit) ? "Upgrade" : "Open");
        return;
    }
    action("P_Add");
}

// A button takes the text alone, whereas a text shape is also resized to what it now holds. A null
// or any other shape is ignored.
void AppInfoView::setActionText(UShape* shape, const UString& key)
{
    if (auto* button = dynamic_cast<UButton*>(shape)) {
        button->setText(key);
        return;
    }
    if (auto* text = dynamic_cast<UText*>(shape)) {
        text->setText(key);
        const USize size = text->measureText(2048);
        text->setWidth(size.width)->setHeight(size.height);
    }
}

// State texts such as "Installing" fall through to FlagNone, so a button that only shows a state
// carries no action.
int AppInfoView::flagForKey(const UString& key)
{
    if (key == "Open")
        return FlagOpen;
    if (key == "P_Add")
        return FlagAdd;
    if (key == "Upgrade")
        return FlagUpgrade;
    if (key == "Remove")
        return FlagRemove;
    return FlagNone;
}

void AppInfoView::updateActionButton()
{
    if (!m_app)
        return;
    // A market offer ends here with its own buttons, each made once, so actionKeyFor() and the
    // action flag play no part in it. The trial button can still be added by a later call, when
    // the offer becomes triable.
    if (m_app->getMarketApp()) {
        MarketApp* market = marketOf(m_app);
        if (market && market->getCanTry() && !m_trialShape)
            m_trialShape = makeButton(UString("Trial"), &AppInfoView::onTrialClicked);
        if (!m_purchaseShape)
            m_purchaseShape = makeButton(UString("Purchase"), &AppInfoView::onPurchaseClicked);
        return;
    }
    UString key;
    bool stateOnly = false;
    actionKeyFor(m_app, key, stateOnly);
    if (!m_actionShape)
        m_actionShape = makeButton(UString(), &AppInfoView::onActionClicked);
    setActionText(m_actionShape, key);
    if (stateOnly) {
        m_actionShape->setFill(stateOnlyFill);
    } else {
        // A grey of an earlier state (or of a click) gives way to the style's.
        m_actionShape->removeAttribute(UString("Fill"));
        m_actionShape->removeAttribute(UString("Stroke"));
        m_actionShape->setStyleName(UString("searchitem"));
        m_actionShape->repaintNow();
    }
    // Text, flag and disabled state are written together on each refresh, so that they describe
    // the same status.
    m_actionShape->setAttribute(flagName, UValue(flagForKey(key)));
    m_actionShape->setDisabled(stateOnly);
}

UString AppInfoView::stateTextFor(App* app)
{
    if (!app)
        return UString();
    const int status = app->getStatus();
    const int operation = (status >> 8) & 0xFF;
    // The failed bit counts only together with an install: 0x101 is "SetupFail", while 0x201 still
    // reads "Deleting".
    if ((status & 0x1) && operation == 1)
        return UString("SetupFail");
    switch (operation) {
    case 1:
        return UString("Installing");
    case 2:
        return UString("Deleting");
    case 3:
        return UString("P_Exporting");
    case 4:
        return UString("AA_CLEANING");
    case 5:
        return UString("AA_CLOING");
    default:
        return UString();
    }
}

// --- Following the app ---

void AppInfoView::onModelAttributeChanged(const UString& name)
{
    if (name == modelDestroy) {
        m_app = nullptr;
        return;
    }
    // Handled before the lookup below, so a late icon notice does not bind the card to an app
    // again.
    if (name == "Icon") {
        if (m_app && m_app->isAlive() && m_iconImage)
            m_iconImage->setSrc(m_app->getIconPath(false));
        return;
    }
    // m_appId outlives the app, so the card can find it again in the catalogue and bind to it, not
    // owned. If nothing is found the notice ends here.
    if (!m_app) {
        App* found = AppManager::getInstance()->findApp(m_appId, UString());
        if (!found)
            return;
        setApp(found, false);
    }
    App* app = m_app;
    const int status = app->getStatus();
    if (name == "InstallProgress") {
        // Progress that arrives after the operation byte was cleared is ignored; otherwise it
        // would open an overlay for work that has ended.
        if (status & busyBits) {
            showProgress();
            if (m_progressView)
                m_progressView->getBar()->setValue(app->getInstallProgress());
        }
        return;
    }
    if (name == "Status") {
        // Only an install opens the overlay from a status notice. Other operations get theirs with
        // their first "InstallProgress".
        if (operationOf(app) == 1 && !m_progressView)
            showProgress();
        // The overlay ends once the operation byte is clear: 0x001 as a failure, 0x000 or 0x002 as
        // a success.
        if (m_progressView && !(status & busyBits)) {
            if (status & failedBit) {
                finishProgress(false);
                updateActionButton();
                return;
            }
            finishProgress(true);
        }
        updateActionButton();
        return;
    }
    if (name == "EventInfo") {
        // One box for how the install ended, not one for each of its steps,
        // and only this install's own words.
        const int operation = operationOf(app);
        const UString info = app->getEventInfo();
        if ((operation == 0 || operation == 1) && App::isInstallOutcome(info))
            showBox(App::formatEventMessage(info), BaseUI::BoxInformation);
    }
}

void AppInfoView::showProgress()
{
    if (!m_iconImage || m_progressView || !m_app)
        return;
    m_progressView = new ProgressView(m_app, 0);
    // A new overlay stands for a new run, whose failure may be told again.
    m_failureTold = false;
    m_progressView->setPosition(1);
    m_progressView->setBounds(m_iconImage->getClientRect());
    addChild(m_progressView);
}

void AppInfoView::finishProgress(bool ok)
{
    if (!m_progressView)
        return;
    if (!ok) {
        // A failed overlay stays, so a repeated "Status" notice of 0x1 comes through here again:
        // the mark is renewed, the box is not.
        m_progressView->showSetupFail();
        // Later notices of the same failure leave the box alone.
        if (m_failureTold)
            return;
        m_failureTold = true;
        const UString name = m_app ? m_app->getLocalizedName() : UString();
        const UString error = m_app ? m_app->getInstallError() : UString();
        showBox(UString::format(ULocalization::tr(UString("AppSetupFail")).c_str(), name.c_str()) + " " + error,
                BaseUI::BoxError);
        return;
    }
    m_progressView->getBar()->setValue(100);
    BaseUI* service = BaseUI::getInstance();
    if (!service)
        return;
    const int serial = m_serial;
    // The card may die during the delay, hence the lookup by serial. Answering false makes the
    // timer fire once only.
    service->setTimer(overlayRemovalDelayMs, [serial] {
        AppInfoView* card = findBySerial(serial);
        if (card && BaseUI::isObjectAlive(card, BaseUI::KindControllerView) && card->m_progressView) {
            card->m_progressView->deleteLater(0);
            card->m_progressView = nullptr;
        }
        return false;
    });
}
