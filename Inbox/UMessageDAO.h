#pragma once

#include "MessageStore.h"
#include "UValue.h"

#include <functional>
#include <string>
#include <vector>

class USQLite;

// The message store over the local database "Orvex.db" of the work folder (the
// file that also holds the user-app table). Each user key has a message table
// "messages_<key>" and a form table "Form_<key>" ("messages_default" and
// "Form_default" for the empty key); the columns and their order are the file
// format, rows are written positionally.
//
// Every value from a message travels as a bound parameter, and table names are
// quoted as identifiers, so even a key that is no name hash only names a table.
// Ids are bound and
// compared as BLOBs of their UTF-8 bytes, as files of the earlier schema, whose
// id columns had a numeric affinity, hold them: such a column stored "007" as 7
// and two long all-digit ids as one number; a BLOB is stored and compared byte
// for byte and reads back as the text. The text columns are declared TEXT, so
// that every text comes back byte for byte; tables of the earlier schema, which
// declared them "QString" (a numeric affinity), are made again with TEXT columns
// when they are next opened.
//
// Each object holds its own connection, opened in the constructor and closed in
// the destructor; no lock outlives an operation. Writes that belong together run
// in one transaction, so another process saving at the same moment never sees
// half of them, and a second save of the same id is seen as stored.
class UMessageDAO : public MessageStore {
public:
    // Opens the database for the user key (a name hash in lower-case hexadecimal,
    // or empty). A database that cannot be opened leaves every operation failing.
    explicit UMessageDAO(const UString& userKey);
    ~UMessageDAO() override;
    UMessageDAO(const UMessageDAO&) = delete;
    UMessageDAO& operator=(const UMessageDAO&) = delete;

    // Makes this store the one MessageStore::openForAccount opens.
    static void installFactory();

    UString getMessageTableName() const;
    UString getFormTableName() const;

    bool createMessageTable() override;
    bool createFormTable() override;
    bool hasColumn(const UString& table, const UString& column);
    // The outcome is not reported: a table that did not get the column fails its
    // later inserts, which are logged.
    void addColumn(const UString& table, const UString& column, const UString& type);

    bool saveMessage(const Message& message) override;
    int saveNewMessages(const std::vector<Message>& messages) override;
    bool hasMessage(const Message& message) override;
    bool getMessage(const UString& id, Message& message) override;
    int getMessages(std::vector<Message>& messages) override;
    bool getFormConfig(Message& message) override;
    UString getLatestMessageTime() override;
    bool setReadState(const UString& id, int state) override;
    void getUnsyncedReadMessages(std::vector<Message>& messages) override;
    bool markReadSynced(const std::vector<Message>& reported) override;
    void getDeletedMessages(std::vector<Message>& messages) override;
    bool purgeDeletedMessages(const std::vector<Message>& reported) override;
    bool commitForm(const Message& message) override;
    int getUnreadCount() override;

    // Runs a select over the message table and appends one message per row; the
    // number appended, 0 when the query failed (logged).
    int queryMessages(const UString& sql, const std::vector<UValue>& parameters, std::vector<Message>& messages);

private:
    // Makes the table again with the listed columns declared TEXT, when any is not.
    void retypeTexts(const UString& table, const std::vector<std::string>& texts);
    // Turns the ids that an older writer stored as texts or numbers into BLOBs.
    void keepIdsAsBlobs(const UString& table);
    bool insertMessageRow(const Message& message);
    bool insertFormRow(const Message& message);
    // Runs the body inside one write transaction, taken before the body's first
    // read; commits when it answers true, else rolls back. False when the
    // transaction could not begin or commit.
    bool inWriteTransaction(const std::function<bool()>& body);
    // Runs the statement that `sql` makes of a list of id parameters for the ids
    // of the messages, a slice of them at a time; false at the first failure.
    bool execForIds(const std::function<UString(const UString& idList)>& sql, const std::vector<Message>& messages,
                    UString& error);

    uptr<USQLite> db;
    UString userKey;
};
