#include "MessagesController.h"

#include "BaseUI.h"
#include "DynFormController.h"
#include "MainController.h"
#include "MessageController.h"
#include "UICallback.h"
#include "UMessageManager.h"

#include <vector>

MessagesController::MessagesController() = default;

MessagesController::~MessagesController() = default;

int MessagesController::execAction(const UString& name)
{
    if (name == "refreshData")
        refreshData();
    return UController::execAction(name);
}

int MessagesController::onNotify(const UString& name, const UValue& value)
{
    const auto* message = static_cast<const Message*>(value.kind() == UValue::Pointer ? value.toPointer() : nullptr);
    if (message && name == "openMessage")
        openMessage(*message);
    else if (message && name == "deleteMessage")
        deleteMessage(*message, message->hasRead);
    return UController::execAction(name);
}

void MessagesController::refreshData()
{
    UMessageManager::asyncLoadMessages(
        ifAlive(this, BaseUI::KindController, [this](int code, std::vector<Message>& messages) {
            // A failed load leaves the list as it is.
            if (code == 0)
                sendEvent(UString("fetchMessages_OK"), UValue(static_cast<const void*>(&messages)));
        }));
}

void MessagesController::openMessage(const Message& message)
{
    uptr<UController> page;
    UString key;
    if (message.type == "form") {
        page = std::make_unique<DynFormController>(message, this);
        key = UString("DynForm");
    } else {
        page = std::make_unique<MessageController>(message, this);
        key = UString("Message");
    }
    // A page nobody takes goes at once.
    showController(page, key, PlaceByController);
}

void MessagesController::deleteMessage(const Message& message, int hasRead)
{
    UMessageManager::asyncDeleteMessage(ifAlive(this, BaseUI::KindController,
                                                [this](int code) {
                                                    // The store hides the marked message: the row goes.
                                                    if (code == 0)
                                                        refreshData();
                                                }),
                                        message.id);
    if (hasRead == StateUnread && g_mainController)
        g_mainController->updateUnreadMessages();
}

void MessagesController::notifyMessageRead(const UString& id)
{
    sendEvent(UString("readMessages_OK"), UValue(id));
    if (g_mainController)
        g_mainController->updateUnreadMessages();
}
