#include "KirraAppController.h"

// Registered under the app controller as its base, as the tile's lookup by
// class name expects, though the class derives from the Java controller.
U_IMPLEMENT_CLASS(KirraAppController, AppController)

U_BEGIN_ACTIONS(KirraAppController, JavaAppController)
U_END_ACTIONS()
