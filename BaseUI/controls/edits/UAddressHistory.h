#pragma once

#include "UString.h"

#include <cstdint>
#include <vector>

// The addresses a user committed in the address bar, newest first, one per
// line in the file "address_history" of a folder of the user's (the address
// bar's owner names it). They are what the address bar offers as
// completions. An address is kept without its query and fragment, which may
// carry sign-on tickets; at most `limit` addresses are kept.
class UAddressHistory {
public:
    static constexpr int32_t limit = 200;

    explicit UAddressHistory(const UString& folder);

    UString getPath() const;
    // The addresses, newest first; none when the file is missing.
    std::vector<UString> load() const;
    // Puts the address at the top, dropping an equal older one; false when
    // there is nothing to keep or the file cannot be written.
    bool add(const UString& address) const;
    // What add keeps of an address: trimmed, cut before '?' and '#'.
    static UString keptForm(const UString& address);

private:
    UString m_folder;
};
