/*
 * Turns a shape's attributes into bounds, a look and repaint requests, and caches what it reads. A
 * changed attribute reaches onAttributeChanged, which ends the caches and calls redraw; redraw
 * hands the window an area, and the later paint reads the values back through the caches. A
 * toolkit-wide generation guards rectangles, origins and hidden flags, which depend on ancestors,
 * while a stamp guards what a shape reads from its own table. Code that changes geometry must
 * advance the matching counter before the next read. Deletion through deleteLater waits while a
 * PaintScope is open.
 */
#include "UShape.h"

#include "BaseUI.h"
#include "UGroup.h"
#include "UPainter.h"
#include "UShapeNames.h"
#include "UWnd.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

U_IMPLEMENT_CLASS(UShape, UStyleObject)

namespace P = UShapeNames;

namespace {

bool g_redrawEnabled = true;

// The generation of the toolkit's geometry: every change that can move a shape
// starts a new one, and cached geometry of older generations is read again.
// Starts at 1, so that a fresh cache (generation 0) is never current.
uint64_t g_geometryGeneration = 1;
// What a shape reads of its own table holds while its own stamp stays: every
// change of a shape's table or style gives it a new one from this counter,
// and so does every call of invalidateGeometry, to all shapes at once (the
// stamp then reads as this counter's value when that call came).
uint64_t g_stampCounter = 1;
uint64_t g_stampFloor = 1;

// Deferred deletion: the one shape waiting for its timer, and the shapes whose
// deletion waits for the paint under way to end.
UShape* g_pendingShape = nullptr;
// Kept so that the destructor can kill the timer if the waiting shape is deleted some other way
// first.
uint32_t g_pendingTimer = 0;
int g_paintDepth = 0;
std::vector<UShape*> g_deleteAfterPaint;

// Tells a missing attribute from one stored as 0. "Left" 0 is a real position, so getX must not go
// on to "ToRight" for it.
bool isSet(const UValue& value)
{
    return value.kind() != UValue::Null;
}

} // namespace

UShape::PaintScope::PaintScope()
{
    ++g_paintDepth;
}

UShape::PaintScope::~PaintScope()
{
    // Only the outermost scope empties the list; a nested one returns here, because the paint
    // around it may still use the waiting shapes.
    if (--g_paintDepth > 0)
        return;
    // A deletion may delete further waiting shapes (a group's children): each
    // destructor takes itself off the list.
    while (!g_deleteAfterPaint.empty()) {
        // The shape leaves the list before its deletion starts. The depth is 0 by now, so
        // deleteLater goes on to delete it instead of queueing it again.
        UShape* shape = g_deleteAfterPaint.front();
        g_deleteAfterPaint.erase(g_deleteAfterPaint.begin());
        shape->deleteLater(0);
    }
}

UShape::UShape(const UString& styleName)
    : UStyleObject(styleName)
{
    setAttribute(P::PointerEvents, UValue(int32_t(PointerSelf)));
    setStyleEnabled(true);
}

UShape::~UShape()
{
    if (g_pendingShape == this) {
        // Its timer must not delete the next shape that waits.
        g_pendingShape = nullptr;
        if (BaseUI* service = BaseUI::current())
            service->killTimer(g_pendingTimer);
        g_pendingTimer = 0;
    }
    // Without this the end of the paint would call deleteLater on a shape that no longer exists.
    std::erase(g_deleteAfterPaint, this);
    m_animation.reset();
    // A bounce of the scrolling still to come has nothing left to move.
    if (m_bounceTimer) {
        // The service that set the timer, when it is still there: a shape
        // that outlives it must not start a new one.
        if (BaseUI* service = BaseUI::current())
            service->killTimer(m_bounceTimer);
    }
    if (UWnd* wnd = BaseUI::findWnd(m_windowHandle))
        wnd->onShapeRemoved(this);
}

