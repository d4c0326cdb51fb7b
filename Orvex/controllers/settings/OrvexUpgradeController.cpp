/*
 * Marks the page as the upgrade page on construction and passes its button's action on to the main
 * controller. The model is filled in the constructor, so no caller has to set type or title.
 * Without a main controller the action does nothing and still returns 1.
 */
#include "OrvexUpgradeController.h"

#include "MainController.h"
#include "UControllerView.h"
#include "UModel.h"

U_IMPLEMENT_CLASS(OrvexUpgradeController, UController)

U_BEGIN_ACTIONS(OrvexUpgradeController, UController)
U_ACTION("upgrade", OrvexUpgradeController::onUpgrade)
U_END_ACTIONS()

OrvexUpgradeController::OrvexUpgradeController()
{
    UModel* model = getModel(true);
    model->setAttribute(UString("type"), UValue(UString("Upgrade")));
    model->setAttribute(UString("title"), UValue(UString("OXUpgrade")));
}

OrvexUpgradeController::~OrvexUpgradeController() = default;

void OrvexUpgradeController::onViewCreated(UControllerView* view)
{
    showViewInTab(view);
}

int OrvexUpgradeController::onUpgrade()
{
    // The upgrade itself (its wait box, the download, the hand-over) is the
    // shell's.
    if (g_mainController)
        g_mainController->execAction(UString("startSelfUpgrade"));
    return 1;
}
