#include "UMessageDAO.h"

#include "AppContext.h"
#include "Log.h"
#include "USQLite.h"

#include <algorithm>

namespace {

// The message table's columns in file order. Texts are declared TEXT: a text column
// of another declared type would have SQLite take a title "1.50" for the number 1.5
// and a sender "007" for 7. The time keeps its numeric ordering.
const char* const kMessageColumns =
    "id TEXT PRIMARY KEY, title TEXT, content TEXT, time datetime, senderID TEXT, "
    "senderName TEXT, type TEXT, exdata TEXT, action TEXT, hasRead int, msgtype int, "
    "baseinfourl TEXT, browser TEXT";
const char* const kFormColumns = "id TEXT PRIMARY KEY, formConfig TEXT, hasCommit int";

// The text columns of each table, as tables of the earlier schema declared them with a
// numeric affinity.
const std::vector<std::string> kMessageTexts = {"id",     "title",  "content", "senderID",    "senderName",
                                                "type",   "exdata", "action",  "baseinfourl", "browser"};
const std::vector<std::string> kFormTexts = {"id", "formConfig"};

// Every row this store writes has msgtype 0; rows of another msgtype stay out of
// the lists and counts.
const char* const kOwnRows = " and msgtype = 0";

// An id parameter: the UTF-8 bytes of the id as a BLOB.
const char* const kId = "CAST(? AS BLOB)";

// Ids per statement when a list of ids is settled: well below SQLite's limit of
// bound parameters.
constexpr size_t kIdsPerStatement = 500;

// A table name as an SQL identifier. The names are made of a fixed prefix and the
// user key, a name hash; quoted, even another key can only ever name a table.
UString quoted(const UString& name)
{
    return "\"" + name.replace(UString("\""), UString("\"\"")) + "\"";
}

} // namespace

UMessageDAO::UMessageDAO(const UString& userKey)
    : userKey(userKey)
{
    const UString path = AppContext::getInstance(true)->getWorkPath() + "/Orvex.db";
    db = USQLite::create(path);
    if (!db->isOpen())
        ULOG_ERROR("Filed to open the Orvex database '%s' ", path.c_str());
}

UMessageDAO::~UMessageDAO() = default;

void UMessageDAO::installFactory()
{
    MessageStore::setFactory([](const UString& key) -> uptr<MessageStore> { return std::make_unique<UMessageDAO>(key); });
}

UString UMessageDAO::getMessageTableName() const
{
    return userKey.empty() ? UString("messages_default") : "messages_" + userKey;
}

UString UMessageDAO::getFormTableName() const
{
    return userKey.empty() ? UString("Form_default") : "Form_" + userKey;
}

bool UMessageDAO::createMessageTable()
{
    const UString table = getMessageTableName();
    if (db->tableExists(table)) {
        // Tables made before these two columns existed get them at the end.
        for (const char* column : {"baseinfourl", "browser"}) {
            if (!hasColumn(table, UString(column)))
                addColumn(table, UString(column), UString("TEXT"));
        }
        retypeTexts(table, kMessageTexts);
        keepIdsAsBlobs(table);
        return true;
    }
    UString error;
    if (!db->createTable(quoted(table), UString(kMessageColumns), error)) {
        ULOG_ERROR("Filed to create the data to table '%s' error:'%s'", table.c_str(), error.c_str());
        return false;
    }
    return true;
}

bool UMessageDAO::createFormTable()
{
    const UString table = getFormTableName();
    if (db->tableExists(table)) {
        retypeTexts(table, kFormTexts);
        keepIdsAsBlobs(table);
        return true;
    }
    UString error;
    if (!db->createTable(quoted(table), UString(kFormColumns), error)) {
        ULOG_ERROR("Filed to create the data to table '%s' error:'%s'", table.c_str(), error.c_str());
        return false;
    }
    return true;
}

