#include "DynFormController.h"

DynFormController::DynFormController(const Message& message, MessagesController* list)
    : m_message(message)
    , m_list(list)
{
}

DynFormController::~DynFormController() = default;
