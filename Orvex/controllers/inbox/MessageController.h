#pragma once

// The service's Message (the IPC library has a Message.h of its own).
#include "MessageStore.h"
#include "TabControllerBase.h"
#include "UController.h"

class MessagesController;

// The page of one message that is not a form, shown as "Message" (a
// MessageView) in the main-window tab "message#" + id. Its model holds the
// message as texts: "id", "title", "sender", "time", "markdownText", "type".
//
// An unread message is marked read at once; when the mark is stored the view
// hears "readMessages_OK" (the id), and the inbox list that opened the page
// hears of it too, while that list's controller lives (it dies with the
// inbox). A message read before is never marked again.
//
// The action "execute" runs a task message: the message is read again from
// the service and its script runs on the task thread in a restricted executor
// (instruction and memory limits, no io, os, package, debug or load; the
// program's bindings). The view hears "execTask_Start", then "execTask_OK"
// with the script's result or "execTask_Fail" with the error's text; the
// service is told "Success" with the result as text, or "Failed" with an empty
// report (also for a script stopped by a limit). Every run is independent.
//
// A link clicked in the body ("openUrl" with the address) is recorded as a use
// of the address (operation 32) and opens nothing more.
//
// UI thread only, but for the script run.
class MessageController : public UController, public TabControllerBase {
    U_DECLARE_ACTIONS()
public:
    MessageController(const Message& message, MessagesController* list);
    ~MessageController() override;

    // The action "execute"; 1.
    int execute();
    // "openUrl" (see the class comment), then the base.
    int onNotify(const UString& name, const UValue& value) override;
    // Shows the view in the message's tab, titled "Messages - " + title.
    void onViewCreated(UControllerView* view) override;
    UString getTabKey() override;
    void markRead();

    const Message& getMessage() const { return m_message; }
    int getReadState() const { return m_hasRead; }
    // The list that opened the page; it may be gone (check it is alive).
    MessagesController* getListController() const { return m_list; }

    // What the task's script gives: its last return value, or an error value
    // (reading the message failed, the script did not load or failed). On the
    // caller's thread.
    static UValue runTask(const UString& id);

protected:
    Message m_message;
    int m_hasRead = StateUnread;
    MessagesController* m_list;
};
