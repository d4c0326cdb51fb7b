#pragma once

// The service's Message (the IPC library has a Message.h of its own).
#include "MessageStore.h"
#include "UController.h"

// The controller of the inbox's message list (MessagesView). It has no state:
// the list's data comes only from the message manager, which reads the
// signed-in user's store in the background.
//
// Names it takes:
// - the action "refreshData": loads the stored messages and sends them to the
//   view as "fetchMessages_OK" (a pointer to the list, valid during the event);
// - the view's notices "openMessage" and "deleteMessage", each with a pointer
//   to a Message.
// Events it sends: "fetchMessages_OK" and "readMessages_OK" (the id as text).
//
// A message opens in a tab of its own: a form message as "DynForm", any other
// as "Message", shown through the list view in UI mode 3. The pages it opens
// keep a pointer to it and call notifyMessageRead once they marked their
// message read; they check that it still lives first, since it dies with the
// inbox.
//
// UI thread only; every result of the manager is dropped when the controller
// died meanwhile.
class MessagesController : public UController {
public:
    MessagesController();
    ~MessagesController() override;

    // "refreshData", then the base.
    int execAction(const UString& name) override;
    // "openMessage" and "deleteMessage", then the name goes to the base's
    // execAction.
    int onNotify(const UString& name, const UValue& value) override;

    void refreshData();
    // Shows the page of the message in a tab (see the class comment).
    void openMessage(const Message& message);
    // Marks the message deleted; the list reloads once the mark is stored. An
    // unread message makes the root controller refresh the unread badge at once.
    void deleteMessage(const Message& message, int hasRead);
    // A page marked the message read: its row loses the unread dot and the
    // unread badge follows.
    void notifyMessageRead(const UString& id);
};
