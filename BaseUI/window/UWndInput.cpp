#include "UWnd.h"

#include "BaseUI.h"
#include "UGroup.h"
#include "UtilSystem.h"

#include <algorithm>
#include <cstdlib>

// The window's side of input: hit testing its trees, the hover, pressed and
// focus shapes, press, click and drag recognition, and keyboard focus moves.
// The shapes' side (events, style states, wheel scrolling) lives with UShape.

namespace {

const UString mouseIn("mousein");
const UString mouseOut("mouseout");
const UString press("press");
const UString click("click");
const UString dragStart("dragstart");
const UString dragging("dragging");
const UString dragEnd("dragend");

// A move farther than this from the press point starts a drag; a release
// nearer than clickDistance counts as a click.
constexpr int dragThreshold = 6;
constexpr int clickDistance = 8;

} // namespace

// Keeps a pointer to a shape that event handlers may delete while a dispatch
// still needs it: the window nulls it when the shape dies.
class UWnd::ShapeWatch {
public:
    ShapeWatch(UWnd& wnd, UShape* shape)
        : m_wnd(wnd)
        , shape(shape)
    {
        m_wnd.m_watchedShapes.push_back(&this->shape);
    }
    ~ShapeWatch() { std::erase(m_wnd.m_watchedShapes, &shape); }
    ShapeWatch(const ShapeWatch&) = delete;
    ShapeWatch& operator=(const ShapeWatch&) = delete;

private:
    UWnd& m_wnd;

public:
    UShape* shape;
};

int UWnd::dispatchMouse(uint32_t message, uintptr_t wParam, intptr_t lParam, bool nonClient)
{
    UPoint point {lowWordOf(lParam), highWordOf(lParam)};
    int answer = E_NOTIMPL;
    m_lastMouseTime = Util::steadyTimeMillis();
    // Any handler below may delete the window; after each, the dispatch ends
    // unless it still lives.
    const std::weak_ptr<UWnd*> life = m_life;
    uint32_t m = message;
    // Client messages carry the button state; the caption's carry the hit code.
    const bool leftDown = nonClient ? isKeyDown(VK_LBUTTON) : (wParam & MK_LBUTTON) != 0;

    if (m == WM_MOUSEWHEEL) {
        point = screenToClient(point);
        if (m_focusShape && m_focusShape->isEditing()) {
            m_focusShape->endEdit(false);
            if (life.expired())
                return answer;
            m_focusShape = nullptr;
        }
    }

    ShapeWatch hit(*this, nullptr);
    if (nonClient) {
        const URect window = getWindowRect();
        point.x -= window.left;
        point.y -= window.top;
        hit.shape = getCaptionGroup()->hitTest(point);
        m = message + WM_NC_TO_CLIENT;
        if (hit.shape) {
            answer = hit.shape->getPointerEvents() != UShape::PointerNone ? 0 : E_NOTIMPL;
        } else if (m == WM_LBUTTONDBLCLK) {
            toggleMaximized();
            answer = 0;
        }
    } else {
        if (m == WM_LBUTTONDOWN) {
            // A press outside an open in-window box closes it.
            if (UShape* info = getRootGroup()->findChild("#U_INFO", true)) {
                if (!containsPoint(info, point)) {
                    if (BaseUI* service = BaseUI::getInstance())
                        service->showBox(UString(), 0, nullptr, this);
                    if (life.expired())
                        return answer;
                }
            }
            if (UShape* info = getRootGroup()->findChild("#U_EVENTINFO", true)) {
                if (!containsPoint(info, point))
                    info->deleteLater(0);
            }
        }
        hit.shape = m_dragging ? nullptr : getRootGroup()->hitTest(point);
    }

    if (hit.shape) {
        const int shapeAnswer = hit.shape->onMouseEvent(m, wParam, point);
        if (life.expired())
            return answer;
        if (shapeAnswer != 0)
            answer = shapeAnswer;
    }
    // A caption button pressed again soon after its last press is pressed
    // again (its "doubleclick" told above): only the empty band toggles the
    // size on a double click.
    if (nonClient && hit.shape && m == WM_LBUTTONDBLCLK)
        m = WM_LBUTTONDOWN;

    ShapeWatch pressedBefore(*this, m_pressedShape);
    if (m == WM_LBUTTONDOWN) {
        m_pressedShape = hit.shape;
        m_pressPoint = point;
        setNativeFocus();
        setFocusShape(hit.shape);
        if (life.expired())
            return answer;
    } else if (m == WM_LBUTTONUP) {
        m_pressedShape = nullptr;
    } else if (pressedBefore.shape && !leftDown) {
        // The button went up where the window did not see it: this message
        // ends the press as a release would.
        m_pressedShape = nullptr;
        m = WM_LBUTTONUP;
    }

    ShapeWatch over(*this, nullptr);
    UShape* oldHover = m_hoverShape;
    if ((m_pressedShape && hit.shape != m_pressedShape) || (leftDown && !m_pressedShape)) {
        m_hoverShape = nullptr;
    } else {
        over.shape = hit.shape;
        m_hoverShape = hit.shape && hit.shape->getWindowHandle() ? hit.shape : nullptr;
    }
    if (oldHover && oldHover != over.shape) {
        oldHover->fireEvent(mouseOut, &point);
        if (life.expired())
            return answer;
    }

    if (m == WM_LBUTTONDOWN && m_pressedShape) {
        m_pressedShape->fireEvent(press, &point);
        return answer;
    }
    if (m == WM_MOUSEMOVE && m_pressedShape) {
        if (m_dragging) {
            m_pressedShape->fireEvent(dragging, &point);
        } else if (std::abs(point.x - m_pressPoint.x) > dragThreshold ||
                   std::abs(point.y - m_pressPoint.y) > dragThreshold) {
            m_dragging = true;
            setCapture(true);
            m_pressedShape->fireEvent(dragStart, &point);
        }
        return answer;
    }
    if (m == WM_LBUTTONUP && pressedBefore.shape) {
        if (m_dragging) {
            m_dragging = false;
            setCapture(false);
            pressedBefore.shape->fireEvent(dragEnd, &point);
            return answer;
        }
        if (over.shape == pressedBefore.shape) {
            if (std::abs(point.x - m_pressPoint.x) < clickDistance &&
                std::abs(point.y - m_pressPoint.y) < clickDistance)
                pressedBefore.shape->fireEvent(click, &point);
            return answer;
        }
    }
    if (over.shape && over.shape != oldHover)
        over.shape->fireEvent(over.shape == m_pressedShape ? press : mouseIn, &point);
    return answer;
}

