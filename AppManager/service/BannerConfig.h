#pragma once

#include "Banner.h"
#include "UString.h"

#include <memory>
#include <vector>

// The banner settings of the home view and its banners in the service's order.
class BannerConfig {
public:
    // The values a fresh answer starts from: shown, style "extend", no banners;
    // forbiddenSystem stays as it is.
    void reset();

    bool show = true;
    UString defaultStyle = "none";  // the banner area's style name, as the service sends it
    bool forbiddenSystem = false;   // the service's switch, kept for the banner view
    std::vector<std::shared_ptr<Banner>> banners;
};
