/*
 * Fills an article's tab in two steps. load puts the hit's id and title into the model at once,
 * then a task fetches the whole article and posts it to onDetailLoaded, which completes the model
 * and tells the view.
 */
#include "HelpInfoController.h"

#include "BaseUI.h"
#include "ServerInvoker.h"
#include "UControllerView.h"
#include "UModel.h"
#include "UTask.h"
#include "UTaskManager.h"

namespace {

void showMainWaitBox(const char* key)
{
    if (BaseUI* service = BaseUI::getInstance())
        service->showBox(UString(key), BaseUI::BoxWait, nullptr, nullptr);
}

} // namespace

HelpInfoController::HelpInfoController() = default;

HelpInfoController::~HelpInfoController() = default;

UString HelpInfoController::getTabKey()
{
    // Depends on the id that load stores: id 42 gives "HelpInfoController#42", while an unset id
    // gives the bare prefix.
    return "HelpInfoController#" + getModel(true)->getAttribute(UString("id"), UValue(UString())).toString();
}

void HelpInfoController::onViewCreated(UControllerView* view)
{
    showViewInTab(view);
}

void HelpInfoController::load(const HelpInfo& hit)
{
    showMainWaitBox("Loading");
    UModel* model = getModel(true);
    model->setAttribute(UString("id"), UValue(hit.id));
    model->setAttribute(UString("title"), UValue(hit.title));
    const UString id = hit.id;
    UTaskManager::getInstance()->addTask(std::make_unique<UTask>([this, id](UTask*) {
        HelpInfo article;
        const int result = ServerInvoker::getInstance()->getHelpDetail(id, article);
        // The article is captured by value, so the post need not wait and the worker's own copy
        // may go.
        BaseUI::postIfAlive(this, BaseUI::KindController, [this, result, article] { onDetailLoaded(result, article); },
                            false);
        return UTask::Finished;
    }));
}

void HelpInfoController::onDetailLoaded(int result, const HelpInfo& article)
{
    showMainWaitBox("");
    if (result != 0) {
        sendEvent(UString("searchHelp_Fail"), UValue(UString("HelpSearchFail")));
        return;
    }
    UModel* model = getModel(true);
    // All six texts are set before the event below, so the view refreshes from a complete article.
    for (auto [key, text] : {std::pair {"id", &article.id}, std::pair {"title", &article.title},
                             std::pair {"description", &article.description},
                             std::pair {"solventContent", &article.solventContent},
                             std::pair {"company", &article.company},
                             std::pair {"serviceCodeOrgName", &article.serviceCodeOrgName}})
        model->setAttribute(UString(key), UValue(*text));
    sendEvent(UString("refreshHelpInfo"), UValue::null());
}
