#pragma once

#include "HelpInfo.h"
#include "TabControllerBase.h"
#include "UController.h"

class UControllerView;

// One help article ("HelpInfo", HelpInfoView), in the tab "HelpInfoController#"
// and its id. load reads the whole article from the service on the task
// manager's thread; its six texts land in the model ("id", "title",
// "description", "solventContent", "company", "serviceCodeOrgName") and
// "refreshHelpInfo" tells the view. A failed read leaves the title alone.
//
// UI thread only.
class HelpInfoController : public UController, public TabControllerBase {
public:
    HelpInfoController();
    ~HelpInfoController() override;

    void load(const HelpInfo& hit);
    void onDetailLoaded(int result, const HelpInfo& article);

    UString getTabKey() override;
    void onViewCreated(UControllerView* view) override;
};
