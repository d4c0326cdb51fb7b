#pragma once

#include "UGroup.h"

class URectangle;
class UText;

// The base of every view: a group that can carry a rounded background built
// from "CornerRadius", "Fill" and "Stroke", shows a centred grey placeholder
// text until its first real child arrives, colours its background by its
// style state, and ends the edits of its subtree on request.
//
// The placeholder and the background rectangle are ordinary children (owned
// through the child list); the view only remembers them. The placeholder goes
// with the first other child and does not come back; removeAllChildren takes
// both away for good.
class UView : public UGroup {
    U_DECLARE_CLASS(UView)
public:
    explicit UView(const UString& name = UString());
    ~UView() override;

    // A requested normal state shows as active while "Active" is set. The
    // background rectangle takes the view's "Fill" and "Stroke" for the new
    // state, or light grey ones while the view is disabled.
    void setStyleState(int state) override;
    // Asks each child view, and each child that is editing, to end its edit;
    // false as soon as one refuses.
    bool endEdit(bool cancel) override;
    // The plain background only without a corner radius; with one, the
    // background rectangle paints it.
    void paintBackground(UPainter& painter) override;
    // Builds the background rectangle and the placeholder from the properties.
    void onCreated() override;
    // The first child that is not the placeholder deletes the placeholder.
    void addChild(UShape* child, UShape* before = nullptr) override;
    void removeAllChildren(bool deleteLayout) override;
    // The group's relayout, then the background rectangle over the whole view.
    void relayout() override;

    // A view-level flag kept in a member; a change is announced through
    // onPropertyEvent("InAnimation").
    virtual bool setInAnimation(bool inAnimation);
    virtual bool getInAnimation();
    virtual void setPlaceholder(const UString& text);
    virtual UString getPlaceholder();
    virtual void setCornerRadius(int32_t radius);
    virtual int32_t getCornerRadius();

    URectangle* getBackgroundRect() const { return m_background; }
    UText* getPlaceholderText() const { return m_placeholder; }

private:
    bool m_inAnimation = false;
    // Children of the view, owned through the child list.
    UText* m_placeholder = nullptr;
    URectangle* m_background = nullptr;
};
