#pragma once

#include "UControllerView.h"

class HelpSearchResultView;
class HelpSearchResultController;

// The help search page (HelpController), titled "Help": the "Search" button,
// the search edit (with its input history) and, from the first search with
// hits on, the paged hit list below a line. A failed search keeps the hits
// shown before and says why in an error box.
//
// UI thread only.
class HelpView : public UControllerView {
    U_DECLARE_CLASS(HelpView)
public:
    HelpView();
    ~HelpView() override;

    void onCreated() override;
    // "searchHelp_OK" and "searchHelp_Fail"; others are left alone.
    int onEvent(const UString& name, const UValue& value) override;
    // Enter (13) searches.
    bool onSearchKeyDown(int32_t keyCode);

    HelpSearchResultView* getResultView() const { return m_resultView; }

private:
    // A child once made; owns its controller.
    HelpSearchResultView* m_resultView = nullptr;
};
