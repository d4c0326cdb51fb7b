/*
 * Looks up installed Java runtimes in the registry, and offers text helpers for replacing,
 * trimming, prefix tests, charset names and version order. The lookup tries a wanted version first
 * and may then turn to the registered current version, which has to rank above the wanted one.
 * Versions are ordered as UTF-16 text, with the first '-' and '+' marking where their parts begin.
 * No function keeps results between calls, and the Java lookup writes its outputs only when it
 * succeeds.
 */
#include "Utilities.h"

#include "WideText.h"

#include <algorithm>

namespace {

// Only these six units count as white space, so a no-break space (U+00A0) or an ideographic space
// (U+3000) survives trimming.
bool isWhite(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f';
}

// Compares position by position below `limit`; -1/1 for the first difference, 0 when none.
int compareUnits(const std::u16string& a, const std::u16string& b, size_t limit)
{
    // Stopping at the shorter text gives 0 for a mere prefix: "1.8" against "1.8.0" is 0, so the
    // caller has to weigh the lengths itself.
    for (size_t i = 0; i < limit && i < a.size() && i < b.size(); ++i) {
        if (a[i] != b[i])
            return a[i] > b[i] ? 1 : -1;
    }
    return 0;
}

// The comparison of two version texts whose markers (the pre-release '-', or the build '+'
// inside a pre-release part) sit at aMark and bMark (npos: none) and where not both are marked.
bool aboveByMarkers(const std::u16string& a, size_t aMark, const std::u16string& b, size_t bMark)
{
    const size_t npos = std::u16string::npos;
    // Plain text order: a longer text is above its own prefix, and "1.10" is not above "1.9"
    // because '1' sorts before '9' at the third position.
    if (aMark == npos && bMark == npos)
        return a.compare(b) > 0;
    if (aMark == npos) {
        // Only b has a pre-release part: a release is above its own pre-release.
        const int d = compareUnits(a, b, bMark);
        // For "1.8" against "1.8-ea", bMark is 3, the three units agree and the size 3 reaches the
        // mark, so the release wins. "1" agrees as far as it goes but ends before the mark, so it
        // ranks lower.
        return d != 0 ? d > 0 : a.size() >= bMark;
    }
    const int d = compareUnits(a, b, aMark);
    // The mirror case: "1.8-ea" is not above "1.8", whose size 3 is not below aMark 3, but it is
    // above "1", which ends earlier.
    return d != 0 ? d > 0 : b.size() < aMark;
}

} // namespace

