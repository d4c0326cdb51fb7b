/*
 * Looks up texts by key in a table that translate loads from the resource store whenever it finds
 * it empty. A change of language or store just empties the table under the same lock, so the next
 * translate loads afresh. The static tr goes through the application context, and a process-wide
 * counter tells holders of translated texts when to ask again.
 */
#include "ULocalization.h"

#include "AppContext.h"
#include "UResourceStore.h"

#include <atomic>
#include <memory>

namespace {

const char* const kLanguages[] = {"English", "zh-Hans", "zh-Hant"};

std::atomic<uint64_t> g_generation {1};

} // namespace

ULocalization::ULocalization(UResourceStore* store, const UString& language)
    : m_language(language)
    , m_store(store)
{
    ++g_generation;
}

ULocalization::~ULocalization()
{
    ++g_generation;
}

uint64_t ULocalization::generation()
{
    return g_generation.load();
}

UString ULocalization::tr(const UString& key)
{
    AppContext* context = AppContext::getInstance(false);
    ULocalization* localization = context ? context->getLocalization() : nullptr;
    return localization ? localization->translate(key) : key;
}

std::vector<UString> ULocalization::getLanguages()
{
    return {UString(kLanguages[0]), UString(kLanguages[1]), UString(kLanguages[2])};
}

bool ULocalization::setLanguage(const UString& language)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Checked before the known names, so the current language keeps its table and the generation,
    // even one outside kLanguages given to the constructor.
    if (language == m_language)
        return true;
    bool known = false;
    for (const char* name : kLanguages)
        known = known || language == name;
    if (!known)
        return false;
    m_language = language;
    m_table.clear();
    ++g_generation;
    return true;
}

UString ULocalization::getLanguage()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_language;
}

void ULocalization::setStore(UResourceStore* store)
{
    // Waits for a translate still reading the old store, so the caller can delete that store once
    // this returns.
    std::lock_guard<std::mutex> guard(m_lock);
    m_store = store;
    m_table.clear();
    ++g_generation;
}

void ULocalization::parseTable(const UString& text, std::map<UString, UString>& table)
{
    // The line "OK" = "Yes"; gives key OK and value Yes. The split is at the first '=', so a value
    // may hold '=' but a key cannot.
    const char* trimSet = "\r \";";
    for (const UString& line : text.split('\n', false)) {
        const std::string& bytes = line.str();
        const size_t equals = bytes.find('=');
        if (equals == std::string::npos)
            continue;
        const UString key = UString(bytes.substr(0, equals)).trim(trimSet);
        const UString value = UString(bytes.substr(equals + 1)).trim(trimSet);
        table[key] = value;
    }
}

UString ULocalization::translate(const UString& key)
{
    UString text;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // A load that yields no entries leaves the table empty, so the next call reads the store
        // again.
        if (m_table.empty() && m_store) {
            const UString name = UString("localization/") + m_language + UString(".lproj/Localizable.strings");
            std::unique_ptr<char[]> bytes;
            const int size = m_store->read(name, bytes);
            if (size > 0)
                parseTable(UString::fromBytes(bytes.get(), static_cast<size_t>(size), "UTF-8"), m_table);
        }
        const auto found = m_table.find(key);
        text = (found == m_table.end() || found->second.isEmpty()) ? key : found->second;
    }
    return text.replace(UString("\\n"), UString("\n"));
}
