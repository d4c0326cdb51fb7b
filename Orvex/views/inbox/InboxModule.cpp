#include "InboxModule.h"

#include "BaseUI.h"
#include "InboxView.h"
#include "MainController.h"
#include "MainWnd.h"
#include "SidebarView.h"

U_IMPLEMENT_CLASS(InboxModule, ExModule)

InboxModule::InboxModule() = default;

InboxModule::~InboxModule()
{
    // Without a stop (the home view goes with its window): the window is not
    // touched, only the view's place in it.
    if (m_inboxView) {
        m_inboxView->removeFromParent();
        m_inboxView.reset();
    }
    if (m_root && BaseUI::isObjectAlive(m_root, BaseUI::KindController))
        m_root->removeActionFilter(m_filterId);
}

int InboxModule::initModule()
{
    if (m_root || !g_mainController)
        return 0;
    m_root = g_mainController;
    m_filterId = m_root->addActionFilter([this](const UString& name) { return onRootAction(name); });
    return 0;
}

int InboxModule::releaseModule()
{
    if (m_inboxView) {
        MainWnd* wnd = getMainWnd();
        if (wnd && wnd->sidebar && wnd->sidebar->getContent() == m_inboxView.get())
            wnd->hideSidebar();
        // Out of any panel that still holds it before it goes.
        m_inboxView->removeFromParent();
        m_inboxView.reset();
    }
    // The root controller may be gone already at the program's end.
    if (m_root && BaseUI::isObjectAlive(m_root, BaseUI::KindController))
        m_root->removeActionFilter(m_filterId);
    m_root = nullptr;
    m_filterId = 0;
    return 0;
}

bool InboxModule::onRootAction(const UString& name)
{
    if (name == "refreshMessageData") {
        MainWnd* wnd = getMainWnd();
        if (m_inboxView && wnd && wnd->sidebar && !wnd->sidebar->isHidden())
            m_inboxView->refreshData();
        return true;
    }
    if (name != "Messages")
        return false;
    MainWnd* wnd = getMainWnd();
    if (!wnd)
        return false;
    if (!m_inboxView)
        m_inboxView = std::make_unique<InboxView>();
    if (wnd->sidebar && wnd->sidebar->getContent() == m_inboxView.get() && !wnd->sidebar->isHidden())
        wnd->hideSidebar();
    else
        wnd->showSidebar(m_inboxView.get());
    m_inboxView->refreshData();
    return false;
}
