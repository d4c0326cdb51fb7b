/*
 * Shows one app as a tile on the apps grid or in an opened group, with its icon, caption, update
 * dot, menu button and progress overlay. The app itself is not held: modelApp() reads it from the
 * controller when it is needed, and handlers cope with its absence. onCreated() builds the shapes
 * and wires the icon's events; after that onModelChanged() keeps them in line with the app's
 * status and may start an automatic upgrade. Drags are followed here, but what a drop means is
 * left to the page view the tile stands in. Delayed work goes through later(), which skips a view
 * that is gone.
 */
#include "AppView.h"

#include "App.h"
#include "AppInfoView.h"
#include "AppManager.h"
#include "AppSubGroupView.h"
#include "AppsPageView.h"
#include "BaseUI.h"
#include "ProgressView.h"
#include "UController.h"
#include "UEdit.h"
#include "UEllipse.h"
#include "UImage.h"
#include "UInfoBox.h"
#include "ULayout.h"
#include "UProgressBar.h"
#include "UShellHooks.h"
#include "UText.h"
#include "UWnd.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <set>
#include <utility>

U_IMPLEMENT_CLASS_WITH(AppView, UControllerView, []() -> UObject* { return new AppView(false); })

namespace {

constexpr int failedBit = 0x1;
constexpr int updateBit = 0x2;
constexpr int noAutoUpgradeBit = 0x8;
constexpr int busyBits = 0xFF00;

const UString eventInfoId("U_EVENTINFO");

// Where the pointer may take a dragged tile, from the left and top of the
// grid it stands in: a little tighter at the release, so that the tile lands
// inside the grid.
constexpr int32_t dragMinX = 30;
constexpr int32_t dragMinY = 0;
constexpr int32_t dropMinX = 25;
constexpr int32_t dropMinY = 5;

// The apps (by id and latest version) whose automatic upgrade this run has
// started: a failed upgrade leaves bit 0x2 set, and every later "Status"
// notice would start it again.
std::set<std::pair<UString, UString>>& autoUpgrades()
{
    // Local to the function, so the set is built at first use, shared by all tiles, and kept when
    // a tile is made anew.
    static std::set<std::pair<UString, UString>> started;
    return started;
}

void sendToMain(const UString& name, const UValue& value)
{
    if (UController* main = UShellHooks::getMainController())
        main->sendEvent(name, value);
}

// A one-shot UI timer that runs f only while the view lives.
void later(UControllerView* view, uint32_t ms, std::function<void()> f)
{
    // Without a BaseUI instance f is not run at all, neither now nor later.
    BaseUI* service = BaseUI::getInstance();
    if (!service)
        return;
    // f usually captures the same view, so it may run only after the check. Answering false keeps
    // the timer to one shot.
    service->setTimer(ms, [view, f = std::move(f)] {
        if (BaseUI::isObjectAlive(view, BaseUI::KindControllerView))
            f();
        return false;
    });
}

} // namespace

AppView::AppView(bool inGroup)
    : UControllerView(UString())
    , m_inGroup(inGroup)
{
}

// After this each waiting upgrade may be started once more in the same run.
void AppView::resetAutoUpgrades()
{
    autoUpgrades().clear();
}

// Null when there is no controller, when it has no model, or when the model is not an App.
App* AppView::modelApp()
{
    UController* controller = getController(true);
    return controller ? dynamic_cast<App*>(controller->getModel(false)) : nullptr;
}

UString AppView::getAppId()
{
    // Kept from the first success on, so the id stays known after the app has gone. While it is
    // empty, each call asks again.
    if (m_appId.isEmpty()) {
        if (App* app = modelApp())
            m_appId = app->getId();
    }
    return m_appId;
}

UText* AppView::caption()
{
    // The edit of a rename is ruled out by name of its type, so that it is not taken for the
    // caption while both are children of the tile.
    for (int32_t i = 0; i < getChildCount(); ++i) {
        UShape* child = getChild(i);
        if (dynamic_cast<UText*>(child) && !dynamic_cast<UEdit*>(child))
            return static_cast<UText*>(child);
    }
    return nullptr;
}

