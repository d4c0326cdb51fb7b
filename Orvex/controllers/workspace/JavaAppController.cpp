/*
 * Adds to the general app controller a menu entry for switching a Java app between 32-bit and
 * 64-bit runtimes. bindApp has a worker find the architecture of the app's Java home and store it
 * on the UI thread; until then the menu treats it as not 64-bit. switchJre starts the change and
 * updates the stored value when it succeeds, so the next menu offers the opposite switch.
 */
#include "JavaAppController.h"

#include "App.h"
#include "AppContext.h"
#include "AppManager.h"
#include "BaseUI.h"
#include "JavaApp.h"
#include "MPUtil.h"
#include "OSInfoImpl.h"
#include "ThreadPool.h"
#include "UICallback.h"
#include "UtilText.h"

U_IMPLEMENT_CLASS(JavaAppController, AppController)

U_BEGIN_ACTIONS(JavaAppController, AppController)
    U_ACTION("SwitchToJre32", JavaAppController::onSwitchToJre32)
    U_ACTION("SwitchToJre64", JavaAppController::onSwitchToJre64)
U_END_ACTIONS()

void JavaAppController::bindApp(App* app, bool owned)
{
    AppController::bindApp(app, owned);
    auto* java = dynamic_cast<JavaApp*>(app);
    if (!java)
        return;
    // Read before the post, so the worker needs only this copied string and never touches the app.
    const UString home = java->getJavaHome(nullptr, true);
    ThreadPool* pool = AppContext::getInstance(true)->getThreadPool();
    if (!pool)
        return;
    pool->post([this, home] {
        const int arch = MPUtil::getJreArch(home);
        // The worker only passes the controller's address on; the member is written in the posted
        // call, which runs only if the controller still exists.
        BaseUI::postIfAlive(this, BaseUI::KindController, [this, arch] { m_jreArch = arch; }, false);
    });
}

bool JavaAppController::getContextMenuItems(UShape* item, std::vector<UMenuItem>& items)
{
    if (!AppController::getContextMenuItems(item, items))
        return false;
    App* app = getApp();
    // Status 0x0001 or 0x0100 is enough to leave the switch out; the result stays true because the
    // base entries still make a menu.
    if (!app || !osInfo || !osInfo->is64Bit() || (app->getStatus() & (0x1 | 0xFF00)))
        return true;
    items.emplace_back(UString(), UString());
    if (m_jreArch == Jre64) {
        items.emplace_back(UString("SwitchToJre32"), UString());
        return true;
    }
    // Clients from 5.7 on run on either runtime; versions compare by their
    // numbers, so 10.0 is later than 5.7.
    const UString version = app->getProductVersion();
    // The test is negated so that 5.7 itself counts: for 5.6 the call is true and the switch is
    // not offered, for 5.7 and 10.0 it is false. An empty version never qualifies.
    const bool fromFiveSeven = !version.isEmpty() && !Util::isNewerVersion(UString("5.7"), version);
    if (fromFiveSeven || app->isTallisCloud() || app->isKirraCloud())
        items.emplace_back(UString("SwitchToJre64"), UString());
    return true;
}

int JavaAppController::onSwitchToJre32()
{
    return switchJre(false);
}

int JavaAppController::onSwitchToJre64()
{
    return switchJre(true);
}

int JavaAppController::switchJre(bool x64)
{
    App* app = getApp();
    if (!app)
        return 1;
    AppManager::getInstance()->asyncSwitchAppJre(
        app->getId(), x64, makeUICallback<UBag&>(
                               [this, x64](UBag& record) {
                                   // The record can arrive after the controller has gone, so this
                                   // check must come before any member is used.
                                   if (!BaseUI::isObjectAlive(this, BaseUI::KindController))
                                       return;
                                   // A failed switch leaves the known architecture as it was.
                                   // After a switch to 32-bit the value is JreUnknown, which the
                                   // menu handles like any value other than Jre64.
                                   if (record.get("stage").toInt() == 1 && record.get("result").toBool())
                                       m_jreArch = x64 ? Jre64 : JreUnknown;
                               },
                               true));
    return 1;
}
