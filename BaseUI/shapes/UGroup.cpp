/*
 * Keeps child shapes in an owned, ordered list and carries layout, painting, hit testing,
 * searching and window handles down through nested groups. List order is stacking order: painting
 * walks it forwards, with an active child put last, and hit testing walks it backwards. Adding or
 * removing children clears the cached content size and calls geometryMoved, while a changed
 * rectangle leads to a redraw and a new layout. paintToBuffer prepares clip and translation for
 * paint and keeps the picture in the group's own buffer.
 */
#include "UGroup.h"

#include "BaseUI.h"
#include "Log.h"
#include "UFlowLayout.h"
#include "ULayout.h"
#include "UMemDC.h"
#include "UPainter.h"
#include "UWnd.h"

#include <cstdlib>

U_IMPLEMENT_CLASS(UGroup, UShape)

namespace {

// The layout classes a group makes by name; anything else is a plain layout.
const char* layoutClassFor(const UString& name)
{
    if (name == "UFlowLayout")
        return "UFlowLayout";
    if (name == "UCascadeLayout")
        return "UCascadeLayout";
    // The one accepted name that differs from its class; "UHBoxLayout" itself falls through to
    // null and so gets the plain layout.
    if (name == "HBoxLayout")
        return "UHBoxLayout";
    return nullptr;
}

} // namespace

UGroup::UGroup(const UString& styleName)
    : UShape(styleName)
{
    // With this mode hitTest answers only children, so the gaps between them do not count as the
    // group.
    setPointerEvents(PointerChildren);
}

UGroup::~UGroup()
{
    // Run while the group's members still exist, because onRemoved and the window are called for
    // each child on the way.
    removeAllChildren(true);
    m_buffer.reset();
}

UShape* UGroup::getChild(int32_t index) const
{
    if (index < 0 || index >= getChildCount())
        return nullptr;
    return m_children[index].get();
}

int32_t UGroup::indexOf(const UShape* child) const
{
    for (size_t i = 0; i < m_children.size(); ++i) {
        if (m_children[i].get() == child)
            return static_cast<int32_t>(i);
    }
    return -1;
}

// Takes ownership of the child, which must be on the heap; a child of another parent leaves that
// one first.
void UGroup::addChild(UShape* child, UShape* before)
{
    // A child of this group is in the list (its parent is set with it).
    if (!child || child == this || (child->getParent() == this && indexOf(child) >= 0))
        return;
    if (child->getParent())
        child->removeFromParent();
    // Looked up after the removal above, which may have shifted positions. A "before" that is not
    // in this group appends the child.
    const int32_t at = before ? indexOf(before) : -1;
    if (at >= 0)
        m_children.insert(m_children.begin() + at, uptr<UShape>(child));
    else
        m_children.emplace_back(child);
    child->setParent(this);
    // Read before the handle is overwritten: onCreated is called only for a child that had no
    // window handle, onAdded on each successful add.
    const bool hadWindow = child->getWindowHandle() != 0;
    child->setWindowHandle(getWindowHandle(), isFrameLayer());
    if (!hadWindow) {
        if (auto* group = dynamic_cast<UGroup*>(child))
            group->setWindow(getWindowHandle(), isFrameLayer());
        child->onCreated();
    }
    child->onAdded();
    m_contentWidth = m_contentHeight = 0;
    geometryMoved();
}

void UGroup::removeChild(UShape* child)
{
    const int32_t at = indexOf(child);
    if (at < 0)
        return;
    // Handed back to the caller, not deleted.
    (void)m_children[at].release();
    m_children.erase(m_children.begin() + at);
    // Cleared before onRemoved, so the child already sees itself without a parent there.
    child->setParent(nullptr);
    child->onRemoved();
    m_contentWidth = m_contentHeight = 0;
    geometryMoved();
}

void UGroup::removeAllChildren(bool deleteLayout)
{
    UWnd* wnd = BaseUI::findWnd(getWindowHandle());
    // Taken out first, so that nothing the deletions call finds half-deleted
    // children in the list.
    std::vector<uptr<UShape>> children;
    children.swap(m_children);
    for (uptr<UShape>& child : children) {
        // Both calls need a live child, so the deletion comes last.
        child->onRemoved();
        if (wnd)
            wnd->onShapeRemoved(child.get());
        child.reset();
    }
    if (m_layout) {
        if (deleteLayout)
            m_layout.reset();
        else
            m_layout->reset();
    }
    m_contentWidth = m_contentHeight = 0;
    geometryMoved();
    setVScrollPos(0);
    setHScrollPos(0);
}

void UGroup::relayout()
{
    // A layout takes over completely; without one, the call just passes on to the visible child
    // groups.
    if (m_layout) {
        m_layout->arrange();
        return;
    }
    for (int32_t i = 0; i < getChildCount(); ++i) {
        UShape* child = getChild(i);
        if (child->isHidden())
            continue;
        if (auto* group = dynamic_cast<UGroup*>(child))
            group->relayout();
    }
}

