#include "TextConvert.h"

#include <cerrno>
#include <cstring>
#include <mutex>

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

namespace {

// The charset of the user's locale, read from the environment as a program that
// called setlocale would see it. A process without any locale (the plain C
// locale) is taken as UTF-8, the normal charset of this system.
const std::string& systemCharset()
{
    static std::once_flag once;
    static std::string charset;
    std::call_once(once, [] {
        locale_t locale = newlocale(LC_CTYPE_MASK, "", nullptr);
        if (locale) {
            const char* name = nl_langinfo_l(CODESET, locale);
            if (name)
                charset = name;
            freelocale(locale);
        }
        if (charset.empty() || charset == "ANSI_X3.4-1968" || charset == "ASCII")
            charset = "UTF-8";
    });
    return charset;
}

// Converts with iconv; an input unit that cannot be converted is replaced
// (replacement in the target charset) and skipped.
std::string convert(const char* from, const char* to, const char* input, std::size_t length,
                    std::size_t unit, const std::string& replacement)
{
    std::string output;
    iconv_t cd = iconv_open(to, from);
    if (cd == iconv_t(-1))
        return output;
    char* in = const_cast<char*>(input);
    std::size_t inLeft = length;
    char buffer[4096];
    while (inLeft > 0) {
        char* out = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t result = iconv(cd, &in, &inLeft, &out, &outLeft);
        output.append(buffer, std::size_t(out - buffer));
        if (result != std::size_t(-1))
            break;
        if (errno == E2BIG)
            continue;
        // EILSEQ or EINVAL (cut short): replace one unit and go on.
        output += replacement;
        const std::size_t skip = inLeft < unit ? inLeft : unit;
        in += skip;
        inLeft -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    char* out = buffer;
    std::size_t outLeft = sizeof buffer;
    iconv(cd, nullptr, nullptr, &out, &outLeft);
    output.append(buffer, std::size_t(out - buffer));
    iconv_close(cd);
    return output;
}

} // namespace

std::u16string bytesToWide(const std::string& bytes, bool utf8)
{
    const std::size_t length = std::strlen(bytes.c_str());
    const char16_t replacementChar = 0xFFFD;
    const std::string replacement(reinterpret_cast<const char*>(&replacementChar), sizeof replacementChar);
    const std::string wide = convert(utf8 ? "UTF-8" : systemCharset().c_str(), "UTF-16LE", bytes.data(), length,
                                     1, replacement);
    std::u16string result(wide.size() / 2, u'\0');
    std::memcpy(result.data(), wide.data(), result.size() * 2);
    return result;
}

std::string wideToBytes(const std::u16string& text, bool utf8)
{
    std::size_t length = 0;
    while (length < text.size() && text[length] != u'\0')
        ++length;
    return convert("UTF-16LE", utf8 ? "UTF-8" : systemCharset().c_str(),
                   reinterpret_cast<const char*>(text.data()), length * 2, 2, "?");
}
