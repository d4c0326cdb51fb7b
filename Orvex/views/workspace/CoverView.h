#pragma once

#include "UView.h"

// The translucent cover behind an opened app group: a click on it closes the
// group (the root controller's "closeGroupView").
class CoverView : public UView {
    U_DECLARE_CLASS(CoverView)
public:
    CoverView();
    ~CoverView() override;

    void onCreated() override;
};
