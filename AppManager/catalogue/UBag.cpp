/*
 * Reads a value by key; an absent key yields the default, uninserted.
 */
#include "UBag.h"

UValue UBag::get(const UString& key, const UValue& defaultValue) const
{
    const auto found = m_values.find(key);
    return found == m_values.end() ? defaultValue : found->second;
}
