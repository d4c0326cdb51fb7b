/*
 * Gives native programs their fixed category, icon and window mode, and passes App's launch
 * command on once its program is looked up in the working folder.
 */
#include "ExeApp.h"

#include "Util.h"

U_IMPLEMENT_CLASS_WITH(ExeApp, App, &ExeApp::create)

UObject* ExeApp::create()
{
    return new ExeApp;
}

UString ExeApp::getCategory()
{
    return UString("GREEN");
}

UString ExeApp::getIconName()
{
    return UString("icon_green");
}

UString ExeApp::getEmbedMode()
{
    return UString("disembed");
}

uptr<LaunchCommand> ExeApp::buildLaunchCommand(int startFlags, const UString& argsOverride,
                                               const UString& extraArgs, int embedMode)
{
    uptr<LaunchCommand> command = App::buildLaunchCommand(startFlags, argsOverride, extraArgs, embedMode);
    if (!command)
        return command;
    const UString joined = Util::resolvePath(command->workDir, command->program);
    // Only a plain file replaces the program: a folder of that name, or no match, leaves App's
    // text untouched.
    if (!joined.isEmpty() && Util::getPathType(joined) == Util::PATH_FILE)
        command->program = joined;
    return command;
}
