#pragma once

#include "AppInfoView.h"

// One app of a store category page: an app card laid out as a market card
// whose buttons are small coloured text tags pinned in the right column of
// the information block: a green "Purchase" tag at the top for a market app,
// and 24 px below it the action tag ("+ Add", "Open", "Upgrade", "Remove",
// "Trial", or a state such as "Installing" on grey). Binding, following the
// app, the progress overlay and the clicks are the card's.
//
// Not registered by name: it answers the card's class record. UI thread only.
class AppCategoryItemView : public AppInfoView {
public:
    static constexpr int32_t purchaseFill = static_cast<int32_t>(0xFF008000);
    static constexpr int32_t stateOnlyFill = static_cast<int32_t>(0xFFDFE1E6);
    static constexpr int32_t finishedFill = static_cast<int32_t>(0xFFD3D3D3);
    static constexpr int32_t tagTop = 24;
    static constexpr int32_t tagRight = 10;

    AppCategoryItemView();
    ~AppCategoryItemView() override;

    // The two tags in place of the card's buttons; the purchase tag is made
    // once, the action tag refreshed from the app's state.
    void updateActionButton() override;
    // The market card with its description, whatever is asked, with the tags
    // pinned to the right column ("infoRight").
    UGroup* buildLayout(int mode, bool withDescription) override;
    // The card's end of an operation; after a success the action tag turns
    // grey until the next refresh restyles it.
    void finishProgress(bool ok) override;

private:
    static UShape* makeTag(const UString& text, const char* id);
};
