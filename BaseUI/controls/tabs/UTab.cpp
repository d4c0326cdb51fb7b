/*
 * Builds a tab header out of child shapes and keeps them in step with the tab's attributes. The
 * setters store attributes; onCreated reads them to decide which parts exist, and later changes
 * reach those parts through onAttributeChanged, relayout and updateStatus. relayout works out from
 * the width whether the tab is narrow, and that flag together with the activated state decides
 * whether the icon or the close button is hidden. Mouse handlers on the parts forward to the tab
 * strip looked up at creation, or to the main controller for hovering.
 */
#include "UTab.h"

#include "UFlowLayout.h"
#include "UImage.h"
#include "UShapeNames.h"
#include "UShellHooks.h"
#include "UTabStrip.h"
#include "UText.h"

#include <cstdlib>

U_IMPLEMENT_CLASS(UTab, UGroup)

namespace P = UShapeNames;

namespace {

const UString activatedName("Activated");
const UString titleName("Title");
const UString urlName("Url");
const UString tabIdName("TabID");
const UString hotFillName("HotFill");
const UString iconName("Icon");
const UString indexName("Index");

const UString selectedBackground("tab_bk_select");
const UString normalBackground("tab_bk_normal");
const UString backgroundCorner("19,30,19,30");
const UString busyIcon("waiting.gif");
const UString readyIcon("icon_green.png");

constexpr int32_t iconLeft = 18;
constexpr int32_t iconSize = 16;
constexpr int32_t closeSize = 14;
constexpr uint32_t titleColor = 0xFF808080u;

// Anchors of the icon: fitted while busy, stretched when ready.
constexpr int32_t anchorFitted = 8;
constexpr int32_t anchorStretched = 2;
constexpr int32_t anchorNineGrid = 11;

} // namespace

UTab::UTab()
    : UGroup(UString())
{
}

UTab::~UTab() = default;

// The accessors keep no fields of their own: each value lives in the attribute table under one of
// the names above, so setting an attribute by name and calling the setter come to the same thing.
bool UTab::setActivated(bool activated) { return setAttribute(activatedName, UValue(activated)); }
bool UTab::isActivated() { return getAttribute(activatedName).toBool(); }
bool UTab::setTitle(const UString& title) { return setAttribute(titleName, UValue(title)); }
UString UTab::getTitle() { return getAttribute(titleName).toString(); }
bool UTab::setUrl(const UString& url) { return setAttribute(urlName, UValue(url)); }
UString UTab::getUrl() { return getAttribute(urlName).toString(); }
bool UTab::setTabID(const UString& id) { return setAttribute(tabIdName, UValue(id)); }
UString UTab::getTabID() { return getAttribute(tabIdName).toString(); }
bool UTab::setHotFill(int32_t argb) { return setAttribute(hotFillName, UValue(argb)); }
int32_t UTab::getHotFill() { return getAttribute(hotFillName).toInt(); }
bool UTab::setIcon(const UString& icon) { return setAttribute(iconName, UValue(icon)); }
UString UTab::getIcon() { return getAttribute(iconName).toString(); }
bool UTab::setIndex(int32_t index) { return setAttribute(indexName, UValue(index)); }
int32_t UTab::getIndex() { return getAttribute(indexName).toInt(); }

void UTab::paintBackground(UPainter&)
{
}

