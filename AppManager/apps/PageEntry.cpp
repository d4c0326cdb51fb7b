/*
 * Each accessor holds the lock for its whole body, and the getters return by value, so no caller
 * keeps a reference into guarded text.
 */
#include "PageEntry.h"

UString PageEntry::getIpcName() const
{
    std::lock_guard lock(m_mutex);
    return m_ipcName;
}

void PageEntry::setIpcName(const UString& name)
{
    std::lock_guard lock(m_mutex);
    m_ipcName = name;
}

UString PageEntry::getArguments() const
{
    std::lock_guard lock(m_mutex);
    return m_arguments;
}

void PageEntry::setArguments(const UString& arguments)
{
    std::lock_guard lock(m_mutex);
    m_arguments = arguments;
}
