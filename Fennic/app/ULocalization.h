#pragma once

#include "UString.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

class UResourceStore;

// Turns text keys into the user's language from the tables
// "localization/<language>.lproj/Localizable.strings" of the resource store.
// A key without a text translates to itself.
class ULocalization {
public:
    // Reads through `store` (not owned; may be null) in `language`.
    explicit ULocalization(UResourceStore* store = nullptr, const UString& language = UString("zh-Hans"));
    virtual ~ULocalization();

    // "English", "zh-Hans", "zh-Hant".
    virtual std::vector<UString> getLanguages();
    // False for any other name (letter case counts); a change empties the
    // table, which is loaded again on the next translate.
    virtual bool setLanguage(const UString& language);
    virtual UString getLanguage();
    // The key's text in the current language, "\n" pairs turned into line
    // breaks; the key itself when it has no text.
    virtual UString translate(const UString& key);

    // The key in the current language of the application context's
    // localization; the key itself when there is no context or localization.
    static UString tr(const UString& key);

    // Points the object at another store (or none) and empties the table.
    void setStore(UResourceStore* store);

    // Enters the lines of one table text into `table` (later lines win).
    static void parseTable(const UString& text, std::map<UString, UString>& table);

    // Changes whenever a translation may answer differently: a localization
    // made or gone, a change of language or of store. What was translated at
    // one value holds while it stays.
    static uint64_t generation();

private:
    // Guards the table, its lazy load and the language.
    std::mutex m_lock;
    UString m_language;
    std::map<UString, UString> m_table;
    UResourceStore* m_store;
};