// Ends both kinds of cache for all shapes without visiting them. The new floor is higher than any
// stamp given out before: with the counter at 9 and a shape's own stamp at 5, the floor becomes 10
// and ownStamp answers 10. That shape's next own change gives it 11.
void UShape::invalidateGeometry()
{
    ++g_geometryGeneration;
    g_stampFloor = ++g_stampCounter;
}

// Leaves the stamps alone, so paddings and cached ints stay valid while rectangles, origins and
// hidden flags are worked out again.
void UShape::geometryMoved()
{
    ++g_geometryGeneration;
}

// The generation moves for the whole toolkit because other shapes may be placed by this one; the
// new stamp concerns this shape's own reads alone.
void UShape::ownGeometryChanged()
{
    ++g_geometryGeneration;
    m_ownStamp = ++g_stampCounter;
}

// The later of the shape's own last change and the last invalidateGeometry call, so either of them
// makes a stored stamp differ.
uint64_t UShape::ownStamp() const
{
    return std::max(m_ownStamp, g_stampFloor);
}

uint64_t UShape::geometryGeneration()
{
    return g_geometryGeneration;
}

void UShape::setRedrawEnabled(bool enabled)
{
    g_redrawEnabled = enabled;
}

bool UShape::isRedrawEnabled()
{
    return g_redrawEnabled;
}

UWnd* UShape::getWindow() const
{
    return m_windowHandle ? BaseUI::findWnd(m_windowHandle) : nullptr;
}

// Property accessors.

bool UShape::setFill(int32_t argb) { return setAttribute(P::Fill, UValue(argb)); }
int32_t UShape::getFill() { return cachedInt(CacheFill, P::Fill); }
bool UShape::setStroke(int32_t argb) { return setAttribute(P::Stroke, UValue(argb)); }
int32_t UShape::getStroke() { return cachedInt(CacheStroke, P::Stroke); }
bool UShape::setStrokeWidth(int32_t value) { return setAttribute(P::StrokeWidth, UValue(value)); }
int32_t UShape::getStrokeWidth() { return cachedInt(CacheStrokeWidth, P::StrokeWidth); }
bool UShape::setPointerEvents(int32_t mode) { return setAttribute(P::PointerEvents, UValue(mode)); }
int32_t UShape::getPointerEvents() { return cachedInt(CachePointerEvents, P::PointerEvents); }
bool UShape::setID(const UString& id) { return setAttribute(P::ID, UValue(id)); }
UString UShape::getID() { return getAttribute(P::ID).toString(); }
bool UShape::setShowIf(const UString& text) { return setAttribute(P::ShowIf, UValue(text)); }
UString UShape::getShowIf() { return getAttribute(P::ShowIf).toString(); }
bool UShape::setLinkTo(const UString& link) { return setAttribute(P::LinkTo, UValue(link)); }
UString UShape::getLinkTo() { return getAttribute(P::LinkTo).toString(); }
bool UShape::setCursorID(int32_t id) { return setAttribute(P::CursorID, UValue(id)); }
int32_t UShape::getCursorID() { return getAttribute(P::CursorID).toInt(); }
bool UShape::setPaddingLeft(int32_t value) { return setAttribute(P::PaddingLeft, UValue(value)); }
int32_t UShape::getPaddingLeft() { return getAttribute(P::PaddingLeft).toInt(); }
bool UShape::setPaddingRight(int32_t value) { return setAttribute(P::PaddingRight, UValue(value)); }
int32_t UShape::getPaddingRight() { return getAttribute(P::PaddingRight).toInt(); }
bool UShape::setPaddingTop(int32_t value) { return setAttribute(P::PaddingTop, UValue(value)); }
int32_t UShape::getPaddingTop() { return getAttribute(P::PaddingTop).toInt(); }
bool UShape::setPaddingBottom(int32_t value) { return setAttribute(P::PaddingBottom, UValue(value)); }
int32_t UShape::getPaddingBottom() { return getAttribute(P::PaddingBottom).toInt(); }
bool UShape::setShadow(int32_t value) { return setAttribute(P::Shadow, UValue(value)); }
int32_t UShape::getShadow() { return cachedInt(CacheShadow, P::Shadow); }
bool UShape::setPosition(int32_t mode) { return setAttribute(P::Position, UValue(mode)); }
int32_t UShape::getPosition() { return cachedInt(CachePosition, P::Position); }
bool UShape::setScrollable(bool scrollable) { return setAttribute(P::Scrollable, UValue(scrollable)); }
bool UShape::getScrollable() { return cachedInt(CacheScrollable, P::Scrollable) != 0; }
bool UShape::setOutScrollable(bool scrollable) { return setAttribute(P::OutScrollable, UValue(scrollable)); }
bool UShape::getOutScrollable() { return getAttribute(P::OutScrollable).toBool(); }
bool UShape::setVScrollPos(int32_t pos) { return setAttribute(P::VScrollPos, UValue(pos)); }
int32_t UShape::getVScrollPos() { return cachedInt(CacheVScrollPos, P::VScrollPos); }
bool UShape::setHScrollPos(int32_t pos) { return setAttribute(P::HScrollPos, UValue(pos)); }
int32_t UShape::getHScrollPos() { return cachedInt(CacheHScrollPos, P::HScrollPos); }

