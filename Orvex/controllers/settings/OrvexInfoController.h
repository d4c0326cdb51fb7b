#pragma once

#include "UController.h"

// The about page's controller; its model's "title" names the page's title (a
// localization key). For now an empty page.
class OrvexInfoController : public UController {
public:
    OrvexInfoController();
    ~OrvexInfoController() override;
};