void UMessageDAO::retypeTexts(const UString& table, const std::vector<std::string>& texts)
{
    struct Column {
        std::string name;
        std::string type;
        bool notNull = false;
        std::string defaultValue;    // SQL text; empty for none
        int keyPosition = 0;         // 1-based place in the primary key, 0 outside it
    };
    // A text column declared TEXT already, or a table that has none of the texts, is
    // left as it is; so is a table that cannot be read.
    const auto readColumns = [&](std::vector<Column>& columns) {
        UString error;
        USQLiteQuery rows = db->query("select * from pragma_table_info(?)", {UValue(table)}, error);
        bool retype = false;
        while (error.isEmpty() && rows.isValid() && !rows.isEof()) {
            Column column;
            column.name = rows.getString(UString("name")).str();
            column.type = rows.getString(UString("type")).str();
            column.notNull = rows.getInt(rows.getColumnIndex(UString("notnull"))) != 0;
            const int defaultIndex = rows.getColumnIndex(UString("dflt_value"));
            // 5: NULL, no default.
            if (rows.getColumnType(defaultIndex) != 5)
                column.defaultValue = rows.getString(UString("dflt_value")).str();
            column.keyPosition = rows.getInt(rows.getColumnIndex(UString("pk")));
            if (std::find(texts.begin(), texts.end(), column.name) != texts.end()
                && UString(column.type).toUpper() != "TEXT") {
                column.type = "TEXT";
                retype = true;
            }
            columns.push_back(std::move(column));
            rows.next();
        }
        rows.finalize();
        return error.isEmpty() && retype;
    };
    std::vector<Column> columns;
    if (!readColumns(columns))
        return;
    // SQLite changes no declared type in place: the table is made again with the
    // same columns in the same order, its rows copied (a number stored for a text
    // becomes the text SQLite shows for it, as it read before) and its indexes and
    // triggers made again, all in one transaction.
    const bool retyped = inWriteTransaction([&]() {
        // Looked at again under the write lock: another process may have done it.
        columns.clear();
        if (!readColumns(columns))
            return true;
        const UString scratch = table + "_retyped";
        UString definition;
        std::vector<std::pair<int, std::string>> key;
        for (const Column& column : columns) {
            if (!definition.isEmpty())
                definition += ", ";
            definition += quoted(UString(column.name)) + " " + UString(column.type);
            if (column.notNull)
                definition += " NOT NULL";
            if (!column.defaultValue.empty())
                definition += " DEFAULT " + UString(column.defaultValue);
            if (column.keyPosition > 0)
                key.emplace_back(column.keyPosition, column.name);
        }
        std::sort(key.begin(), key.end());
        if (!key.empty()) {
            definition += ", PRIMARY KEY(";
            for (size_t i = 0; i < key.size(); ++i)
                definition += (i ? ", " : "") + quoted(UString(key[i].second));
            definition += ")";
        }
        std::vector<UString> companions;
        UString error;
        USQLiteQuery rows = db->query(UString("select sql from sqlite_master where tbl_name = ? and type in "
                                              "('index', 'trigger') and sql is not null"),
                                      {UValue(table)}, error);
        while (error.isEmpty() && rows.isValid() && !rows.isEof()) {
            companions.push_back(rows.getString(UString("sql")));
            rows.next();
        }
        rows.finalize();
        if (!error.isEmpty())
            return false;
        const bool copied = db->exec("drop table if exists " + quoted(scratch), error)
                            && db->exec("create table " + quoted(scratch) + "(" + definition + ")", error)
                            && db->exec("insert into " + quoted(scratch) + " select * from " + quoted(table), error)
                            && db->exec("drop table " + quoted(table), error)
                            && db->exec("alter table " + quoted(scratch) + " rename to " + quoted(table), error);
        for (size_t i = 0; copied && i < companions.size(); ++i)
            if (!db->exec(companions[i], error))
                return false;
        return copied;
    });
    if (!retyped)
        ULOG_ERROR("Failed to keep the texts of table '%s' as written: its columns keep their types",
                   table.c_str());
}

void UMessageDAO::keepIdsAsBlobs(const UString& table)
{
    // Rows written with their ids bound as text hold texts, or numbers where the
    // column's affinity took an all-digit id for one; a BLOB never equals either.
    // They become the BLOB of their text (a number's text is all that is left of
    // it). A row whose id would then equal another row's keeps its old id.
    const UString older = " where typeof(id) != 'blob'";
    if (db->queryInt("select count(*) from " + quoted(table) + older) == 0)
        return;
    UString error;
    if (!db->exec("update or ignore " + quoted(table) + " set id = CAST(id AS BLOB)" + older, error))
        ULOG_ERROR("Failed to keep the ids of table '%s' as written. error:'%s'", table.c_str(), error.c_str());
}

