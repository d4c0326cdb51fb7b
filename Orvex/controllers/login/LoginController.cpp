#include "LoginController.h"

#include "App.h"
#include "AppContext.h"
#include "AppManager.h"
#include "BaseUI.h"
#include "LoginDigestStore.h"
#include "MainController.h"
#include "ServerInvoker.h"
#include "UCryptMD5.h"
#include "UCryptSha1.h"
#include "UModel.h"

namespace {

const UString userNameKey("userName");
const UString passwordKey("password");
const UString rememberUserKey("rememberUser");
const UString autoLoginKey("autoLogin");
const UString lastLoginUser("LastLoginUser");
// Code of a service that cannot be reached.
constexpr int serverUnreachable = 34;

void showBox(const UString& text, int kind)
{
    if (BaseUI* service = BaseUI::getInstance())
        service->showBox(text, kind, nullptr, nullptr);
}

UString wrapped(const UString& digest)
{
    return UString("{") + digest + "}";
}

} // namespace

bool LoginController::setupDefaultApps = false;
std::function<void(int)> LoginController::afterLogin;

U_BEGIN_ACTIONS(LoginController, UController)
U_ACTION("Login", LoginController::onLogin)
U_END_ACTIONS()

LoginController::LoginController(bool setup, std::function<void(int)> after)
{
    AppContext* context = AppContext::getInstance(true);
    const UString user = context->getSetting(lastLoginUser).toString();
    UString md5, sha1;
    const bool remembered = !user.isEmpty() && LoginDigestStore::create()->load(user, md5, sha1);
    UModel* model = getModel(true);
    model->setAttribute(rememberUserKey, UValue(true));
    model->setAttribute(autoLoginKey, UValue(remembered));
    model->setAttribute(userNameKey, UValue(user));
    setupDefaultApps = setup;
    afterLogin = std::move(after);
}

LoginController::~LoginController() = default;

int LoginController::onLogin()
{
    UModel* model = getModel(true);
    bool busy = false;
    AppManager::getInstance()->forEachApp([&busy](App* app) {
        busy = !app->getInternal() && (app->isStarting() || (app->getStatus() & 0xFF00u) != 0);
        return !busy;
    });
    if (busy) {
        showBox(UString("BusyNotLogin"), BaseUI::BoxInformation);
        return 1;
    }
    const UString account = model->getAttribute(userNameKey).toString().trim();
    const UString password = model->getAttribute(passwordKey).toString();
    if (account.isEmpty() || password.isEmpty()) {
        showBox(UString("EmptyInput"), BaseUI::BoxError);
        return 1;
    }
    showBox(UString("LoginPrompt"), BaseUI::BoxWait);
    if (m_loginInProgress)
        return 0;
    m_loginInProgress = true;
    ServerInvoker::getInstance()->asyncLogin(account, password,
                                             [this, account, password](int code, const UString& text) {
                                                 onLoginResult(this, account, password, code, text);
                                             });
    return 1;
}

void LoginController::onLoginResult(LoginController* controller, const UString& account, const UString& password,
                                    int code, const UString& text)
{
    showBox(UString(), BaseUI::BoxWait);
    const bool alive = BaseUI::isObjectAlive(controller, BaseUI::KindController);
    if (code == 0 && !text.isEmpty()) {
        showBox(UString("UserNeedCALogin"), BaseUI::BoxError);
    } else if (code == 0) {
        if (alive) {
            UModel* model = controller->getModel(true);
            const bool remember = model->getAttribute(rememberUserKey).toBool();
            const bool automatic = model->getAttribute(autoLoginKey).toBool();
            AppContext* context = AppContext::getInstance(true);
            context->setSetting(lastLoginUser, UValue(remember || automatic ? account : UString()));
            uptr<LoginDigestStore> store = LoginDigestStore::create();
            if (automatic && !password.isEmpty())
                store->save(account, wrapped(UCryptMD5().digest(password)), wrapped(UCryptSha1().digest(password)));
            else
                store->remove(account);
            controller->sendEvent(UString("goBack"), UValue::null());
            showBox(UString("LoginSuccess"), BaseUI::BoxInformation);
        }
        if (g_mainController)
            g_mainController->onLoginChanged(setupDefaultApps, afterLogin);
    } else if (code == serverUnreachable) {
        showBox(UString("OXServerUnreachable"), BaseUI::BoxError);
    } else {
        showBox(ServerInvoker::getInstance()->formatErrorText(UString("LoginFail"), code), BaseUI::BoxError);
    }
    if (BaseUI::isObjectAlive(controller, BaseUI::KindController))
        controller->m_loginInProgress = false;
}
