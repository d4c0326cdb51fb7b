/*
 * Parses file-dialog filter lists, derives a save name's extension and holds the process-wide
 * backend. parseFilters yields the filters defaultExtension reduces to one extension, which
 * withDefaultExtension appends to a path; these keep no state. get and install share the holder
 * under its lock, and get makes the platform backend when none is held.
 */
#include "UBoxBackend.h"

#include <mutex>

namespace {

// The backend lives for the whole process (never destroyed, so static
// destruction cannot pull it from under a late box).
struct BackendHolder {
    std::mutex lock;    // guards backend
    uptr<UBoxBackend> backend;
};

BackendHolder& holder()
{
    static auto* instance = new BackendHolder;
    return *instance;
}

} // namespace

std::vector<UBoxBackend::Filter> UBoxBackend::parseFilters(const UString& list)
{
    std::vector<Filter> filters;
    if (list.isEmpty())
        return filters;
    for (const UString& part : list.split(';')) {
        const int open = part.indexOf('(');
        if (open < 0)
            continue;
        const int close = part.indexOf(')', open);
        if (close < 0)
            continue;
        // For "PNG(*.png)" open is 3 and close is 9, so the pattern is the 5 characters "*.png".
        filters.push_back(Filter {part, part.substring(open + 1, close - open - 1)});
    }
    return filters;
}

UString UBoxBackend::defaultExtension(const std::vector<Filter>& filters)
{
    UString candidate;
    for (const Filter& filter : filters) {
        if (filter.pattern == "*.*")
            continue;
        // A second specific pattern leaves the choice open.
        candidate = candidate.isEmpty() ? filter.pattern : UString("*");
    }
    if (candidate == "*")
        return UString();
    if (candidate.startsWith("*."))
        return candidate.substring(2);
    return candidate;
}

UString UBoxBackend::withDefaultExtension(const UString& path, const UString& extension)
{
    if (extension.isEmpty() || path.isEmpty())
        return path;
    const int slash = path.lastIndexOf('/');
    const UString name = path.substring(slash + 1);
    // Dots in folder names do not count: "/a.b/pic" with "png" becomes "/a.b/pic.png".
    if (name.isEmpty() || name.indexOf('.') >= 0)
        return path;
    return path + UString(".") + extension;
}

UBoxBackend* UBoxBackend::get()
{
    BackendHolder& h = holder();
    std::lock_guard lock(h.lock);
    if (!h.backend)
        h.backend = createPlatform();
    return h.backend.get();
}

uptr<UBoxBackend> UBoxBackend::install(uptr<UBoxBackend> backend)
{
    BackendHolder& h = holder();
    std::lock_guard lock(h.lock);
    // The previous backend leaves with the caller, so a pointer obtained earlier from get() dies
    // when the caller frees it.
    std::swap(h.backend, backend);
    return backend;
}
