#include "JsonNumberLocale.h"

#include <langinfo.h>
#include <locale.h>

JsonNumberLocale::JsonNumberLocale()
{
    const char* mark = nl_langinfo(RADIXCHAR);
    if (mark && mark[0] != '\0' && mark[1] == '\0')
        return;
    // Made once and never freed: a locale object lives as long as the process.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (cLocale)
        m_previous = uselocale(cLocale);
}

JsonNumberLocale::~JsonNumberLocale()
{
    if (m_previous)
        uselocale(static_cast<locale_t>(m_previous));
}
