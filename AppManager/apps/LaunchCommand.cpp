#include "LaunchCommand.h"

#include "UtilCommandLine.h"

namespace {

std::vector<UString> splitArguments(const UString& arguments, const LaunchCommand::Placeholders& placeholders)
{
    std::vector<UString> parts = Util::splitCommandLine(arguments, false);
    for (UString& part : parts)
        for (const auto& [placeholder, value] : placeholders)
            part = part.replace(placeholder, value);
    return parts;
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
