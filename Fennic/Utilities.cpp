/*
 * Provides wide-text helpers, a lookup from charset name to code page, a version comparison and
 * the search for an installed Java runtime in the registry. The search ties them together:
 * getJavaHome tries the wanted version through readJavaHome and, if allowed, falls back on the
 * registered current version when isVersionAbove ranks it higher. Registry texts are UTF-8 and are
 * converted with the WideText functions on the way in and out. The functions keep no changing
 * state of their own.
 */
#include "Utilities.h"

#include "WideText.h"

#include <algorithm>

namespace {

bool isWhite(wchar_t c)
{
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\v' || c == L'\f';
}

// Compares position by position below `limit`; -1/1 for the first difference, 0 when none.
int compareUnits(const std::wstring& a, const std::wstring& b, size_t limit)
{
    // Also stops at the end of the shorter text, so 0 means only that the shared positions agree.
    // Callers must check the lengths themselves. Characters are compared by code, not as numbers.
    for (size_t i = 0; i < limit && i < a.size() && i < b.size(); ++i) {
        if (a[i] != b[i])
            return a[i] > b[i] ? 1 : -1;
    }
    return 0;
}

// The comparison of two version texts whose markers (the pre-release '-', or the build '+'
// inside a pre-release part) sit at aMark and bMark (npos: none) and where not both are marked.
bool aboveByMarkers(const std::wstring& a, size_t aMark, const std::wstring& b, size_t bMark)
{
    // The marker's index is also the length of the text before it, which is why sizes are compared
    // with it below.
    const size_t npos = std::wstring::npos;
    if (aMark == npos && bMark == npos)
        return a.compare(b) > 0;
    if (aMark == npos) {
        // Only b has a pre-release part: a release is above its own pre-release.
        const int d = compareUnits(a, b, bMark);
        // With a = "1.8" and b = "1.8-beta" the marker is at 3 and a has 3 characters, so a is
        // above. With a = "1" the text ends before the marker and a is not above.
        return d != 0 ? d > 0 : a.size() >= bMark;
    }
    const int d = compareUnits(a, b, aMark);
    // The mirror case: "1.8-beta" is not above "1.8", as 3 < 3 fails, but it is above "1", which
    // is a shorter prefix.
    return d != 0 ? d > 0 : b.size() < aMark;
}

} // namespace