bool UMessageDAO::hasColumn(const UString& table, const UString& column)
{
    UString error;
    USQLiteQuery query = db->query(UString::format("SELECT * FROM %s LIMIT 0", quoted(table).c_str()), error);
    const bool found = error.isEmpty() && query.getColumnIndex(column) >= 0;
    query.finalize();
    return found;
}

void UMessageDAO::addColumn(const UString& table, const UString& column, const UString& type)
{
    UString error;
    db->exec(UString::format("ALTER TABLE %s ADD COLUMN %s %s", quoted(table).c_str(), column.c_str(), type.c_str()), error);
}

bool UMessageDAO::insertMessageRow(const Message& message)
{
    const UString table = getMessageTableName();
    const UString sql = "insert into " + quoted(table) + " values (" + kId + ", ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
    const std::vector<UValue> values {
        UValue(message.id),         UValue(message.title),    UValue(message.content),
        UValue(message.displayTime), UValue(message.senderId), UValue(message.senderName),
        UValue(message.type),       UValue(message.script),   UValue(message.action),
        UValue(message.hasRead),    UValue(int32_t(0)),       UValue(message.basicInfoUrl),
        UValue(message.browser),
    };
    UString error;
    if (db->exec(sql, values, error))
        return true;
    ULOG_ERROR("Failed to save the message to table '%s', msgid = '%s', msgtitle = '%s' time = '%s'. error:'%s'",
               table.c_str(), message.id.c_str(), message.title.c_str(), message.displayTime.c_str(), error.c_str());
    return false;
}

bool UMessageDAO::insertFormRow(const Message& message)
{
    const UString table = getFormTableName();
    UString error;
    if (db->exec("insert into " + quoted(table) + " values (" + kId + ", ?, ?)",
                 {UValue(message.id), UValue(message.configuration), UValue(int32_t(0))}, error))
        return true;
    ULOG_ERROR("Failed to save the form config to table '%s', id='%s', error:'%s'", table.c_str(), message.id.c_str(),
               error.c_str());
    return false;
}

bool UMessageDAO::saveMessage(const Message& message)
{
    if (message.type != "form")
        return insertMessageRow(message);
    // A form message is its message row and its form row, or nothing: a form row
    // alone would be an answer to a message the inbox never shows. A savepoint,
    // so that it also nests inside the transaction of saveNewMessages.
    UString error;
    if (!db->exec(UString("SAVEPOINT form_message"), error)) {
        ULOG_ERROR("Failed to save the message to table '%s', msgid = '%s', msgtitle = '%s' time = '%s'. error:'%s'",
                   getMessageTableName().c_str(), message.id.c_str(), message.title.c_str(),
                   message.displayTime.c_str(), error.c_str());
        return false;
    }
    bool saved = insertMessageRow(message) && insertFormRow(message);
    // Releasing the outermost savepoint commits.
    if (saved && !db->exec(UString("RELEASE form_message"), error)) {
        ULOG_ERROR("Failed to save the message to table '%s', msgid = '%s', msgtitle = '%s' time = '%s'. error:'%s'",
                   getMessageTableName().c_str(), message.id.c_str(), message.title.c_str(),
                   message.displayTime.c_str(), error.c_str());
        saved = false;
    }
    if (!saved) {
        UString ignored;
        db->exec(UString("ROLLBACK TO form_message"), ignored);
        db->exec(UString("RELEASE form_message"), ignored);
    }
    return saved;
}

bool UMessageDAO::inWriteTransaction(const std::function<bool()>& body)
{
    UString error;
    // IMMEDIATE: the write lock is taken before the body reads, so that two
    // connections never both read, then both wait to write.
    if (!db->exec(UString("BEGIN IMMEDIATE"), error)) {
        ULOG_ERROR("Failed to begin a transaction on table '%s' error:'%s'", getMessageTableName().c_str(),
                   error.c_str());
        return false;
    }
    if (body() && db->exec(UString("COMMIT"), error))
        return true;
    if (!error.isEmpty())
        ULOG_ERROR("Failed to commit to table '%s' error:'%s'", getMessageTableName().c_str(), error.c_str());
    UString ignored;
    db->exec(UString("ROLLBACK"), ignored);
    return false;
}

