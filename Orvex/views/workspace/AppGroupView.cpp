/*
 * Draws the tile of one app group and handles its clicks, its right-button menu and the renaming
 * in place. onCreated reads the group from the order store and puts frame, caption, member icons
 * and an invisible hit image into one container. A click goes out to the main controller as
 * "openAppGroup". A rename comes in as "renameGroup_Edit", runs through beginRename and ends in
 * commitRename, which passes the new name to the tile's controller. The tile keeps no pointers to
 * caption or edit: both are searched by class name, so a second UText or UEdit inside it would
 * confuse the rename.
 */
#include "AppGroupView.h"

#include "App.h"
#include "AppManager.h"
#include "AppOrderStore.h"
#include "AppsPageView.h"
#include "BaseUI.h"
#include "UController.h"
#include "UEdit.h"
#include "UFlowLayout.h"
#include "UImage.h"
#include "ULocalization.h"
#include "URectangle.h"
#include "UShellHooks.h"
#include "UText.h"

#include <cstdlib>

// A tile made through its class starts with group id 0, so setGroupId has to run before onCreated,
// which builds the caption and the icons from the id.
U_IMPLEMENT_CLASS_WITH(AppGroupView, UControllerView, []() -> UObject* { return new AppGroupView(0); })

namespace {

constexpr int32_t frameColor = static_cast<int32_t>(0xFFD3D3D3);
constexpr int32_t captionColor = static_cast<int32_t>(0xFF808080);
constexpr int32_t frameRadius = 8;
// The gap between the quarters of the icon square, and how far the left
// quarters reach out of it.
constexpr int32_t quarterGap = 5;
constexpr int maxMemberIcons = 4;

} // namespace

AppGroupView::AppGroupView(int32_t groupId)
    : UControllerView(UString())
    , m_groupId(groupId)
{
}

void AppGroupView::onCreated()
{
    UControllerView::onCreated();
    UFlowLayout* flow = getFlowLayout(UString());
    AppGroupInfoPtr group = AppOrderStore::getInstance()->getGroup(m_groupId);

    auto* container = new UControllerView(UString());
    // The translated text serves as the format string, so a translation must keep the single %d
    // for the group id.
    container->setID(UString::format(ULocalization::tr(UString("GROUP_APP_%d")).c_str(), m_groupId));

    // The frame takes the tile's size as it is at this moment, so the tile needs its bounds before
    // it is created.
    const URect tile = getRect();
    auto* frame = new URectangle(UString());
    frame->setBounds(URect(0, 0, tile.width(), tile.height()));
    frame->setRX(frameRadius);
    frame->setRY(frameRadius);
    frame->setStroke(frameColor);
    frame->setPointerEvents(UShape::PointerSelf);
    container->addChild(frame);

    // A tile whose group went between the grid's build and now shows the
    // empty frame.
    auto* text = new UText(group ? group->name : UString(), UString("app"));
    container->addChild(text);
    // The style gives the place; the text keeps it without the style's
    // hover and press looks.
    const URect placed = text->getRect();
    text->setStyleName(UString());
    text->setBounds(placed);
    text->setTextColor(captionColor);
    text->setTextAnchor(UString("middle"));
    text->setPointerEvents(UShape::PointerSelf);

    if (group)
        addMemberIcons(container);

    // Fully transparent and added after the member icons, which get no handlers of their own.
    auto* hit = new UImage(UString("icon_group"), UString("app"));
    hit->setAlpha(0);
    container->addChild(hit);
    hit->setID(UString("AppGroup"));

    flow->addItem(container);
    // If the layout has not given the container a parent, it is added here; outside the tile's
    // tree the caption could not be found for a rename.
    if (!container->getParent())
        addChild(container);

    // The casts give the braced list one element type, without which it would not compile.
    for (UShape* shape : {static_cast<UShape*>(hit), static_cast<UShape*>(text), static_cast<UShape*>(frame)}) {
        shape->addEventHandler(UString("click"), [this](UShape* s, void* data) { return onClick(s, data); });
        shape->addEventHandler(UString("rmousedown"), [this](UShape* s, void* data) { return onRightDown(s, data); });
    }
}

