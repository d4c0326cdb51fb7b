#pragma once

#include "UView.h"

// The slide-out side panel at the right of the main window. It holds one
// content shape that another part of the program puts there (the inbox does,
// through MainWnd::showSidebar) and a small slide button on top of it that
// closes the panel. The content belongs to whoever set it: the panel takes it
// out of its children but never deletes it. Outline light grey.
class SidebarView : public UView {
    U_DECLARE_CLASS(SidebarView)
public:
    SidebarView();
    // The content, still a child, is taken out, not deleted.
    ~SidebarView() override;

    // The view, then the slide button ("slide_button", style "slide").
    void onCreated() override;
    // Leaving the parent takes the content out (not deleted).
    void onRemoved() override;

    // Replaces the content (null: none). The new shape fills the panel and lies
    // under the slide button.
    void setContent(UShape* content);
    UShape* getContent() const { return m_content; }
    // Takes the content out of the panel when it is still a child; it stays the
    // caller's.
    void detachContent();

private:
    UShape* m_content = nullptr;
};
