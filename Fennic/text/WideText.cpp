/*
 * Converts text between UTF-8, UTF-16 and the platform's wchar_t, with UTF-32 as the meeting
 * point, so surrogate pairs are joined and split in one helper each. Decoding never fails: a
 * malformed piece turns into U+FFFD and reading goes on. The functions share no state, and each
 * returns or appends to a string the caller owns.
 */
#include "WideText.h"

namespace {

std::u32string utf16ToUtf32(const std::u16string& text)
{
    std::u32string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        // A pair is joined only when a low surrogate really follows; a lone half falls to the next
        // branch. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            out += static_cast<char32_t>(0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            out += U'\xFFFD';
        } else {
            out += unit;
        }
    }
    return out;
}

std::u16string utf32ToUtf16(const std::u32string& text)
{
    std::u16string out;
    out.reserve(text.size());
    for (char32_t cp : text) {
        // Must come before the split below: a value above 0x10FFFF would give a first unit outside
        // the high-surrogate range.
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            cp = 0xFFFD;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

} // namespace

void appendUtf8(char32_t cp, std::string& out)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string wideToUtf8(const std::u16string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char32_t cp : utf16ToUtf32(text))
        appendUtf8(cp, out);
    return out;
}

std::u16string utf8ToWide(const std::string& text)
{
    std::u32string out;
    out.reserve(text.size());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const int extra = lead < 0x80 ? 0
            : (lead & 0xE0) == 0xC0   ? 1
            : (lead & 0xF0) == 0xE0   ? 2
            : (lead & 0xF8) == 0xF0   ? 3
                                      : -1;
        bool valid = extra >= 0 && i + extra < n;
        // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for 1, 2 or 3 extra bytes. E2
        // 82 AC starts with 2, then becomes 0x82 and 0x20AC.
        char32_t cp = extra > 0 ? (lead & (0x3F >> extra)) : lead;
        for (int k = 1; valid && k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            cp = (cp << 6) | (next & 0x3F);
        }
        if (!valid) {
            out += U'\xFFFD';
            // Only one byte is skipped, so a good character after a broken sequence survives: E2
            // 82 41 gives two U+FFFD and then 'A'.
            ++i;
            continue;
        }
        out += cp;
        i += extra + 1;
    }
    return utf32ToUtf16(out);
}

std::wstring utf16ToWchar(const std::u16string& text)
{
    const std::u32string wide = utf16ToUtf32(text);
    return std::wstring(wide.begin(), wide.end());
}

std::u16string wcharToUtf16(const std::wstring& text)
{
    return utf32ToUtf16(std::u32string(text.begin(), text.end()));
}
