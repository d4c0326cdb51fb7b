#pragma once

#include "UString.h"

#include <utility>
#include <vector>

// A descriptor template of the resource archive ("misc/light_app_template.esc",
// "misc/plinth_app_template.esc") as UTF-8 text. Read on first use and kept for the
// life of the process; read again while the kept text is empty. Any thread.
UString readDescriptorTemplate(const char* name);

// The template with every occurrence of each placeholder replaced by its value, in one
// pass over the template: a value is never searched again, so text from a page or a
// server that holds another placeholder's name stays the text it is.
UString fillDescriptorTemplate(const UString& text, const std::vector<std::pair<UString, UString>>& values);
