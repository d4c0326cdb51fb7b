#pragma once

#include "UString.h"

class App;

// The card of one app in the workspace's lists and pages.
class AppInfoView {
public:
    // The text key of the operation that runs on the app, for its progress
    // overlay: "SetupFail" for a failed install, else by the operation
    // "Installing", "Deleting", "P_Exporting", "AA_CLEANING", "AA_CLOING";
    // empty when none runs.
    static UString stateTextFor(App* app);
};
