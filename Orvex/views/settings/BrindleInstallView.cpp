#include "BrindleInstallView.h"

#include "App.h"
#include "AppManager.h"
#include "BaseUI.h"
#include "UController.h"
#include "UShellHooks.h"
#include "UText.h"

U_IMPLEMENT_CLASS(BrindleInstallView, UControllerView)

namespace {

// The install's busy bit of an app's status word.
constexpr int busyBit = 0x100;

} // namespace

BrindleInstallView::BrindleInstallView()
    : UControllerView(UString())
{
}

BrindleInstallView::~BrindleInstallView()
{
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
    UControllerView::onCreated();
    setWidth(viewWidth);
    setHeight(viewHeight);
    setFill(static_cast<int32_t>(0xFFFFFFFF));
    setStroke(static_cast<int32_t>(0xFFE6E4E4));
    m_name = new UText(UString("Installing"));
    m_name->setLeft(10)->setTop(15);
    m_name->setWidth(viewWidth - 20);
    m_name->setHeight(24);
    m_name->setTextAnchor(UString("middle"));
    addChild(m_name);
    m_progress = new UText(UString());
    m_progress->setLeft(10)->setTop(50);
    m_progress->setWidth(viewWidth - 20);
    m_progress->setHeight(24);
    m_progress->setTextAnchor(UString("middle"));
    addChild(m_progress);
    refresh();
}

void BrindleInstallView::bindApp(App* app)
{
    if (!app)
        return;
    m_app = app;
    m_appId = app->getId();
    m_listener = app->addListener(2, [this](UModel*, const UString& key) {
        // Any thread: the view is reached on the UI thread while it lives.
        BaseUI::postIfAlive(this, BaseUI::KindControllerView, [this, key] { onAppChanged(key); }, false);
        return true;
    });
    refresh();
}

void BrindleInstallView::onAppChanged(const UString& key)
{
    if (key == "MODEL-DESTROY") {
        m_app = nullptr;
        m_listener = 0;
        return;
    }
    if (key != "InstallProgress" && key != "Status" && key != "EventInfo")
        return;
    refresh();
    if (key != "Status" || m_done || !m_app)
        return;
    if ((m_app->getStatus() & busyBit) == 0) {
        m_done = true;
        if (UController* root = UShellHooks::getMainController())
            root->sendEvent(UString("installDone"), UValue::null());
    }
}

void BrindleInstallView::refresh()
{
    if (!m_progress)
        return;
    if (!m_app) {
        m_progress->setText(UString());
        return;
    }
    m_name->setText(m_app->getLocalizedName());
    const UString info = m_app->getEventInfo();
    m_progress->setText(info.isEmpty() ? UString::format("%d%%", m_app->getInstallProgress()) : info);
}
