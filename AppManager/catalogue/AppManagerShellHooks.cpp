// What the application shell asks of the catalogue's desktop and update sides in their
// least forms: each answers without doing the work until its side is built.
#include "AppManager.h"

#include "Log.h"
#include "MPUtil.h"

void AppManager::registerShellIntegration()
{
    MPUtil::registerUrlProtocol(UString("orvex"));
    MPUtil::registerFileAssociation(UString(".esc"));
    MPUtil::registerFileAssociation(UString(".escr"));
}

bool AppManager::setAutoStart(bool on)
{
    return MPUtil::isAutoStart() == on || MPUtil::setAutoStart(on);
}
