// The main window's frame: construction and its content, the start-up
// messages, activation and focus, the caption's logo and boxes, closing, and
// the texts other programs hand over.
#include "MainWnd.h"

#include "AppContext.h"
#include "AppManager.h"
#include "BaseUI.h"
#include "FloatBarView.h"
#include "Log.h"
#include "MainController.h"
#include "MainTabManager.h"
#include "PageWnd.h"
#include "MainView.h"
#include "OrvexImp.h"
#include "PageEntry.h"
#include "ShellQuestions.h"
#include "SidebarView.h"
#include "TabbarView.h"
#include "UBitmap.h"
#include "UImage.h"
#include "UImageManager.h"
#include "ULayout.h"
#include "ULine.h"
#include "UNavigationView.h"
#include "UShellHooks.h"
#include "UText.h"
#include "UView.h"
#include "Util.h"

#include <algorithm>

namespace {

const UString closeId("close");
const UString logoId("logoimage");
const UString newPagePrefix("NewPage-");
constexpr int minTrackWidth = 800;
constexpr int minTrackHeight = 600;
constexpr int initialWidth = 900;
constexpr int initialHeight = 650;
// The caption logo's box: its distance from the window's left edge, and its width.
constexpr int logoMargin = 12;
constexpr int logoWidth = 59;

int copyDataMessage(UWnd* wnd, uintptr_t, intptr_t lParam)
{
    const auto* text = reinterpret_cast<const UString*>(lParam);
    return static_cast<MainWnd*>(wnd)->onCopyData(text ? *text : UString());
}

int trayMessage(UWnd* wnd, uintptr_t wParam, intptr_t lParam)
{
    return static_cast<MainWnd*>(wnd)->onTrayNotify(wParam, lParam);
}

int commandMessage(UWnd* wnd, uintptr_t wParam, intptr_t lParam)
{
    return static_cast<MainWnd*>(wnd)->onMenuCommand(wParam, lParam);
}

const UWnd::MessageEntry messageTable[] = {
    {MainWnd::WM_TRAY_NOTIFY, trayMessage},
    {WM_COMMAND, commandMessage},
    {WM_COPYDATA, copyDataMessage},
    {0, nullptr},
};

} // namespace

MainWnd::MainWnd(const UString& caption)
    : UWnd(caption)
{
    setMinTrackSize(minTrackWidth, minTrackHeight);
    setCaptionImage(UImageManager::instance()->getImage(UString("title_bg")));
    // The main window's look: the caption band and the white title of "orvex".
    setStyleName(UString("orvex"));
}

MainWnd::~MainWnd()
{
    // Plug-ins that call later meet the host's defaults, never this window.
    if (OrvexImp::current() && OrvexImp::current()->getWindow() == this)
        OrvexImp::bindWindow(nullptr);
    m_tray.reset();
    m_trayIcon = false;
    tabManager = nullptr;
    m_ownTabManager.reset();
}

void MainWnd::onDestroy()
{
    if (m_ownTabManager) {
        tabManager = nullptr;
        m_ownTabManager.reset();
    }
    UWnd::onDestroy();
}

