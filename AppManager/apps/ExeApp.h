#pragma once

#include "App.h"

// A native program started from its folder. It never lives in a tab, and its category
// is always "GREEN". Its own icon and launch command come with the executable kind's
// launching; until then App's serve.
class ExeApp : public App {
    U_DECLARE_CLASS(ExeApp)
public:
    static UObject* create();

    UString getCategory() override;
    UString getEmbedMode() override;
};
