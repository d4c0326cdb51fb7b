// The icon, install-check and descriptor-refresh operations of an app. Only their
// places exist so far: the icon side (local icon files, downloads, the built-in icons
// of the theme, the install check and the refresh from a new descriptor) fills these
// bodies when it is built.
#include "App.h"

UString App::getIconPath(bool)
{
    return getIconName();
}

UString App::getIconPathAsync(bool, IconCallback)
{
    return getIconName();
}

UString App::resolveIcon(const UString&, bool)
{
    return UString();
}

UString App::getIconName()
{
    return UString("icon_app");
}

bool App::isInstalled()
{
    return false;
}

bool App::updateFrom(App*)
{
    return false;
}

bool App::saveClientDescriptor(const UString&)
{
    return false;
}
