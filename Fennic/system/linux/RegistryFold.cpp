/*
 * Gives the form of a name under which keys and values are filed and looked up. registryFold has
 * decodeAt take one character at a time and advance the index, lowers it and appends it as UTF-8.
 * Letters A to Z are shifted directly; others go through a C.UTF-8 locale made once, so the
 * process's own locale has no influence. If that locale cannot be made, they stay unchanged.
 */
#include "RegistryFold.h"

#include "WideText.h"

#include <cwctype>
#include <locale.h>

namespace {

// Decodes one UTF-8 sequence at `i`; a malformed byte stands for itself (mapped into
// 0xDC80..0xDCFF so it stays distinct from every real character and is never folded).
char32_t decodeAt(const std::string& text, size_t& i)
{
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    const int extra = lead < 0x80 ? 0
        : (lead & 0xE0) == 0xC0   ? 1
        : (lead & 0xF0) == 0xE0   ? 2
        : (lead & 0xF8) == 0xF0   ? 3
                                  : -1;
    if (extra == 0) {
        ++i;
        return lead;
    }
    bool valid = extra > 0 && i + extra < text.size();
    // The mask keeps the lead's payload bits: for C3 A9, 0xC3 & 0x1F is 3, and 3 << 6 | 0x29 gives
    // 0xE9.
    char32_t cp = valid ? (lead & (0x3F >> extra)) : 0;
    for (int k = 1; valid && k <= extra; ++k) {
        valid = (byte(i + k) & 0xC0) == 0x80;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // Only the lead is consumed, so the bytes after it are decoded afresh.
    if (!valid) {
        ++i;
        return 0xDC00 + lead;
    }
    i += extra + 1;
    return cp;
}

locale_t foldLocale()
{
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return locale;
}

} // namespace

std::string registryFold(const std::string& name)
{
    std::string out;
    out.reserve(name.size());
    const locale_t locale = foldLocale();
    for (size_t i = 0; i < name.size();) {
        char32_t cp = decodeAt(name, i);
        if (cp < 0x80)
            cp = (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
        else if (locale != static_cast<locale_t>(0) && !(cp >= 0xDC80 && cp <= 0xDCFF))
            cp = static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), locale));
        appendUtf8(cp, out);
    }
    return out;
}