void UGroup::takeLayoutAsDone()
{
    // Passes the present rectangles to updateKnownBounds down the whole tree of groups, hidden
    // ones included, without arranging anything.
    updateKnownBounds(getRect());
    for (const uptr<UShape>& child : m_children)
        if (auto* group = dynamic_cast<UGroup*>(child.get()))
            group->takeLayoutAsDone();
}

bool UGroup::isInActiveWindow()
{
    // The handle is tested first, so that a group without a window cannot match an active handle
    // of zero.
    const UWndHandle handle = getWindowHandle();
    return handle && handle == UWnd::getActiveWindowHandle() && !isHidden();
}

void UGroup::onChildFocused(UShape* child, UShape* newFocus)
{
    (void)child;
    // Each level reports itself as the child, so an ancestor hears which of its direct children
    // holds the focus.
    if (UGroup* parent = getParent())
        parent->onChildFocused(this, newFocus);
}

void UGroup::onChildFocusLost(UShape* child, UShape* newFocus)
{
    (void)child;
    if (UGroup* parent = getParent())
        parent->onChildFocusLost(this, newFocus);
}

// The selector is "Class", "#id" or "Class#id", and a second '#' ends the id: "UEllipse#dot#x"
// looks for class UEllipse with id "dot". The class must match exactly, not through a base class.
// Direct children are tried before nested groups, and an empty selector matches the first child.
UShape* UGroup::findChild(const UString& selector, bool recursive)
{
    const std::string& text = selector.str();
    std::string className = text;
    std::string id;
    const size_t hash = text.find('#');
    if (hash != std::string::npos) {
        className = text.substr(0, hash);
        const size_t next = text.find('#', hash + 1);
        id = text.substr(hash + 1, next == std::string::npos ? std::string::npos : next - hash - 1);
    }
    for (const uptr<UShape>& child : m_children) {
        if (!className.empty()) {
            const UClass* record = child->getClass();
            if (!record || record->getName().str() != className)
                continue;
        }
        if (!id.empty() && child->getID().str() != id)
            continue;
        return child.get();
    }
    if (recursive) {
        for (int32_t i = 0; i < getChildCount(); ++i) {
            if (auto* group = dynamic_cast<UGroup*>(getChild(i))) {
                if (UShape* found = group->findChild(selector, true))
                    return found;
            }
        }
    }
    return nullptr;
}

ULayout* UGroup::getLayout(bool create, const UString& className, const UString& layoutName)
{
    // An existing layout is returned whatever class or name was asked for.
    if (m_layout || !create)
        return m_layout.get();
    uptr<ULayout> layout;
    if (const char* name = layoutClassFor(className)) {
        uptr<UObject> object = UClass::createObject(name);
        // Ownership moves over only when the cast succeeds; otherwise the object is deleted here
        // and the plain layout below is used.
        if (auto* made = dynamic_cast<ULayout*>(object.get())) {
            (void)object.release();
            layout.reset(made);
            if (!layoutName.isEmpty())
                layout->setStyleName(layoutName);
        }
    }
    if (!layout)
        layout = std::make_unique<ULayout>(layoutName);
    layout->setOwner(this);
    m_layout = std::move(layout);
    return m_layout.get();
}

UFlowLayout* UGroup::getFlowLayout(const UString& layoutName)
{
    ULayout* layout = getLayout(true, "UFlowLayout", layoutName);
    auto* flow = dynamic_cast<UFlowLayout*>(layout);
    if (!flow)
        ULOG_WARN("The group already has a layout of another class");
    return flow;
}

URect UGroup::getRect()
{
    const URect own = UShape::getRect();
    // A null rectangle means filling the parent, in the parent's own coordinates: a parent at (10,
    // 20, 210, 120) gives (0, 0, 200, 100).
    if (own.isNull() && getParent()) {
        const URect parent = getParent()->getRect();
        return URect(0, 0, parent.width(), parent.height());
    }
    return own;
}

USize UGroup::getContentSize()
{
    // Zero in both fields marks the size as not measured. The size counts from the origin: one
    // child at (20, 20, 120, 80) in a 100 by 100 client area gives 120 by 80, and since 120
    // exceeds 100, both sides grow by 10 to 130 by 90.
    if (m_contentWidth == 0 && m_contentHeight == 0 && !m_children.empty()) {
        URect u;
        for (const uptr<UShape>& child : m_children)
            u = u.united(child->getRect());
        u.left = 0;
        u.top = 0;
        const URect c = getClientRect();
        // A margin whenever the content overflows either way.
        if (std::abs(c.width()) < std::abs(u.width()) || std::abs(c.height()) < std::abs(u.height())) {
            u.right += 10;
            u.bottom += 10;
        }
        m_contentWidth = std::abs(u.width());
        m_contentHeight = std::abs(u.height());
    }
    return USize {m_contentWidth, m_contentHeight};
}

