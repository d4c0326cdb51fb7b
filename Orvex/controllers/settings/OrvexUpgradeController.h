#pragma once

#include "UController.h"

// The about and upgrade page's controller, shown as "OrvexInfo". For now an
// empty page: its actions come with the page itself.
class OrvexUpgradeController : public UController {
public:
    OrvexUpgradeController();
    ~OrvexUpgradeController() override;
};
