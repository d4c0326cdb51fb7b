#include "MainView.h"

#include "AppContext.h"
#include "AppManager.h"
#include "BadgeView.h"
#include "InboxModule.h"
#include "MPTool.h"
#include "MainController.h"
#include "MainWnd.h"
#include "MarkView.h"
#include "ServerInvoker.h"
#include "UFlowLayout.h"
#include "UImage.h"
#include "ULayout.h"
#include "ULocalization.h"
#include "UText.h"
#include "Util.h"

#include <algorithm>

U_IMPLEMENT_CLASS(MainView, UControllerView)

namespace {

constexpr int itemHeight = 24;
const UString msgStyle("msg");

int32_t statusTextColor()
{
    return Util::parseColor(UString("#505050"));
}

} // namespace

MainView::MainView(UView* statusBar)
    : UControllerView(UString())
    , m_statusBar(statusBar)
{
}

// Modules left at the end (no "releaseExModules" came) are stopped as they go.
MainView::~MainView() = default;

void MainView::onCreated()
{
    UControllerView::onCreated();
    getLayout(true, UString("ULayout"));
    setPlaceholder(UString("HomeNoApps"));
    if (m_statusBar && m_statusBar->getRect().height() != 0)
        buildStatusBar();
    if (g_mainController)
        setController(g_mainController, false);
}

void MainView::buildStatusBar()
{
    UFlowLayout* flow = m_statusBar->getFlowLayout(UString("statusbar"));
    const auto clickable = [this](UShape* shape, const char* id) {
        shape->setID(UString(id));
        shape->addEventHandler(UString("click"),
                               [this](UShape* item, void* data) { return onButtonClick(item, data) ? 1 : 0; });
        return shape;
    };
    const auto text = [&](const char* content, const char* id) {
        auto* item = new UText(UString(content), msgStyle);
        item->setHeight(itemHeight);
        item->setTextColor(statusTextColor());
        clickable(item, id);
        return item;
    };

    flow->addItem(text("Version", "OrvexVer"));
    m_versionText = text("", "OrvexVer");
    m_versionText->setText(UString(": ") + MPTool::instance()->getProductVersion());
    flow->addItem(m_versionText);
    auto* upgrade = new UImage(UString("icon_upgrade"));
    upgrade->setHeight(itemHeight);
    upgrade->setPaddingRight(20);
    upgrade->setHidden(true);
    flow->addItem(clickable(upgrade, "OrvexVer"));

    // From the right edge leftwards.
    UText* logout = text("Logout", "Logout");
    logout->setPaddingLeft(10);
    flow->placeItem(logout, 2, 2);
    flow->placeItem(text("Login", "Login"), 2, 2);
    auto* user = new UImage(UString("user_notlogin"), msgStyle);
    user->setHeight(itemHeight);
    user->setPaddingLeft(15);
    flow->placeItem(clickable(user, "Login"), 2, 2);
    m_updatesBadge = new BadgeView(m_updatableCount);
    m_updatesBadge->setPaddingTop(3);
    flow->placeItem(clickable(m_updatesBadge, "UpdatedApps"), 2, 2);
    UText* updates = text("AppsToUpdate", "UpdatedApps");
    updates->setPaddingLeft(15);
    flow->placeItem(updates, 2, 2);
    m_languageMark = new MarkView(languageMarkText());
    m_languageMark->setHeight(22)->setWidth(22);
    m_languageMark->setPaddingTop(3);
    flow->placeItem(clickable(m_languageMark, "changeLanguage"), 2, 2);
    for (const auto& [content, id] : {std::pair {"Language", "changeLanguage"}, std::pair {"ConnectUS", "contactUS"},
                                      std::pair {"OnlineHelp", "onlineHelp"}}) {
        UText* item = text(content, id);
        item->setPaddingLeft(15);
        flow->placeItem(item, 2, 2);
    }
    addMessagesItem();

    m_statusText = new UText();
    m_statusText->setHeight(itemHeight);
    m_statusText->setPaddingLeft(20);
    m_statusText->setLeft(0)->setToRight(0);
    m_statusText->setTextColor(statusTextColor());
    flow->addItem(m_statusText);
    // The logout link shows only while someone is signed in.
    if (auto* logout = dynamic_cast<UText*>(m_statusBar->findChild(UString("UText#Logout"), false)))
        logout->setText(UString());
    if (ServerInvoker::getInstance()->isLoggedIn())
        showLogin();
}

