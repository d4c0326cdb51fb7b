#include "AppInfoView.h"

#include "App.h"

UString AppInfoView::stateTextFor(App* app)
{
    if (!app)
        return UString();
    const int status = app->getStatus();
    const int operation = (status >> 8) & 0xFF;
    if ((status & 0x1) && operation == 1)
        return UString("SetupFail");
    switch (operation) {
    case 1:
        return UString("Installing");
    case 2:
        return UString("Deleting");
    case 3:
        return UString("P_Exporting");
    case 4:
        return UString("AA_CLEANING");
    case 5:
        return UString("AA_CLOING");
    default:
        return UString();
    }
}
