#include "BrindleInstallView.h"

#include "App.h"
#include "AppManager.h"
#include "BaseUI.h"
#include "Log.h"
#include "ProgressView.h"
#include "UController.h"
#include "UFlowLayout.h"
#include "UImage.h"
#include "ULocalization.h"
#include "UProgressBar.h"
#include "UShellHooks.h"

#include <string>

U_IMPLEMENT_CLASS(BrindleInstallView, UControllerView)

namespace {

// The high byte of an app's status names the operation under way; bit 0 says
// the last install failed.
constexpr int32_t operationBits = 0xFF00;
constexpr int32_t failedBit = 0x1;

const char* const modelDestroy = "MODEL-DESTROY";

void sendToRoot(const UValue& value)
{
    if (UController* root = UShellHooks::getMainController())
        root->sendEvent(UString("installDone"), value);
}

} // namespace

BrindleInstallView::BrindleInstallView()
    : UControllerView(UString())
{
}

BrindleInstallView::~BrindleInstallView()
{
    if (m_closeTimer != 0)
        if (BaseUI* service = BaseUI::current())
            service->killTimer(m_closeTimer);
    // The app may have gone meanwhile: the listener is only taken off an app
    // the catalogue still holds.
    if (m_listener != 0 && !m_appId.isEmpty()) {
        if (AppManager* manager = AppManager::getInstance()) {
            manager->withApp(m_appId, [this](App* app) {
                if (app && app == m_app)
                    app->removeListener(m_listener);
            });
        }
    }
}

void BrindleInstallView::onCreated()
{
    if (!m_app) {
        UControllerView::onCreated();
        return;
    }
    setWidth(viewWidth);
    setHeight(viewHeight);
    setCornerRadius(10);
    setFill(static_cast<int32_t>(0xFFD3D3D3));
    // The view builds its rounded background from these as it is created.
    UControllerView::onCreated();

    m_logo = new UImage(UString("brindle-logo"), UString());
    m_logo->setPosition(1);
    m_logo->setWidth(82);
    m_logo->setHeight(82);
    m_logo->setLeft(60)->setTop(60);
    m_logo->setAnchor(2);
    getFlowLayout(UString())->addItem(m_logo);

    // The overlay builds its parts from its own rectangle: it covers the card.
    m_progress = new ProgressView(m_app, 1);
    m_progress->setPosition(1);
    m_progress->setBounds(URect(0, 0, viewWidth, viewHeight));
    addChild(m_progress);
}

void BrindleInstallView::bindApp(App* app)
{
    if (!app || m_app)
        return;
    m_app = app;
    m_appId = app->getId();
    m_listener = app->addListener(3, [this, app](UModel*, const UString& key) {
        if (key == modelDestroy) {
            // Heard before the app goes: notices still queued must not reach it.
            const auto forget = [this, app] {
                if (m_app == app) {
                    m_app = nullptr;
                    m_listener = 0;
                }
            };
            if (BaseUI::isUIThread())
                forget();
            else
                BaseUI::postIfAlive(this, BaseUI::KindControllerView, forget, true);
            return true;
        }
        BaseUI::postIfAlive(
            this, BaseUI::KindControllerView,
            [this, app, key] {
                if (m_app == app)
                    onModelChanged(app, key);
            },
            false);
        return true;
    });
}

void BrindleInstallView::onModelChanged(UModel* model, const UString& name)
{
    if (!m_app || model != m_app)
        return;
    if (name == "InstallProgress") {
        if (!isHidden() && m_progress && (m_app->getStatus() & operationBits) != 0)
            m_progress->getBar()->setValue(m_app->getInstallProgress());
        return;
    }
    if (name == "Status") {
        const int32_t status = m_app->getStatus();
        if (m_progress && (status & operationBits) == 0)
            // May delete the card: nothing may follow.
            finishInstall((status & failedBit) == 0);
    }
    // "EventInfo" shows on the status bar through the app tiles, not here.
}

void BrindleInstallView::finishInstall(bool succeeded)
{
    ULOG_DEBUG("brindle install done!");
    if (succeeded) {
        if (m_progress)
            m_progress->getBar()->setValue(100);
        // The home view deletes the card on this notice.
        sendToRoot(UValue(m_app ? m_app->getId() : m_appId));
        return;
    }
    if (!m_progress)
        return;
    m_progress->showSetupFail();
    const UString name = m_app ? m_app->getLocalizedName() : m_appId;
    const UString error = m_app ? m_app->getInstallError() : UString();
    // The table's text takes the name in place of its "%s"; nothing else of it
    // is read as a format.
    std::string text = ULocalization::tr(UString("AppSetupFail")).str();
    if (const size_t at = text.find("%s"); at != std::string::npos)
        text.replace(at, 2, name.str());
    text += " " + error.str();
    if (BaseUI* service = BaseUI::getInstance()) {
        service->showBox(UString(text), BaseUI::BoxError, nullptr, getWindow());
        if (m_closeTimer == 0) {
            // Tied to this card: a card deleted meanwhile (and perhaps followed
            // by a newer one) sends nothing.
            m_closeTimer = service->setTimer(failureShowMs, [this] {
                if (!BaseUI::isObjectAlive(this, BaseUI::KindControllerView))
                    return false;
                m_closeTimer = 0;
                sendToRoot(UValue::null());
                return false;
            });
        }
    }
}
