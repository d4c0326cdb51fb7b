/*
 * Runs a toolkit window on top of the platform's native one: its life cycle, its messages and the
 * painting of its client area. Messages enter at sendMessage, pass through preTranslateMessage,
 * the switch in windowProc and the message table, and reach the platform's default handling if all
 * of them answer E_NOTIMPL. Shapes live in two trees, one for the client area and one for the
 * caption band, each made on first use and tied to the native handle once it exists. A handler may
 * delete the window, so code that goes on after one checks m_life before touching a member.
 */
#include "UWnd.h"

#include "BaseUI.h"
#include "UGroup.h"
#include "UImage.h"
#include "UMemDC.h"
#include "UPainter.h"

#include <cstdlib>
#include <functional>

U_IMPLEMENT_CLASS(UWnd, UStyleObject)

namespace {

const UString captionName("Caption");
const UString backColorName("BackColor");
const UString captionColorName("CaptionColor");
const UString borderColorName("BorderColor");
const UString titleBackColorName("TitleBackColor");

} // namespace

UWnd::UWnd(const UString& caption)
{
    if (!caption.isEmpty())
        setAttribute(captionName, UValue(caption));
    // As an ARGB value -1 is 0xFFFFFFFF, opaque white.
    setAttribute(backColorName, UValue(int32_t(-1)));
    setStyleEnabled(true);
}

UWnd::~UWnd()
{
    // Each tree goes before the next is touched, and the members are cleared
    // first, so that what the deletions call back (onShapeRemoved, onDestroy
    // through destroyWindow) finds nothing left to delete.
    uptr<UGroup> root = std::move(m_rootGroup);
    root.reset();
    m_captionItems.reset();
    uptr<UGroup> caption = std::move(m_captionGroup);
    caption.reset();
    m_captionLine = nullptr;
    m_captionBuffer.reset();
    m_focusShape = m_hoverShape = m_pressedShape = nullptr;
    if (m_handle)
        destroyWindow();
    m_captionImage.reset();
}

// The setters below store the window's own property, while the getters ask the theme first. With
// styling on, a value the theme holds is returned in place of the one set.
bool UWnd::setCaption(const UString& caption) { return setAttribute(captionName, UValue(caption)); }
UString UWnd::getCaption() { return getAttribute(captionName).toString(); }
bool UWnd::setBackColor(int32_t argb) { return setAttribute(backColorName, UValue(argb)); }
int32_t UWnd::getBackColor() { return getAttribute(backColorName).toInt(); }
bool UWnd::setCaptionColor(int32_t argb) { return setAttribute(captionColorName, UValue(argb)); }
int32_t UWnd::getCaptionColor() { return getAttribute(captionColorName).toInt(); }
bool UWnd::setBorderColor(int32_t argb) { return setAttribute(borderColorName, UValue(argb)); }
int32_t UWnd::getBorderColor() { return getAttribute(borderColorName).toInt(); }
bool UWnd::setTitleBackColor(int32_t argb) { return setAttribute(titleBackColorName, UValue(argb)); }
int32_t UWnd::getTitleBackColor() { return getAttribute(titleBackColorName).toInt(); }

// Creation and destruction.

bool UWnd::create(uint32_t style, uint32_t exStyle, UWnd* parent, const ClassIcon& classIcon)
{
    // A window has one native handle at a time; a second create fails and leaves the first as it
    // is.
    if (m_handle)
        return false;
    if (!createNative(style, exStyle, parent, classIcon))
        return false;
    onCreate();
    // onCreate may already have destroyed the window again, which leaves the handle at 0.
    return m_handle != 0;
}

int UWnd::onCreate()
{
    // Nothing to switch off here: the native window draws no theme or frame of
    // its own.
    layoutCaption();
    // Posted rather than called, so that onAfterCreate runs from the message loop.
    postMessage(WM_USER_AFTER_CREATE);
    return 0;
}

void UWnd::onAfterCreate()
{
}

void UWnd::destroyWindow()
{
    if (m_native)
        destroyNative();
    // If destroyNative led to WM_DESTROY, onDestroy has detached the handle already; the test
    // keeps it from being unregistered twice.
    if (m_handle)
        detachHandle();
}