void AppView::onCreated()
{
    UControllerView::onCreated();
    App* app = modelApp();
    if (!app)
        return;
    m_appId = app->getId();

    m_icon = new UImage(app->getIconPath(false), UString("app"));
    m_icon->setID(UString("AppStart"));
    addChild(m_icon);
    addChild(new UText(app->getLocalizedName(), UString("app")));

    m_icon->addEventHandler("click", [this](UShape* shape, void* data) { return onButtonClick(shape, data) ? 1 : 0; });
    m_icon->addEventHandler("rmousedown", [this](UShape* shape, void* data) { return onIconRightDown(shape, data); });
    m_icon->addEventHandler("mousein", [this](UShape* shape, void* data) { return onIconMouseIn(shape, data); });
    m_icon->addEventHandler("mouseout", [this](UShape* shape, void* data) { return onIconMouseOut(shape, data); });
    for (const char* drag : {"dragstart", "dragging", "dragend"}) {
        // Copied into the handler, because the loop variable is gone by the time an event comes.
        // One handler body thus serves all three drag events.
        const UString name(drag);
        m_icon->addEventHandler(name, [this, name](UShape*, void* data) { return onIconDrag(name, data); });
    }

    const int status = app->getStatus();
    setUpdateIndicator((status & updateBit) != 0);
    if (status & (busyBits | failedBit)) {
        showProgress();
        const UString state = AppInfoView::stateTextFor(app);
        if (m_progress) {
            if (state == "SetupFail") {
                m_progress->showSetupFail();
            } else {
                m_progress->getBar()->setStatusText(state);
                m_progress->getText()->setText(state);
            }
        }
    }
}

void AppView::relayout()
{
    // The name goes in before the base class lays the tile out, so that the layout works with the
    // current text.
    refreshName();
    UControllerView::relayout();
}

int AppView::onEvent(const UString& name, const UValue& value)
{
    if (name == "renameApp_Edit") {
        beginRename();
        return 1;
    }
    return UControllerView::onEvent(name, value);
}

void AppView::showProgress()
{
    // The overlay takes its bounds from the icon, so the icon must exist first. An overlay already
    // there is kept, which lets each busy "Status" notice call this.
    if (!m_icon || m_progress || !modelApp())
        return;
    m_progress = new ProgressView(modelApp(), 0);
    m_progress->setBounds(m_icon->getClientRect());
    addChild(m_progress);
}

void AppView::setUpdateIndicator(bool on)
{
    // The dot is looked up by its id and not kept in a member. Switching on twice makes one dot,
    // and switching off without one does nothing.
    UShape* dot = findChild(UString("UEllipse#updateIndicator"), false);
    if (on && !dot) {
        auto* made = new UEllipse(UString("app"));
        made->setID(UString("updateIndicator"));
        addChild(made);
        made->addEventHandler("click", [this](UShape* shape, void* data) { return onButtonClick(shape, data) ? 1 : 0; });
    } else if (!on && dot) {
        dot->deleteLater(0);
    }
}

void AppView::refreshName()
{
    App* app = modelApp();
    UText* text = caption();
    if (app && text)
        text->setText(app->getLocalizedName());
}

