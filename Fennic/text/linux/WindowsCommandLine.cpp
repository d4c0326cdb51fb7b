/*
 * Goes through UString to reach the shared splitter, then copies each argument back into a
 * std::string.
 */
#include "WindowsCommandLine.h"

#include "UtilCommandLine.h"

std::vector<std::string> splitWindowsCommandLine(const std::string& line)
{
    std::vector<std::string> args;
    for (const UString& argument : Util::splitCommandLine(UString(line), true))
        args.push_back(argument.str());
    return args;
}