void UWnd::onDestroy()
{
    m_captionItems.reset();
    // The handle goes before the shapes, so that messages their deletion sends to this window get
    // the platform's handling only.
    if (m_handle)
        detachHandle();
    uptr<UGroup> root = std::move(m_rootGroup);
    root.reset();
    m_focusShape = m_hoverShape = m_pressedShape = nullptr;
}

bool UWnd::onClose()
{
    // The main window is recognised by its handle, so this has to come before destroyWindow, which
    // sets the handle to 0.
    if (m_handle && BaseUI::getMainWndHandle() == m_handle) {
        if (BaseUI* service = BaseUI::getInstance())
            service->quitMessageLoop();
    }
    destroyWindow();
    // The object is gone after this, and the return below touches no member. Callers up the stack
    // notice it through their weak copy of m_life.
    if (m_autoDelete)
        delete this;
    return true;
}

void UWnd::attachHandle(UWndHandle handle)
{
    m_handle = handle;
    BaseUI::registerWnd(handle, this);
    // Trees made before the window existed find it from now on.
    if (m_rootGroup)
        m_rootGroup->setWindow(handle, false);
    if (m_captionGroup)
        m_captionGroup->setWindow(handle, true);
}

void UWnd::detachHandle()
{
    // The registry is keyed by the handle, so it is cleared before the member is.
    BaseUI::unregisterWnd(m_handle);
    m_handle = 0;
}

// The window procedure.

int UWnd::sendMessage(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    // A window whose handle is not (or no longer) registered gets the
    // platform's handling only.
    if (!m_handle || BaseUI::findWnd(m_handle) != this)
        return defaultProc(message, wParam, lParam);
    // The weak pointer is on the stack and can still be asked after the window has been deleted.
    const std::weak_ptr<UWnd*> life = m_life;
    const int answer = windowProc(message, wParam, lParam);
    if (answer != E_NOTIMPL)
        return answer;
    // The handler deleted the window (auto-delete on close): nothing of it
    // may be touched any more.
    if (life.expired())
        return 0;
    int result = defaultProc(message, wParam, lParam);
    // Written after the default handling, so that these limits replace the ones it filled in. A
    // minimum width of 0 means that no limit is set.
    if (message == WM_GETMINMAXINFO && m_minTrackWidth != 0 && lParam) {
        auto* info = reinterpret_cast<UMinMaxInfo*>(lParam);
        info->minTrackWidth = m_minTrackWidth;
        info->minTrackHeight = m_minTrackHeight;
    }
    return result;
}

