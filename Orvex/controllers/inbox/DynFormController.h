#pragma once

// The service's Message (the IPC library has a Message.h of its own).
#include "MessageStore.h"
#include "TabControllerBase.h"
#include "UController.h"

class MessagesController;

// The page of a form message, shown as "DynForm" (a DynFormView) in the one
// main-window tab "DynFormController" that every form shares: a second form
// takes the place of the first, which goes with its controller. The tab is
// titled with the form's title (the message's title when the form has none).
//
// The controller keeps its own copy of the message with the form's definition
// and committed mark from the signed-in user's form table, and points the
// model "FormMessage" at it; the view sets "FormUrl". A message without an id,
// or whose form row cannot be read, leaves the controller empty (no model, no
// mark read). An unread message is marked read; once the mark is stored the
// view hears "readMessages_OK" and the inbox list that opened the page hears
// of it too, while that list's controller lives (it dies with the inbox).
//
// The notice "commit" with the commit text sends the answers to the form's
// address; when the service accepts them, the view hears "commitOK".
//
// UI thread only.
class DynFormController : public UController, public TabControllerBase {
public:
    DynFormController(const Message& message, MessagesController* list);
    ~DynFormController() override;

    // "commit", then the base.
    int onNotify(const UString& name, const UValue& value) override;
    void onViewCreated(UControllerView* view) override;
    UString getTabKey() override { return UString("DynFormController"); }
    bool replacesOpenView() override { return true; }

    // Sends the commit text (a ready query) to the form's address, under the
    // service's "/api/", with the session; nothing for an address that is not
    // allowed (isFormUrlAllowed).
    void commit(const UString& commitText);
    void markRead();

    // Whether a form may send its answers to the address: a path relative to
    // the service's "/api/" of letters, digits and "._/-", without ".." or
    // "//" (nor a leading "/"), so that a form cannot reach another service,
    // another host or a path above the API.
    static bool isFormUrlAllowed(const UString& url);
    // The form's definition as it is parsed: each backslash-quote pair is a
    // quote.
    static UString formXml(const UString& configuration);
    // The "url" attribute of the definition's root; empty when it has none or
    // does not parse.
    static UString formUrlOf(const UString& configuration);
    // The same for an attribute of the root by name.
    static UString formAttributeOf(const UString& configuration, const char* name);

    bool hasMessage() const { return m_loaded; }
    Message& getMessage() { return m_message; }
    // The list that opened the page; it may be gone (check it is alive).
    MessagesController* getListController() const { return m_list; }

protected:
    Message m_message;
    MessagesController* m_list;
    bool m_loaded = false;
};