void AppView::onModelChanged(UModel*, const UString& name)
{
    App* app = modelApp();
    if (!app)
        return;
    if (name == "Icon") {
        if (m_icon)
            m_icon->setSrc(app->getIconPath(false));
        return;
    }
    // Progress only moves an overlay that is there; making one is left to the "Status" notice.
    if (name == "InstallProgress") {
        if (m_progress && (app->getStatus() & busyBits))
            m_progress->getBar()->setValue(app->getInstallProgress());
        return;
    }
    if (name == "EventInfo") {
        const int operation = (app->getStatus() >> 8) & 0xFF;
        // Only an install reports its steps on the status line.
        if (operation != 0 && operation != 1)
            return;
        // The step of this install, not the last words of every install since
        // the start (the shared event texts): the line ends on the outcome.
        showEventInfo(App::formatEventMessage(app->getEventInfo()));
        return;
    }
    if (name != "Status")
        return;
    const int status = app->getStatus();
    // The operation byte is clear, so the work has ended: 0x1 marks the overlay as failed, while
    // 0x0 or 0x2 fills the bar and lets the overlay go after a delay.
    if (!(status & busyBits)) {
        if (m_progress) {
            if (status & failedBit) {
                m_progress->showSetupFail();
            } else {
                m_progress->getBar()->setValue(100);
                later(this, overlayRemovalDelayMs, [this] {
                    // Two success notices within the delay start two timers. The first removes the
                    // overlay, and the second finds none and does not tell the main controller
                    // again.
                    if (!m_progress)
                        return;
                    m_progress->deleteLater(0);
                    m_progress = nullptr;
                    sendToMain(UString("refreshUpdatedApps"), UValue::null());
                });
            }
        }
    } else if (m_progress && (status & failedBit)) {
        // Failed while the operation byte is still set, as with 0x101. Only an existing overlay
        // comes this way; without one, the branch below makes it first.
        m_progress->showSetupFail();
    } else {
        showProgress();
        if (m_progress) {
            const UString state = AppInfoView::stateTextFor(app);
            m_progress->getBar()->setStatusText(state);
            m_progress->getText()->setText(state);
        }
    }
    // Reached for busy and idle states alike, so the dot follows each notice. onUpdateStatus()
    // itself holds an upgrade back while an operation runs.
    onUpdateStatus(app, status);
}

void AppView::onUpdateStatus(App* app, int status)
{
    if (!(status & updateBit)) {
        setUpdateIndicator(false);
        return;
    }
    // Without automatic update the waiting version is only shown by the dot, and starting it is
    // left to the user.
    if (!app->getAutoUpdate()) {
        setUpdateIndicator(true);
        return;
    }
    // 0x2 alone goes on to the upgrade. 0x3 (failed), 0xA (automatic upgrade barred) and 0x102
    // (install running) stop here.
    if (status & (noAutoUpgradeBit | failedBit | busyBits))
        return;
    // Once per app and version in a run: a failed upgrade leaves the update
    // waiting, and is not started again at every notice.
    if (!autoUpgrades().emplace(getAppId(), app->getLatestVer()).second)
        return;
    // The pair was entered before this call, so a "Status" notice raised by the upgrade itself
    // does not start a second one. A newer latest version makes a new pair and gets its own try.
    AppManager::getInstance()->asyncUpgradeApp(getAppId(), nullptr);
}

int AppView::onIconMouseIn(UShape*, void*)
{
    App* app = modelApp();
    if (!app)
        return 1;
    sendToMain(UString("hoverApp"), UValue(app->getId()));
    // The menu button is made at the first hover and from then on only shown or hidden, so its
    // handlers are added once.
    if (m_menuButton) {
        m_menuButton->setHidden(false);
        return 1;
    }
    m_menuButton = new UImage(UString(), UString("rmenu"));
    addChild(m_menuButton);
    m_menuButton->addEventHandler("mouseout", [this](UShape*, void*) {
        if (m_menuButton)
            m_menuButton->setHidden(true);
        return 1;
    });
    m_menuButton->addEventHandler("click", [this](UShape* shape, void* data) { return onMenuButtonClick(shape, data); });
    return 1;
}

int AppView::onIconMouseOut(UShape*, void* data)
{
    sendToMain(UString("hoverApp"), UValue::null());
    // The window is needed only for the hit test, so it is not looked for while there is no menu
    // button.
    UWnd* wnd = m_menuButton ? BaseUI::findWnd(getWindowHandle()) : nullptr;
    if (!wnd || !data)
        return 1;
    // Moving onto the menu button keeps it.
    if (wnd->getRootGroup()->hitTest(*static_cast<UPoint*>(data)) != m_menuButton)
        m_menuButton->setHidden(true);
    return 1;
}

