#pragma once

#include "UView.h"

// The translucent picture laid over the lower part of the main window behind
// an opened app group; a click on it closes the group (the root controller's
// "closeGroupView").
class CoverView : public UView {
    U_DECLARE_CLASS(CoverView)
public:
    static constexpr int32_t pictureAlpha = 90;

    CoverView();

    // Adds the picture, which fills the cover.
    void onCreated() override;
};
