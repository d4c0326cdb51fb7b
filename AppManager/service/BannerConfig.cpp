/*
 * Resets the settings in place; banners still shared elsewhere outlive the cleared list.
 */
#include "BannerConfig.h"

void BannerConfig::reset()
{
    show = true;
    defaultStyle = "extend";
    banners.clear();
}