int AppView::onIconRightDown(UShape*, void* data)
{
    App* app = modelApp();
    if (!app || !data)
        return 1;
    UPoint point = *static_cast<UPoint*>(data);
    showContextMenu(m_icon, point);
    return 1;
}

int AppView::onMenuButtonClick(UShape*, void* data)
{
    if (!data || !modelApp())
        return 1;
    UPoint point = *static_cast<UPoint*>(data);
    // Anchored to the icon and not to the menu button, so that both ways of opening the menu give
    // the same call.
    showContextMenu(m_icon, point);
    return 1;
}

void AppView::showEventInfo(const UString& text)
{
    UWnd* main = BaseUI::getMainWnd();
    if (!main)
        return;
    UGroup* root = main->getRootGroup();
    // The strip is found by its id under the main window's root, so the tiles share one. A new
    // step replaces its text, and an empty text takes it away.
    if (auto* box = dynamic_cast<UInfoBox*>(root->findChild(UString("#") + eventInfoId, false))) {
        if (text.isEmpty())
            box->deleteLater(0);
        else
            box->setText(text);
        return;
    }
    if (text.isEmpty())
        return;
    // An information box there goes: one message strip at a time, the newer one.
    if (BaseUI* service = BaseUI::getInstance())
        service->showBox(UString(), BaseUI::BoxInformation, nullptr, main);
    // The strip stands on top of the status bar: with a bar 24 high it keeps 24 from the bottom,
    // and without one it sits on the edge.
    int32_t statusHeight = 0;
    if (UShape* statusBar = root->findChild(UString("#statusbar"), false))
        statusHeight = statusBar->getRect().height();
    auto* box = new UInfoBox(text, BaseUI::BoxInformation);
    box->setID(eventInfoId);
    box->setLeft(0)->setToRight(0)->setToBottom(statusHeight);
    box->setPosition(1);
    root->getLayout(true, UString("ULayout"))->addItem(box);
}

void AppView::beginRename()
{
    UText* text = caption();
    if (!text)
        return;
    // A rename already under way keeps its edit and what was typed in it.
    for (int32_t i = 0; i < getChildCount(); ++i) {
        if (dynamic_cast<UEdit*>(getChild(i)))
            return;
    }
    // Hidden and not removed, because commitRename() shows it again. The edit copies its text,
    // anchor, font size and place, so it appears where the caption stood.
    text->setHidden(true);
    auto* edit = new UEdit(text->getText(), UString());
    edit->setTextAnchor(text->getTextAnchor());
    edit->setFontSize(text->getFontSize());
    edit->setID(UString("AppName"));
    edit->setBounds(text->getRect());
    addChild(edit);
    edit->addEventHandler("endEdit", [this](UShape*, void*) {
        commitRename();
        return 1;
    });
    later(this, renameFocusDelayMs, [this, edit] {
        // The edit may have gone meanwhile.
        for (int32_t i = 0; i < getChildCount(); ++i) {
            // The captured pointer is only compared here; it is used once it has been found among
            // the living children.
            if (getChild(i) == edit) {
                edit->setFocus();
                edit->beginEdit(edit->getRect());
                return;
            }
        }
    });
}

