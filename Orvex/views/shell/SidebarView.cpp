/*
 * Holds one borrowed content shape beneath a slide button that hides the panel. Creation adds the
 * button, while removal and destruction first detach the content, because it belongs to whoever
 * set it.
 */
#include "SidebarView.h"

#include "MainController.h"
#include "MainWnd.h"
#include "UImage.h"

U_IMPLEMENT_CLASS(SidebarView, UView)

SidebarView::SidebarView()
    : UView(UString())
{
    setStroke(static_cast<int32_t>(0xFFD3D3D3u));
}

SidebarView::~SidebarView()
{
    detachContent();
}

void SidebarView::onCreated()
{
    UView::onCreated();
    auto* slide = new UImage(UString("slide_button"), UString("slide"));
    slide->setPosition(1);
    addChild(slide);
    slide->addEventHandler(UString("click"), [](UShape*, void*) {
        if (MainWnd* wnd = getMainWnd())
            wnd->hideSidebar();
        return 1;
    });
}

void SidebarView::onRemoved()
{
    detachContent();
    UView::onRemoved();
}

void SidebarView::detachContent()
{
    // Content that has since moved to another parent is left where it is.
    if (m_content && m_content->getParent() == this)
        m_content->removeFromParent();
}

void SidebarView::setContent(UShape* content)
{
    detachContent();
    m_content = content;
    if (!content)
        return;
    content->setPosition(1);
    content->setTop(0)->setLeft(0)->setToRight(0)->setToBottom(0);
    // Inserting before child 0 keeps the slide button on top.
    addChild(content, getChildCount() > 0 ? getChild(0) : nullptr);
}
