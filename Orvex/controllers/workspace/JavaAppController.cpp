#include "JavaAppController.h"

U_IMPLEMENT_CLASS(JavaAppController, AppController)

U_BEGIN_ACTIONS(JavaAppController, AppController)
U_END_ACTIONS()
