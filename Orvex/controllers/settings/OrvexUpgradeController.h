#pragma once

#include "TabControllerBase.h"
#include "UClass.h"
#include "UController.h"

class UControllerView;

// The upgrade page's controller ("OrvexInfo", OrvexInfoView, model "type"
// "Upgrade" and "title" "OXUpgrade"), in the tab "OrvexUpgradeController":
// the page's "upgrade" button starts the program's self-upgrade, which the
// main controller runs.
//
// UI thread only.
class OrvexUpgradeController : public UController, public TabControllerBase {
    U_DECLARE_CLASS(OrvexUpgradeController)
    U_DECLARE_ACTIONS()
public:
    OrvexUpgradeController();
    ~OrvexUpgradeController() override;

    UString getTabKey() override { return UString("OrvexUpgradeController"); }
    void onViewCreated(UControllerView* view) override;
    // The "upgrade" action: MainController::startSelfUpgrade. 1.
    int onUpgrade();
};