namespace {

// Stores values kept as plain members, outside the attribute table. An unchanged value announces
// nothing, yet the answer is still true. The generation advances before the event goes out, so a
// handler that reads geometry gets fresh results.
template <typename T>
bool setMember(UShape* shape, T& member, T value, const UString& name)
{
    if (member != value) {
        member = value;
        // Widths a layout reads may change a text's natural size.
        UShape::geometryMoved();
        shape->onPropertyEvent(name);
    }
    return true;
}

} // namespace

bool UShape::setMaxWidth(int32_t value) { return setMember(this, m_maxWidth, value, P::MaxWidth); }
int32_t UShape::getMaxWidth() { return m_maxWidth; }
bool UShape::setMinWidth(int32_t value) { return setMember(this, m_minWidth, value, P::MinWidth); }
int32_t UShape::getMinWidth() { return m_minWidth; }
bool UShape::setUsableWidth(int32_t value) { return setMember(this, m_usableWidth, value, P::UsableWidth); }
int32_t UShape::getUsableWidth() { return m_usableWidth; }
bool UShape::setActived(bool actived) { return setMember(this, m_actived, actived, P::Actived); }
bool UShape::getActived() { return m_actived; }

bool UShape::setDisabled(bool disabled)
{
    // An unchanged flag leaves the style state alone; going on would reset whatever state the
    // shape is in to normal or disabled.
    if (getAttribute(P::Disabled).toBool() == disabled)
        return true;
    setAttribute(P::Disabled, UValue(disabled));
    // Enabling asks for the normal state, which setStyleState turns into the active one while
    // "Active" is set.
    setStyleState(disabled ? StateDisable : StateNormal);
    return true;
}

bool UShape::isDisabled()
{
    if (getAttribute(P::Disabled).toBool())
        return true;
    return m_parent && m_parent->isDisabled();
}

bool UShape::setHidden(bool hidden)
{
    return setAttribute(P::Hidden, UValue(hidden));
}

bool UShape::isHidden()
{
    // Asked for every shape and again for each of its children at every
    // paint: the walk up to the root is made once a generation (any change of
    // a property, a style or the tree starts a new one).
    if (m_geometry.hiddenGeneration == g_geometryGeneration)
        return m_geometry.hidden;
    // The shape's own flag is tested first, so a hidden shape does not ask its ancestors.
    // Otherwise the walk up fills the cache of each ancestor it reaches, and siblings asked later
    // in the same generation stop at their parent.
    const bool hidden = cachedInt(CacheHidden, P::Hidden) != 0 || (m_parent && m_parent->isHidden());
    m_geometry.hidden = hidden;
    m_geometry.hiddenGeneration = g_geometryGeneration;
    return hidden;
}