int UMessageDAO::saveNewMessages(const std::vector<Message>& messages)
{
    int stored = 0;
    // One transaction: the test and the insert of an id cannot be split by another
    // process saving the same message, and a long list costs one commit.
    const bool committed = inWriteTransaction([&]() {
        for (const Message& message : messages) {
            if (!hasMessage(message) && saveMessage(message))
                ++stored;
        }
        return true;
    });
    return committed ? stored : 0;
}

bool UMessageDAO::hasMessage(const Message& message)
{
    return db->queryInt("select count(*) from " + quoted(getMessageTableName()) + " where id = " + kId, {UValue(message.id)}) > 0;
}

int UMessageDAO::queryMessages(const UString& sql, const std::vector<UValue>& parameters, std::vector<Message>& messages)
{
    UString error;
    USQLiteQuery rows = db->query(sql, parameters, error);
    if (!error.isEmpty() || !rows.isValid()) {
        ULOG_ERROR("Filed to query sql = '%s'. error:'%s'", sql.c_str(), error.c_str());
        return 0;
    }
    const int hasRead = rows.getColumnIndex(UString("hasRead"));
    int count = 0;
    while (rows.isValid() && !rows.isEof()) {
        Message message;
        message.id = rows.getString(UString("id"));
        message.title = rows.getString(UString("title"));
        message.content = rows.getString(UString("content"));
        message.displayTime = rows.getString(UString("time"));
        message.senderId = rows.getString(UString("senderID"));
        message.senderName = rows.getString(UString("senderName"));
        message.type = rows.getString(UString("type"));
        message.script = rows.getString(UString("exdata"));
        message.action = rows.getString(UString("action"));
        message.hasRead = hasRead >= 0 ? rows.getInt(hasRead) : 0;
        message.basicInfoUrl = rows.getString(UString("baseinfourl"));
        message.browser = rows.getString(UString("browser"));
        messages.push_back(std::move(message));
        ++count;
        rows.next();
    }
    rows.finalize();
    return count;
}

bool UMessageDAO::getMessage(const UString& id, Message& message)
{
    std::vector<Message> found;
    if (queryMessages("select * from " + quoted(getMessageTableName()) + " where id = " + kId, {UValue(id)}, found) == 0)
        return false;
    message = found.front();
    return true;
}

int UMessageDAO::getMessages(std::vector<Message>& messages)
{
    // Rows of the same time keep the order they were stored in.
    return queryMessages("select * from " + quoted(getMessageTableName()) + " where hasRead != -1 " + kOwnRows
                             + " order by time asc, rowid asc",
                         {}, messages);
}

bool UMessageDAO::getFormConfig(Message& message)
{
    if (message.type != "form")
        return false;
    UString error;
    USQLiteQuery rows = db->query("select * from " + quoted(getFormTableName()) + " where id = " + kId, {UValue(message.id)}, error);
    if (!error.isEmpty() || !rows.isValid())
        return false;
    if (!rows.isEof()) {
        message.configuration = rows.getString(UString("formConfig"));
        const int hasCommit = rows.getColumnIndex(UString("hasCommit"));
        message.hasCommit = hasCommit >= 0 ? rows.getInt(hasCommit) : 0;
    }
    rows.finalize();
    return true;
}

UString UMessageDAO::getLatestMessageTime()
{
    const UString table = getMessageTableName();
    UString error;
    USQLiteQuery rows = db->query("select max(time) as time from " + quoted(table) + " where msgtype = 0", error);
    if (!error.isEmpty() || !rows.isValid()) {
        ULOG_ERROR("Filed to get the latest message time from table '%s'. error:'%s'", table.c_str(), error.c_str());
        return UString();
    }
    UString latest;
    while (rows.isValid() && !rows.isEof()) {
        latest = rows.getString(UString("time"));
        rows.next();
    }
    rows.finalize();
    return latest;
}

bool UMessageDAO::setReadState(const UString& id, int state)
{
    const UString table = getMessageTableName();
    // A message deleted here stays deleted until its deletion is reported: opening
    // it in a page that was already open must not bring it back.
    const UString sql = "update " + quoted(table) + " set hasRead = ? where id = " + kId + " and hasRead IS NOT -1";
    UString error;
    if (db->exec(sql, {UValue(int32_t(state)), UValue(id)}, error))
        return true;
    ULOG_ERROR("Filed to query table '%s', sql = '%s'. error:'%s'", table.c_str(), sql.c_str(), error.c_str());
    return false;
}

