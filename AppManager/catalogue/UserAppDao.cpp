/*
 * Stores which apps belong to which user, through one USQLite connection opened in the
 * constructor. Reads go through query, which turns result rows into records. Both saves end in
 * saveUserApps, which opens a transaction and has writeInTransaction look up each pair before
 * deciding what to write. Removal is only a change of status, so a later save finds the old row
 * and turns it back. The reads and writes work only once the table exists, which createTable sees
 * to.
 */
#include "UserAppDao.h"

#include "AppContext.h"
#include "Log.h"
#include "USQLite.h"

namespace {

const char* const kTable = "UserApps";
const char* const kColumns = "id INTEGER PRIMARY KEY AUTOINCREMENT, appid Text, userid Text, status int";

// The statements, with their values bound to the '?' in order.
const char* const kRowsOfPair = "select id, appid, userid, status from UserApps where appid = ? and userid = ?";
const char* const kRowsOfApp = "select id, appid, userid, status from UserApps where appid = ? and status = 0";
const char* const kPairIndex = "create index if not exists UserApps_pair on UserApps (appid, userid)";
const char* const kInsert = "insert into UserApps (appid, userid, status) values (?, ?, ?)";
// The status is bound first here but last in the insert, so the two parameter lists are not
// interchangeable.
const char* const kSetStatus = "update UserApps set status = ? where appid = ? and userid = ?";

} // namespace

UserAppDao::UserAppDao()
    : path(AppContext::getInstance(true)->getWorkPath() + "/Orvex.db")
{
    // Opened in the body because database is declared before path: an initializer for it would run
    // before path is constructed.
    database = USQLite::create(path);
}

UserAppDao::~UserAppDao() = default;

bool UserAppDao::tableExists()
{
    return database->tableExists(UString(kTable));
}

bool UserAppDao::createTable()
{
    UString error;
    if (!tableExists()) {
        if (!database->createTable(UString(kTable), UString(kColumns), error)) {
            ULOG_ERROR("Failed to create the table '%s' error:'%s'", kTable, error.c_str());
            return false;
        }
        // The schema's version; nothing reads it yet, later versions will.
        if (!database->exec(UString::format("PRAGMA user_version=%s", "1"), error))
            return false;
    }
    // Every save looks its pair up: without the index each lookup reads the whole
    // table. Tables of earlier versions get it here too.
    if (!database->exec(UString(kPairIndex), error))
        ULOG_WARN("the index of the table '%s' was not made: '%s'", kTable, error.c_str());
    // A missing index only makes lookups slower, so its failure is logged and the table still
    // counts as ready.
    return true;
}

int UserAppDao::query(const UString& statement, const std::vector<UValue>& parameters,
                      std::vector<UserAppRecord>& list)
{
    list.clear();
    UString error;
    USQLiteQuery rows = database->query(statement, parameters, error);
    // The list is already empty here, so a caller sees a failed statement exactly as it sees one
    // without matches.
    if (!error.isEmpty() || !rows.isValid()) {
        ULOG_ERROR("Filed to query sql = '%s'. error:'%s'", statement.c_str(), error.c_str());
        return 0;
    }
    // The positions are looked up once for all rows. A field whose column the statement does not
    // select stays 0, and status 0 reads as the user's own app.
    const int id = rows.getColumnIndex(UString("id"));
    const int status = rows.getColumnIndex(UString("status"));
    while (!rows.isEof()) {
        UserAppRecord record;
        record.id = id >= 0 ? rows.getInt(id) : 0;
        record.appid = rows.getString(UString("appid"));
        record.userid = rows.getString(UString("userid"));
        record.status = status >= 0 ? rows.getInt(status) : 0;
        list.push_back(std::move(record));
        rows.next();
    }
    return static_cast<int>(list.size());
}

bool UserAppDao::queryByApp(const UString& appId, std::vector<UserAppRecord>& list)
{
    return query(UString(kRowsOfApp), {UValue(appId)}, list) > 0;
}

bool UserAppDao::saveUserApp(const UserAppRecord& record)
{
    return saveUserApps({record});
}

bool UserAppDao::saveUserApps(const std::vector<UserAppRecord>& records)
{
    if (records.empty())
        return true;
    UString error;
    // The write lock is taken before the reads, so that no other connection can add
    // the same pair between a read and its write.
    bool ok = database->exec(UString("BEGIN IMMEDIATE"), error);
    // Points at a record from the start, so that the log line below has one to name even when
    // BEGIN fails and the loop writes nothing.
    const UserAppRecord* failed = &records.front();
    for (const UserAppRecord& record : records) {
        if (!ok)
            break;
        failed = &record;
        ok = writeInTransaction(record, error);
    }
    if (ok) {
        UString endError;
        ok = database->exec(UString("COMMIT"), endError);
        error = endError;
    }
    // A failed COMMIT lands here too. The rollback reports into its own text, so the error that
    // caused the failure is the one logged.
    if (!ok) {
        UString endError;
        database->exec(UString("ROLLBACK"), endError);
        if (error.isEmpty())
            error = endError;
        ULOG_ERROR("Failed to save the userapp to table '%s', appid = '%s', userid = '%s', status=%d. error:'%s'", kTable,
                   failed->appid.c_str(), failed->userid.c_str(), failed->status, error.c_str());
    }
    return ok;
}

// Three outcomes: a pair without a row is inserted with the record's status, a pair whose rows are
// all -1 is updated to 0, and a pair with a row at 0 is left as it is.
bool UserAppDao::writeInTransaction(const UserAppRecord& record, UString& error)
{
    UString queryError;
    USQLiteQuery found =
        database->query(UString(kRowsOfPair), {UValue(record.appid), UValue(record.userid)}, queryError);
    if (!queryError.isEmpty() || !found.isValid()) {
        error = queryError;
        return false;
    }
    bool present = false;
    bool owned = false;
    const int status = found.getColumnIndex(UString("status"));
    while (!found.isEof()) {
        present = true;
        if (status >= 0 && found.getInt(status) == 0)
            owned = true;
        found.next();
    }
    // Ends the select before the same connection writes to the table and closes the transaction.
    found.finalize();
    if (!present)
        return database->exec(UString(kInsert), {UValue(record.appid), UValue(record.userid), UValue(record.status)},
                              error);
    if (!owned)
        return database->exec(UString(kSetStatus), {UValue(int32_t(0)), UValue(record.appid), UValue(record.userid)},
                              error);
    return true;
}

bool UserAppDao::deleteUserApp(const UserAppRecord& record)
{
    UString error;
    // The record's own status is ignored. A pair without a row gets none, so removing an app that
    // was never saved leaves no trace of the removal.
    const bool ok = database->exec(UString(kSetStatus),
                                   {UValue(int32_t(-1)), UValue(record.appid), UValue(record.userid)}, error);
    if (!ok)
        ULOG_ERROR("Failed to delete the userapp appid = '%s' and userid = '%s' from table '%s' error:'%s'",
                   record.appid.c_str(), record.userid.c_str(), kTable, error.c_str());
    return ok;
}
