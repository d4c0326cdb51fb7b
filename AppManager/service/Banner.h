#pragma once

#include "UString.h"

// One banner of the home view, as the service names it, with the local copy of
// its image once one was fetched.
struct Banner {
    UString id;
    UString bannerpath;  // address of the banner image
    UString bannerurl;   // what the banner opens
    UString maintitle;
    UString subtitle;
    UString imageFile;   // path of the local copy of the image
};
