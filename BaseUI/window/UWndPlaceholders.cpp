#include "UWnd.h"

#include "UGroup.h"

// The operations of the native window, its caption bar and its input that are
// not built yet. Until then a window has no native side: it is never shown,
// its rectangles are empty, and every message handler answers as for a
// message it does not handle.

struct UWnd::Native {
};

void UWnd::NativeDeleter::operator()(Native* native) const
{
    delete native;
}

void UWnd::activate()
{
}

int UWnd::onNcHitTest(const UPoint&)
{
    return E_NOTIMPL;
}

bool UWnd::focusNext(bool)
{
    return false;
}

bool UWnd::setFocusShape(UShape*)
{
    return false;
}

int UWnd::onKey(uint32_t, bool)
{
    return E_NOTIMPL;
}

int UWnd::onCreate()
{
    return 0;
}

int UWnd::onPaint()
{
    return E_NOTIMPL;
}

bool UWnd::onClose()
{
    return true;
}

void UWnd::onDestroy()
{
}

void UWnd::onSize(int, int, int)
{
}

bool UWnd::onEraseBkgnd(UPainter*)
{
    return false;
}

int UWnd::onNcCalcSize(bool, URect*)
{
    return E_NOTIMPL;
}

int UWnd::onNcPaint()
{
    return E_NOTIMPL;
}

void UWnd::layoutCaption()
{
}

int UWnd::paintFrame(UPainter*)
{
    return 0;
}

int UWnd::onCaptionButton(UShape*, void*)
{
    return 1;
}

int UWnd::onSetCursor(int, uint32_t)
{
    return E_NOTIMPL;
}

int UWnd::onMouseActivate(uintptr_t, intptr_t)
{
    return MA_ACTIVATE;
}

int UWnd::dispatchMouse(uint32_t, uintptr_t, intptr_t, bool)
{
    return E_NOTIMPL;
}

UShape* UWnd::findNextFocusable(UShape*)
{
    return nullptr;
}

bool UWnd::containsShape(UShape*, UGroup*)
{
    return false;
}

int UWnd::getCaptionHeight(bool)
{
    return 0;
}

bool UWnd::create(uint32_t, uint32_t, UWnd*, std::shared_ptr<UBitmap>)
{
    return false;
}

void UWnd::destroyWindow()
{
    if (m_handle)
        detachHandle();
}

UWnd* UWnd::showWindow(int)
{
    return this;
}

UWnd* UWnd::centerWindow()
{
    return this;
}

void UWnd::invalidateCaption()
{
}

bool UWnd::isVisible() const
{
    return false;
}

uint32_t UWnd::getStyle() const
{
    return 0;
}

URect UWnd::getClientRect() const
{
    return URect();
}

URect UWnd::getWindowRect() const
{
    return URect();
}

void UWnd::invalidateNative(const URect*)
{
}

bool UGroup::isInActiveWindow()
{
    return false;
}