void AppView::commitRename()
{
    UEdit* edit = nullptr;
    for (int32_t i = 0; i < getChildCount() && !edit; ++i)
        edit = dynamic_cast<UEdit*>(getChild(i));
    UController* controller = getController(true);
    if (!edit || !controller)
        return;
    const UString newName = edit->getText();
    // The answer decides: 1 takes the new name, 0 goes back to the old caption, and any other
    // value leaves the edit open with what was typed.
    const int result = controller->onNotify(UString("AppNewName"), UValue(newName));
    if (result != 0 && result != 1)
        return;
    if (UText* text = caption()) {
        if (result == 1)
            text->setText(newName);
        text->setHidden(false);
    }
    // Not deleted at once, since this runs inside the edit's own "endEdit" handler.
    edit->deleteLater(100);
    if (result == 1) {
        later(this, renameNoticeDelayMs, [this] {
            // The app is read again when the timer fires, because the model may have gone during
            // the delay.
            if (App* app = modelApp())
                sendToMain(UString("appRename"), UValue(app->getId()));
        });
    }
}

void AppView::followPointer(const UPoint& point)
{
    UGroup* page = getParent();
    if (!page)
        return;
    const URect r = getRect();
    const int32_t w = std::abs(r.right - r.left);
    const int32_t h = std::abs(r.bottom - r.top);
    // The page's own origin, wherever its view stands in the window (below
    // the banner, in the group's panel) and while it slides.
    const UPoint origin = page->getWindowOrigin();
    // Centres the tile on the pointer in the page's coordinates. With the pointer at window x 300,
    // the page at 100 and a tile 80 wide, left is 300 - 100 - 40 = 160.
    const int32_t left = point.x - origin.x - w / 2;
    const int32_t top = point.y - origin.y - h / 2;
    setLayoutRect(URect(left, top, left + w, top + h));
}

int AppView::onIconDrag(const UString& name, void* data)
{
    if (!data)
        return 1;
    UPoint point = *static_cast<UPoint*>(data);
    if (name == "dragstart") {
        setActived(true);
        if (m_icon)
            m_icon->setAlpha(draggedAlpha);
        // Fixes the tile where it stands, with its edges put in order, so that the drag starts
        // from its present place.
        const URect r = getRect();
        setLayoutRect(URect(std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                            std::max(r.top, r.bottom)));
        return 1;
    }
    const bool end = name == "dragend";
    // Each move sets the active state again; only the release clears it and gives the icon back
    // its full alpha.
    setActived(!end);
    if (end && m_icon)
        m_icon->setAlpha(100);
    UGroup* page = getParent();
    UGroup* pageView = page ? page->getParent() : nullptr;
    // The pointer is held inside the apps grid; a tile of an opened group may
    // leave its panel for the grid around it.
    UShape* grid = pageView;
    // The grid is not an ancestor to rely on here, so the search climbs to the topmost group and
    // looks for the grid by its id from there.
    if (m_inGroup) {
        UGroup* top = this;
        while (top->getParent())
            top = top->getParent();
        grid = top->findChild(UString("#AppsPageView"), true);
    }
    const URect gridRect = grid ? grid->toWindowRect(grid->getRect()) : URect();
    const UPoint gridOrigin {gridRect.left, gridRect.top};
    // Holds the pointer on the left and top only. With the grid at window x 100, a pointer at 90
    // becomes 130 during the drag and 125 at the release; a pointer at 400 is left as it is.
    point.x = std::max(point.x, gridOrigin.x + (end ? dropMinX : dragMinX));
    point.y = std::max(point.y, gridOrigin.y + (end ? dropMinY : dragMinY));
    // Uses the held point, which is then written back into the event's data, so that the caller
    // and the tile agree on the place.
    followPointer(point);
    *static_cast<UPoint*>(data) = point;
    // Read before the page view is told of the drop, because that may make the pages anew and
    // delete this tile. Nothing of the tile may be used after onTileDrag().
    const UString id = getID();
    if (m_inGroup) {
        if (auto* group = dynamic_cast<AppSubGroupView*>(pageView))
            group->onTileDrag(name, id);
    } else if (auto* grid = dynamic_cast<AppsPageView*>(pageView)) {
        // The grid is given the held point as well, whereas a group works from the rectangles of
        // its tiles.
        grid->onTileDrag(name, id, point);
    }
    return 1;
}
