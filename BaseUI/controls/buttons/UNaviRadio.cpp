/*
 * Shows the radio's items as a row of tab labels beginning at m_firstVisible, and for type 2 adds
 * two arrows that move the selection and scroll the row. Types other than 1 and 2 are built and
 * selected by the base class. Building the row measures how many labels fit and stores that number
 * in m_fitCounts under the first index, where the right arrow and the hiding of the arrows look it
 * up. A rebuild discards the children, so the selection must be placed again after it.
 */
#include "UNaviRadio.h"

#include "UFlowLayout.h"
#include "UImage.h"
#include "UText.h"
#include "UView.h"

#include <algorithm>

U_IMPLEMENT_CLASS(UNaviRadio, URadio)

namespace {

const UString stripId("bkview");
const UString arrowsId("naviView");
const UString clickEvent("click");

// The strip leaves room at its right for the arrows box.
constexpr int32_t arrowsRoom = 60;
constexpr int32_t arrowsWidth = 50;
constexpr int32_t arrowSize = 24;
// Arrow pictures are stretched over their shapes.
constexpr int32_t arrowAnchor = 2;

} // namespace

UNaviRadio::UNaviRadio(int32_t type)
    : URadio(type, UString())
{
}

UNaviRadio::~UNaviRadio() = default;

UGroup* UNaviRadio::labelStrip()
{
    // Looked up by ID each time, because a rebuild replaces the strip and a kept pointer would go
    // stale.
    return dynamic_cast<UGroup*>(findChild("#" + stripId, false));
}

void UNaviRadio::buildItems()
{
    if (m_type != 1 && m_type != 2) {
        URadio::buildItems();
        return;
    }
    // While this is set, a relayout reaching the radio runs only the base layout; otherwise it
    // would call buildItems again from within the build.
    m_busy = true;
    buildStrip();
    m_widthCache = 0;
    m_busy = false;
}

void UNaviRadio::buildStrip()
{
    removeAllChildren(false);
    // The indicator may have been among the removed children, so the pointer is dropped with them.
    m_indicator = nullptr;
    UFlowLayout* layout = getFlowLayout(UString());
    if (!layout)
        return;

    auto* strip = new UView(UString());
    strip->setID(stripId);
    strip->setPosition(1);
    strip->setLeft(0)->setTop(0)->setToRight(arrowsRoom)->setToBottom(0);
    layout->addItem(strip);
    UFlowLayout* stripLayout = strip->getFlowLayout(UString());
    if (!stripLayout)
        return;

    const int32_t count = getItemCount();
    int32_t end = count;
    for (int32_t i = std::max(m_firstVisible, 0); i < count; ++i) {
        UText* label = makeTabLabel(*m_items[static_cast<size_t>(i)]);
        // The label has to be in the flow before its place can be tested; a top of 0 means the
        // first line.
        stripLayout->addItem(label);
        // It went to a second line: it does not fit, nor do the ones after it.
        if (label->getRect().top > 0) {
            label->removeFromParent();
            delete label;
            end = i;
            break;
        }
        label->addEventHandler(clickEvent, [this](UShape* shape, void* data) { return onItemClick(shape, data); });
    }
    // With m_firstVisible 2 and item 5 the first to wrap, 3 is stored under 2. If nothing wraps,
    // end is still the item count.
    m_fitCounts[m_firstVisible] = end - m_firstVisible;

    if (m_type != 2)
        return;
    auto* arrows = new UView(UString());
    arrows->setID(arrowsId);
    arrows->setPosition(1);
    arrows->setToRight(0)->setWidth(arrowsWidth)->setHeight(arrowSize);
    layout->placeItem(arrows, 2, 2);
    if (UFlowLayout* arrowsLayout = arrows->getFlowLayout(UString())) {
        const auto addArrow = [&](const char* picture, const char* id, int (UNaviRadio::*handler)()) {
            auto* arrow = new UImage(picture, UString());
            arrow->setID(id);
            arrow->setWidth(arrowSize)->setHeight(arrowSize);
            arrow->setAnchor(arrowAnchor);
            // The member pointer is captured by value, as the click comes long after addArrow has
            // returned.
            arrow->addEventHandler(clickEvent, [this, handler](UShape*, void*) { return (this->*handler)(); });
            arrowsLayout->addItem(arrow);
        };
        addArrow("navileft", "toleft", &UNaviRadio::onLeftArrow);
        addArrow("naviright", "toright", &UNaviRadio::onRightArrow);
    }
    // The count from index 0 decides even while the row is scrolled: 6 fitting of 8 items show the
    // arrows, 8 of 8 hide them. They also stay hidden while no count from 0 is stored.
    const auto fromStart = m_fitCounts.find(0);
    arrows->setHidden(fromStart == m_fitCounts.end() || fromStart->second >= count);
}

void UNaviRadio::selectItem(const UString& id)
{
    if (m_type != 1 && m_type != 2) {
        URadio::selectItem(id);
        return;
    }
    UGroup* strip = labelStrip();
    if (!strip)
        return;
    placeChip(id.isEmpty() ? nullptr : strip->findChild("UText#" + id, true), strip, 2);
}

void UNaviRadio::relayout()
{
    if (m_busy) {
        UGroup::relayout();
        return;
    }
    m_widthCache = 0;
    m_itemsChanged = false;
    // A new width changes how many labels fit, so the row is made anew instead of moved.
    removeAllChildren(false);
    buildItems();
    m_indicator = nullptr;
    if (!m_value.isEmpty())
        selectItem(m_value);
    UGroup::relayout();
}

void UNaviRadio::onCreated()
{
    redraw(nullptr);
    if (m_items.empty())
        return;
    m_itemsChanged = false;
    buildItems();
    if (!m_value.isEmpty())
        selectItem(m_value);
}

int UNaviRadio::onLeftArrow()
{
    const int32_t count = getItemCount();
    if (count == 0)
        return 1;
    const int32_t selected = getSelectedIndex();
    // Without a selection the first item is taken, as the right arrow does.
    const int32_t target = selected > 0 ? selected - 1 : 0;
    // The row scrolls back by one unless the target is among the last two items: of 8 items,
    // target 5 scrolls and target 6 does not.
    if (target < count - 2)
        m_firstVisible = std::max(m_firstVisible - 1, 0);
    relayout();
    return clickItem(m_items[static_cast<size_t>(target)]->id, nullptr);
}

int UNaviRadio::onRightArrow()
{
    const int32_t count = getItemCount();
    if (count == 0)
        return 1;
    const int32_t selected = getSelectedIndex();
    // At the last item the target stays the selected one, which is then clicked again.
    const int32_t target = selected < count - 1 ? selected + 1 : selected;
    const auto fitted = m_fitCounts.find(m_firstVisible);
    const int32_t shown = fitted == m_fitCounts.end() ? 0 : fitted->second;
    // First index 2 with 3 shown of 8 reaches item 5, so the row moves on by one; first index 5
    // with 3 shown reaches the end and stays. A missing count is taken as 0.
    if (m_firstVisible + shown < count) {
        ++m_firstVisible;
        relayout();
    }
    return clickItem(m_items[static_cast<size_t>(target)]->id, nullptr);
}
