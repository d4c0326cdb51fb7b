/*
 * Runs a help search started by a button or by the Enter key and reports its outcome to the page.
 * The text is read on the UI thread, a task asks the service, and the result is posted back to
 * onSearchDone, which takes the wait box down and sends one closing event.
 */
#include "HelpController.h"

#include "BaseUI.h"
#include "ServerInvoker.h"
#include "UControllerView.h"
#include "UModel.h"
#include "UTask.h"
#include "UTaskManager.h"

U_IMPLEMENT_CLASS(HelpController, UController)

U_BEGIN_ACTIONS(HelpController, UController)
U_ACTION("Search", HelpController::search)
U_END_ACTIONS()

namespace {

void showMainWaitBox(const char* key)
{
    if (BaseUI* service = BaseUI::getInstance())
        service->showBox(UString(key), BaseUI::BoxWait, nullptr, nullptr);
}

} // namespace

HelpController::HelpController() = default;

HelpController::~HelpController()
{
    showMainWaitBox("");
}

void HelpController::onViewCreated(UControllerView* view)
{
    showViewInTab(view);
}

int HelpController::onNotify(const UString& name, const UValue& value)
{
    if (name == "HelpSearch" && value.toInt() == 13)
        search();
    return 1;
}

int HelpController::search()
{
    // Read before the task is made, so the worker does not touch the model and later typing cannot
    // change this search.
    const UString text = getModel(true)->getAttribute(UString("searchText"), UValue(UString())).toString();
    sendEvent(UString("search_Start"), UValue::null());
    showMainWaitBox("Searching");
    UTaskManager::getInstance()->addTask(std::make_unique<UTask>([this, text](UTask*) {
        std::vector<uptr<HelpInfo>> hits;
        const int result = ServerInvoker::getInstance()->searchHelp(text, hits);
        // Waits while the page takes the hits.
        BaseUI::postIfAlive(this, BaseUI::KindController, [this, result, &hits] { onSearchDone(result, hits); }, true);
        return UTask::Finished;
    }));
    return 1;
}

void HelpController::onSearchDone(int result, std::vector<uptr<HelpInfo>>& hits)
{
    showMainWaitBox("");
    // The result is tested before the list: a failed search with no hits is told as
    // HelpSearchFail, not as HelpNotFound.
    if (result != 0)
        sendEvent(UString("searchHelp_Fail"), UValue(UString("HelpSearchFail")));
    else if (!hits.empty())
        sendEvent(UString("searchHelp_OK"), UValue(static_cast<const void*>(&hits)));
    else
        sendEvent(UString("searchHelp_Fail"), UValue(UString("HelpNotFound")));
}
