#include "UShape.h"

#include "BaseUI.h"
#include "MPTool.h"
#include "UGroup.h"
#include "UWnd.h"

#include <cstdlib>

// Events, focus and wheel input of a shape. The window's side of input (hit
// testing, hover, press, click and drag recognition) lives with UWnd.

namespace {

const UString mouseIn("mousein");
const UString mouseOut("mouseout");
const UString press("press");
const UString click("click");
const UString doubleClick("doubleclick");
const UString endEditName("endEdit");
const UString scrollOut("scrollout");
const UString vScrollPos("VScrollPos");

// How far the content may be pulled past either end before it bounces back,
// and how soon the bounce follows.
constexpr int32_t overscroll = 60;
constexpr uint32_t bounceDelayMs = 10;
constexpr int32_t scrollAnimationMs = 10;

// The callback of a scroll bounce: once, the shape goes back to the target,
// unless its window is closed or the shape left the window's tree (then the
// shape, which may be gone, is not touched).
std::function<bool()> bounceTo(UShape* shape, UWndHandle handle, int32_t target)
{
    return [shape, handle, target]() {
        UWnd* wnd = BaseUI::findWnd(handle);
        if (!wnd)
            return false;
        UGroup* root = wnd->getRootGroup();
        if (shape != root && !wnd->containsShape(shape, root))
            return false;
        shape->animate("decelerate", scrollAnimationMs, 0, {{vScrollPos, UValue(target)}}, nullptr);
        shape->setBounceTimer(0);
        return false;
    };
}

const UString* eventOfMessage(uint32_t message)
{
    static const UString names[] = {"mousemove", "mousedown", "mouseup", "doubleclick", "rmousedown", "rmouseup"};
    switch (message) {
    case WM_MOUSEMOVE: return &names[0];
    case WM_LBUTTONDOWN: return &names[1];
    case WM_LBUTTONUP: return &names[2];
    case WM_LBUTTONDBLCLK: return &names[3];
    case WM_RBUTTONDOWN: return &names[4];
    case WM_RBUTTONUP: return &names[5];
    default: return nullptr;
    }
}

} // namespace

int UShape::onMouseEvent(uint32_t message, uintptr_t wParam, const UPoint& point)
{
    if (message == WM_MOUSEWHEEL) {
        scroll(wheelDeltaOf(wParam));
        return 0;
    }
    if (const UString* name = eventOfMessage(message)) {
        UPoint data = point;
        fireEvent(*name, &data);
    }
    return 0;
}

int UShape::fireEvent(const UString& name, void* data)
{
    if (isDisabled()) {
        setStyleState(StateDisable);
        return 0;
    }
    if (name == mouseIn || name == click || name == doubleClick)
        setStyleState(StateHover);
    else if (name == press)
        setStyleState(StatePress);
    else if (name == mouseOut)
        setStyleState(StateNormal);
    // A link opens before the handler runs (which still runs).
    if (name == click) {
        const UString link = getLinkTo();
        if (!link.isEmpty())
            MPTool::instance()->openUrlInBrowser(link, UString());
    }
    const auto it = m_handlers.find(name);
    if (it == m_handlers.end() || !it->second)
        return 0;
    // A copy: the handler may delete the shape, and its own entry with it.
    const EventHandler handler = it->second;
    return handler(this, data);
}

UShape* UShape::addEventHandler(const UString& name, EventHandler handler)
{
    m_handlers.emplace(name, std::move(handler));
    return this;
}

uint32_t UShape::getCursor()
{
    if (!getLinkTo().isEmpty() || getCursorID() == 1)
        return IDC_HAND;
    return 0;
}

void UShape::scroll(int32_t delta)
{
    if (!getScrollable()) {
        if (m_parent)
            m_parent->scroll(delta);
        return;
    }
    int32_t pos = getVScrollPos() - delta;
    const int32_t contentHeight = getContentSize().height;
    const URect rect = getRect();
    const int32_t max = contentHeight - std::abs(rect.bottom - rect.top);
    BaseUI* service = BaseUI::getInstance();
    if (pos > max + overscroll)
        pos = max + overscroll;
    if (pos > max && service) {
        service->killTimer(m_bounceTimer);
        m_bounceTimer = service->setTimer(bounceDelayMs, bounceTo(this, m_windowHandle, max));
    }
    if (pos < -overscroll)
        pos = -overscroll;
    if (pos < 0) {
        if (getOutScrollable())
            fireEvent(scrollOut, nullptr);
        if (service) {
            service->killTimer(m_bounceTimer);
            m_bounceTimer = service->setTimer(bounceDelayMs, bounceTo(this, m_windowHandle, 0));
        }
    }
    // A whole notch moves evenly; a finer step (a touchpad) slows down.
    animate(delta % WHEEL_DELTA == 0 ? "linear" : "decelerate", scrollAnimationMs, 0, {{vScrollPos, UValue(pos)}},
            nullptr);
}

bool UShape::setFocus()
{
    UWnd* wnd = getWindow();
    return wnd && wnd->setFocusShape(this);
}

void UShape::focus(UShape* newFocus)
{
    if (!isEditable())
        return;
    // beginEdit gives an open edit window the keyboard focus, or opens one.
    beginEdit(URect());
    if (m_parent)
        m_parent->onChildFocused(this, newFocus);
}

bool UShape::onFocusLost(UShape* newFocus)
{
    if (isEditing() && !endEdit(false))
        return false;
    if (m_parent)
        m_parent->onChildFocusLost(this, newFocus);
    return true;
}

bool UShape::endEdit(bool)
{
    fireEvent(endEditName, nullptr);
    if (m_parent)
        m_parent->setFocus();
    redraw(nullptr);
    return true;
}
