#include "MessageController.h"

MessageController::MessageController(const Message& message, MessagesController* list)
    : m_message(message)
    , m_list(list)
{
}

MessageController::~MessageController() = default;