void UTab::onCreated()
{
    redraw(nullptr);
    // Looked up once and kept: a provider installed after this point does not reach this tab, and
    // its clicks then do nothing.
    m_tabStrip = UTabStrip::current();
    UFlowLayout* flow = getFlowLayout(UString());
    const URect rect = getRect();
    const int32_t width = std::abs(rect.width());
    const int32_t height = std::abs(rect.height());
    const UString id = getID();
    setPointerEvents(PointerSelf);
    // Children are flowed when the tab has its flow layout; a tab without one
    // (another layout was set first) still gets its parts.
    const auto place = [this, flow](UShape* shape) {
        // The newline hint 2 never wraps, so a flowed part stays on the current line. Icon, title
        // and button set a position of 1 before they get here, which makes the flow layout leave
        // their geometry and its own cursor alone; setting it after this call would be too late.
        if (flow)
            flow->placeItem(shape, 2, 0);
        else
            addChild(shape);
    };

    m_background = new UImage(isActivated() ? selectedBackground : normalBackground, "tab");
    m_background->setPointerEvents(PointerSelf);
    m_background->setCorner(backgroundCorner);
    m_background->setFade(255);
    m_background->setHole(false);
    m_background->setXTiled(true);
    m_background->setYTiled(false);
    m_background->setAnchor(anchorNineGrid);
    place(m_background);
    // The handlers capture this, so the parts must not outlive the tab; as its children they are
    // deleted with it.
    m_background->addEventHandler("click", [this](UShape*, void*) { return onBackgroundClick(); });
    m_background->addEventHandler("doubleclick", [this](UShape*, void*) { return onBackgroundDoubleClick(); });
    m_background->addEventHandler("rmousedown", [this](UShape*, void*) { return onBackgroundRightDown(); });

    const UString icon = getIcon();
    // The icon shape is made only here. A tab created without "Icon" has none later either, and
    // updateStatus then does nothing for it; the same holds for the title shape and "Title".
    if (!icon.isEmpty()) {
        m_icon = new UImage(icon, UString());
        m_icon->setPointerEvents(PointerSelf);
        m_icon->setPosition(1);
        m_icon->setLeft(iconLeft)->setTop((height - iconSize) / 2)->setWidth(iconSize)->setHeight(iconSize);
        m_icon->setAnchor(anchorFitted);
        place(m_icon);
    }

    const UString title = getTitle();
    if (!title.isEmpty()) {
        m_title = new UText(title, UString());
        m_title->setPointerEvents(PointerNone);
        m_title->setPosition(1);
        if (m_icon) {
            // The icon has to be placed before the title, because its rectangle gives the title's
            // left edge and width.
            const URect iconRect = m_icon->getRect();
            m_title->setWidth(width - std::abs(iconRect.width()) - 46);
            m_title->setLeft(iconRect.right + 2);
        } else {
            // Placed as relayout places the title of a tab without an icon:
            // from the left edge to the close button.
            m_title->setWidth(width - closeSize - 18);
            m_title->setLeft(2);
        }
        m_title->setTextColor(static_cast<int32_t>(titleColor));
        m_title->setLineAnchor("middle");
        place(m_title);
    }

    m_closeButton = new UImage("tab_close", "tab_close");
    m_closeButton->setPointerEvents(PointerSelf);
    m_closeButton->setID(id);
    m_closeButton->setPosition(1);
    m_closeButton->setWidth(closeSize)->setHeight(closeSize);
    m_closeButton->setAnchor(anchorFitted);
    m_closeButton->setTop((height - closeSize) / 2);
    m_closeButton->setLeft(width - closeSize - 20);
    place(m_closeButton);

    // The close button gets no hover handlers here.
    addHoverHandlers(m_background);
    if (m_title)
        addHoverHandlers(m_title);
    if (m_icon)
        addHoverHandlers(m_icon);
}

void UTab::addHoverHandlers(UShape* shape)
{
    shape->addEventHandler("mousein", [this](UShape*, void*) {
        notifyHover(true);
        return 1;
    });
    shape->addEventHandler("mouseout", [this](UShape*, void*) {
        notifyHover(false);
        return 1;
    });
}