namespace Utilities {

std::wstring replaceAll(const std::wstring& text, const std::wstring& from, const std::wstring& to)
{
    // An empty search text would be found at pos every time without moving on, and the loop would
    // never end.
    if (from.empty())
        return text;
    std::wstring out;
    size_t pos = 0;
    for (;;) {
        const size_t hit = text.find(from, pos);
        if (hit == std::wstring::npos)
            break;
        out.append(text, pos, hit - pos);
        out += to;
        // The search goes on behind the hit in the source text, so inserted text is never searched
        // again: replacing "a" with "aa" in "aba" gives "aabaa" and ends.
        pos = hit + from.size();
    }
    // After a hit at the very end pos equals the size, which append accepts and then adds nothing.
    out.append(text, pos, std::wstring::npos);
    return out;
}

std::wstring trimWide(const std::wstring& text)
{
    size_t begin = 0, end = text.size();
    while (begin < end && isWhite(text[begin]))
        ++begin;
    // For a text of white space only, begin has already reached end, so this loop does not run and
    // the result is empty.
    while (end > begin && isWhite(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

bool startsWith(const wchar_t* text, const wchar_t* prefix)
{
    // Tested before the text, so a null or empty prefix matches even a null text.
    if (!prefix || !*prefix)
        return true;
    if (!text)
        return false;
    for (; *prefix; ++text, ++prefix) {
        if (*text != *prefix)
            return false; // also when the text ends first
    }
    return true;
}

// Ignores ASCII case and surrounding white space: " GBK " becomes "gbk" and gives 936. An empty or
// unknown name gives 65001, the same as "utf-8".
unsigned getCodePage(const std::wstring& charset)
{
    // Built on the first call and searched in order. New entries must be lower case without outer
    // blanks, or the normalised name can never equal them.
    static const std::vector<std::pair<const wchar_t*, unsigned>> table = {
        {L"utf-8", 65001}, {L"utf-7", 65000}, {L"gb2312", 936}, {L"gbk", 936}, {L"ibm037", 37}, {L"ibm437", 437},
        {L"ibm500", 500}, {L"asmo-708", 708}, {L"dos-720", 720}, {L"ibm737", 737}, {L"ibm775", 775},
        {L"ibm850", 850}, {L"ibm852", 852}, {L"ibm855", 855}, {L"ibm857", 857}, {L"ibm00858", 858},
        {L"ibm860", 860}, {L"ibm861", 861}, {L"dos-862", 862}, {L"ibm863", 863}, {L"ibm864", 864},
        {L"ibm865", 865}, {L"cp866", 866}, {L"ibm869", 869}, {L"ibm870", 870}, {L"windows-874", 874},
        {L"cp875", 875}, {L"shift_jis", 932}, {L"ks_c_5601-1987", 949}, {L"big5", 950}, {L"ibm1026", 1026},
        {L"ibm01047", 1047}, {L"ibm01140", 1140}, {L"ibm01141", 1141}, {L"ibm01142", 1142}, {L"ibm01143", 1143},
        {L"ibm01144", 1144}, {L"ibm01145", 1145}, {L"ibm01146", 1146}, {L"ibm01147", 1147}, {L"ibm01148", 1148},
        {L"ibm01149", 1149}, {L"utf-16", 1200}, {L"unicodefffe", 1201}, {L"windows-1250", 1250},
        {L"windows-1251", 1251}, {L"windows-1252", 1252}, {L"windows-1253", 1253}, {L"windows-1254", 1254},
        {L"windows-1255", 1255}, {L"windows-1256", 1256}, {L"windows-1257", 1257}, {L"windows-1258", 1258},
        {L"johab", 1361}, {L"macintosh", 10000}, {L"x-mac-japanese", 10001}, {L"x-mac-chinesetrad", 10002},
        {L"x-mac-korean", 10003}, {L"x-mac-arabic", 10004}, {L"x-mac-hebrew", 10005}, {L"x-mac-greek", 10006},
        {L"x-mac-cyrillic", 10007}, {L"x-mac-chinesesimp", 10008}, {L"x-mac-romanian", 10010},
        {L"x-mac-ukrainian", 10017}, {L"x-mac-thai", 10021}, {L"x-mac-ce", 10029}, {L"x-mac-icelandic", 10079},
        {L"x-mac-turkish", 10081}, {L"x-mac-croatian", 10082}, {L"utf-32", 12000}, {L"utf-32be", 12001},
        {L"x-chinese_cns", 20000}, {L"x-cp20001", 20001}, {L"x_chinese-eten", 20002}, {L"x-cp20003", 20003},
        {L"x-cp20004", 20004}, {L"x-cp20005", 20005}, {L"x-ia5", 20105}, {L"x-ia5-german", 20106},
        {L"x-ia5-swedish", 20107}, {L"x-ia5-norwegian", 20108}, {L"us-ascii", 20127}, {L"x-cp20261", 20261},
        {L"x-cp20269", 20269}, {L"ibm273", 20273}, {L"ibm277", 20277}, {L"ibm278", 20278}, {L"ibm280", 20280},
        {L"ibm284", 20284}, {L"ibm285", 20285}, {L"ibm290", 20290}, {L"ibm297", 20297}, {L"ibm420", 20420},
        {L"ibm423", 20423}, {L"ibm424", 20424}, {L"x-ebcdic-koreanextended", 20833}, {L"ibm-thai", 20838},
        {L"koi8-r", 20866}, {L"ibm871", 20871}, {L"ibm880", 20880}, {L"ibm905", 20905}, {L"ibm00924", 20924},
        {L"euc-jp", 20932}, {L"x-cp20936", 20936}, {L"x-cp20949", 20949}, {L"cp1025", 21025}, {L"koi8-u", 21866},
        {L"iso-8859-1", 28591}, {L"iso-8859-2", 28592}, {L"iso-8859-3", 28593}, {L"iso-8859-4", 28594},
        {L"iso-8859-5", 28595}, {L"iso-8859-6", 28596}, {L"iso-8859-7", 28597}, {L"iso-8859-8", 28598},
        {L"iso-8859-9", 28599}, {L"iso-8859-13", 28603}, {L"iso-8859-15", 28605}, {L"x-europa", 29001},
        {L"iso-8859-8-i", 38598}, {L"iso-2022-jp", 50220}, {L"csiso2022jp", 50221}, {L"iso-2022-kr", 50225},
        {L"x-cp50227", 50227}, {L"euc-cn", 51936}, {L"euc-kr", 51949}, {L"hz-gb-2312", 52936},
        {L"gb18030", 54936}, {L"x-iscii-de", 57002}, {L"x-iscii-be", 57003}, {L"x-iscii-ta", 57004},
        {L"x-iscii-te", 57005}, {L"x-iscii-as", 57006}, {L"x-iscii-or", 57007}, {L"x-iscii-ka", 57008},
        {L"x-iscii-ma", 57009}, {L"x-iscii-gu", 57010}, {L"x-iscii-pa", 57011},
    };
    std::wstring name = charset;
    // Only A to Z are folded, so the result does not depend on the locale.
    for (wchar_t& c : name)
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c + 32);
    name = trimWide(name);
    for (const auto& [entry, codePage] : table)
        if (name == entry)
            return codePage;
    return 65001;
}

std::wstring getShortPathName(const std::wstring& path)
{
    return path;
}

// Strictly above: equal texts give false, so swapping the arguments does not simply negate the
// result.
bool isVersionAbove(const std::wstring& a, const std::wstring& b)
{
    const size_t npos = std::wstring::npos;
    const size_t aDash = a.find(L'-'), bDash = b.find(L'-');
    if (aDash == npos || bDash == npos)
        return aboveByMarkers(a, aDash, b, bDash);

    // Both carry a pre-release part (callers never pass such texts): the later '-' wins outright;
    // at the same place the pre-release parts decide with '+' in the role of '-', and when both
    // have a '+' at the same place, their pre-release parts and then their build parts as texts.
    if (aDash != bDash)
        return aDash > bDash;
    // Both parts keep their leading '-', so the '+' positions count from it. For "1.8-rc+5" and
    // "1.8-rc+4" the '+' is at 3 in both, "-rc" equals "-rc", and "+5" against "+4" makes the
    // first one above.
    const std::wstring aPre = a.substr(aDash), bPre = b.substr(bDash);
    const size_t aPlus = aPre.find(L'+'), bPlus = bPre.find(L'+');
    if (aPlus == npos || bPlus == npos)
        return aboveByMarkers(aPre, aPlus, bPre, bPlus);
    if (aPlus != bPlus)
        return aPlus > bPlus;
    const int d = aPre.compare(0, aPlus, bPre, 0, bPlus);
    if (d != 0)
        return d > 0;
    return aPre.substr(aPlus).compare(bPre.substr(bPlus)) > 0;
}

} // namespace Utilities

namespace {

// Holds the "CurrentVersion" value; each version's "JavaHome" is read from a subkey named after
// that version.
const char kJavaKey[] = "SOFTWARE\\JavaSoft\\Java Runtime Environment";

} // namespace

namespace Utilities {

// With a null home this only tests whether the version is registered. On failure home keeps its
// old content.
bool readJavaHome(RegistryRoot root, std::wstring* home, const std::wstring& version)
{
    RegistryValue value;
    if (!Registry::instance().readValue(root, std::string(kJavaKey) + "\\" + wideToUtf8(version), "JavaHome", value)
        || value.type != RegistryType::String)
        return false;
    if (home)
        *home = getShortPathName(utf8ToWide(value.text));
    return true;
}

// A null wantedVersion asks for the current version, and fallBack then has no effect. Both outputs
// are written only on success, and version names the runtime found, which after a fallback differs
// from the wanted one.
bool getJavaHome(RegistryRoot root, std::wstring& home, std::wstring* version, const wchar_t* wantedVersion,
                 bool fallBack)
{
    const bool wanted = wantedVersion != nullptr;
    if (wanted) {
        if (readJavaHome(root, &home, wantedVersion)) {
            if (version)
                *version = wantedVersion;
            return true;
        }
        if (!fallBack)
            return false;
    }
    Registry& registry = Registry::instance();
    if (!registry.keyExists(root, kJavaKey))
        return false;
    RegistryValue current;
    // "CurrentVersion" is read into 10 wide characters with the terminator.
    const bool read = registry.readValue(root, kJavaKey, "CurrentVersion", current)
        && current.type == RegistryType::String && utf8ToWide(current.text).size() < 10;
    // A missing, non-string or too long value leaves this empty. Nine characters still pass, as in
    // "1.8.0_202".
    const std::wstring currentVersion = read ? utf8ToWide(current.text) : std::wstring();
    // The exact version was not found above, so only a higher one will do: wanted "1.7" accepts a
    // current "1.8", wanted "1.9" does not.
    if (wanted && !isVersionAbove(currentVersion, wantedVersion))
        return false;
    // Without a wanted version an unreadable current version gets this far, and the read test
    // keeps the empty name from being looked up.
    if (!read || !readJavaHome(root, &home, currentVersion))
        return false;
    if (version)
        *version = currentVersion;
    return true;
}

} // namespace Utilities
