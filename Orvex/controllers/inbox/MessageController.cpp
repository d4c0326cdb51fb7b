#include "MessageController.h"

#include "AppManager.h"
#include "BaseUI.h"
#include "Log.h"
#include "MessagesController.h"
#include "OrvexScriptExecutor.h"
#include "ServerInvoker.h"
#include "UControllerView.h"
#include "UICallback.h"
#include "ULocalization.h"
#include "UMessageManager.h"
#include "UModel.h"
#include "UTaskManager.h"

namespace {

// Status codes of a task report.
constexpr int kTaskSuccess = 1;
constexpr int kTaskFailed = 2;
// The usage record of an address opened from a message.
constexpr int kMessageUrlOperation = 32;

UValue errorValue(const UString& text)
{
    UValue error;
    error.setError(-1, text);
    return error;
}

} // namespace

U_BEGIN_ACTIONS(MessageController, UController)
U_ACTION("execute", MessageController::execute)
U_END_ACTIONS()

MessageController::MessageController(const Message& message, MessagesController* list)
    : m_message(message)
    , m_hasRead(message.hasRead)
    , m_list(list)
{
    UModel* model = getModel(true);
    model->setAttribute(UString("id"), UValue(message.id));
    model->setAttribute(UString("title"), UValue(message.title));
    model->setAttribute(UString("sender"), UValue(message.senderName));
    model->setAttribute(UString("time"), UValue(message.displayTime));
    model->setAttribute(UString("markdownText"), UValue(message.content));
    model->setAttribute(UString("type"), UValue(message.type));
    sendEvent(UString("refreshMessage"), UValue::null());
    if (m_hasRead == StateUnread)
        markRead();
}

MessageController::~MessageController() = default;

UString MessageController::getTabKey()
{
    return UString("message#") + m_message.id;
}

void MessageController::markRead()
{
    const UString id = m_message.id;
    UMessageManager::asyncMarkMessageRead(
        ifAlive(this, BaseUI::KindController,
                [this, id](int code, int stateBefore, Message&) {
                    if (code != 0)
                        return;
                    sendEvent(UString("readMessages_OK"), UValue(id));
                    // The list dies with the inbox, which may have been stopped
                    // while the mark was being stored.
                    if (stateBefore == StateUnread && m_list && BaseUI::isObjectAlive(m_list, BaseUI::KindController))
                        m_list->notifyMessageRead(id);
                    m_hasRead = StateRead;
                }),
        id);
}

void MessageController::onViewCreated(UControllerView* view)
{
    // The request made at construction has usually not come back yet; the
    // store keeps one mark whichever comes first.
    if (m_hasRead == StateUnread)
        markRead();
    view->setTitle(ULocalization::tr(UString("Messages")) + " - " + m_message.title);
    // The tab's page owns the view, and the view this controller: nothing
    // here may run after the view was handed over.
    showViewInTab(view);
}

int MessageController::onNotify(const UString& name, const UValue& value)
{
    if (name == "openUrl")
        AppManager::getInstance()->addUrlUsageRecord(kMessageUrlOperation, m_message.id, value.toString());
    return UController::onNotify(name, value);
}

UValue MessageController::runTask(const UString& id)
{
    Message fetched;
    if (ServerInvoker::getInstance()->getMessageDetail(id, fetched) != 0)
        return errorValue(UString("Fail to read message!"));
    // A task comes from the service, not from the user: it runs within limits
    // and without the libraries that reach files, programs or other code.
    uptr<OrvexScriptExecutor> executor = OrvexScriptExecutor::createRestricted();
    if (!executor)
        return errorValue(UString("no script executor"));
    const UValue loaded = executor->loadString(fetched.script);
    if (loaded.kind() == UValue::Error)
        return loaded;
    return executor->run();
}

int MessageController::execute()
{
    sendEvent(UString("execTask_Start"), UValue::null());
    const UString id = m_message.id;
    runInBackground([id] { return runTask(id); },
                    ifAlive(this, BaseUI::KindController, [this, id](const UValue& result) {
                        ServerInvoker* service = ServerInvoker::getInstance();
                        if (result.kind() == UValue::Error) {
                            ULOG_DEBUG("task %s failed: %s", id.c_str(), result.errorMessage().c_str());
                            sendEvent(UString("execTask_Fail"), UValue(result.errorMessage()));
                            service->asyncReportTaskResult(id, kTaskFailed, UString(), nullptr);
                        } else {
                            sendEvent(UString("execTask_OK"), result);
                            service->asyncReportTaskResult(id, kTaskSuccess, result.toString(), nullptr);
                        }
                    }));
    return 1;
}
