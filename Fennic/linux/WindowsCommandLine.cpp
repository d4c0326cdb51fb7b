/*
 * Cuts one text into arguments in a single left-to-right pass: the program part first, then one
 * argument per round, all moving the same index. An unclosed quote is no error; it runs to the end
 * of the text.
 */
#include "WindowsCommandLine.h"

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

} // namespace

std::vector<std::string> splitWindowsCommandLine(const std::string& line)
{
    std::vector<std::string> args;
    size_t i = 0;
    const size_t n = line.size();
    while (i < n && isBlank(line[i]))
        ++i;
    if (i >= n)
        return args;

    std::string program;
    if (line[i] == '"') {
        ++i;
        while (i < n && line[i] != '"')
            program += line[i++];
        if (i < n)
            ++i;
    }
    // Text touching the closing quote still joins the program part: "a b"c gives a bc.
    while (i < n && !isBlank(line[i]))
        program += line[i++];
    args.push_back(program);

    for (;;) {
        while (i < n && isBlank(line[i]))
            ++i;
        if (i >= n)
            break;
        std::string arg;
        bool quoted = false;
        while (i < n && (quoted || !isBlank(line[i]))) {
            if (line[i] == '\\') {
                size_t count = 0;
                while (i < n && line[i] == '\\') {
                    ++count;
                    ++i;
                }
                if (i < n && line[i] == '"') {
                    arg.append(count / 2, '\\');
                    // An even run leaves the quote unread, so the next round treats it as a
                    // delimiter; three backslashes and a quote give one backslash and a literal
                    // quote.
                    if (count % 2) {
                        arg += '"';
                        ++i;
                    }
                } else {
                    arg.append(count, '\\');
                }
            } else if (line[i] == '"') {
                if (quoted && i + 1 < n && line[i + 1] == '"') {
                    arg += '"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                arg += line[i++];
            }
        }
        // Added even when empty, so a lone "" keeps its place as an argument.
        args.push_back(arg);
    }
    return args;
}
