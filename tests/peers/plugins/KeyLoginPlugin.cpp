// A key-login plug-in for the tests: "init" keeps the test's probe, "isReady"
// answers what the probe says and "startSession" counts its calls there.
#include "KeyLoginProbe.h"
#include "UString.h"

#include <functional>

class AppContext;
class BaseUI;
class OrvexImp;

namespace {

KeyLoginProbe* g_probe = nullptr;

} // namespace

extern "C" __attribute__((visibility("default"))) int init(UString, AppContext*, BaseUI*, void* data, OrvexImp*)
{
    g_probe = static_cast<KeyLoginProbe*>(data);
    return g_probe ? g_probe->answer : -2;
}

extern "C" __attribute__((visibility("default"))) bool isReady()
{
    if (!g_probe)
        return false;
    ++g_probe->readyCalls;
    return g_probe->ready;
}

extern "C" __attribute__((visibility("default"))) void startSession(UString, std::function<void(int, const UString&)>)
{
    if (g_probe)
        ++g_probe->sessions;
}
