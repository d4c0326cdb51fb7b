/*
 * Gives the desktop helpers one text form for lists, entries separated by "\n", along with a
 * warning log that doesn't repeat itself and the program's path. A list is changed by splitting
 * its text, altering the entries and writing it back whole, which is why addSiteToList holds the
 * list's lock from read to write.
 */
#include "MPUtilShared.h"

#include "Log.h"
#include "MPTool.h"
#include "UUrl.h"
#include "Util.h"

#include <mutex>
#include <set>

namespace MPUtil::detail {

UString programPath()
{
    return MPTool::instance()->getProgramPath();
}

UString programCommand()
{
    return Util::quoteArgument(programPath());
}

void logOnce(const UString& text)
{
    // Shared by all callers, and released before the text goes to the log.
    static std::mutex lock;
    static std::set<std::string> logged; // guarded by lock
    {
        std::lock_guard<std::mutex> hold(lock);
        if (!logged.insert(text.str()).second)
            return;
    }
    ULOG_WARN("%s", text.c_str());
}

// Never returns an empty vector: empty text gives one empty entry.
std::vector<UString> splitList(const UString& list)
{
    std::vector<UString> entries;
    const std::string& text = list.str();
    size_t start = 0;
    while (true) {
        const size_t end = text.find('\n', start);
        entries.emplace_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return entries;
        start = end + 1;
    }
}

UString joinList(const std::vector<UString>& entries)
{
    std::string text;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i > 0)
            text += '\n';
        text += entries[i].str();
    }
    return UString(text);
}

bool siteOfUrl(const UString& url, UString& site)
{
    const std::string& text = url.str();
    const size_t separator = text.find("://");
    if (separator == std::string::npos)
        return false;
    const size_t slash = text.find('/', separator + 3);
    const UUrl parsed(UString(text.substr(0, slash)).trim());
    site = parsed.scheme + "://" + parsed.host;
    return true;
}

void addSiteToList(const UString& url, std::mutex& lock, UString (*read)(), void (*write)(const UString&))
{
    UString site;
    if (!siteOfUrl(url, site))
        return;
    std::lock_guard<std::mutex> hold(lock);
    // Both callbacks run with the lock held, so neither may take it.
    const UString list = read();
    for (const UString& entry : splitList(list))
        if (entry == site)
            return;
    // The first site gets no separator, which would leave an empty entry before it.
    write(list.isEmpty() ? site : list + "\n" + site);
}

} // namespace MPUtil::detail
