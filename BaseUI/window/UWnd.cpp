#include "UWnd.h"

#include "BaseUI.h"
#include "UGroup.h"
#include "UMemDC.h"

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

void UWnd::onAfterCreate()
{
}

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
    return nullptr;
}

UGroup* UWnd::getRootGroup()
{
    if (!m_rootGroup) {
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
        m_captionGroup->setBounds(URect(0, 0, window.right - window.left, getCaptionHeight(false)));
    }
    return m_captionGroup.get();
}

void UWnd::invalidate(const URect* rect)
{
    if (!m_handle)
        return;
    invalidateNative(rect);
    m_dirtyRect = m_dirtyRect.united(rect ? *rect : getClientRect());
}

void UWnd::attachHandle(UWndHandle handle)
{
    m_handle = handle;
    BaseUI::registerWnd(handle, this);
}

void UWnd::detachHandle()
{
    BaseUI::unregisterWnd(m_handle);
    m_handle = 0;
}