void MainView::addMessagesItem()
{
    UFlowLayout* flow = m_statusBar->getFlowLayout(UString("statusbar"));
    const auto onClick = [this](UShape* item, void* data) { return onButtonClick(item, data) ? 1 : 0; };
    m_messagesBadge = new BadgeView(m_unreadCount);
    m_messagesBadge->setID(UString("Messages"));
    m_messagesBadge->setPaddingTop(3);
    m_messagesBadge->addEventHandler(UString("click"), onClick);
    flow->placeItem(m_messagesBadge, 2, 2);
    auto* messages = new UText(UString("Messages"), msgStyle);
    messages->setID(UString("Messages"));
    messages->setHeight(itemHeight);
    messages->setTextColor(statusTextColor());
    messages->setPaddingLeft(15);
    messages->addEventHandler(UString("click"), onClick);
    flow->placeItem(messages, 2, 2);
}

void MainView::startModules()
{
    m_modules.push_back(std::make_unique<InboxModule>());
    for (const uptr<UModule>& module : m_modules)
        module->initModule();
}

void MainView::stopModules()
{
    for (const uptr<UModule>& module : m_modules)
        module->releaseModule();
    m_modules.clear();
}

int MainView::onEvent(const UString& name, const UValue& value)
{
    if (name == "open") {
        if (MainWnd* wnd = getMainWnd()) {
            wnd->goHome();
            wnd->activate();
        }
        return 1;
    }
    if (name == "loadApps_OK" || name == "loadApps_Fail") {
        setStatus(UString(name == "loadApps_OK" ? "LoadAppsOK" : "LoadAppsFail"));
        return 1;
    }
    if (name == "login_OK") {
        showLogin();
        return 1;
    }
    if (name == "logout_OK") {
        m_unreadCount = 0;
        refreshCounters();
        showLogout();
        return 1;
    }
    if (name == "updateUnreadMessages") {
        // A count replaces the last one; a negative number is a change of it.
        if (value.kind() == UValue::Int) {
            const int count = value.toInt();
            m_unreadCount = count >= 0 ? count : std::max(0, m_unreadCount + count);
            refreshCounters();
        }
        return 1;
    }
    if (name == "initExModules" || name == "releaseExModules") {
        if (name == "initExModules")
            startModules();
        else
            stopModules();
        return UControllerView::onEvent(name, value);
    }
    if (name == "updatelogo") {
        if (MainWnd* wnd = getMainWnd())
            wnd->setLogo(value.kind() == UValue::String ? value.toString() : UString());
        return 1;
    }
    return UControllerView::onEvent(name, value);
}

void MainView::refreshCounters()
{
    if (m_updatesBadge)
        m_updatesBadge->setValue(UString::format("%d", m_updatableCount));
    if (m_messagesBadge)
        m_messagesBadge->setValue(UString::format("%d", m_unreadCount));
    if (m_statusBar)
        m_statusBar->relayout();
}

UString MainView::languageMarkText()
{
    AppContext* context = AppContext::getInstance(true);
    UString language = context->getUserSetting(UString("Language"), getUserFolderName()).toString();
    // Without a setting the mark names the language the program shows.
    if (language.isEmpty() && context->getLocalization())
        language = context->getLocalization()->getLanguage();
    if (language.isEmpty())
        language = UString("zh-Hans");
    const UString name = ULocalization::tr(language);
    return name == "English" ? name.substring(0, 2) : name.substring(0, 1);
}

void MainView::setStatus(const UString& key)
{
    if (!m_statusText)
        return;
    m_statusText->setText(key);
    m_statusBar->relayout();
}

void MainView::showLogin()
{
    if (!m_statusBar)
        return;
    ServerInvoker* invoker = ServerInvoker::getInstance();
    UString user = invoker->getUserName();
    if (user.isEmpty())
        user = invoker->getAccount();
    if (user.isEmpty())
        return;
    if (auto* icon = dynamic_cast<UImage*>(m_statusBar->findChild(UString("UImage#Login"), false)))
        icon->setSrc(UString("user_login"));
    const int at = user.indexOf(UString("@"), 0, false);
    if (auto* login = dynamic_cast<UText*>(m_statusBar->findChild(UString("UText#Login"), false)))
        login->setText(at < 0 ? user : user.substring(0, at));
    if (auto* logout = dynamic_cast<UText*>(m_statusBar->findChild(UString("UText#Logout"), false)))
        logout->setText(UString("Logout"));
    m_statusBar->relayout();
}

void MainView::showLogout()
{
    if (m_statusBar) {
        if (auto* icon = dynamic_cast<UImage*>(m_statusBar->findChild(UString("UImage#Login"), false)))
            icon->setSrc(UString("user_notlogin"));
        if (auto* login = dynamic_cast<UText*>(m_statusBar->findChild(UString("UText#Login"), false)))
            login->setText(UString("Login"));
        if (auto* logout = dynamic_cast<UText*>(m_statusBar->findChild(UString("UText#Logout"), false)))
            logout->setText(UString());
        m_statusBar->relayout();
    }
    if (MainWnd* wnd = getMainWnd()) {
        wnd->setLogo(UString());
        wnd->hideSidebar();
    }
}