bool UShape::getActiveState()
{
    return getAttribute(P::Active).toBool();
}

// Style state.

void UShape::setStyleState(int state)
{
    // setActive relies on this: it stores the flag and then asks for the normal state, and the
    // flag decides which of the two is applied.
    if (state == StateNormal && getActiveState())
        state = StateActive;
    // The theme may give each state its own geometry.
    ownGeometryChanged();
    UStyleObject::setStyleState(state);
    if (!isEditing())
        redraw(nullptr);
}

void UShape::setActive(bool active)
{
    // Returning here avoids a style change and a repaint when nothing would look different.
    if (getActiveState() == active)
        return;
    setAttribute(P::Active, UValue(active));
    setStyleState(StateNormal);
}

void UShape::setStyleEnabled(bool enabled)
{
    ownGeometryChanged();
    UStyleObject::setStyleEnabled(enabled);
}

void UShape::setStyleName(const UString& name)
{
    ownGeometryChanged();
    UStyleObject::setStyleName(name);
    // An empty name leaves the enabled flag as it is, so clearing the name does not switch styling
    // on or off.
    if (!name.isEmpty())
        setStyleEnabled(true);
    redraw(nullptr);
}

bool UShape::clearAttributes()
{
    ownGeometryChanged();
    return UStyleObject::clearAttributes();
}

void UShape::onAttributeChanged(const UString& name)
{
    // Has to come before redraw, which reads getRect: under the old generation that would still
    // answer the previous bounds, and the new place would not be repainted.
    ownGeometryChanged();
    // getRect prefers the layout rectangle, so a new "Left" or "Top" would have no effect on a
    // laid-out shape unless the rectangle moved too. With a layout rectangle from x 10 to 60,
    // setting "Left" to 30 shifts it by 20, to 30 and 80. Its size stays, and "Width" and "Height"
    // do not touch it.
    if (!m_layoutRect.isNull()) {
        if (name == P::Left) {
            const int32_t x = getAttribute(P::Left).toInt();
            m_layoutRect = m_layoutRect.offsetBy(x - m_layoutRect.left, 0);
        } else if (name == P::Top) {
            const int32_t y = getAttribute(P::Top).toInt();
            m_layoutRect = m_layoutRect.offsetBy(0, y - m_layoutRect.top);
        }
    }
    redraw(nullptr);
}

// Geometry.

UShape* UShape::setLeft(int32_t value)
{
    setAttribute(P::Left, UValue(value));
    return this;
}

UShape* UShape::setTop(int32_t value)
{
    setAttribute(P::Top, UValue(value));
    return this;
}

UShape* UShape::setWidth(int32_t value)
{
    setAttribute(P::Width, UValue(value));
    return this;
}

UShape* UShape::setHeight(int32_t value)
{
    setAttribute(P::Height, UValue(value));
    return this;
}

UShape* UShape::setToRight(int32_t value)
{
    setAttribute(P::ToRight, UValue(value));
    return this;
}

UShape* UShape::setToBottom(int32_t value)
{
    setAttribute(P::ToBottom, UValue(value));
    return this;
}

// "Left" wins; without it "ToRight" places the shape from the parent's right edge. In a parent 200
// wide, "ToRight" 10 and a width of 50 give x = 140. With neither, or with "ToRight" but no
// parent, the answer is 0. The call to getWidth cannot stretch the shape here, since that needs
// "Left" as well.
int32_t UShape::getX()
{
    const UValue x = getAttribute(P::Left);
    if (isSet(x))
        return x.toInt();
    if (m_parent) {
        const UValue distance = getAttribute(P::ToRight);
        if (isSet(distance))
            return std::abs(m_parent->getRect().width()) - distance.toInt() - getWidth();
    }
    return 0;
}

// The vertical twin of getX: "Top" first, then the distance from the parent's bottom edge, then 0.
int32_t UShape::getY()
{
    const UValue y = getAttribute(P::Top);
    if (isSet(y))
        return y.toInt();
    if (m_parent) {
        const UValue distance = getAttribute(P::ToBottom);
        if (isSet(distance))
            return std::abs(m_parent->getRect().height()) - distance.toInt() - getHeight();
    }
    return 0;
}

