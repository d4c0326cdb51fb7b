#pragma once

// The service's Message (the IPC library has a Message.h of its own).
#include "MessageStore.h"
#include "UController.h"

class MessagesController;

// The page of one message that is not a form, shown as "Message" in a tab of
// the main window. It keeps its own copy of the message and the inbox list
// that opened it, which it tells once it marked the message read (only while
// that list's controller lives: it dies with the inbox).
//
// UI thread only.
class MessageController : public UController {
public:
    MessageController(const Message& message, MessagesController* list);
    ~MessageController() override;

    const Message& getMessage() const { return m_message; }
    // The list that opened the page; it may be gone (check it is alive).
    MessagesController* getListController() const { return m_list; }

protected:
    Message m_message;
    MessagesController* m_list;
};