int MainWnd::onCreate()
{
    UWnd::onCreate();
    OrvexImp::bindWindow(this);
    // The initial place, until the first activation maximizes the window.
    const URect work = getWorkArea(nullptr);
    const int left = work.left + std::max(0, (work.width() - initialWidth) / 2);
    const int top = work.top + std::max(0, (work.height() - initialHeight) / 2);
    moveWindow(URect(left, top, left + initialWidth, top + initialHeight));

    CaptionItems* items = getCaptionItems();
    if (items) {
        if (items->closeButton)
            items->closeButton->setStyleName(UString("mclosebox"));
        if (items->maxButton)
            items->maxButton->setStyleName(UString(isMaximized() ? "mresbox" : "mmaxbox"));
        if (items->minButton)
            items->minButton->setStyleName(UString("mminbox"));
    }
    if (items && items->minButton) {
        UGroup* caption = getCaptionGroup();
        const URect minRect = items->minButton->getRect();
        if (!items->separator) {
            auto* line = new ULine();
            line->setLineColor(Util::parseColor(UString("#FFC1C7D0")));
            caption->addChild(line);
            items->separator = line;
        }
        if (!m_dropBox) {
            m_dropBox = new UImage(UString(), UString("mdropbox"));
            m_dropBox->setBounds(minRect);
            caption->addChild(m_dropBox);
            m_dropBox->addEventHandler(UString("click"),
                                       [this](UShape* shape, void* data) { return onDropBoxClick(shape, data); });
            items->furtherItems[0] = m_dropBox;
        }
        if (!m_floatBarToggle) {
            m_floatBarToggle = new UImage(UString("floatbar_hide"));
            m_floatBarToggle->setAnchor(0);
            m_floatBarToggle->setBounds(minRect);
            caption->addChild(m_floatBarToggle);
            m_floatBarToggle->addEventHandler(
                UString("click"), [this](UShape* shape, void* data) { return onFloatBarToggleClick(shape, data); });
            m_floatBarToggle->setHidden(true);
            items->furtherItems[1] = m_floatBarToggle;
        }
    }

    showTabArea(true, false);
    setLogo(UString("app_name"));

    UGroup* root = getRootGroup();
    ULayout* layout = root->getLayout(true, UString("ULayout"));
    navigationView = new UNavigationView();
    navigationView->setLeft(0)->setToRight(0)->setTop(0)->setToBottom(statusBarHeight);
    navigationView->setPosition(1);
    navigationView->navigationListener = [this](int value) { onNavigationEvent(value); };
    layout->addItem(navigationView);

    sidebar = new SidebarView();
    sidebar->setHidden(true);
    sidebar->setToRight(0)->setWidth(sidebarWidth)->setTop(0)->setToBottom(statusBarHeight);
    sidebar->setPosition(1);
    layout->addItem(sidebar);

    m_statusBar = new UView(UString("statusbar"));
    m_statusBar->setID(UString("statusbar"));
    m_statusBar->setLeft(0)->setToRight(0)->setToBottom(0)->setHeight(statusBarHeight);
    m_statusBar->setPosition(1);
    layout->addItem(m_statusBar);

    navigationView->pushView(std::make_unique<MainView>(m_statusBar), false);

    pageRect = getClientRect();
    pageRect.bottom -= statusBarHeight;
    postMessage(WM_USER_AFTER_CREATE);
    return 0;
}

void MainWnd::onAfterCreate()
{
    ++m_startMessages;
    if (m_startMessages == 1) {
        if (g_mainController)
            g_mainController->doFinishLaunching();
    } else if (m_startMessages == 2) {
        addTrayIcon();
    }
}

void MainWnd::activate()
{
    if (!getHandle())
        return;
    if (maximizeOnFirstShow) {
        // Shown maximized at once, so that the window never flashes at its
        // initial size first.
        showWindow(SW_SHOWMAXIMIZED);
    }
    UWnd::activate();
    const URect own = getWindowRect();
    const URect work = getWorkArea(&own);
    const bool onMonitor = own.right > work.left && own.left < work.right && own.bottom > work.top
        && own.top < work.bottom;
    if (!onMonitor)
        centerWindow();
}

int MainWnd::onPaint()
{
    maximizeOnFirstShow = false;
    return UWnd::onPaint();
}

void MainWnd::onSize(int sizeType, int width, int height)
{
    UWnd::onSize(sizeType, width, height);
    if (CaptionItems* items = getCaptionItems(); items && items->maxButton)
        items->maxButton->setStyleName(UString(isMaximized() ? "mresbox" : "mmaxbox"));
    layoutPages();
}

int MainWnd::onActivateApp(uintptr_t wParam, intptr_t)
{
    if (wParam != 0)
        appActivated = true;
    return 1;
}