// Tries three sources in order: "Width", the space between "Left" and "ToRight" in the parent's
// client rectangle, and the natural size. With a client width of 200, "Left" 10 and "ToRight" 30
// the result is 160. Paddings are added to a natural width only; in the first two cases they lie
// inside the result.
int32_t UShape::getWidth()
{
    const UValue w = getAttribute(P::Width);
    if (isSet(w))
        return w.toInt();
    if (m_parent) {
        const UValue l = getAttribute(P::Left);
        const UValue r = getAttribute(P::ToRight);
        if (isSet(l) && isSet(r))
            return std::abs(m_parent->getClientRect().width()) - r.toInt() - l.toInt();
    }
    const int32_t natural = getNaturalSize().width;
    // Empty content stays 0 wide, so paddings alone do not give a shape a size. A plain shape
    // without "Width" ends here, as its natural width is that same attribute.
    if (natural == 0)
        return 0;
    const int32_t* padding = paddings();
    return natural + padding[0] + padding[2];
}

// Same order of sources as getWidth, with "Top", "ToBottom" and the top and bottom paddings.
int32_t UShape::getHeight()
{
    const UValue h = getAttribute(P::Height);
    if (isSet(h))
        return h.toInt();
    if (m_parent) {
        const UValue t = getAttribute(P::Top);
        const UValue b = getAttribute(P::ToBottom);
        if (isSet(t) && isSet(b))
            return std::abs(m_parent->getClientRect().height()) - b.toInt() - t.toInt();
    }
    const int32_t natural = getNaturalSize().height;
    if (natural == 0)
        return 0;
    const int32_t* padding = paddings();
    return natural + padding[1] + padding[3];
}

URect UShape::calcRect()
{
    // Compared with the toolkit's generation and not with the shape's stamp, because the position
    // and size may derive from the parent's rectangle.
    if (m_geometry.rectGeneration != g_geometryGeneration) {
        const int32_t x = getX();
        const int32_t y = getY();
        m_geometry.rect = URect(x, y, x + getWidth(), y + getHeight());
        m_geometry.rectGeneration = g_geometryGeneration;
    }
    return m_geometry.rect;
}

URect UShape::getRect()
{
    return m_layoutRect.isNull() ? calcRect() : m_layoutRect;
}

// Fills a slot at its first read after a change. A new stamp clears the valid bits of all slots
// together, and each slot then reads the table once. A slot must be asked for with the same
// attribute name everywhere, since only the slot is checked.
int32_t UShape::cachedInt(CachedInt slot, const UString& name)
{
    const uint64_t stamp = ownStamp();
    if (m_geometry.intStamp != stamp) {
        m_geometry.intStamp = stamp;
        m_geometry.intValid = 0;
    }
    // One bit per slot: CacheHidden is slot 3, so its bit is 8. The mask has 32 bits, which limits
    // how many slots the enum may hold.
    const uint32_t bit = 1u << slot;
    if (!(m_geometry.intValid & bit)) {
        const UValue value = getAttribute(name);
        // Flags are read as bools: a text "false" is false, as toBool reads it.
        const bool flag = slot == CacheHidden || slot == CacheScrollable;
        m_geometry.ints[slot] = flag ? (value.toBool() ? 1 : 0) : value.toInt();
        m_geometry.intValid |= bit;
    }
    return m_geometry.ints[slot];
}

// Answers a pointer into the shape's own cache, in the order left, top, right, bottom. The values
// behind it are overwritten by the first call after a change, so it is meant for immediate use.
const int32_t* UShape::paddings()
{
    const uint64_t stamp = ownStamp();
    if (m_geometry.paddingStamp != stamp) {
        m_geometry.padding[0] = getPaddingLeft();
        m_geometry.padding[1] = getPaddingTop();
        m_geometry.padding[2] = getPaddingRight();
        m_geometry.padding[3] = getPaddingBottom();
        m_geometry.paddingStamp = stamp;
    }
    return m_geometry.padding;
}

