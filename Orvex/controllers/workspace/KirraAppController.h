#pragma once

#include "JavaAppController.h"

// The controller of a Kirra app's tile, made by name ("KirraAppController")
// for apps of the class "KirraApp". It reaches the Java and the app
// controller's actions through its base tables.
class KirraAppController : public JavaAppController {
    U_DECLARE_CLASS(KirraAppController)
    U_DECLARE_ACTIONS()
public:
    KirraAppController() = default;
};
