#include "UFontAliases.h"

#include "AppContext.h"
#include "Log.h"
#include "UResourceStore.h"

#include <fontconfig/fontconfig.h>

#include <memory>
#include <mutex>
#include <string>

namespace {

const char* const aliasResource = "fonts/aliases.conf";

bool load()
{
    // The program's own archive, also when the context reads from elsewhere
    // or does not exist yet.
    std::unique_ptr<char[]> bytes;
    int size = 0;
    AppContext* context = AppContext::getInstance(false);
    if (UResourceStore* store = context ? context->getResourceStore() : nullptr)
        size = store->read(aliasResource, bytes);
    if (size <= 0) {
        if (std::unique_ptr<UResourceStore> store = UResourceStore::createFromResource(UResourceStore::MainArchiveId))
            size = store->read(aliasResource, bytes);
    }
    if (size <= 0) {
        ULOG_WARN("The font aliases are missing; texts fall back to the default face");
        return false;
    }
    const std::string text(bytes.get(), static_cast<size_t>(size));
    // The rules join the current configuration, which the text layout reads.
    FcConfig* config = FcConfigGetCurrent();
    if (!config || !FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(text.c_str()), FcTrue)) {
        ULOG_WARN("The font aliases were refused by the font configuration");
        return false;
    }
    return true;
}

} // namespace

bool UFontAliases::install()
{
    static std::once_flag once;
    static bool installed = false;
    std::call_once(once, [] { installed = load(); });
    return installed;
}