int UWnd::windowProc(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    // An override that answers anything but E_NOTIMPL takes the message away from the whole switch
    // below.
    int answer = preTranslateMessage(message, wParam, lParam);
    if (answer != E_NOTIMPL)
        return answer;
    const std::weak_ptr<UWnd*> life = m_life;
    answer = E_NOTIMPL;
    switch (message) {
    case WM_DESTROY:
        onDestroy();
        break;
    case WM_SIZE:
        // The low 16 bits hold the width and the next 16 the height: 0x02580320 is 800 by 600.
        onSize(static_cast<int>(wParam), static_cast<uint16_t>(lParam), static_cast<uint16_t>(lParam >> 16));
        break;
    case WM_SETFOCUS:
        answer = onSetFocus(wParam, lParam);
        break;
    case WM_KILLFOCUS:
        answer = onKillFocus(wParam, lParam);
        break;
    case WM_PAINT:
        answer = onPaint();
        break;
    case WM_CLOSE:
        // A refused close answers -1, which counts as handled and so keeps the default handling
        // from closing the window.
        if (!onClose())
            return -1;
        break;
    case WM_ERASEBKGND:
        if (onEraseBkgnd(reinterpret_cast<UPainter*>(wParam)))
            return 1;
        break;
    case WM_SHOWWINDOW:
        answer = onShowWindow(wParam, lParam);
        break;
    case WM_ACTIVATEAPP:
        answer = onActivateApp(wParam, lParam);
        break;
    case WM_SETCURSOR:
        answer = onSetCursor(lowWordOf(lParam), static_cast<uint16_t>(lParam >> 16));
        break;
    case WM_MOUSEACTIVATE:
        answer = onMouseActivate(wParam, lParam);
        break;
    case WM_MOUSELEAVE:
    case WM_NCMOUSELEAVE:
        onMouseLeave(message == WM_NCMOUSELEAVE);
        return 0;
    case WM_GETICON:
        answer = onGetIcon(wParam, lParam);
        break;
    case WM_NCCALCSIZE:
        answer = onNcCalcSize(wParam != 0, reinterpret_cast<URect*>(lParam));
        break;
    case WM_NCHITTEST:
        answer = onNcHitTest(UPoint {lowWordOf(lParam), highWordOf(lParam)});
        break;
    case WM_NCPAINT:
        answer = onNcPaint();
        break;
    case WM_NCACTIVATE:
        // The caption never takes the system's inactive look.
        onNcPaint();
        return 1;
    case WM_KEYDOWN:
        answer = onKeyDown(static_cast<uint32_t>(wParam));
        break;
    case WM_COMMAND: {
        const auto code = static_cast<uint16_t>(wParam >> 16);
        // Only notifications of a native control (code and control handle both set) go to the
        // shape being edited; other commands fall through to the message table.
        if (m_focusShape && m_focusShape->isEditing() && code != 0 && lParam != 0)
            answer = m_focusShape->onCommand(static_cast<UWndHandle>(lParam), code);
        break;
    }
    case WM_TIMER:
        onTimer(static_cast<uint32_t>(wParam));
        return 0;
    case WM_SIZING:
        // While the caption is being painted its buffer is in use and must not be dropped.
        if (m_handle && !m_paintingCaption) {
            m_captionBuffer.reset();
            postMessage(WM_USER_CAPTION);
        }
        invalidate(nullptr);
        break;
    case WM_USER_AFTER_CREATE:
        onAfterCreate();
        return 0;
    case WM_USER_RUN:
        if (lParam) {
            auto* function = reinterpret_cast<std::function<void()>*>(lParam);
            // The sender hands over a function made with new. Owning it here frees it even if it
            // is empty or throws, and the return afterwards touches no member, as the function may
            // have deleted the window.
            const uptr<std::function<void()>> owned(function);
            if (*owned)
                (*owned)();
        }
        return 1;
    case WM_USER_CAPTION:
        onNcPaint();
        // One repaint serves the whole run of requests.
        if (!life.expired())
            removePostedMessages(WM_USER_CAPTION);
        break;
    default:
        if (message >= WM_NCMOUSEMOVE && message <= WM_NCMBUTTONDBLCLK)
            answer = dispatchMouse(message, wParam, lParam, true);
        else if (message >= WM_MOUSEMOVE && message <= WM_MOUSEWHEEL)
            answer = dispatchMouse(message, wParam, lParam, false);
        break;
    }
    // The message table is a member's business, so it is asked only if the window still lives and
    // nothing has answered yet.
    if (answer != E_NOTIMPL || life.expired())
        return answer;
    return callMessageTable(message, wParam, lParam);
}

int UWnd::callMessageTable(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    const MessageEntry* table = getMessageTable();
    // The table ends at an entry with a null handler, and the first entry for a message wins.
    for (; table && table->handler; ++table) {
        if (table->message == message)
            return table->handler(this, wParam, lParam);
    }
    return E_NOTIMPL;
}

// Painting.

UGroup* UWnd::getRootGroup()
{
    if (!m_rootGroup) {
        // The member is set before the calls below, so that a shape asking for the root group from
        // onCreated gets this one and does not start a second. Before the window exists the handle
        // is 0, and attachHandle supplies the real one later.
        m_rootGroup = std::make_unique<UGroup>();
        m_rootGroup->setWindow(m_handle, false);
        m_rootGroup->setPointerEvents(UShape::PointerChildren);
        m_rootGroup->setBounds(getClientRect());
        m_rootGroup->onCreated();
    }
    return m_rootGroup.get();
}

