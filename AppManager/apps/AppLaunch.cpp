// Choosing the start profile for this system and the execute entry for a start, and
// the launch command built from them.
#include "App.h"

#include "OSInfoImpl.h"

namespace {

// Without system information no condition can be met, so only profiles without a condition remain
// eligible.
bool fitsThisSystem(const OsMatch& match)
{
    // The condition's texts are asked in the order family, name, arch, version.
    return osInfo && osInfo->matchOS(OSPattern {match.family, match.name, match.arch, match.version});
}

} // namespace

// The first fit wins, so order matters: a profile without a condition hides all those after it.
// The profile stays owned by the app.
ProfileInfo* App::getProfile()
{
    for (const uptr<ProfileInfo>& profile : profiles)
        if (!profile->match || fitsThisSystem(*profile->match))
            return profile.get();
    return nullptr;
}

ExecuteInfo* App::getExecuteInfo(int startFlags)
{
    ProfileInfo* profile = getProfile();
    if (!profile || profile->executes.empty())
        return nullptr;
    // Flags 2 and 4 both ask for a warmable entry: 3 & 6 is 2, so flags 3 count as warm, while 0
    // and 1 do not.
    const bool warm = (startFlags & (2 | 4)) != 0;
    for (const uptr<ExecuteInfo>& entry : profile->executes)
        if ((entry->warmable > 0) == warm)
            return entry.get();
    // With no entry of the wanted sort the first one serves, so a caller that needs a warmable
    // entry must check warmable itself.
    return profile->executes.front().get();
}

ArgsInfo* App::getArgsInfo(int startFlags, bool create)
{
    ExecuteInfo* entry = getExecuteInfo(startFlags);
    if (!entry)
        return nullptr;
    // The new arguments are stored in the entry, so later launch commands built from it use them
    // too.
    if (!entry->args && create)
        entry->args = std::make_unique<ArgsInfo>();
    return entry->args.get();
}

bool App::isWarmable()
{
    ProfileInfo* profile = getProfile();
    if (!profile)
        return false;
    for (const uptr<ExecuteInfo>& entry : profile->executes)
        if (entry->warmable > 0)
            return true;
    return false;
}

bool App::isAutoWarm()
{
    ProfileInfo* profile = getProfile();
    if (!profile)
        return false;
    for (const uptr<ExecuteInfo>& entry : profile->executes)
        if (entry->args && entry->args->getWarmMode() > 0)
            return true;
    return false;
}

uptr<LaunchCommand> App::buildLaunchCommand(int startFlags, const UString& argsOverride,
                                            const UString& extraArgs, int)
{
    ExecuteInfo* entry = getExecuteInfo(startFlags);
    if (!entry)
        return nullptr;
    auto command = std::make_unique<LaunchCommand>();
    command->workDir = getInstallDir();
    command->program = entry->main;
    command->kind = entry->kind;
    if (entry->args)
        command->arguments = entry->args->commandLine;
    if (!argsOverride.isEmpty())
        command->arguments = argsOverride;
    // Extras are appended after any override: stored "-a", override "-b" and extra "-c" give "-b
    // -c".
    if (!extraArgs.isEmpty())
        command->arguments = command->arguments + " " + extraArgs;
    return command;
}
