#include "UWnd.h"

#include "UGroup.h"

// The window's caption bar is not built yet. Until then a window has no
// caption band: its client area fills the whole window, nothing is painted
// around it, and the platform's hit test decides (the client area, or the
// borders of a sizing frame).

int UWnd::onNcHitTest(const UPoint&)
{
    return E_NOTIMPL;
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

int UWnd::getCaptionHeight(bool)
{
    return 0;
}

void UWnd::invalidateCaption()
{
}