URect UShape::getClientRect()
{
    URect r = getRect();
    const int32_t* padding = paddings();
    r.left += padding[0];
    r.top += padding[1];
    r.right -= padding[2];
    r.bottom -= padding[3];
    return r;
}

UPoint UShape::getWindowOrigin()
{
    if (m_geometry.originGeneration == g_geometryGeneration)
        return m_geometry.origin;
    // The parent's content origin plus this shape's bounds, padding and scroll:
    // the same sum as walking every ancestor, with the parent's part cached.
    const URect r = getRect();
    // Scroll offsets are subtracted because scrolling forward moves the content up and left. With
    // left 20, scroll 5, padding 3 and a parent origin at 100, the x of the origin is 20 - 5 + 100
    // + 3 = 118.
    UPoint origin {r.left - getHScrollPos(), r.top - getVScrollPos()};
    if (m_parent) {
        const UPoint parent = m_parent->getWindowOrigin();
        origin.x += parent.x;
        origin.y += parent.y;
    }
    const int32_t* padding = paddings();
    origin.x += padding[0];
    origin.y += padding[1];
    m_geometry.origin = origin;
    m_geometry.originGeneration = g_geometryGeneration;
    return origin;
}

URect UShape::toWindowRect(const URect& rect)
{
    if (!m_parent)
        return rect;
    // The rectangle is in the parent's content coordinates, so the parent's origin applies. This
    // shape's own origin would add its padding and scroll as well. A root has no offset to add.
    const UPoint origin = m_parent->getWindowOrigin();
    return rect.offsetBy(origin.x, origin.y);
}

bool UShape::hasAncestor(const UShape* shape) const
{
    // Starts at the parent, so a shape does not count as its own ancestor.
    for (const UGroup* ancestor = m_parent; ancestor; ancestor = ancestor->getParent()) {
        if (ancestor == shape)
            return true;
    }
    return false;
}

bool UShape::updateKnownBounds(const URect& rect)
{
    // setBounds, setLayoutRect and paint all report through this comparison, so whichever notices
    // a change first calls onRectChanged and the others stay quiet.
    if (rect == m_knownBounds)
        return false;
    m_knownBounds = rect;
    return true;
}

UShape* UShape::setBounds(const URect& rect)
{
    // Dropped before the setters run, so that getRect answers from the attributes again and
    // onAttributeChanged has no layout rectangle to shift.
    m_layoutRect = URect();
    // Losing the layout rectangle changes getRect by itself, so origins cached from it must end
    // here.
    geometryMoved();
    setLeft(rect.left);
    setTop(rect.top);
    setWidth(rect.right - rect.left);
    setHeight(rect.bottom - rect.top);
    if (updateKnownBounds(getRect()))
        onRectChanged();
    return this;
}

void UShape::setLayoutRect(const URect& rect)
{
    if (m_layoutRect != rect)
        geometryMoved();
    m_layoutRect = rect;
    // Outside a window the rectangle is only stored; the change is reported at the first paint,
    // when paint compares the bounds again.
    if (m_windowHandle && updateKnownBounds(getRect()))
        onRectChanged();
}

void UShape::setContentSize(int32_t contentWidth, int32_t contentHeight)
{
    m_contentWidth = contentWidth;
    m_contentHeight = contentHeight;
}

USize UShape::getContentSize()
{
    return USize {m_contentWidth, m_contentHeight};
}

// Reads the attributes directly and not through getWidth and getHeight, which call this method and
// would recurse without end.
USize UShape::getNaturalSize()
{
    return USize {getAttribute(P::Width).toInt(), getAttribute(P::Height).toInt()};
}

// Hit test and painting.