void UMessageDAO::getUnsyncedReadMessages(std::vector<Message>& messages)
{
    queryMessages("select * from " + quoted(getMessageTableName()) + " where hasRead = 2 ", {}, messages);
}

bool UMessageDAO::execForIds(const std::function<UString(const UString& idList)>& sql,
                             const std::vector<Message>& messages, UString& error)
{
    for (size_t begin = 0; begin < messages.size(); begin += kIdsPerStatement) {
        const size_t end = std::min(messages.size(), begin + kIdsPerStatement);
        UString idList;
        std::vector<UValue> ids;
        for (size_t i = begin; i < end; ++i) {
            idList += i == begin ? kId : (UString(", ") + kId);
            ids.emplace_back(messages[i].id);
        }
        if (!db->exec(sql(idList), ids, error))
            return false;
    }
    return true;
}

bool UMessageDAO::markReadSynced(const std::vector<Message>& reported)
{
    const UString table = getMessageTableName();
    auto sql = [&table](const UString& ids) {
        return "update " + quoted(table) + " set hasRead = 1 where hasRead = 2 " + kOwnRows + " and id in (" + ids + ")";
    };
    return inWriteTransaction([&]() {
        UString error;
        if (execForIds(sql, reported, error))
            return true;
        ULOG_ERROR("Filed to query table '%s', sql = '%s'. error:'%s'", table.c_str(), sql(UString("...")).c_str(),
                   error.c_str());
        return false;
    });
}

void UMessageDAO::getDeletedMessages(std::vector<Message>& messages)
{
    queryMessages("select * from " + quoted(getMessageTableName()) + " where hasRead = -1 " + kOwnRows, {}, messages);
}

bool UMessageDAO::purgeDeletedMessages(const std::vector<Message>& reported)
{
    const UString messages = getMessageTableName();
    const UString forms = getFormTableName();
    const UString messagesName = quoted(messages);
    const UString formsName = quoted(forms);
    return inWriteTransaction([&]() {
        UString error;
        const bool formsPurged = execForIds(
            [&](const UString& ids) {
                return "delete from " + formsName + " where id in (select id from " + messagesName + " where hasRead=-1 "
                       + kOwnRows + " and id in (" + ids + "))";
            },
            reported, error);
        if (!formsPurged)
            ULOG_ERROR("Failed to delete form info from table '%s', error:'%s'", forms.c_str(), error.c_str());
        // The messages go also when their form rows could not: a form row without
        // its message is never shown.
        error = UString();
        const bool purged = execForIds(
            [&](const UString& ids) {
                return "delete from " + messagesName + " where hasRead = -1 " + kOwnRows + " and id in (" + ids + ")";
            },
            reported, error);
        if (!purged)
            ULOG_ERROR("Failed to delete the messages from table '%s' error:'%s'", messages.c_str(), error.c_str());
        return purged;
    });
}

bool UMessageDAO::commitForm(const Message& message)
{
    UString error;
    if (db->exec("update " + quoted(getFormTableName()) + " set formConfig = ?, hasCommit = 1 where id = " + kId,
                 {UValue(message.configuration), UValue(message.id)}, error))
        return true;
    ULOG_ERROR("Failed to update form info msgid='%s'", message.id.c_str());
    return false;
}

int UMessageDAO::getUnreadCount()
{
    const UString table = getMessageTableName();
    const UString sql = "select count(*) as msgcount from " + quoted(table) + " where hasRead = 0 and msgtype = 0";
    UString error;
    USQLiteQuery rows = db->query(sql, error);
    if (!error.isEmpty() || !rows.isValid()) {
        ULOG_ERROR("Filed to query table '%s', sql = '%s'. error:'%s'", table.c_str(), sql.c_str(), error.c_str());
        return 0;
    }
    const int column = rows.getColumnIndex(UString("msgcount"));
    const int count = !rows.isEof() && column >= 0 ? rows.getInt(column) : 0;
    rows.finalize();
    return count;
}
