#pragma once

#include "UController.h"

// The help tab's controller. For now an empty page.
class HelpController : public UController {
public:
    HelpController();
    ~HelpController() override;
};