UGroup* UWnd::getCaptionGroup()
{
    if (!m_captionGroup) {
        m_captionGroup = std::make_unique<UGroup>();
        m_captionGroup->setWindow(m_handle, true);
        m_captionGroup->setPointerEvents(UShape::PointerChildren);
        const URect window = getWindowRect();
        // The band starts at the window's own corner: a window from x = 200 to 1200 gives a band
        // from 0 to 1000.
        m_captionGroup->setBounds(URect(0, 0, window.right - window.left, getCaptionHeight(false)));
    }
    return m_captionGroup.get();
}

void UWnd::invalidate(const URect* rect)
{
    if (!m_handle)
        return;
    invalidateNative(rect);
    // The dirty area grows until the next paint; a null rectangle stands for the whole client
    // area.
    m_dirtyRect = m_dirtyRect.united(rect ? *rect : getClientRect());
}

int UWnd::onPaint()
{
    URect area;
    UPainter* painter = getClientPainter(area);
    if (!painter) {
        // Called outside a repaint of the platform (a shape asked to be shown
        // at once): the platform repaints now and sends WM_PAINT.
        paintPendingNow();
        return 0;
    }
    // What the platform asks to be repainted replaces the collected area while the shapes draw,
    // and the area is emptied afterwards.
    m_dirtyRect = area;
    if (UMemDC* buffer = getRootGroup()->paintToBuffer(&area))
        painter->drawBuffer(*buffer);
    // From now on onEraseBkgnd fills nothing: the buffer covers the old picture, and filling first
    // would make the window flicker.
    m_clientPainted = true;
    m_dirtyRect = URect();
    return 0;
}

bool UWnd::onEraseBkgnd(UPainter* painter)
{
    if (m_clientPainted)
        return true;
    const int32_t color = getBackColor();
    // Colour 0 means no background fill at all, not black. The message still counts as handled.
    if (color == 0)
        return true;
    // The background is opaque: the colour's alpha is dropped.
    if (painter)
        painter->fillRect(getClientRect(), static_cast<uint32_t>(color) | 0xFF000000u);
    return true;
}

// Size, placement and showing.

void UWnd::onSize(int sizeType, int width, int height)
{
    if (m_captionItems && m_captionItems->maxButton)
        m_captionItems->maxButton->setStyleName(isMaximized() ? "resbox" : "maxbox");
    // A minimized window reports no useful size, so the tree keeps its last layout and needs no
    // new one when the window returns.
    if (m_rootGroup && sizeType != SIZE_MINIMIZED && !isMinimized()) {
        // One repaint below instead of one per property the re-layout changes.
        UShape::setRedrawEnabled(false);
        m_rootGroup->setBounds(URect(0, 0, width, height));
        UShape::setRedrawEnabled(true);
    }
    if (m_handle && !m_paintingCaption) {
        // The buttons go to their new places now: a click that comes before
        // the band's repaint finds them where they show after it.
        const URect window = getWindowRect();
        const int captionWidth = std::abs(window.right - window.left);
        // Only a change of width calls for a new caption layout; a change of height alone leaves
        // the buttons in place.
        if (m_captionItems && sizeType != SIZE_MINIMIZED && captionWidth != m_lastCaptionWidth) {
            m_lastCaptionWidth = captionWidth;
            layoutCaption();
        }
        // The buffer was drawn for the old size. The repaint is posted, so that a run of size
        // changes ends in one.
        m_captionBuffer.reset();
        postMessage(WM_USER_CAPTION);
    }
    invalidate(nullptr);
}

void UWnd::setMinTrackSize(int width, int height)
{
    m_minTrackWidth = width;
    m_minTrackHeight = height;
    applySizeLimits();
}

UWnd* UWnd::showWindow(int showCommand)
{
    // The sizing frame is taken off before maximizing and put back before restoring, so that the
    // native window changes state with its new frame already set. toggleMaximized keeps the same
    // order.
    if (showCommand == SW_SHOWMAXIMIZED)
        setStyle((getStyle() & ~WS_THICKFRAME) | WS_BORDER);
    else if (showCommand == SW_RESTORE)
        setStyle(getStyle() | WS_THICKFRAME);
    showNative(showCommand);
    return this;
}

