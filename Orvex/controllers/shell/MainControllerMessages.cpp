// The main controller's side of the messages and the push channel: the push
// server and its addresses asked at the launch, the push listener started once,
// push notices handed to the message manager, the service's change check, the
// message fetch, the unread count sent to the home view, and what a login, a
// logout and the end of the program do to them.
#include "MainController.h"

#include "AppContext.h"
#include "BaseUI.h"
#include "Log.h"
#include "MessageStore.h"
#include "PushMessageListenerManager.h"
#include "ServerInvoker.h"
#include "ServiceAnswer.h"
#include "ThreadPool.h"
#include "UICallback.h"
#include "UMessageManager.h"
#include "UOnceTimer.h"
#include "UtilText.h"

#include <cstdlib>

namespace {

// How much of a pushed notice its log line shows.
constexpr size_t kNoticeLogBytes = 200;

std::function<int()> g_random;

int randomNumber()
{
    return g_random ? g_random() : std::rand();
}

ThreadPool* workerPool()
{
    AppContext* context = AppContext::getInstance(true);
    ThreadPool* pool = context ? context->getThreadPool() : nullptr;
    return pool && !pool->isStopping() ? pool : nullptr;
}

} // namespace

void MainController::setRandomFunction(std::function<int()> random)
{
    g_random = std::move(random);
}

// --- The launch ---

void MainController::prepareMessageStore()
{
    // The tables of the account current at the start (the "default" ones
    // while nobody is signed in).
    if (uptr<MessageStore> store = MessageStore::openForAccount(ServerInvoker::getInstance()->getAccount())) {
        if (store->createMessageTable())
            store->createFormTable();
    }
}

void MainController::startPushChannel()
{
    ServerInvoker::getInstance()->asyncGetPushServer(ifAlive(
        this, BaseUI::KindController, [this](int code, const UString& address) { onPushServerReply(code, address); }));
}

void MainController::onPushServerReply(int code, const UString& address)
{
    if (code == 0 && !address.isEmpty())
        PushMessageListenerManager::getInstance()->setServerUrl(address);
    ServerInvoker::getInstance()->asyncGetIpLabel(
        ifAlive(this, BaseUI::KindController, [this](int result, std::vector<UString>& labels) {
            if (result == 0)
                pushAddresses = labels;
            startPushMsgListener();
        }));
}

void MainController::startPushMsgListener()
{
    PushMessageListenerManager* push = PushMessageListenerManager::getInstance();
    // A configured server wins over the one the service named; without one the
    // service's (or, without that, the listener's default) stays.
    const UString configured = AppContext::getInstance(true)->getSetting(UString("PushServer")).toString();
    if (!configured.isEmpty())
        push->setServerUrl(configured);
    push->addListener(UString("pub"), pushCallback);
    for (const UString& address : pushAddresses)
        push->addListener(address, pushCallback);
    push->setStatusCallback([this](int status) {
        BaseUI::postIfAlive(
            this, BaseUI::KindController,
            [this, status] {
                ThreadPool* pool = workerPool();
                if (!pool)
                    return;
                pool->post([controller = this, status] {
                    ULOG_DEBUG("startPushMsgListener checkchanges");
                    // Opened or failed: what changed meanwhile is asked for.
                    if (status <= 0)
                        handleChangeNotice(controller);
                });
            },
            false);
    });
    push->start();
}

// --- Notices, the change check and the fetch ---

void MainController::onPushMessage(const UString& text)
{
    // The server decides what a notice holds and how many come: a line each, of
    // bounded length.
    ULOG_DEBUG("get message %s", Util::textForLog(text, kNoticeLogBytes).c_str());
    ServiceAnswer notice;
    if (notice.parse(text) != ServiceAnswer::Ok) {
        ULOG_WARN("a pushed notice that is no JSON object was ignored");
        return;
    }
    const int category = notice.integer("category");
    if (category == 0 || category == 1)
        UMessageManager::asyncHandlePushMessage(messageCountCallback(), text);
    else if (category == 2)
        fetchBanners();
}

void MainController::handleChangeNotice(MainController* controller)
{
    // A worker's thread: the controller is only reached on the UI thread,
    // and only while it lives.
    ULOG_DEBUG("checkchanges start!");
    UString changes;
    ServerInvoker::getInstance()->checkUpdate(changes);
    if (changes.isEmpty())
        return;
    const bool messages = changes.indexOf(UString("message")) >= 0;
    const bool banners = changes.indexOf(UString("banner")) >= 0;
    BaseUI::postIfAlive(
        controller, BaseUI::KindController,
        [controller, messages, banners] {
            if (messages) {
                ULOG_DEBUG("checkChanges: need fetch messages");
                controller->execAction(UString("fetchMessages"));
            }
            if (banners) {
                ULOG_DEBUG("checkChanges: need fetch banner");
                controller->execAction(UString("fetchBanners"));
            }
        },
        false);
}

int MainController::fetchMessages()
{
    const int delayMs = randomNumber() % 10 * 1000 + 1;
    UMessageManager::asyncFetchMessages(std::make_unique<UOnceTimer>(delayMs), messageCountCallback());
    return 1;
}

UMessageManager::CountCallback MainController::messageCountCallback()
{
    return ifAlive(this, BaseUI::KindController, [this](int code, int unreadCount, int storedCount) {
        if (code != 0)
            return;
        sendEvent(UString("updateUnreadMessages"), UValue(int32_t(unreadCount)));
        if (storedCount > 0)
            execAction(UString("refreshMessageData"));
    });
}

void MainController::updateUnreadMessages()
{
    sendEvent(UString("updateUnreadMessages"), UValue(int32_t(-1)));
}

// --- Login, logout and the end ---

void MainController::onLoginMessages()
{
    // The read and delete marks made here go to the service within a minute.
    UMessageManager::asyncSyncMessageStates(std::make_unique<UOnceTimer>(randomNumber() % 60 * 1000 + 1));
    if (ThreadPool* pool = workerPool())
        pool->post([controller = this] { handleChangeNotice(controller); });
    // The user's enterprises push to addresses of their own; kept, so that the
    // logout takes exactly these away again.
    PushMessageListenerManager* push = PushMessageListenerManager::getInstance();
    for (const UString& id : m_pushEnterpriseIds)
        push->removeListener(id);
    m_pushEnterpriseIds = ServerInvoker::getInstance()->getEnterpriseIds();
    for (const UString& id : m_pushEnterpriseIds)
        push->addListener(id, pushCallback);
    execAction(UString("refreshMessageData"));
}

void MainController::onLogoutMessages()
{
    if (ThreadPool* pool = workerPool())
        pool->post([controller = this] { handleChangeNotice(controller); });
    execAction(UString("refreshMessageData"));
    PushMessageListenerManager* push = PushMessageListenerManager::getInstance();
    for (const UString& id : m_pushEnterpriseIds)
        push->removeListener(id);
    m_pushEnterpriseIds.clear();
}

void MainController::closePushChannel()
{
    // Its threads end here: no notice comes after the modules went.
    PushMessageListenerManager::releaseInstance();
}
