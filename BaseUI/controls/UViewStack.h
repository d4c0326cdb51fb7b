#pragma once

class UGroup;

// What the toolkit core needs of a navigation view: the view on top of its
// stack, where boxes meant for the current page are placed. The navigation
// view implements it.
class UViewStack {
public:
    virtual ~UViewStack() = default;
    // The last pushed view, or null while the stack is empty.
    virtual UGroup* getTopView() = 0;
};