void UWnd::toggleMaximized()
{
    if (isMaximized()) {
        setStyle(getStyle() | WS_THICKFRAME);
        showNative(SW_RESTORE);
    } else {
        setStyle((getStyle() & ~WS_THICKFRAME) | WS_BORDER);
        showNative(SW_SHOWMAXIMIZED);
    }
}

void UWnd::activate()
{
    if (!m_handle)
        return;
    if (!isVisible())
        showNative(SW_SHOW);
    // A window can be hidden and minimized at once, so it is shown first, then restored, and only
    // then raised.
    if (isMinimized()) {
        setStyle(getStyle() | WS_THICKFRAME);
        showNative(SW_RESTORE);
    }
    raiseNative();
}

UWnd* UWnd::centerWindow()
{
    if (!m_handle)
        return this;
    const URect own = getWindowRect();
    const int w = std::abs(own.width());
    const int h = std::abs(own.height());
    URect reference;
    URect bounds;
    UWnd* owner = getOwner();
    const bool child = (getStyle() & WS_CHILD) != 0;
    if (child) {
        // A child window is placed in its parent's client coordinates.
        if (owner)
            reference = owner->getClientRect();
        // With no owner both rectangles stay empty, and the child ends up at (0, 0).
        bounds = reference;
    } else if (owner && (owner->getStyle() & (WS_VISIBLE | WS_MINIMIZE)) == WS_VISIBLE) {
        reference = owner->getWindowRect();
        bounds = getWorkArea(&reference);
    } else {
        UWnd* main = BaseUI::getMainWnd();
        const URect mainRect = main ? main->getWindowRect() : URect();
        // The middle of the work area serves as the centre, not the main window itself, which only
        // decides which work area is taken.
        reference = getWorkArea(main ? &mainRect : nullptr);
        bounds = reference;
    }
    // For a work area from 0 to 1920 and a width of 800, x is 960 - 400 = 560.
    int x = (reference.left + reference.right) / 2 - w / 2;
    int y = (reference.top + reference.bottom) / 2 - h / 2;
    // Right and bottom are corrected before left and top, so that a window too large for the
    // bounds keeps its upper left corner in view. At width 2000 within 0 to 1920, x goes from -40
    // to -80 and is then set to 0.
    if (x + w > bounds.right)
        x = bounds.right - w;
    if (y + h > bounds.bottom)
        y = bounds.bottom - h;
    if (x < bounds.left)
        x = bounds.left;
    if (y < bounds.top)
        y = bounds.top;
    moveWindow(URect(x, y, x + w, y + h));
    return this;
}

// What a window does not handle itself.

int UWnd::onKeyDown(uint32_t virtualKey)
{
    return onKey(virtualKey, true);
}

UShape* UWnd::onShapeRemoved(UShape* shape)
{
    if (m_focusShape == shape)
        m_focusShape = nullptr;
    if (m_hoverShape == shape)
        m_hoverShape = nullptr;
    if (m_pressedShape == shape)
        m_pressedShape = nullptr;
    // Each item is the address of a shape pointer kept by code that must outlast the shape's
    // removal, such as a loop that calls handlers. Clearing it tells that code that the shape is
    // gone.
    for (UShape** watched : m_watchedShapes) {
        if (*watched == shape)
            *watched = nullptr;
    }
    return shape;
}

void UWnd::onTimer(uint32_t)
{
}

int UWnd::preTranslateMessage(uint32_t, uintptr_t, intptr_t)
{
    return E_NOTIMPL;
}

int UWnd::onShowWindow(uintptr_t, intptr_t)
{
    // Any answer but E_NOTIMPL ends the handling, so the platform's default is skipped here and in
    // onSetFocus.
    return 1;
}

int UWnd::onSetFocus(uintptr_t, intptr_t)
{
    return 1;
}

int UWnd::onGetIcon(uintptr_t, intptr_t)
{
    return E_NOTIMPL;
}

int UWnd::onKillFocus(uintptr_t, intptr_t)
{
    return E_NOTIMPL;
}

int UWnd::onActivateApp(uintptr_t, intptr_t)
{
    return E_NOTIMPL;
}

const UWnd::MessageEntry* UWnd::getMessageTable()
{
    // Without a table callMessageTable answers E_NOTIMPL, and the message goes on to the default
    // handling.
    return nullptr;
}