UShape* UShape::hitTest(const UPoint& point)
{
    // Bounds are in the parent's content coordinates and the point is in window coordinates, so
    // the area is converted before the comparison.
    const URect area = toWindowRect(getPointerEvents() == PointerBounds ? getRect() : getClientRect());
    if (point.x >= area.left && point.x <= area.right && point.y >= area.top && point.y <= area.bottom)
        return this;
    return nullptr;
}

void UShape::paint(UPainter& painter)
{
    paintBackground(painter);
    const URect r = getRect();
    // redraw joins these bounds with the current ones, which is how a moved shape gets its old
    // place repainted.
    m_paintedBounds = r;
    // Catches changes that no setter of this shape reported, such as a shape placed by "ToRight"
    // whose parent grew.
    if (updateKnownBounds(r))
        onRectChanged();
}

void UShape::paintBackground(UPainter& painter)
{
    const URect r = getRect();
    if (const int32_t color = getFill()) {
        // One pixel more to the left and top than the outline.
        const int32_t x = r.left - 1;
        const int32_t y = r.top - 1;
        // With left 10 and right 50, x is 9 and the width 41, so the fill covers 9 to 50. The
        // absolute values keep the size positive when the edges are reversed.
        painter.fillRect(URect(x, y, x + std::abs(r.right - x), y + std::abs(r.bottom - y)),
                         static_cast<uint32_t>(color));
    }
    if (const int32_t color = getStroke()) {
        painter.strokeRect(URect(r.left, r.top, r.left + std::abs(r.width()), r.top + std::abs(r.height())),
                           static_cast<uint32_t>(color), getStrokeWidth());
    }
}

// Draws the shadow one pixel row and one pixel column at a time, getting stronger towards the
// shape. A width below 1 draws nothing.
void UShape::paintShadow(UPainter& painter, int32_t shadowWidth)
{
    if (shadowWidth < 1)
        return;
    const URect r = getRect();
    // Opacity gained per pixel. For a width of 5 the step is 51, so the rows go 51, 102, 153, 204,
    // 255. Dividing by the width also keeps the strongest alpha within one byte.
    const auto step = static_cast<uint8_t>(255 / shadowWidth);
    const auto grey = [](uint32_t alpha) { return alpha << 24 | 0x808080u; };
    // Rows below the shape, the outermost faintest; each ends in a corner that
    // fades out to the right.
    for (int32_t c = 0; c < shadowWidth; ++c) {
        // Counts inwards: with a width of 5, c = 0 is the row at bottom + 4 with alpha 51, and c =
        // 4 is the row at bottom with alpha 255.
        const int32_t y = r.bottom + shadowWidth - 1 - c;
        const uint32_t alpha = (c + 1) * step;
        painter.fillGradient(URect(r.right, y, r.right + shadowWidth, y + 1), grey(alpha), grey(0), true);
        // Starts a shadow's width in from the left edge, as the columns start that far below the
        // top, so the shadow looks cast down and to the right.
        painter.fillRect(URect(r.left + shadowWidth, y, r.right, y + 1), grey(alpha));
    }
    // Columns right of the shape.
    for (int32_t d = 0; d < shadowWidth; ++d) {
        // The columns stop at the bottom edge because the rows have already drawn the corner below
        // it; overlapping would darken it.
        const int32_t x = r.right + shadowWidth - 1 - d;
        painter.fillRect(URect(x, r.top + shadowWidth, x + 1, r.bottom), grey((d + 1) * step));
    }
}

