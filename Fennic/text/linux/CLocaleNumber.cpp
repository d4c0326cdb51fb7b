#include "CLocaleNumber.h"

#include <locale.h>
#include <stdlib.h>

double cLocaleAtof(const char* text)
{
    // Made once and never freed: a locale object lives as long as the process.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (text == nullptr)
        return 0.0;
    return cLocale ? strtod_l(text, nullptr, cLocale) : strtod(text, nullptr);
}
