/*
 * Turns command-line text into arguments and back, and masks tokens in text bound for a log. One
 * scanner, splitArguments, serves both the splitting and the open-quote test, so the two can't
 * disagree on the rules. Quoting is the inverse of that scanner's non-program mode: a change to
 * how backslashes or quotes are read there must be matched in quoteArgument. The functions keep no
 * state between calls.
 */
#include "UtilCommandLine.h"

#include <string>

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The arguments of a command line (see splitCommandLine); `unclosed` tells whether
// the text ends inside a quoted part.
std::vector<UString> splitArguments(const UString& line, bool firstIsProgram, bool& unclosed);

} // namespace

std::vector<UString> Util::splitCommandLine(const UString& line, bool firstIsProgram)
{
    bool unclosed = false;
    return splitArguments(line, firstIsProgram, unclosed);
}

bool Util::leavesQuoteOpen(const UString& text)
{
    bool unclosed = false;
    // The arguments are thrown away; only the flag left by the last one matters.
    splitArguments(text, false, unclosed);
    return unclosed;
}

namespace {

std::vector<UString> splitArguments(const UString& line, bool firstIsProgram, bool& unclosed)
{
    unclosed = false;
    // Built from a C string, so the scan ends at the first NUL byte.
    const std::string text = line.c_str();
    std::vector<UString> arguments;
    size_t at = 0;
    const size_t size = text.size();

    if (firstIsProgram) {
        while (at < size && isBlank(text[at]))
            ++at;
        // An empty or all-blank line yields no program entry, not an empty one.
        if (at < size) {
            std::string program;
            bool quoted = false;
            for (; at < size && (quoted || !isBlank(text[at])); ++at) {
                if (text[at] == '"')
                    quoted = !quoted;
                else
                    program += text[at];
            }
            unclosed = quoted;
            arguments.emplace_back(program.c_str());
        }
    }

    while (true) {
        while (at < size && isBlank(text[at]))
            ++at;
        if (at >= size)
            break;
        std::string argument;
        bool quoted = false;
        while (at < size && (quoted || !isBlank(text[at]))) {
            if (text[at] == '\\') {
                size_t slashes = 0;
                while (at < size && text[at] == '\\') {
                    ++slashes;
                    ++at;
                }
                // With three backslashes and a quote, 3 / 2 gives one backslash, and the odd one
                // makes the quote literal and consumes it here.
                if (at < size && text[at] == '"') {
                    argument.append(slashes / 2, '\\');
                    if (slashes % 2) {
                        argument += '"';
                        ++at;
                    }
                    // An even count leaves the quote for the next round to open or close.
                } else {
                    argument.append(slashes, '\\');
                }
            } else if (text[at] == '"') {
                // The part stays open after a doubled quote: "a""b c" is the single argument a"b
                // c.
                if (quoted && at + 1 < size && text[at + 1] == '"') {
                    argument += '"';
                    at += 2;
                } else {
                    quoted = !quoted;
                    ++at;
                }
            } else {
                argument += text[at++];
            }
        }
        // Overwriting is enough: an open quote makes blanks ordinary text, so only the last
        // argument can end unclosed.
        unclosed = quoted;
        arguments.emplace_back(argument.c_str());
    }
    return arguments;
}

} // namespace

UString Util::quoteArgument(const UString& argument, bool always)
{
    const std::string text = argument.c_str();
    // An empty argument must be quoted, or it would vanish when the line is split.
    if (!always && !text.empty() && text.find_first_of(" \t\"") == std::string::npos)
        return argument;
    std::string quoted = "\"";
    size_t slashes = 0;
    for (char c : text) {
        if (c == '\\') {
            ++slashes;
            continue;
        }
        // Backslashes count only before a quote: there they are doubled, and the quote escaped.
        if (c == '"')
            quoted.append(slashes * 2 + 1, '\\');
        else
            quoted.append(slashes, '\\');
        slashes = 0;
        quoted += c;
    }
    // The closing quote follows: backslashes before it are doubled too.
    quoted.append(slashes * 2, '\\');
    quoted += '"';
    return UString(quoted);
}

UString Util::joinCommandLine(const std::vector<UString>& arguments)
{
    std::string line;
    for (const UString& argument : arguments) {
        // A quoted argument is at least two characters long, so an empty line means the first
        // argument.
        if (!line.empty())
            line += ' ';
        line += quoteArgument(argument).str();
    }
    return UString(line);
}

UString Util::hideLoginTokens(const UString& text)
{
    static const std::string prefix = "orvex://sso:";
    std::string out = text.str();
    for (size_t at = out.find(prefix); at != std::string::npos; at = out.find(prefix, at)) {
        const size_t begin = at + prefix.size();
        size_t end = begin;
        while (end < out.size() && out[end] != '/' && out[end] != '"' && !isBlank(out[end]))
            ++end;
        if (end > begin)
            out.replace(begin, end - begin, "***");
        // Resuming just past the prefix guarantees progress even when the token is empty.
        at = begin;
    }
    return UString(std::move(out));
}
