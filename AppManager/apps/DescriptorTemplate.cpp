/*
 * Reads named text templates from the resource store, keeps them in memory, and fills their
 * placeholders with values. The kept texts are shared under a lock; filling works on its arguments
 * alone.
 */
#include "DescriptorTemplate.h"

#include "AppContext.h"
#include "UResourceStore.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace {

struct KeptTemplates {
    std::mutex lock;    // guards texts
    std::map<std::string, UString> texts;
};

} // namespace

UString readDescriptorTemplate(const char* name)
{
    // Never deleted, so it stays usable while other static objects are destroyed at exit.
    static auto* kept = new KeptTemplates;
    std::lock_guard hold(kept->lock);
    UString& text = kept->texts[name];
    // An empty text counts as not read, so a failed read is tried again at the next call.
    if (text.isEmpty()) {
        UResourceStore* store = AppContext::getInstance(true)->getResourceStore();
        std::unique_ptr<char[]> bytes;
        const int size = store ? store->read(UString(name), bytes) : 0;
        if (size > 0)
            text = UString::fromBytes(bytes.get(), static_cast<size_t>(size), "UTF-8");
    }
    return text;
}

UString fillDescriptorTemplate(const UString& text, const std::vector<std::pair<UString, UString>>& values)
{
    // One pass, so inserted values are not searched again: "{a}{b}" with {a} as "{b}" and {b} as
    // "x" gives "{b}x".
    const std::string& bytes = text.str();
    std::string filled;
    filled.reserve(bytes.size());
    size_t at = 0;
    while (at < bytes.size()) {
        bool replaced = false;
        if (bytes[at] == '{') {
            for (const auto& [placeholder, value] : values) {
                if (!placeholder.isEmpty() && bytes.compare(at, placeholder.str().size(), placeholder.str()) == 0) {
                    filled += value.str();
                    at += placeholder.str().size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced)
            filled += bytes[at++];
    }
    return UString(std::move(filled));
}
