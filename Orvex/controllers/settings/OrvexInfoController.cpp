/*
 * Places the about page's view in a tab as soon as the view is created.
 */
#include "OrvexInfoController.h"

#include "UControllerView.h"

U_IMPLEMENT_CLASS(OrvexInfoController, UController)

OrvexInfoController::OrvexInfoController() = default;

OrvexInfoController::~OrvexInfoController() = default;

void OrvexInfoController::onViewCreated(UControllerView* view)
{
    showViewInTab(view);
}
