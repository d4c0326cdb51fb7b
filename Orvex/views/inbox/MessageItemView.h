#pragma once

// The service's Message (the IPC library has a Message.h of its own).
#include "MessageStore.h"
#include "UView.h"

class MessagesView;
class UImage;

// One row of the inbox list, 80 high: an unread dot (red, for an unread
// message only), the task picture ("task.png", for the type "task" only), the
// title, a one-line preview of the content below it, and at the bottom right a
// faint delete button ("uw_close.png", ID "delete") that shows only when
// somebody was signed in as the list was filled. The row keeps its own copy of
// the message; its ID is the message id. Theme: "UView$message" with its hover
// and press states.
//
// The pointer over the row or the button brings the button out (Alpha 100,
// 10 once the pointer left the row, 15 once it left the button); a click on
// the button hands the message to the list's deleteMessage. None of it while
// nobody was signed in.
class MessageItemView : public UView {
public:
    MessageItemView(const UString& styleName, const Message& message, bool loggedIn, MessagesView* list);
    ~MessageItemView() override;

    // The row's children (see the class comment), in the row's flow layout.
    void onCreated() override;

    // The unread dot goes (deferred) and the row is laid out again.
    void removeUnreadMark();
    // The delete button's click.
    int onDeleteClick();

    Message& getMessage() { return m_message; }
    bool isLoggedIn() const { return m_loggedIn; }

    // The content's first 252 characters, without the markup a service message
    // carries ("<p>", "<strong>", "<center>", "###", "**", line breaks, tabs
    // and the placeholders of the message editor's pictures).
    static UString makePreviewText(const UString& content);

private:
    // The delete button's opacity while somebody was signed in.
    void setDeleteAlpha(int32_t alpha);

    Message m_message;
    bool m_loggedIn;
    MessagesView* m_list;
};
