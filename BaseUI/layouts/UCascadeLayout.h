#pragma once

#include "ULayout.h"

// Every child fills the whole group, the children lying on top of each other
// (the margins are not applied).
class UCascadeLayout : public ULayout {
    U_DECLARE_CLASS(UCascadeLayout)
public:
    explicit UCascadeLayout(const UString& name = UString());
    ~UCascadeLayout() override;

    // The owner's rectangle moved to the origin becomes the shape's layout
    // rectangle; a shape without parent is adopted.
    void addItem(UShape* shape) override;
};
