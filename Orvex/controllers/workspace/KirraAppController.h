#pragma once

#include "JavaAppController.h"

// The controller of a Kirra app's tile, made by name ("KirraAppController")
// for apps of the class "KirraApp". It reaches the Java and the app
// controller's actions through its base tables; its menu adds running as
// administrator, binding the identity-service user and clearing the cache.
class KirraAppController : public JavaAppController {
    U_DECLARE_CLASS(KirraAppController)
    U_DECLARE_ACTIONS()
public:
    KirraAppController() = default;

    // The Java controller's menu; then, unless the install failed, for a
    // client of version 6 (or none) or a Kirra cloud app "AppRunAsAdmin" and,
    // signed in with the binding program present, "BindKVOUser"; then always
    // "AppClearCache".
    bool getContextMenuItems(UShape* item, std::vector<UMenuItem>& items) override;
};