bool UWnd::containsPoint(UShape* shape, const UPoint& point)
{
    URect r = shape->getRect();
    if (UGroup* parent = shape->getParent()) {
        const UPoint origin = parent->getWindowOrigin();
        r = r.offsetBy(origin.x, origin.y);
    }
    return point.x >= r.left && point.x <= r.right && point.y >= r.top && point.y <= r.bottom;
}

int UWnd::onSetCursor(int, uint32_t)
{
    if (!m_hoverShape)
        return E_NOTIMPL;
    const uint32_t cursor = m_hoverShape->getCursor();
    if (!cursor)
        return E_NOTIMPL;
    setNativeCursor(cursor);
    return 1;
}

void UWnd::onMouseLeave(bool nonClient)
{
    UShape* hover = m_hoverShape;
    if (!hover || containsShape(hover, m_captionGroup.get()) != nonClient)
        return;
    // As a move onto a place where no shape is: a held press stays, and the
    // pressed shape takes the hover again when the pointer comes back.
    m_hoverShape = nullptr;
    const UPoint screen = getCursorPos();
    UPoint point = screenToClient(screen);
    if (nonClient) {
        const URect window = getWindowRect();
        point = UPoint {screen.x - window.left, screen.y - window.top};
    }
    hover->fireEvent(mouseOut, &point);
}

int UWnd::onMouseActivate(uintptr_t, intptr_t)
{
    const std::weak_ptr<UWnd*> life = m_life;
    onNcPaint();
    if (life.expired())
        return MA_ACTIVATE;
    const UPoint point = screenToClient(getCursorPos());
    setFocusShape(getRootGroup()->hitTest(point));
    return MA_ACTIVATE;
}

// Keyboard focus.

bool UWnd::setFocusShape(UShape* shape)
{
    if (shape == m_focusShape) {
        // Focused again: an open edit gets the keyboard back from the window
        // (a press in the window takes it before the focus shape is chosen).
        if (shape && shape->isEditing())
            shape->focus(shape);
        return true;
    }
    if (m_focusShape && !m_focusShape->onFocusLost(shape))
        return false;
    if (!shape) {
        m_focusShape = nullptr;
        return true;
    }
    UGroup* parent = shape->getParent();
    if (parent && parent->indexOf(shape) < 0) {
        m_focusShape = nullptr;
        return true;
    }
    if (shape->canFocus()) {
        m_focusShape = shape;
        shape->focus(shape);
    } else {
        m_focusShape = nullptr;
    }
    return true;
}

int UWnd::onKey(uint32_t virtualKey, bool down)
{
    if (virtualKey != VK_TAB)
        return E_NOTIMPL;
    if (down)
        focusNext(isKeyDown(VK_SHIFT));
    return 0;
}

bool UWnd::focusNext(bool)
{
    // Shift+Tab moves forward as well: the flag does not change the direction.
    UShape* start = m_focusShape ? m_focusShape : getRootGroup();
    UShape* next = findNextFocusable(start);
    return next && setFocusShape(next);
}

UShape* UWnd::findNextFocusable(UShape* start)
{
    if (!start)
        return nullptr;
    UGroup* parent = start->getParent();
    UGroup* group = parent;
    int32_t begin = 0;
    if (parent) {
        const int32_t at = parent->indexOf(start);
        begin = at >= 0 ? at + 1 : 0;
    } else {
        // The root searches its own children.
        group = dynamic_cast<UGroup*>(start);
        if (!group)
            return nullptr;
    }
    const int32_t count = group->getChildCount();
    for (int32_t i = begin; i < count + begin; ++i) {
        UShape* child = group->getChild(i % count);
        if (!child || child->isHidden())
            continue;
        if (auto* childGroup = dynamic_cast<UGroup*>(child)) {
            if (UShape* found = findNextFocusable(childGroup->getChild(0)))
                return found;
        } else if (child->canFocus()) {
            return child;
        }
    }
    return nullptr;
}

bool UWnd::containsShape(UShape* shape, UGroup* group)
{
    if (!group)
        return false;
    for (int32_t i = 0; i < group->getChildCount(); ++i) {
        UShape* child = group->getChild(i);
        if (child == shape)
            return true;
        if (auto* childGroup = dynamic_cast<UGroup*>(child); childGroup && containsShape(shape, childGroup))
            return true;
    }
    return false;
}
