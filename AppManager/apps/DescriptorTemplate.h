#pragma once

#include "UString.h"

// A descriptor template of the resource archive ("misc/light_app_template.esc",
// "misc/plinth_app_template.esc") as UTF-8 text. Read on first use and kept for the
// life of the process; read again while the kept text is empty. Any thread.
UString readDescriptorTemplate(const char* name);
