// The demo's native plug-in: the key-login plug-in of a USB key reader. The program
// loads it at each sign-in action, before it shows its password login; the demo
// machine has no reader, so "init" says that no key is there and answers 0, and the
// password login goes on. Were a key in, "init" would answer 1 and "startSession"
// would sign its holder in; no key means neither is ever asked.
#include "Log.h"
#include "UString.h"

#include <functional>

class AppContext;
class BaseUI;
class OrvexImp;

extern "C" __attribute__((visibility("default"))) int init(UString basePath, AppContext*, BaseUI*, void*, OrvexImp*)
{
    ULOG_INFO("Demo key plug-in loaded from %s: no key reader found, the password login goes on", basePath.c_str());
    return 0;
}

extern "C" __attribute__((visibility("default"))) bool isReady()
{
    return false;
}

extern "C" __attribute__((visibility("default"))) void startSession(UString, std::function<void(int, const UString&)>)
{
}