int MainWnd::onSetFocus(uintptr_t wParam, intptr_t lParam)
{
    if (!appActivated)
        return UWnd::onSetFocus(wParam, lParam);
    TabbarView* tabbar = getTabbar();
    std::shared_ptr<PageEntry> page = tabManager && tabbar ? tabManager->findPage(tabbar->getCurrentKey()) : nullptr;
    if (page && page->pageWindow) {
        if (UWnd* pageWindow = BaseUI::findWnd(page->pageWindow))
            pageWindow->setNativeFocus();
        appActivated = false;
    }
    return 0;
}

const UWnd::MessageEntry* MainWnd::getMessageTable()
{
    return messageTable;
}

int MainWnd::onCaptionButton(UShape* button, void* data)
{
    if (!button || button->getID() != closeId)
        return UWnd::onCaptionButton(button, data);
    // A missing setting, an empty text, "false" (any case), "0" or a zero number
    // closes to the tray; anything else asks whether to exit.
    if (!AppContext::getInstance(true)->getSetting(UString("CloseExit")).toBool())
        return UWnd::onCaptionButton(button, data);
    MainController* controller = g_mainController;
    if (!controller)
        return UWnd::onCaptionButton(button, data);
    controller->openMainWnd();
    UShellHooks::showQuestionBox(UString("OrvexExitConfirm"), [controller](int answer) {
        if (g_mainController == controller && BaseUI::isObjectAlive(controller, BaseUI::KindController))
            controller->onQuitAnswer(answer);
    });
    return 1;
}

bool MainWnd::onClose()
{
    ULOG_DEBUG("MainWnd onClose");
    // Without a tray to come back from, the window goes to the task bar instead.
    showWindow(m_trayIcon ? SW_HIDE : SW_SHOWMINIMIZED);
    AppManager::getInstance()->asyncReportUsage();
    addTrayIcon();
    return false;
}

int MainWnd::onCopyData(const UString& text)
{
    if (text.isEmpty())
        return 0;
    if (text.length() >= 8 && text.startsWith(newPagePrefix))
        return 0;
    if (g_mainController)
        g_mainController->processCommandLine(text, false);
    return 0;
}

void MainWnd::setLogo(const UString& imageName)
{
    const UString name = imageName.isEmpty() ? UString("app_name") : imageName;
    const std::shared_ptr<UBitmap> image = UImageManager::instance()->getImage(name);
    if (!image)
        return;
    UGroup* caption = getCaptionGroup();
    auto* logo = dynamic_cast<UImage*>(caption->findChild(UString("UImage#") + logoId, false));
    if (!logo) {
        logo = new UImage();
        logo->setID(logoId);
        logo->setPointerEvents(UShape::PointerSelf);
        logo->addEventHandler(UString("click"), [this](UShape* shape, void* data) { return onLogoClick(shape, data); });
        caption->addChild(logo);
    }
    // The logo's box keeps clear of the window's edge. A logo that fits it is drawn at its
    // own size, centred; a larger one (an enterprise's logo may have any size) is shrunk
    // into it, so that it never reaches under the tabs.
    const URect bounds(logoMargin, 10, logoMargin + logoWidth, getCaptionHeight(true));
    const bool fits = image->getWidth() <= bounds.width() && image->getHeight() <= bounds.height();
    logo->setAnchor(fits ? 0 : 8);
    logo->setSrc(name);
    logo->setBounds(bounds);
    // The tab bar begins right of the logo. Its first tab (and the new-tab button beside no
    // tab) reaches left of the bar's own edge: the bar begins that much further right, so
    // that neither covers the logo.
    setCaptionLogoRect(URect(0, 0, bounds.right + TabbarView::leftOverhang, bounds.bottom));
    if (CaptionItems* items = getCaptionItems(); items && items->title)
        items->title->setHidden(true);
    layoutCaption();
    invalidateCaption();
}
