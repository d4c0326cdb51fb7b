#pragma once

#include "UController.h"

// The system settings tab's controller. For now an empty page: loadSettings
// fills no model yet.
class SysSettingController : public UController {
public:
    SysSettingController();
    ~SysSettingController() override;
    // Fills the page model from the stored settings.
    void loadSettings();
};