void UShape::redraw(const URect* rect)
{
    if (!m_windowHandle || !g_redrawEnabled)
        return;
    // Only the parent is asked. The shape's own hidden flag does not stop the request, since a
    // shape that has just been hidden must still be repainted away.
    if (m_parent && m_parent->isHidden())
        return;
    // A handle without a toolkit window has nothing of ours to repaint.
    UWnd* wnd = BaseUI::findWnd(m_windowHandle);
    if (!wnd)
        return;
    // Caption shapes repaint the caption as a whole, so the rectangle is not used for them.
    if (m_frameLayer) {
        wnd->invalidateCaption();
        return;
    }
    // Nothing of the client area is on the screen (a window being built
    // before it shows): showing it paints it whole.
    if (!wnd->isClientOnScreen())
        return;
    URect area;
    const URect* target = nullptr;
    // A given rectangle is converted as it is; without one, the old and new places are joined. A
    // shape painted at x 0 to 10 and moved to 30 to 40 asks for 0 to 40, grown to -2 to 42. A root
    // without a rectangle passes null to the window.
    if (m_parent) {
        if (rect)
            area = toWindowRect(*rect);
        else
            area = toWindowRect(getRect().united(m_paintedBounds)).inflatedBy(2, 2);
        target = &area;
    } else if (rect) {
        area = *rect;
        target = &area;
    }
    wnd->invalidate(target);
}

std::optional<int> UShape::repaintNow()
{
    redraw(nullptr);
    UWnd* wnd = getWindow();
    if (!wnd)
        return std::nullopt;
    // Called directly, even when redraw returned early, for example with the redraw switch off.
    return wnd->onPaint();
}

// Tree and life.

void UShape::deleteLater(int32_t delayMs)
{
    // There is a single waiting slot. A delayed request that finds it taken falls through to the
    // immediate path below.
    if (delayMs > 0 && m_windowHandle && !g_pendingShape) {
        if (BaseUI* service = BaseUI::getInstance()) {
            g_pendingShape = this;
            // The callback captures nothing and reads the slot when it fires. A shape destroyed
            // meanwhile has emptied the slot, so no dead pointer is used.
            g_pendingTimer = service->setTimer(static_cast<uint32_t>(delayMs), [] {
                UShape* shape = g_pendingShape;
                // Emptied before the deletion, so that the destructor does not try to kill the
                // timer that is running now.
                g_pendingShape = nullptr;
                g_pendingTimer = 0;
                if (shape)
                    shape->deleteLater(0);
                return false;
            });
            return;
        }
    }
    if (g_paintDepth > 0) {
        // A shape asked for twice during one paint is queued once, because a second entry would be
        // a second deletion.
        if (std::find(g_deleteAfterPaint.begin(), g_deleteAfterPaint.end(), this) == g_deleteAfterPaint.end())
            g_deleteAfterPaint.push_back(this);
        return;
    }
    if (UWnd* wnd = BaseUI::findWnd(m_windowHandle))
        wnd->onShapeRemoved(this);
    // The destructor does not unlink the shape, so without this the parent would keep a pointer to
    // freed memory.
    if (m_parent)
        m_parent->removeChild(this);
    // The shape may be gone when deleteLater returns, so a caller must not touch it afterwards.
    delete this;
}

void UShape::removeFromParent()
{
    if (m_parent)
        m_parent->removeChild(this);
}

void UShape::onCreated()
{
    redraw(nullptr);
}

void UShape::onAdded()
{
    redraw(nullptr);
}

void UShape::onRemoved()
{
}

void UShape::onRectChanged()
{
    redraw(nullptr);
}

// Values and editing of plain shapes.

UString UShape::getValue()
{
    return UString();
}

// A plain shape holds no value: what is set is dropped, and getValue goes on answering the empty
// string.
void UShape::setValue(const UString&)
{
}

bool UShape::isEditable()
{
    return false;
}

// Follows isEditable, so a derived shape that becomes editable can take the focus without
// overriding this too.
bool UShape::canFocus()
{
    return isEditable();
}

bool UShape::beginEdit(const URect&)
{
    return false;
}

UWndHandle UShape::getEditWindow()
{
    return 0;
}

// Derived from getEditWindow, so a shape that overrides that method reports its editing state here
// as well. setStyleState uses the answer to skip its redraw while the edit window is open.
bool UShape::isEditing()
{
    return getEditWindow() != 0;
}

int UShape::onCommand(UWndHandle, int32_t)
{
    return E_NOTIMPL;
}