namespace Utilities {

std::u16string replaceAll(const std::u16string& text, const std::u16string& from, const std::u16string& to)
{
    // An empty `from` would be found at every position without moving `pos` forward, and the loop
    // would never end.
    if (from.empty())
        return text;
    std::u16string out;
    size_t pos = 0;
    for (;;) {
        const size_t hit = text.find(from, pos);
        if (hit == std::u16string::npos)
            break;
        out.append(text, pos, hit - pos);
        out += to;
        // The search goes on behind the match in the source, so inserted text is never searched
        // again: "aaa" with "aa" replaced by "b" gives "ba", and replacing "a" by "aa" still ends.
        pos = hit + from.size();
    }
    out.append(text, pos, std::u16string::npos);
    return out;
}

std::u16string trimWide(const std::u16string& text)
{
    size_t begin = 0, end = text.size();
    while (begin < end && isWhite(text[begin]))
        ++begin;
    // Stopping at `begin` keeps the length from going below zero; a text of white space alone
    // leaves both at the end and gives an empty result.
    while (end > begin && isWhite(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

bool startsWith(const char16_t* text, const char16_t* prefix)
{
    // Tested before `text`, so a null or empty prefix matches even a null text.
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

unsigned getCodePage(const std::u16string& charset)
{
    // Names must be entered in lower case without outer blanks, since the lookup compares them
    // exactly with the normalised input. Several names may share a page, as gb2312 and gbk do.
    static const std::vector<std::pair<const char16_t*, unsigned>> table = {
        {u"utf-8", 65001}, {u"utf-7", 65000}, {u"gb2312", 936}, {u"gbk", 936}, {u"ibm037", 37}, {u"ibm437", 437},
        {u"ibm500", 500}, {u"asmo-708", 708}, {u"dos-720", 720}, {u"ibm737", 737}, {u"ibm775", 775},
        {u"ibm850", 850}, {u"ibm852", 852}, {u"ibm855", 855}, {u"ibm857", 857}, {u"ibm00858", 858},
        {u"ibm860", 860}, {u"ibm861", 861}, {u"dos-862", 862}, {u"ibm863", 863}, {u"ibm864", 864},
        {u"ibm865", 865}, {u"cp866", 866}, {u"ibm869", 869}, {u"ibm870", 870}, {u"windows-874", 874},
        {u"cp875", 875}, {u"shift_jis", 932}, {u"ks_c_5601-1987", 949}, {u"big5", 950}, {u"ibm1026", 1026},
        {u"ibm01047", 1047}, {u"ibm01140", 1140}, {u"ibm01141", 1141}, {u"ibm01142", 1142}, {u"ibm01143", 1143},
        {u"ibm01144", 1144}, {u"ibm01145", 1145}, {u"ibm01146", 1146}, {u"ibm01147", 1147}, {u"ibm01148", 1148},
        {u"ibm01149", 1149}, {u"utf-16", 1200}, {u"unicodefffe", 1201}, {u"windows-1250", 1250},
        {u"windows-1251", 1251}, {u"windows-1252", 1252}, {u"windows-1253", 1253}, {u"windows-1254", 1254},
        {u"windows-1255", 1255}, {u"windows-1256", 1256}, {u"windows-1257", 1257}, {u"windows-1258", 1258},
        {u"johab", 1361}, {u"macintosh", 10000}, {u"x-mac-japanese", 10001}, {u"x-mac-chinesetrad", 10002},
        {u"x-mac-korean", 10003}, {u"x-mac-arabic", 10004}, {u"x-mac-hebrew", 10005}, {u"x-mac-greek", 10006},
        {u"x-mac-cyrillic", 10007}, {u"x-mac-chinesesimp", 10008}, {u"x-mac-romanian", 10010},
        {u"x-mac-ukrainian", 10017}, {u"x-mac-thai", 10021}, {u"x-mac-ce", 10029}, {u"x-mac-icelandic", 10079},
        {u"x-mac-turkish", 10081}, {u"x-mac-croatian", 10082}, {u"utf-32", 12000}, {u"utf-32be", 12001},
        {u"x-chinese_cns", 20000}, {u"x-cp20001", 20001}, {u"x_chinese-eten", 20002}, {u"x-cp20003", 20003},
        {u"x-cp20004", 20004}, {u"x-cp20005", 20005}, {u"x-ia5", 20105}, {u"x-ia5-german", 20106},
        {u"x-ia5-swedish", 20107}, {u"x-ia5-norwegian", 20108}, {u"us-ascii", 20127}, {u"x-cp20261", 20261},
        {u"x-cp20269", 20269}, {u"ibm273", 20273}, {u"ibm277", 20277}, {u"ibm278", 20278}, {u"ibm280", 20280},
        {u"ibm284", 20284}, {u"ibm285", 20285}, {u"ibm290", 20290}, {u"ibm297", 20297}, {u"ibm420", 20420},
        {u"ibm423", 20423}, {u"ibm424", 20424}, {u"x-ebcdic-koreanextended", 20833}, {u"ibm-thai", 20838},
        {u"koi8-r", 20866}, {u"ibm871", 20871}, {u"ibm880", 20880}, {u"ibm905", 20905}, {u"ibm00924", 20924},
        {u"euc-jp", 20932}, {u"x-cp20936", 20936}, {u"x-cp20949", 20949}, {u"cp1025", 21025}, {u"koi8-u", 21866},
        {u"iso-8859-1", 28591}, {u"iso-8859-2", 28592}, {u"iso-8859-3", 28593}, {u"iso-8859-4", 28594},
        {u"iso-8859-5", 28595}, {u"iso-8859-6", 28596}, {u"iso-8859-7", 28597}, {u"iso-8859-8", 28598},
        {u"iso-8859-9", 28599}, {u"iso-8859-13", 28603}, {u"iso-8859-15", 28605}, {u"x-europa", 29001},
        {u"iso-8859-8-i", 38598}, {u"iso-2022-jp", 50220}, {u"csiso2022jp", 50221}, {u"iso-2022-kr", 50225},
        {u"x-cp50227", 50227}, {u"euc-cn", 51936}, {u"euc-kr", 51949}, {u"hz-gb-2312", 52936},
        {u"gb18030", 54936}, {u"x-iscii-de", 57002}, {u"x-iscii-be", 57003}, {u"x-iscii-ta", 57004},
        {u"x-iscii-te", 57005}, {u"x-iscii-as", 57006}, {u"x-iscii-or", 57007}, {u"x-iscii-ka", 57008},
        {u"x-iscii-ma", 57009}, {u"x-iscii-gu", 57010}, {u"x-iscii-pa", 57011},
    };
    std::u16string name = charset;
    // Only ASCII letters are folded, independent of the locale. " GBK " becomes " gbk ", then
    // "gbk" after trimming, and yields 936.
    for (char16_t& c : name)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c + 32);
    name = trimWide(name);
    for (const auto& [entry, codePage] : table)
        if (name == entry)
            return codePage;
    return 65001;
}

std::u16string getShortPathName(const std::u16string& path)
{
    return path;
}

bool isVersionAbove(const std::u16string& a, const std::u16string& b)
{
    const size_t npos = std::u16string::npos;
    const size_t aDash = a.find(u'-'), bDash = b.find(u'-');
    // This covers three cases: neither text has a '-', or just one of them has.
    if (aDash == npos || bDash == npos)
        return aboveByMarkers(a, aDash, b, bDash);

    // Both carry a pre-release part (callers never pass such texts): the later '-' wins outright;
    // at the same place the pre-release parts decide with '+' in the role of '-', and when both
    // have a '+' at the same place, their pre-release parts and then their build parts as texts.
    if (aDash != bDash)
        return aDash > bDash;
    // Both parts keep their leading '-', so the '+' positions found next count from it: "-ea+2"
    // has its '+' at 3.
    const std::u16string aPre = a.substr(aDash), bPre = b.substr(bDash);
    const size_t aPlus = aPre.find(u'+'), bPlus = bPre.find(u'+');
    if (aPlus == npos || bPlus == npos)
        return aboveByMarkers(aPre, aPlus, bPre, bPlus);
    if (aPlus != bPlus)
        return aPlus > bPlus;
    // For "1.8-ea+2" against "1.8-ea+1" the parts "-ea" are equal here, and the build parts "+2"
    // and "+1" then decide for the first.
    const int d = aPre.compare(0, aPlus, bPre, 0, bPlus);
    if (d != 0)
        return d > 0;
    return aPre.substr(aPlus).compare(bPre.substr(bPlus)) > 0;
}

} // namespace Utilities

namespace {

const char kJavaKey[] = "SOFTWARE\\JavaSoft\\Java Runtime Environment";

} // namespace

namespace Utilities {

// Succeeds only when the version's subkey holds a JavaHome value of string type. A null `home`
// turns the call into a mere test for that value.
bool readJavaHome(RegistryRoot root, std::u16string* home, const std::u16string& version)
{
    RegistryValue value;
    if (!Registry::instance().readValue(root, std::string(kJavaKey) + "\\" + wideToUtf8(version), "JavaHome", value)
        || value.type != RegistryType::String)
        return false;
    if (home)
        *home = getShortPathName(utf8ToWide(value.text));
    return true;
}

bool getJavaHome(RegistryRoot root, std::u16string& home, std::u16string* version, const char16_t* wantedVersion,
                 bool fallBack)
{
    const bool wanted = wantedVersion != nullptr;
    // A null `wantedVersion` skips the exact lookup and asks for the current version, whatever
    // `fallBack` says.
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
    // The limit leaves room for nine units: "1.8.0_291" fits, while a ten-unit text counts as not
    // read and leaves this empty.
    const std::u16string currentVersion = read ? utf8ToWide(current.text) : std::u16string();
    // A fallback has to be strictly higher than the wanted version; an equal one was already tried
    // by the exact lookup above.
    if (wanted && !isVersionAbove(currentVersion, wantedVersion))
        return false;
    // `read` is tested here too because a call without a wanted version skips the comparison, and
    // an empty version must not be looked up as a subkey.
    if (!read || !readJavaHome(root, &home, currentVersion))
        return false;
    if (version)
        *version = currentVersion;
    return true;
}

} // namespace Utilities
