/*
 * Runs a menu inside a window: it collects items, turns them into rows once the menu is created,
 * and reports clicks. The content group marks the two phases: while it is null, items are only
 * stored and the setup may still change, and afterwards a new item gets its row at once. A click
 * or a loss of focus ends a popup, while an embedded menu stays. Both paths run foreign code that
 * may delete the menu, so they check a life token before touching a member again.
 */
#include "UMenu.h"

#include "MenuRows.h"
#include "UFlowLayout.h"
#include "UShapeNames.h"
#include "UText.h"

U_IMPLEMENT_CLASS(UMenu, UGroup)

namespace {

const UString itemClick("itemclick");
const UString clickName("click");

constexpr int32_t defaultWidth = 150;
constexpr int32_t defaultHeight = 200;
constexpr int32_t itemHeight = 24;
constexpr int32_t separatorHeight = 7;

} // namespace

UMenu::UMenu(bool popup, const UString& styleName, bool scrollable)
    : UGroup(styleName)
    , m_popup(popup)
    , m_scrollable(scrollable)
{
    setWidth(defaultWidth);
    setHeight(defaultHeight);
    setPointerEvents(PointerChildren);
}

UMenu::~UMenu() = default;

void UMenu::setup(int32_t type, const UString& name, int32_t value)
{
    // The rows and the scroll view are built from these settings, so they are fixed once the
    // content group exists.
    if (m_contentGroup)
        return;
    m_popup = type != 0;
    setStyleName(name);
    m_scrollable = value != 0;
}

UString UMenu::getValue()
{
    return m_clickedRow ? m_clickedRow->getID() : UString();
}

bool UMenu::canFocus()
{
    return true;
}

int32_t UMenu::rowWidth()
{
    // A menu 150 wide with side margins of 4 and 4 gives rows of 142.
    return getWidth() - MenuRows::sideMargins(m_contentGroup);
}

void UMenu::addItem(const UString& id, const UString& text)
{
    m_items.push_back(std::make_unique<UMenuItem>(id, text));
    // Before the menu is created there is no content group: onCreated builds
    // the row then.
    if (!m_contentGroup)
        return;
    // A popup is as tall as its items: it grows by the new row, which the
    // layout would otherwise squeeze to nothing below the old bottom.
    if (m_popup)
        setHeight(getContentHeight());
    createRow(*m_items.back(), rowWidth(), m_contentGroup->getStyleName());
}

void UMenu::createRow(UMenuItem& item, int32_t width, const UString& styleName)
{
    UShape* row;
    // A separator gets no click handler and no ID, so it can never become the clicked row.
    if (!item.isSeparator()) {
        auto* text = new UText(item.text, styleName);
        text->setID(item.id);
        text->setWidth(width);
        text->setHeight(itemHeight);
        text->addEventHandler(clickName, [this](UShape* shape, void* data) { return onItemClick(shape, data); });
        row = text;
    } else {
        row = MenuRows::makeSeparator(width, separatorHeight);
    }
    MenuRows::place(m_contentGroup, row, m_scrollable ? m_scrollView : nullptr);
    item.row = row;
}

void UMenu::onCreated()
{
    redraw(nullptr);
    // Creation may be reported again; the rows and the scroll view are built only once.
    if (m_contentGroup)
        return;
    m_contentGroup = MenuRows::makeContent(this, m_scrollable, m_scrollView);
    if (!m_items.empty()) {
        const int32_t width = rowWidth();
        const UString style = m_contentGroup->getStyleName();
        for (const uptr<UMenuItem>& item : m_items) {
            if (!item->row)
                createRow(*item, width, style);
        }
    }
    if (m_popup)
        setFocus();
}

int32_t UMenu::getContentHeight()
{
    return MenuRows::contentHeight(getFlowLayout(getStyleName()), m_items, itemHeight, separatorHeight);
}

void UMenu::popup(int32_t x, int32_t y, UGroup* host)
{
    setLeft(x);
    setTop(y);
    // The height counts the items added so far; for a popup, addItem corrects it when more come
    // after creation.
    setHeight(getContentHeight());
    if (host)
        host->addChild(this);
}

int UMenu::onItemClick(UShape* row, void* data)
{
    // Hidden before the event, so the popup is out of sight while the handler runs, however long
    // that takes.
    if (m_popup)
        setHidden(true);
    m_clickedRow = row;
    // The handler may delete the menu (its owner tears the view down, or a
    // focus move it makes removes the popup): then nothing here is touched
    // again.
    const std::weak_ptr<bool> life = m_life;
    fireEvent(itemClick, data);
    if (life.expired())
        return 1;
    // Deleted later and not here, because the call still comes from a row inside this menu.
    if (m_popup)
        deleteLater(0);
    return 1;
}

bool UMenu::onFocusLost(UShape* newFocus)
{
    // An edit that refuses to end stops everything: the parent is not told and a popup stays.
    if (isEditing() && !endEdit(false))
        return false;
    const std::weak_ptr<bool> life = m_life;
    if (UGroup* parent = getParent())
        parent->onChildFocusLost(this, newFocus);
    if (life.expired() || !m_popup)
        return true;
    // Focus on a row or deeper inside the menu keeps the popup open; a null newFocus counts as
    // outside and closes it.
    if (newFocus && (newFocus->getParent() == this || newFocus->hasAncestor(this)))
        return true;
    deleteLater(0);
    return true;
}
