#pragma once

// The service's Message (the IPC library has a Message.h of its own).
#include "MessageStore.h"
#include "UControllerView.h"

#include <map>
#include <vector>

class MessageItemView;
class ULine;
class USpace;

// The inbox's message list: the stored messages, newest first, one
// MessageItemView a row (80 high), a grey dashed separator between
// neighbouring rows (theme "ULine$separator"), 10 pixels apart. It shows
// "MessagesFetching" until its first fill and is blank for an empty inbox. Its
// controller is a MessagesController; it is the content of a
// MessagesScrollView.
//
// The list holds every message, but only the rows near the scroll view's
// viewport exist as shapes: they are made as they come into view and dropped
// as they leave it, so that an inbox of ten thousand messages shows as fast as
// one of ten. A spacer at the end gives the scroll view the whole list's height.
//
// Events: "fetchMessages_OK" (a pointer to the stored messages, oldest first)
// rebuilds the list; "readMessages_OK" (an id) takes the unread dot from that
// message. A click on a row opens the message: its web page when it carries an
// address ("message#" + id in a main-window tab, and the message is marked
// read), otherwise its page through the controller.
//
// UI thread only.
class MessagesView : public UControllerView {
public:
    static constexpr int32_t rowHeight = 80;
    static constexpr int32_t lineSpace = 10;

    MessagesView();
    ~MessagesView() override;

    int onEvent(const UString& name, const UValue& value) override;
    // The first activation of an empty list loads it.
    void onActivated() override;
    // The rows that exist, and the spacer, at their places for the width.
    void relayout() override;

    // Hands the message (a copy of the row's) to the controller's "deleteMessage".
    void deleteMessage(Message message);
    // Makes the row at the index (0 at the top) for the message, with the
    // separator above it, at its place.
    void addMessageRow(int index, const Message& message);
    // 1: handled.
    int onRowClick(MessageItemView* row);
    // Makes the rows that come into the viewport and drops those far from it.
    void showVisibleRows();

    // The row of the message id, while it exists, or null.
    MessageItemView* findRow(const UString& id);
    int getRowCount() const { return m_rowCount; }
    bool isLoggedIn() const { return m_loggedIn; }
    // The distance from a row's top to the next row's top.
    int32_t rowPitch();

private:
    struct Shown {
        ULine* separator = nullptr;
        MessageItemView* row = nullptr;
    };
    // Places the row and its separator for the content width.
    void place(int index, const Shown& shown, int32_t width);
    void dropRow(int index);

    // Rows of the list since it was last cleared.
    int m_rowCount = 0;
    // Whether somebody was signed in when the list was last filled.
    bool m_loggedIn = false;
    // The list, newest first.
    std::vector<Message> m_messages;
    // The rows that exist, by index; children, owned through the child list.
    std::map<int, Shown> m_shown;
    USpace* m_end = nullptr;
    int32_t m_separatorHeight = -1;
};
