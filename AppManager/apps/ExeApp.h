#pragma once

#include "App.h"

// A native program started from its folder. Its category is always "GREEN" whatever
// the descriptor says, its built-in icon "icon_green", and it lives in its own window
// unless a start asks for a tab.
class ExeApp : public App {
    U_DECLARE_CLASS(ExeApp)
public:
    static UObject* create();

    UString getCategory() override;
    UString getIconName() override;
    UString getEmbedMode() override;
    // App's command, with a program named relative to the working folder made the path
    // of that file when it exists there; otherwise the program stays as written.
    uptr<LaunchCommand> buildLaunchCommand(int startFlags, const UString& argsOverride, const UString& extraArgs,
                                           int embedMode) override;
};
