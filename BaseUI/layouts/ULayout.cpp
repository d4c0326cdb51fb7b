/*
 * Places the children of one group and supplies the margins, sizes and spaces used for it. Setters
 * write a property through setAttribute; getters go through metric, which looks a property up once
 * and then answers from a small cache. The overridden change hooks empty that cache, so a derived
 * layout that overrides them has to call these versions. arrange passes the owner's children to
 * the virtual addItem, where a derived layout can place them differently.
 */
#include "ULayout.h"

#include "UGroup.h"

U_IMPLEMENT_CLASS(ULayout, UStyleObject)

namespace {

const UString marginLeft("MarginLeft");
const UString marginRight("MarginRight");
const UString marginTop("MarginTop");
const UString marginBottom("MarginBottom");
const UString itemHeight("ItemHeight");
const UString itemWidth("ItemWidth");
const UString lineSpace("LineSpace");
const UString itemSpace("ItemSpace");

} // namespace

ULayout::ULayout(const UString& name)
    : UStyleObject(name)
{
}

ULayout::~ULayout() = default;

bool ULayout::setMarginLeft(int32_t value) { return setAttribute(marginLeft, UValue(value)); }
int32_t ULayout::getMarginLeft() { return metric(MetricMarginLeft, marginLeft); }
bool ULayout::setMarginRight(int32_t value) { return setAttribute(marginRight, UValue(value)); }
int32_t ULayout::getMarginRight() { return metric(MetricMarginRight, marginRight); }
bool ULayout::setMarginTop(int32_t value) { return setAttribute(marginTop, UValue(value)); }
int32_t ULayout::getMarginTop() { return metric(MetricMarginTop, marginTop); }
bool ULayout::setMarginBottom(int32_t value) { return setAttribute(marginBottom, UValue(value)); }
int32_t ULayout::getMarginBottom() { return metric(MetricMarginBottom, marginBottom); }
bool ULayout::setItemHeight(int32_t value) { return setAttribute(itemHeight, UValue(value)); }
int32_t ULayout::getItemHeight() { return metric(MetricItemHeight, itemHeight); }
bool ULayout::setItemWidth(int32_t value) { return setAttribute(itemWidth, UValue(value)); }
int32_t ULayout::getItemWidth() { return metric(MetricItemWidth, itemWidth); }
bool ULayout::setLineSpace(int32_t value) { return setAttribute(lineSpace, UValue(value)); }
int32_t ULayout::getLineSpace() { return metric(MetricLineSpace, lineSpace); }
bool ULayout::setItemSpace(int32_t value) { return setAttribute(itemSpace, UValue(value)); }
int32_t ULayout::getItemSpace() { return metric(MetricItemSpace, itemSpace); }

// MetricItemHeight is 4, so its bit is 1 << 4 = 16. Slot and name must belong together: the name
// used on the first read decides what later calls for that slot return. The bit, not the value,
// marks a metric as known, so a 0 is kept too.
int32_t ULayout::metric(Metric slot, const UString& name)
{
    const uint32_t bit = 1u << slot;
    if (!(m_metricsKnown & bit)) {
        m_metrics[slot] = getAttribute(name).toInt();
        m_metricsKnown |= bit;
    }
    return m_metrics[slot];
}

// A change of one property empties the whole cache, whatever its name. The bits are cleared first,
// so the base class finds no metric marked as known while it reacts.
void ULayout::onAttributeChanged(const UString& name)
{
    m_metricsKnown = 0;
    UStyleObject::onAttributeChanged(name);
}

bool ULayout::clearAttributes()
{
    m_metricsKnown = 0;
    return UStyleObject::clearAttributes();
}

void ULayout::setStyleEnabled(bool enabled)
{
    m_metricsKnown = 0;
    UStyleObject::setStyleEnabled(enabled);
}

void ULayout::setStyleState(int state)
{
    m_metricsKnown = 0;
    UStyleObject::setStyleState(state);
}

void ULayout::setStyleName(const UString& name)
{
    m_metricsKnown = 0;
    UStyleObject::setStyleName(name);
}


void ULayout::arrange()
{
    if (!m_owner)
        return;
    // By index: addItem may change nothing in the list, but a derived layout
    // might; a shrinking list ends the walk.
    for (int32_t i = 0; i < m_owner->getChildCount(); ++i)
        addItem(m_owner->getChild(i));
}

void ULayout::reset()
{
}

// A client area of (10, 20, 210, 120) with margins of 5 becomes (0, 0, 200, 100) and then (5, 5,
// 195, 95). Without an owner the answer is a default URect.
URect ULayout::getContentRect()
{
    if (!m_owner)
        return URect();
    const URect client = m_owner->getClientRect();
    URect r(0, 0, client.right - client.left, client.bottom - client.top);
    r.left += getMarginLeft();
    r.top += getMarginTop();
    r.right -= getMarginRight();
    r.bottom -= getMarginBottom();
    return r;
}

// A hidden shape is adopted too, but keeps the layout rectangle it had. A shape that already has a
// parent is not moved to the owner.
void ULayout::addItem(UShape* shape)
{
    if (!shape || !m_owner)
        return;
    if (!shape->getParent())
        m_owner->addChild(shape, nullptr);
    if (!shape->isHidden())
        shape->setLayoutRect(shape->calcRect());
}
