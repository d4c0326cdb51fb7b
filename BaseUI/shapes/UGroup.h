#pragma once

#include "UShape.h"

#include <vector>

class UFlowLayout;
class ULayout;
class UMemDC;

// The container shape: an ordered list of children (first painted first, last
// on top) over its own background. It routes hit tests to the children from
// the top down, may hand their placement to a layout, and can render itself
// into an off-screen buffer that a window or a page slide copies.
//
// The group owns its children: addChild adopts the shape, removeChild hands it
// back to the caller undeleted, removeAllChildren and the destructor delete
// them. It owns its layout and its buffer too.
class UGroup : public UShape {
    U_DECLARE_CLASS(UGroup)
public:
    // PointerEvents 2: only the children can be hit.
    explicit UGroup(const UString& styleName = UString());
    ~UGroup() override;

    // Background, then the children translated to the content origin, clipped
    // to the bounds when scrollable; children outside the window's dirty
    // rectangle are skipped; the last "Actived" child comes last.
    void paint(UPainter& painter) override;
    // Children from the last to the first, then the group itself unless its
    // PointerEvents is 2. A group outside the caption tree misses a point
    // outside its own bounds.
    UShape* hitTest(const UPoint& point) override;
    // A group without geometry fills its parent.
    URect getRect() override;
    // Computed from the children while the stored pair is (0, 0): their union,
    // 10 pixels more each way when it overflows the client rectangle.
    USize getContentSize() override;
    // Redraws and lays the children out again.
    void onRectChanged() override;

    // Adopts the child (taking it from its old parent), in front of `before`
    // when that is a child, else at the end. A child that had no window handle
    // gets the group's (its subtree too) and its onCreated; every add calls
    // onAdded. Adding a child already in the group changes nothing.
    virtual void addChild(UShape* child, UShape* before = nullptr);
    // Takes the child out (not deleted; it keeps its window handle).
    virtual void removeChild(UShape* child);
    // Deletes every child (the window forgets each), then deletes or resets
    // the layout, and scrolls back to the origin.
    virtual void removeAllChildren(bool deleteLayout);
    // The layout's arrange; without one, the visible child groups relayout.
    virtual void relayout();
    // For a subtree built in place, every child placed by its parent's layout
    // inside the parent's present rectangle: takes the present rectangles of
    // this group and of the groups below it as the ones their layouts ran
    // for. Their first paint or placement at the same rectangle then lays
    // nothing out again; any other rectangle still does.
    void takeLayoutAsDone();
    // The group's window is the focused top-level window and the group shows.
    virtual bool isInActiveWindow();
    // Focus notices, passed up to the root; hooks for containers that follow
    // their focused child.
    virtual void onChildFocused(UShape* child, UShape* newFocus);
    virtual void onChildFocusLost(UShape* child, UShape* newFocus);

    // The child at the index; null outside the list.
    UShape* getChild(int32_t index) const;
    int32_t getChildCount() const { return static_cast<int32_t>(m_children.size()); }
    // The position of the child in the list, or -1.
    int32_t indexOf(const UShape* child) const;
    // The first child matching the selector: "#ID", "Class#ID", "Class", or ""
    // for the first child. Classes compare exactly (no kind test). Direct
    // children come first; with `recursive` the child groups are searched
    // after them, depth first.
    UShape* findChild(const UString& selector, bool recursive);
    // The layout; with `create` and none yet, a new one of the named class
    // ("UFlowLayout", "UCascadeLayout", "HBoxLayout"; anything else a plain
    // ULayout) named layoutName. Null without one and without `create`.
    ULayout* getLayout(bool create, const UString& className = UString(), const UString& layoutName = UString());
    // The group's flow layout, made when there is no layout; null (and a
    // warning in the log) when the group has a layout of another class.
    UFlowLayout* getFlowLayout(const UString& layoutName = UString());
    // Renders the dirty rectangle (window coordinates; the whole group when
    // null) into the group's buffer and answers it; null for a group in no
    // window. The buffer is reused while the target lies inside it.
    UMemDC* paintToBuffer(const URect* dirty);
    // Gives the group and its whole subtree the window handle and flag.
    void setWindow(UWndHandle handle, bool frameLayer);

private:
    std::vector<uptr<UShape>> m_children;
    uptr<ULayout> m_layout;
    uptr<UMemDC> m_buffer;
};
