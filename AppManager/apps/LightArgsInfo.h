#pragma once

#include "ArgsInfo.h"

class UXmlNode;

// The launch arguments of a web ("url") execute entry: which browser opens the page
// and how. Only the base's commandLine carries page parameters.
class LightArgsInfo : public ArgsInfo {
public:
    // The browser's attributes of a "url" element: "browser" and "supports" lower
    // case, "supports" without commas at its ends, and a browser the page does not
    // list among those it supports gives way to "ie" when listed, else "chrome".
    // "useFlash" when given, else flashDefault.
    void readBrowser(UXmlNode* execute, bool flashDefault);

    // "ie", "chrome", "edge" and the like (edit attribute "openby").
    UString browser;
    UString options;
    UString version;
    UString compatibleMode;
    UString trustedSite;
    // Comma-separated, lower case.
    UString supports;
    bool useFlash = false;
};
