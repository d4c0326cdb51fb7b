#pragma once

#include "TabControllerBase.h"
#include "UClass.h"
#include "UController.h"

class UControllerView;

// The about page's controller ("OrvexInfo", OrvexInfoView), in the tab
// "OrvexInfoController". Its creator sets the model's "title" ("AboutOrvex").
//
// UI thread only.
class OrvexInfoController : public UController, public TabControllerBase {
    U_DECLARE_CLASS(OrvexInfoController)
public:
    OrvexInfoController();
    ~OrvexInfoController() override;

    UString getTabKey() override { return UString("OrvexInfoController"); }
    void onViewCreated(UControllerView* view) override;
};