void UGroup::onRectChanged()
{
    redraw(nullptr);
    relayout();
}

void UGroup::paint(UPainter& painter)
{
    if (isHidden())
        return;
    const PaintScope painting;
    painter.save();
    UShape::paint(painter);
    if (getScrollable())
        painter.intersectClip(getRect().inflatedBy(1, 1));
    // Children paint in this group's coordinates, so the translation changes only after the
    // group's own background and clip, which use the parent's.
    const UPoint origin = getWindowOrigin();
    painter.setTranslation(origin.x, origin.y);
    UWnd* wnd = BaseUI::findWnd(getWindowHandle());
    UShape* onTop = nullptr;
    for (int32_t i = 0; i < getChildCount(); ++i) {
        UShape* child = getChild(i);
        if (!child) {
            ULOG_DEBUG("Unexpected path index %d", i);
            continue;
        }
        if (child->isHidden())
            continue;
        // Children outside the window's dirty rectangle are skipped, except those on the frame
        // layer.
        if (wnd && !child->isFrameLayer()) {
            const URect area = child->toWindowRect(child->getClientRect());
            if (area.intersected(wnd->getDirtyRect()).isNull())
                continue;
        }
        // Only the last active child is painted, after all the others.
        if (child->getActived()) {
            onTop = child;
            continue;
        }
        child->paint(painter);
        if (const int32_t shadow = child->getShadow(); shadow >= 1)
            child->paintShadow(painter, shadow);
    }
    if (onTop) {
        onTop->paint(painter);
        if (const int32_t shadow = onTop->getShadow(); shadow > 0)
            onTop->paintShadow(painter, shadow);
    }
    painter.restore();
}

UShape* UGroup::hitTest(const UPoint& point)
{
    // Outside a frame layer, a point that misses the group itself never reaches its children.
    if (!isFrameLayer() && !UShape::hitTest(point))
        return nullptr;
    // Backwards, so that the child painted later wins where two overlap.
    for (int32_t i = getChildCount() - 1; i >= 0; --i) {
        UShape* child = getChild(i);
        if (child->getPointerEvents() == PointerNone || child->isHidden() || child->isDisabled())
            continue;
        if (UShape* hit = child->hitTest(point))
            return hit;
    }
    if (getPointerEvents() != PointerChildren)
        return UShape::hitTest(point);
    return nullptr;
}

// The result stays owned by the group and may be replaced by the next call; null without a window.
UMemDC* UGroup::paintToBuffer(const URect* dirty)
{
    if (!getWindowHandle())
        return nullptr;
    UWnd* wnd = BaseUI::findWnd(getWindowHandle());
    const URect bounds = toWindowRect(getRect());
    URect target;
    if (dirty) {
        target = *dirty;
    } else {
        target = bounds;
        // paint skips children by the window's dirty rectangle, so a full repaint must widen it
        // first.
        if (wnd)
            wnd->setDirtyRect(target);
    }
    // The buffer is reused only if it contains the target: with a buffer of (0, 0, 200, 100), a
    // target reaching down to 120 enlarges the union and forces a new one.
    if (!m_buffer || m_buffer->getRect().united(target) != m_buffer->getRect()) {
        // Made during the window's repaint, the buffer suits the window, so
        // that copying it there is cheap.
        const UPainter* screen = wnd ? wnd->getClientRepaintPainter() : nullptr;
        m_buffer = screen ? UMemDC::compatibleWith(*screen, bounds) : std::make_unique<UMemDC>(nullptr, bounds);
    }
    UPainter painter(*m_buffer);
    // Only the target is repainted; the rest of a reused buffer stays.
    painter.intersectClip(target);
    // paint expects to start in the parent's coordinates, which the parent's own paint would have
    // set.
    if (UGroup* parent = getParent()) {
        const UPoint origin = parent->getWindowOrigin();
        painter.setTranslation(origin.x, origin.y);
    }
    const URect r = getRect();
    painter.fillRect(URect(r.left - 1, r.top - 1, r.right, r.bottom), 0xFFFFFFFFu);
    paint(painter);
    return m_buffer.get();
}

void UGroup::setWindow(UWndHandle handle, bool frameLayer)
{
    // Groups recurse so that the handle reaches shapes at any depth; other shapes take it
    // directly.
    setWindowHandle(handle, frameLayer);
    for (const uptr<UShape>& child : m_children) {
        if (auto* group = dynamic_cast<UGroup*>(child.get()))
            group->setWindow(handle, frameLayer);
        else
            child->setWindowHandle(handle, frameLayer);
    }
}
