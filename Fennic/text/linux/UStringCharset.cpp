/*
 * Converts byte texts between a named charset and UTF-8 through iconv. Both public functions turn
 * the caller's charset, a name or a Windows code page number in digits, into an iconv name and
 * hand over to one shared loop, differing only in direction. The result is all or nothing: on
 * failure the output is left empty, even if part of the text had converted.
 */
#include "UStringCharset.h"

#include <cerrno>
#include <cstring>
#include <iconv.h>

namespace {

// Windows code pages whose iconv name is not simply "CP" followed by the number.
struct CodePageName {
    int codePage;
    const char* name;
};

constexpr CodePageName kCodePageNames[] = {
    {1200, "UTF-16LE"},    {1201, "UTF-16BE"},    {12000, "UTF-32LE"},   {12001, "UTF-32BE"},
    {65000, "UTF-7"},      {65001, "UTF-8"},      {20127, "ASCII"},      {20866, "KOI8-R"},
    {21866, "KOI8-U"},     {20932, "EUC-JP"},     {51932, "EUC-JP"},     {51936, "GB2312"},
    {20936, "GB2312"},     {51949, "EUC-KR"},     {52936, "HZ-GB-2312"}, {54936, "GB18030"},
    {50220, "ISO-2022-JP"}, {50221, "ISO-2022-JP"}, {50222, "ISO-2022-JP"},
    {50225, "ISO-2022-KR"}, {10000, "MACINTOSH"},  {28591, "ISO-8859-1"}, {28592, "ISO-8859-2"},
    {28593, "ISO-8859-3"}, {28594, "ISO-8859-4"},  {28595, "ISO-8859-5"}, {28596, "ISO-8859-6"},
    {28597, "ISO-8859-7"}, {28598, "ISO-8859-8"},  {28599, "ISO-8859-9"}, {28603, "ISO-8859-13"},
    {28605, "ISO-8859-15"},
};

std::string iconvName(const char* charset)
{
    const size_t n = std::strlen(charset);
    // Nine digits at most keep the number below within an int; anything longer is taken as a name
    // and passed on unchanged.
    if (n == 0 || n > 9)
        return charset;
    int codePage = 0;
    for (size_t i = 0; i < n; ++i) {
        if (charset[i] < '0' || charset[i] > '9')
            return charset;
        codePage = codePage * 10 + (charset[i] - '0');
    }
    for (const CodePageName& entry : kCodePageNames) {
        // The table goes first, since its entries need another name: "65001" gives "UTF-8", while
        // "1252" is not listed and becomes "CP1252".
        if (entry.codePage == codePage)
            return entry.name;
    }
    return "CP" + std::to_string(codePage);
}

} // namespace

namespace {

// Converts between two iconv names; see ustringCharsetToUtf8 for the answers.
bool convertCharset(const char* bytes, size_t byteCount, const char* from, const char* to, std::string& out)
{
    // Emptied before the input is read, so `bytes` must not point into `out`.
    out.clear();
    if (!bytes || byteCount == 0)
        return false;
    // iconv_open takes the target charset first, then the source.
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;

    // Rarely more than twice the bytes; grow on demand.
    out.resize(byteCount * 2 + 16);
    char* in = const_cast<char*>(bytes);
    size_t inLeft = byteCount;
    size_t written = 0;
    bool ok = true;
    while (inLeft > 0) {
        // Worked out anew each round, because growing `out` may move its buffer.
        char* dst = out.data() + written;
        size_t dstLeft = out.size() - written;
        const size_t r = iconv(cd, &in, &inLeft, &dst, &dstLeft);
        // Counted before the result is checked: a call that stops with E2BIG has already stored
        // some output and moved `in` past the bytes it used.
        written = out.size() - dstLeft;
        if (r != static_cast<size_t>(-1))
            continue;
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        // EILSEQ (bytes not valid in the charset) or EINVAL (a sequence cut short).
        ok = false;
        break;
    }
    if (ok) {
        // Flush any pending shift state of stateful charsets.
        for (;;) {
            // A charset such as ISO-2022-JP may need a closing escape sequence to return to its
            // initial state; without this call the text could end in the shifted state. This too
            // can run out of room, hence the loop.
            char* dst = out.data() + written;
            size_t dstLeft = out.size() - written;
            const size_t r = iconv(cd, nullptr, nullptr, &dst, &dstLeft);
            written = out.size() - dstLeft;
            if (r != static_cast<size_t>(-1))
                break;
            if (errno != E2BIG) {
                ok = false;
                break;
            }
            out.resize(out.size() * 2);
        }
    }
    iconv_close(cd);
    // No output counts as failure as well, so success always means at least one byte in `out`.
    if (!ok || written == 0) {
        out.clear();
        return false;
    }
    // Cuts off the unused room, which would otherwise stay as trailing zero bytes.
    out.resize(written);
    return true;
}

} // namespace

bool ustringCharsetToUtf8(const char* bytes, size_t byteCount, const char* charset, std::string& out)
{
    out.clear();
    if (!charset)
        return false;
    return convertCharset(bytes, byteCount, iconvName(charset).c_str(), "UTF-8", out);
}

bool ustringUtf8ToCharset(const char* bytes, size_t byteCount, const char* charset, std::string& out)
{
    out.clear();
    if (!charset)
        return false;
    return convertCharset(bytes, byteCount, "UTF-8", iconvName(charset).c_str(), out);
}
