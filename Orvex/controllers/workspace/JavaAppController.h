#pragma once

#include "AppController.h"

// The controller of a Java app's tile, made by name ("JavaAppController")
// for apps of the class "JavaApp". Its actions add to the app controller's.
class JavaAppController : public AppController {
    U_DECLARE_CLASS(JavaAppController)
    U_DECLARE_ACTIONS()
public:
    JavaAppController() = default;
};
