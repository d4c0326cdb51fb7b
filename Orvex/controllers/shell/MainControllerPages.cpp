// The service's pages the shell opens itself: contact, online help and the
// workbench, each in a tab of its own key.
#include "MainController.h"

#include "MainWnd.h"
#include "ServerInvoker.h"

namespace {

void openServicePage(const UString& address, const char* key, int loginNeed)
{
    if (MainWnd* wnd = getMainWnd())
        wnd->openUrlPage(address, UString(key), UString(), -1, loginNeed);
}

} // namespace

int MainController::contactUs()
{
    const UString address = contactUsUrl.isEmpty()
        ? ServerInvoker::getInstance()->getCloudUrl() + "/resource/feedback/contactus.html"
        : contactUsUrl;
    openServicePage(address, "sys#connectus", 1);
    return 1;
}

int MainController::onlineHelp()
{
    openServicePage(ServerInvoker::getInstance()->getCloudUrl() + "/userdata/help/Skiff.pdf", "sys#onlinehelp", -1);
    return 1;
}

void MainController::openWorkbench()
{
    openServicePage(ServerInvoker::getInstance()->getCloudUrl() + "/resource/common/workbench.html", "sys#workbench",
                    1);
}
