#pragma once

#include "UView.h"

class UAddressEdit;
class UImage;
class USpace;
struct tabParams;

// The 39-pixel navigation strip over a web page in a tab: back, forward,
// reload-or-stop and the address field with its search icon. It works on the
// page of the current tab, which it looks up by key each time (a closed page
// makes its buttons send nothing): the buttons post "navigate" requests to the
// page's browser program, Enter in the address field hands the text to the
// main window (an app to start, an address to open or words to search).
//
// The flags choose the controls: 0x2 back, 0x4 forward, 0x8 reload-or-stop,
// 0x10 the address field (else a spacer in its place), 0x200 the field read
// only, 0x40000000 the buttons and the field disabled. The main window passes
// 543 for an app's page and 31 for a plain web page.
//
// UI thread only.
class FloatBarView : public UView {
    U_DECLARE_CLASS(FloatBarView)
public:
    static constexpr int32_t barHeight = 39;
    static constexpr int defaultFlags = 543;

    FloatBarView();
    ~FloatBarView() override;

    // A 1-pixel line in 0xFFD3D3D3 along the bottom; no fill.
    void paintBackground(UPainter& painter) override;
    // Builds the controls in a row ("slide").
    void onCreated() override;
    // Fills its client rectangle.
    void relayout() override;

    // The controls the flags ask for.
    virtual void updateButtons();
    // The page's load state on the buttons (stop while loading).
    virtual void updateLoadState();
    // The address of the page of the key (from the request when the page has
    // no entry) into the address field.
    virtual void syncAddress(const UString& key, const tabParams* params);
    // Reload, or stop while the current page loads.
    int sendNavigate();
    // "goback", "goforward", "reload" or "stop" to the current tab's page.
    bool postNavigate(const char* type);

    UImage* backButton = nullptr;
    UImage* forwardButton = nullptr;
    UImage* reloadButton = nullptr;
    UAddressEdit* addressEdit = nullptr;
    USpace* spacer = nullptr;
    bool loading = false;
    int flags = defaultFlags;
    // The page the bar is for; empty while hidden.
    UString pageKey;

private:
    int onAddressKeyDown(void* data);
};
