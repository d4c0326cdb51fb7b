#pragma once

#include "uptr.h"
#include "UString.h"

class UGroup;
class UView;

// What the toolkit core needs of a navigation view (the controls' navigation
// view implements it): the stack of pushed views, the last pushed shown. Boxes
// meant for the current page are placed on the top view; controller views
// push the views of child controllers and pop themselves.
class UViewStack {
public:
    virtual ~UViewStack() = default;
    // The last pushed view, or null while the stack is empty.
    virtual UGroup* getTopView() = 0;
    // Takes the view onto the stack (slid in when animated); a stacked view
    // with the same ID is brought to the top instead.
    virtual void pushView(uptr<UView> view, bool animated) = 0;
    // Removes up to count views from the top, never the root, and hands back
    // the removed top view (null when nothing was popped).
    virtual uptr<UView> popViews(int count) = 0;
    // Brings the stacked view with the ID to the top and activates it.
    virtual void activateView(const UString& id) = 0;
    // Copies the top controller view's title into the title bar.
    virtual void updateTitle() = 0;
    // The number of stacked views, the root included.
    virtual int getViewCount() = 0;
};
