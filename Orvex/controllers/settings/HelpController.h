#pragma once

#include "HelpInfo.h"
#include "TabControllerBase.h"
#include "UClass.h"
#include "UController.h"

#include <vector>

class UControllerView;

// The help search ("Help", HelpView), in the tab "HelpController": the model's
// "searchText" goes to the service's question search on the task manager's
// thread, with a wait box in the main window meanwhile.
//
// Events to the view: "search_Start"; "searchHelp_OK" with a pointer to the
// hit list (valid while the event runs: the view takes the hits); and
// "searchHelp_Fail" with "HelpSearchFail" (the search failed) or
// "HelpNotFound" (no hits).
//
// UI thread only.
class HelpController : public UController, public TabControllerBase {
    U_DECLARE_CLASS(HelpController)
    U_DECLARE_ACTIONS()
public:
    HelpController();
    // Takes a search's wait box away with the page.
    ~HelpController() override;

    // The action "Search". 1.
    int search();
    // "HelpSearch" with 13 (Enter in the search edit) searches; 1.
    int onNotify(const UString& name, const UValue& value) override;
    // The search's outcome, on the UI thread.
    void onSearchDone(int result, std::vector<uptr<HelpInfo>>& hits);

    UString getTabKey() override { return UString("HelpController"); }
    void onViewCreated(UControllerView* view) override;
};
