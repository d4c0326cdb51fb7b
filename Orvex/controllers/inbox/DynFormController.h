#pragma once

// The service's Message (the IPC library has a Message.h of its own).
#include "MessageStore.h"
#include "UController.h"

class MessagesController;

// The page of a form message, shown as "DynForm" in a tab of the main window.
// It keeps its own copy of the message and the inbox list that opened it,
// which it tells once it marked the message read (only while that list's
// controller lives: it dies with the inbox).
//
// UI thread only.
class DynFormController : public UController {
public:
    DynFormController(const Message& message, MessagesController* list);
    ~DynFormController() override;

    const Message& getMessage() const { return m_message; }
    // The list that opened the page; it may be gone (check it is alive).
    MessagesController* getListController() const { return m_list; }

protected:
    Message m_message;
    MessagesController* m_list;
};
