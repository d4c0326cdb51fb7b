#pragma once

#include "MessageStore.h"
#include "UString.h"
#include "UTimer.h"

#include <functional>
#include <memory>
#include <vector>

// The background operations on the signed-in user's messages: fetching them from
// the service, taking in push notices, listing, marking read and deleting stored
// ones, and reporting the local read and delete marks to the service.
//
// Each operation is a task of the worker pool. It reads the account current when
// it runs (not when it was posted), opens that account's store for its own length
// and gives its result to the callback on the UI thread, waiting there until the
// callback has returned, so the results it hands over stay valid during the call.
// A result that cannot reach the UI thread (no main window, the UI service closing
// or gone) is dropped. While the pool is stopping nothing is queued and no callback
// is called.
//
// No state and no instance: every operation is static.
class UMessageManager {
public:
    using LoadCallback = std::function<void(int code, std::vector<Message>& messages)>;
    // code, number of unread messages, number of messages newly stored.
    using CountCallback = std::function<void(int code, int unreadCount, int storedCount)>;
    using DeleteCallback = std::function<void(int code)>;
    // code, the read state before, the message as stored afterwards.
    using ReadCallback = std::function<void(int code, int readStateBefore, Message& message)>;

    UMessageManager() = delete;

    // The stored messages not marked deleted, oldest first: callback(0, messages).
    static void asyncLoadMessages(LoadCallback callback);
    // When the timer is due: asks the service for the messages after the latest
    // stored time and stores the new ones; callback(code of the service, unread,
    // stored).
    static void asyncFetchMessages(std::unique_ptr<UTimer> timer, CountCallback callback);
    // When the timer is due: reports the messages read and deleted here to the
    // service and, for each report it accepted, settles exactly the messages it
    // reported.
    static void asyncSyncMessageStates(std::unique_ptr<UTimer> timer);
    // A push notice: {"category": N, "message": "<one message object>"}. It only
    // ever triggers a fetch, as asyncFetchMessages does: a notice is not trusted for
    // the message itself. A notice without a readable message does nothing (it is
    // read on the caller's thread). Notices come in floods: one that comes while a
    // fetch waits joins it, one that comes while a fetch runs makes one wait behind
    // it, a second after the running one began; a notice that finds none is fetched
    // at once. Each fetch ends in callback(0, unread, stored), the callback of the
    // last notice that joined it.
    static void asyncHandlePushMessage(CountCallback callback, const UString& notice);
    // Marks the message deleted: callback(0) when the mark was stored, else 1.
    static void asyncDeleteMessage(DeleteCallback callback, const UString& id);
    // Marks the message read here: callback(0, state before, message afterwards).
    static void asyncMarkMessageRead(ReadCallback callback, const UString& id);

    // Stores the messages of the list that the account's store does not hold yet;
    // the number stored. On the caller's thread.
    static int saveNewMessages(const UString& account, const std::vector<Message>& messages);
};
