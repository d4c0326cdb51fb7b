/*
 * Turns a stored program and its argument text into a printable line, a masked line for logs, and
 * split arguments for starting a process. argv and argumentsWith share splitArguments, so both see
 * the same argument boundaries. Masking works in two ways: commandLineForLog replaces exact texts
 * listed in advance, while redact finds values by their key names and needs no command object.
 */
#include "LaunchCommand.h"

#include "UtilCommandLine.h"

#include <string>

namespace {

std::vector<UString> splitArguments(const UString& arguments, const LaunchCommand::Placeholders& placeholders)
{
    std::vector<UString> parts = Util::splitCommandLine(arguments, false);
    // Pairs apply in list order to the already changed part, so a later placeholder is also
    // replaced inside a value that an earlier one put in.
    for (UString& part : parts)
        for (const auto& [placeholder, value] : placeholders)
            part = part.replace(placeholder, value);
    return parts;
}

bool isNameByte(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

} // namespace

UString LaunchCommand::commandLine() const
{
    const bool quoted = program.indexOf(UString(" ")) >= 0;
    UString line = quoted ? "\"" + program + UString("\"") : program;
    line += " ";
    line += arguments;
    return line;
}

UString LaunchCommand::commandLineForLog() const
{
    UString line = commandLine();
    // Matching is exact, so a secret stored percent-encoded masks only that encoded form.
    for (const UString& secret : secrets)
        if (!secret.isEmpty())
            line = line.replace(secret, UString("******"));
    return line;
}

std::vector<UString> LaunchCommand::argv(const Placeholders& placeholders) const
{
    std::vector<UString> result {program};
    for (UString& part : splitArguments(arguments, placeholders))
        result.push_back(std::move(part));
    return result;
}

UString LaunchCommand::argumentsWith(const Placeholders& placeholders) const
{
    return Util::joinCommandLine(splitArguments(arguments, placeholders));
}

UString LaunchCommand::redact(const UString& text)
{
    // "sso:" is the token of a sign-on link ("tessel://sso:<token>").
    static const char* const secretKeys[] = {"orvexkey=", "ssokey=", "ticket=", "token=", "accesstoken=",
                                             "password=", "pwd=", "sso:"};
    std::string result = text.str();
    // Keys are searched in the lower-case copy but values are cut from the original, so each edit
    // is made in both to keep their offsets aligned.
    std::string lowered = text.toLower().str();
    for (const char* key : secretKeys) {
        const size_t keyLength = std::char_traits<char>::length(key);
        size_t from = 0;
        while ((from = lowered.find(key, from)) != std::string::npos) {
            // "accessToken=" is not "token=": the key must begin a name.
            if (from > 0 && isNameByte(lowered[from - 1])) {
                from += keyLength;
                continue;
            }
            // In "ticket=ab12&x=1" start is 7 and end is 11, giving "ticket=***&x=1"; an empty
            // value stays as it is.
            const size_t start = from + keyLength;
            size_t end = start;
            while (end < result.size() && result[end] != '&' && result[end] != ' ' && result[end] != '\t'
                   && result[end] != '"' && result[end] != '\'')
                ++end;
            if (end > start) {
                result.replace(start, end - start, "***");
                lowered.replace(start, end - start, "***");
            }
            from = start;
        }
    }
    return UString(result);
}
