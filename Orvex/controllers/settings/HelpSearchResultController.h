#pragma once

#include "HelpInfo.h"
#include "UController.h"

// The controller of the help's hit list: "openHelpInfo" with a pointer to a
// hit opens the article in a tab of its own (HelpInfoController).
//
// UI thread only.
class HelpSearchResultController : public UController {
public:
    HelpSearchResultController();
    ~HelpSearchResultController() override;

    int onNotify(const UString& name, const UValue& value) override;
    void openHelpInfo(const HelpInfo& hit);
};
