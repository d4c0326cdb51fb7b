/*
 * Keeps recent addresses in a text file and rewrites it whole at each add: the new address goes
 * first, then the older ones that load reads back, without repeats of it.
 */
#include "UAddressHistory.h"

#include "UtilFile.h"

UAddressHistory::UAddressHistory(const UString& folder)
    : m_folder(folder)
{
}

UString UAddressHistory::getPath() const
{
    return m_folder + "/address_history";
}

UString UAddressHistory::keptForm(const UString& address)
{
    UString kept = address.trim();
    // Both cuts are made whatever the order of the marks: "page#x?y" becomes "page#x" and then
    // "page".
    for (const uint32_t stop : {uint32_t('?'), uint32_t('#')}) {
        const int at = kept.indexOf(stop);
        if (at >= 0)
            kept = kept.substring(0, at);
    }
    return kept.trim();
}

std::vector<UString> UAddressHistory::load() const
{
    std::vector<UString> addresses;
    if (m_folder.isEmpty())
        return addresses;
    for (const UString& line : Util::readFile(getPath()).split('\n')) {
        if (!line.isEmpty())
            addresses.push_back(line);
    }
    return addresses;
}

bool UAddressHistory::add(const UString& address) const
{
    const UString kept = keptForm(address);
    if (m_folder.isEmpty() || kept.isEmpty())
        return false;
    UString content = kept;
    // Counts the new address too, so up to 199 older lines follow it.
    int32_t count = 1;
    for (const UString& line : load()) {
        if (count >= limit)
            break;
        if (line == kept)
            continue;
        content += "\n";
        content += line;
        ++count;
    }
    return Util::writeFile(content, getPath());
}
