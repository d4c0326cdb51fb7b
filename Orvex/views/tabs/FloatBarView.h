#pragma once

#include "UView.h"

struct tabParams;

// The navigation bar over a web page: back, forward, reload or stop, and the
// page's address. The main window makes it on first use and shows it over the
// page area, as wide as the client area and 39 pixels high.
//
// UI thread only.
class FloatBarView : public UView {
    U_DECLARE_CLASS(FloatBarView)
public:
    static constexpr int32_t barHeight = 39;

    FloatBarView();
    ~FloatBarView() override;

    // The buttons the flags ask for (543 an app's page, 31 a plain web page).
    virtual void updateButtons();
    // The page's load state on the buttons.
    virtual void updateLoadState();
    // The address of the page of the key (from the parameters when the page has
    // no entry) into the address edit.
    virtual void syncAddress(const UString& key, const tabParams* params);

    // The page the bar is for; empty while hidden.
    UString pageKey;
    int flags = 0;
};
