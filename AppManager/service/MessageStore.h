#pragma once

#include "Message.h"
#include "UString.h"
#include "uptr.h"

#include <functional>
#include <vector>

// The signed-in user's message store: the inbox messages and the answers to form
// messages, kept per user key in the local database. The service client makes
// sure the user's tables exist after every login attempt; the message manager,
// the message pages and the form pages read and change what they hold.
//
// The store itself belongs to the messaging code, which installs its factory at
// start-up; until then no store is opened. A store is always opened for the
// hashed user key of an account (the name hash of the account, or an empty key
// when nobody is signed in), never for the account name itself: the key goes into
// table names.
//
// A store object is short-lived and belongs to one thread: open it, run one or a
// few operations, drop it. Every operation is synchronous and fails softly (false,
// empty lists, 0, an empty text), logging what went wrong.
class MessageStore {
public:
    using Factory = std::function<uptr<MessageStore>(const UString& userKey)>;

    virtual ~MessageStore() = default;

    // Creates the user's message table when missing, and gives an older one the
    // columns it lacks; true when it exists.
    virtual bool createMessageTable() = 0;
    // Creates the user's form table when missing; true when it exists.
    virtual bool createFormTable() = 0;

    // Stores one message (and, for a form message, its form row with it); false
    // when nothing was stored, also for an id already there.
    virtual bool saveMessage(const Message& message) = 0;
    // Stores the messages of the list whose ids are not stored yet, in list order;
    // the number stored.
    virtual int saveNewMessages(const std::vector<Message>& messages) = 0;
    virtual bool hasMessage(const Message& message) = 0;
    // Fills the record with the stored message of that id; false, leaving the
    // record alone, when there is none.
    virtual bool getMessage(const UString& id, Message& message) = 0;
    // Appends the messages not marked deleted, oldest first; the number appended.
    virtual int getMessages(std::vector<Message>& messages) = 0;
    // For a form message: fills its configuration and hasCommit from the form row
    // when there is one; false for another type or a failed query.
    virtual bool getFormConfig(Message& message) = 0;
    // The latest message time as stored; empty when there is none.
    virtual UString getLatestMessageTime() = 0;
    // Sets the read state of the message of that id. A message marked deleted
    // stays deleted. True when the statement ran, also when no row changed.
    virtual bool setReadState(const UString& id, int state) = 0;
    // Appends the messages read here and not yet reported (state 2).
    virtual void getUnsyncedReadMessages(std::vector<Message>& messages) = 0;
    // After the service accepted a read report: the reported messages still in
    // state 2 become read (1). Marks made after the report was read stay.
    virtual bool markReadSynced(const std::vector<Message>& reported) = 0;
    // Appends the messages deleted here and not yet reported (state -1).
    virtual void getDeletedMessages(std::vector<Message>& messages) = 0;
    // After the service accepted a deletion report: removes the reported messages
    // still marked deleted, with their form rows. Deletions made after the report
    // was read stay.
    virtual bool purgeDeletedMessages(const std::vector<Message>& reported) = 0;
    // Keeps the user's answer of a form message (its configuration) and marks the
    // form committed.
    virtual bool commitForm(const Message& message) = 0;
    // The number of unread messages (state 0).
    virtual int getUnreadCount() = 0;

    static void setFactory(Factory factory);
    // The key of an account's store: its name hash in hexadecimal, empty for
    // an empty account.
    static UString keyOf(const UString& account);
    // The store of the account, or null while no factory is installed.
    static uptr<MessageStore> openForAccount(const UString& account);
};