void UTab::relayout()
{
    const URect rect = getRect();
    const int32_t width = std::abs(rect.width());
    const int32_t height = std::abs(rect.height());
    // Estimates the width left for the title. With icon and button, a tab 94 wide leaves 94 - 36 -
    // 18 - 16 = 24 and is narrow; at 95 it is not.
    int32_t room = width - 36;
    if (m_icon)
        room -= 18;
    if (m_closeButton)
        room -= 16;
    m_narrow = room <= 24;
    const bool activated = isActivated();

    int32_t start = 0;
    if (m_icon) {
        // Reads the attribute again, so a changed "Icon" shows after the next relayout.
        m_icon->setSrc(getIcon());
        m_icon->setLeft(iconLeft);
        m_icon->setTop((height - iconSize) / 2);
        start = iconLeft + m_icon->getWidth();
        // In a narrow tab exactly one of the two gives way: the icon when selected, the button
        // otherwise. With both parts at 80 wide, the selected tab has start 18 and end 48, a title
        // of 30; the unselected one has start 34 and end 62, a title of 28.
        const bool hide = m_narrow && activated;
        m_icon->setHidden(hide);
        if (hide)
            start = iconLeft;
    }
    int32_t end = width - 18;
    if (m_closeButton) {
        const int32_t buttonWidth = m_closeButton->getWidth();
        m_closeButton->setTop((height - m_closeButton->getHeight()) / 2);
        m_closeButton->setLeft(width - buttonWidth - 18);
        end = width - buttonWidth - 18;
        const bool hide = m_narrow && !activated;
        m_closeButton->setHidden(hide);
        // The title takes over the hidden button's width.
        if (hide)
            end += 14;
    }
    if (m_title) {
        m_title->setWidth(end - start);
        // Also covers a negative width, when start lies beyond end in a very small tab.
        m_title->setHidden(end - start < 2);
        m_title->setLeft(start + 2);
    }
    // The parts' new geometry reaches their layout rectangles.
    UGroup::relayout();
}

void UTab::onAttributeChanged(const UString& name)
{
    // The base class goes first. The part pointers are null until onCreated has run, so attributes
    // set earlier are merely stored and picked up there.
    UGroup::onAttributeChanged(name);
    if (name == titleName) {
        if (m_title)
            m_title->setText(getTitle());
    } else if (name == activatedName) {
        if (m_background)
            m_background->setSrc(isActivated() ? selectedBackground : normalBackground);
        // Activation affects the geometry only in a narrow tab, where icon and button swap
        // visibility; a wide tab needs just the new background.
        if (m_narrow)
            relayout();
    }
}

void UTab::updateStatus(int& status)
{
    if (!m_icon)
        return;
    const bool busy = status != 0;
    m_icon->setAnchor(busy ? anchorFitted : anchorStretched);
    if (busy) {
        m_icon->setSrc(busyIcon);
    } else {
        const UString icon = getIcon();
        // The icon shape exists only if "Icon" was set at creation, so the fallback applies when
        // the attribute has been emptied since.
        m_icon->setSrc(icon.isEmpty() ? readyIcon : icon);
    }
    redraw(nullptr);
}

void UTab::notifyHover(bool in)
{
    // Entering a tab without a title shape sends the same empty text as leaving one.
    const UString text = in && m_title ? m_title->getText() : UString();
    UShellHooks::sendToMainController("hoverTab", text);
}

int UTab::onBackgroundClick()
{
    if (!m_tabStrip)
        return 1;
    const UString id = getID();
    // A click on the current tab does nothing, so the strip is not asked to select it again.
    if (id != m_tabStrip->getCurrentTabKey()) {
        m_tabStrip->selectTab(id);
        setActive(true);
    }
    return 1;
}

int UTab::onBackgroundDoubleClick()
{
    if (!m_tabStrip)
        return 1;
    const UString id = getID();
    if (id == m_tabStrip->getCurrentTabKey() && m_tabStrip->hasTabEventCallback())
        m_tabStrip->raiseTabEvent(UTabStrip::TabDoubleClicked, id, nullptr);
    return 1;
}

int UTab::onBackgroundRightDown()
{
    if (m_tabStrip)
        m_tabStrip->showContextMenu(getID());
    return 1;
}