// Halves the icon's own rectangle and moves the halves apart. For an icon at 10,10 to 50,50, w and
// h are 20: the left corners of members 1 to 4 become 5,10 then 35,10 then 5,35 then 35,35.
void AppGroupView::addMemberIcons(UGroup* container)
{
    AppGroupInfoPtr group = AppOrderStore::getInstance()->getGroup(m_groupId);
    if (!group)
        return;
    AppManager* manager = AppManager::getInstance();
    int n = 0;
    group->forEachApp([&](const OrderInfoPtr& member) {
        // Returning true goes on to the next member without counting this one, so blank entries
        // use up no quarter.
        if (!member || member->id.isEmpty())
            return true;
        ++n;
        // A member whose app is gone keeps its quarter, empty.
        if (App* app = manager->findApp(member->id, UString())) {
            auto* icon = new UImage(app->getIconPath(false), UString("app"));
            container->addChild(icon);
            const URect r = icon->getRect();
            const int32_t w = std::abs(r.right - r.left) / 2;
            const int32_t h = std::abs(r.bottom - r.top) / 2;
            int32_t left = r.left;
            int32_t top = r.top;
            if (n == 1 || n == 3)
                left -= quarterGap;
            else
                left += w + quarterGap;
            if (n >= 3)
                top += h + quarterGap;
            icon->setLayoutRect(URect(left, top, left + w, top + h));
        }
        return n < maxMemberIcons;
    });
}

int AppGroupView::onEvent(const UString& name, const UValue& value)
{
    if (name == "renameGroup_Edit") {
        beginRename();
        return 1;
    }
    return UControllerView::onEvent(name, value);
}

int AppGroupView::onClick(UShape*, void*)
{
    // A tile that is not on a page (taken off while a page was refilled).
    UGroup* parent = getParent();
    if (!parent || !parent->getParent())
        return 1;
    requestCloseGroupView();
    // The default id 0 names no group: such a tile closes an open group but opens none.
    if (m_groupId >= 1) {
        if (UController* main = UShellHooks::getMainController())
            main->sendEvent(UString("openAppGroup"), UValue(m_groupId));
    }
    return 1;
}

int AppGroupView::onRightDown(UShape*, void* data)
{
    if (!data)
        return 1;
    // The event data is taken to be a UPoint, so whoever raises "rmousedown" on these shapes must
    // pass one.
    UPoint point = *static_cast<UPoint*>(data);
    // The menu is the group's, not of the shape pressed.
    showContextMenu(nullptr, point);
    return 1;
}

UText* AppGroupView::caption()
{
    // By class name exactly: the rename edit is no caption.
    return dynamic_cast<UText*>(findChild(UString("UText"), true));
}

// Hides the caption and lays an edit over its place. Does nothing without a caption or while an
// edit is already there, so a repeated event does not stack edits.
void AppGroupView::beginRename()
{
    UText* text = caption();
    if (!text || findChild(UString("UEdit"), true))
        return;
    text->setHidden(true);
    const URect place = text->getRect();
    auto* edit = new UEdit(ULocalization::tr(text->getText()), UString());
    edit->setTextAnchor(text->getTextAnchor());
    edit->setFontSize(text->getFontSize());
    edit->setID(UString("GroupName"));
    edit->setBounds(place);
    addChild(edit);
    edit->addEventHandler(UString("endEdit"), [this](UShape*, void*) {
        commitRename();
        return 1;
    });
    BaseUI* service = BaseUI::getInstance();
    if (!service)
        return;
    // When the timer fires, tile and edit may both be gone. The alive check must come before any
    // member is used, and the edit's pointer is merely compared until a child of the tile matches
    // it.
    service->setTimer(renameFocusDelayMs, [this, edit] {
        if (!BaseUI::isObjectAlive(this, BaseUI::KindControllerView))
            return false;
        // The edit may have ended meanwhile.
        for (int32_t i = 0; i < getChildCount(); ++i) {
            if (getChild(i) == edit) {
                edit->setFocus();
                edit->beginEdit(edit->getRect());
                break;
            }
        }
        return false;
    });
}

// Result 1 from the controller means the name was taken, and the caption then shows the stored
// one; with any other result the old text comes back unchanged.
void AppGroupView::commitRename()
{
    auto* edit = dynamic_cast<UEdit*>(findChild(UString("UEdit"), true));
    UController* controller = getController(true);
    if (!edit || !controller)
        return;
    const int result = controller->onNotify(UString("GroupNewName"), UValue(edit->getText()));
    if (UText* text = caption()) {
        // The name as the store keeps it (without its outer blanks).
        if (result == 1) {
            if (AppGroupInfoPtr group = AppOrderStore::getInstance()->getGroup(m_groupId))
                text->setText(group->name);
        }
        text->setHidden(false);
    }
    // This runs inside the edit's own "endEdit" handler, so deleting the edit at once would
    // destroy the object that is still raising the event.
    edit->deleteLater(editRemovalDelayMs);
}
