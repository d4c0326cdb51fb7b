#pragma once

#include "UString.h"

// One help article: a search result carries the first three texts, a fetched
// article all six.
struct HelpInfo {
    UString id;
    UString title;
    UString description;
    UString solventContent;  // the answer, in Markdown
    UString company;
    UString serviceCodeOrgName;
};
