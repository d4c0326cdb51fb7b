#pragma once

#include "ArgsInfo.h"

// The launch arguments of a web ("url") execute entry: which browser opens the page
// and how. Only the base's commandline carries page parameters.
class LightArgsInfo : public ArgsInfo {
public:
    UString browser;
    UString options;
    UString version;
    UString compatibleMode;
    UString trustedSite;
    UString supports;
    bool useFlash = false;
};
