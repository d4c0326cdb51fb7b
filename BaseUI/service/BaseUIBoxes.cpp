// The UI service's boxes and file dialogs: in-window boxes docked at the
// bottom of a window, and, through the box backend, the platform's message
// boxes and file and folder dialogs.
#include "BaseUI.h"

#include "Log.h"
#include "UBoxBackend.h"
#include "UGroup.h"
#include "UInfoBox.h"
#include "ULayout.h"
#include "ULocalization.h"
#include "UViewStack.h"
#include "UWnd.h"

#include <cstdlib>

namespace {

const UString waitBoxId("U_WAIT");
const UString questionBoxId("U_QUESTION");
const UString infoBoxId("U_INFO");
// The strip that follows an install's steps (the apps grid's) lies where an
// information box goes.
const UString eventInfoId("U_EVENTINFO");
const UString statusBarSelector("#statusbar");
const UString navigationViewClass("UNavigationView");
const UString plainLayout("ULayout");

// Deletes the direct child of the group that carries the box identifier.
void removeBox(UGroup* group, const UString& id)
{
    if (UShape* old = group->findChild(UString("#") + id, false))
        old->deleteLater(0);
}

// The height of the group's status bar, 0 without one.
int statusBarHeight(UGroup* group)
{
    UShape* statusBar = group->findChild(statusBarSelector, false);
    if (!statusBar)
        return 0;
    const URect r = statusBar->getRect();
    return std::abs(r.bottom - r.top);
}

// Docks the box along the bottom of the group, above its status bar.
void dockBox(UGroup* group, UInfoBox* box, const UString& id)
{
    box->setID(id);
    box->setLeft(0)->setToRight(0)->setToBottom(statusBarHeight(group));
    box->setPosition(1);
    group->getLayout(true, plainLayout)->addItem(box);
}

UWnd* targetWindow(UWnd* wnd)
{
    return wnd ? wnd : BaseUI::getMainWnd();
}

} // namespace

void BaseUI::showBox(const UString& text, int kind, BoxCallback callback, UWnd* wnd)
{
    UWnd* target = targetWindow(wnd);
    if (!target) {
        if (text.isEmpty())
            return;
        const int result = showMessageBox(text, kind);
        if (callback)
            callback(result);
        return;
    }
    UGroup* root = target->getRootGroup();
    const UString& id = kind == BoxWait ? waitBoxId : kind == BoxQuestion ? questionBoxId : infoBoxId;
    removeBox(root, id);
    if (text.isEmpty()) {
        target->onBoxesChanged();
        return;
    }
    // One message strip at a time: the newer message takes the install steps'
    // place instead of half covering it.
    if (id == infoBoxId)
        removeBox(root, eventInfoId);
    auto* box = new UInfoBox(text, kind);
    box->setResultCallback(std::move(callback));
    dockBox(root, box, id);    // the root owns the box from here
    target->onBoxesChanged();
    if (kind == BoxError)
        ULOG_ERROR("%s", ULocalization::tr(text).c_str());
}

void BaseUI::showInfoBox(const UString& text, const UString& icon, const std::vector<UString>& buttons,
                         BoxCallback callback, bool inNavigationView, UWnd* wnd)
{
    UWnd* target = targetWindow(wnd);
    if (!target)
        return;
    UGroup* group = target->getRootGroup();
    if (inNavigationView && !wnd) {
        // The view on top of the window's navigation stack holds the box.
        auto* navigation = dynamic_cast<UViewStack*>(group->findChild(navigationViewClass, true));
        if (UGroup* top = navigation ? navigation->getTopView() : nullptr)
            group = top;
    }
    const UString& id = buttons.empty() ? infoBoxId : questionBoxId;
    removeBox(group, id);
    if (text.isEmpty()) {
        target->onBoxesChanged();
        return;
    }
    auto* box = new UInfoBox(text, BoxOwnButtons);
    box->setResultCallback(std::move(callback));
    box->setIconName(icon);
    box->setButtons(buttons);
    dockBox(group, box, id);
    target->onBoxesChanged();
}

int BaseUI::showMessageBox(const UString& text, int kind)
{
    // The product name, made once for the life of the process.
    static const UString* caption = new UString("Orvex");
    UWnd* main = getMainWnd();
    return UBoxBackend::get()->messageBox(*caption, ULocalization::tr(text), kind, main ? main->getHandle() : 0);
}

UString BaseUI::openFileDialog(const UString& initialPath, const UString& filters)
{
    UBoxBackend::FileRequest request;
    request.initialPath = initialPath;
    request.filters = UBoxBackend::parseFilters(filters);
    request.owner = getMainWndHandle();
    const UString chosen = UBoxBackend::get()->openFile(request);
    if (chosen.isEmpty())
        ULOG_DEBUG("_openfile: errcode=%d", 0);
    return chosen;
}

UString BaseUI::saveFileDialog(const UString& initialPath, const UString& filters)
{
    UBoxBackend::FileRequest request;
    request.initialPath = initialPath;
    request.filters = UBoxBackend::parseFilters(filters);
    request.defaultExtension = UBoxBackend::defaultExtension(request.filters);
    request.owner = getMainWndHandle();
    return UBoxBackend::get()->saveFile(request);
}

UString BaseUI::browseFolderDialog()
{
    return UBoxBackend::get()->browseFolder(getMainWndHandle()).replace(UString("\\"), UString("/"));
}
