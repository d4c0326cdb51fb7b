/*
 * Runs SQL over one SQLite connection held for the object's lifetime. create() opens it, and a
 * failed open still yields an object, with a null connection that the methods here test before
 * touching SQLite. Both exec() forms and query() first install the busy handler, so a lock held
 * elsewhere is waited for up to m_busyLimit. The forms with parameters then prepare, bind and
 * step; createTable(), tableExists() and queryInt() are built on them. backupTo() works apart from
 * that path, copying pages into a second connection that it opens and closes itself.
 */
#include "USQLite.h"

#include <chrono>
#include <cstdio>
#include <sqlite3.h>
#include <thread>

namespace {

const char* const kOpenError = "Database open error!";

// Binds each value to its '?' in order: numbers as numbers, null as NULL, the rest as text.
int bindValues(sqlite3_stmt* statement, const std::vector<UValue>& parameters)
{
    // SQLite numbers parameters from 1, so for the values {7, null, "a"} the 7 goes to index 1,
    // NULL to 2 and the text to 3. A value too many fails with a range error; a '?' left without a
    // value reads as NULL.
    int index = 1;
    for (const UValue& parameter : parameters) {
        UValue value(parameter);
        int result = SQLITE_OK;
        switch (value.kind()) {
        case UValue::Null:
            result = sqlite3_bind_null(statement, index);
            break;
        case UValue::Bool:
        case UValue::Int:
            result = sqlite3_bind_int(statement, index, value.toInt());
            break;
        case UValue::Int64:
            result = sqlite3_bind_int64(statement, index, value.toInt64());
            break;
        case UValue::Double:
            result = sqlite3_bind_double(statement, index, value.toDouble());
            break;
        // SQLITE_TRANSIENT makes SQLite copy the text during the call, which is needed because the
        // temporary from toString() is gone once this statement ends.
        default:
            result = sqlite3_bind_text(statement, index, value.toString().c_str(), -1,
                                       SQLITE_TRANSIENT);
            break;
        }
        if (result != SQLITE_OK)
            return result;
        ++index;
    }
    return SQLITE_OK;
}

// SQLite keeps one message per connection, so this has to be read before another call on the same
// connection replaces it.
UString errorOf(sqlite3* connection)
{
    const char* message = sqlite3_errmsg(connection);
    return message ? UString(message) : UString();
}

} // namespace

uptr<USQLite> USQLite::create(const UString& path)
{
    sqlite3* connection = nullptr;
    if (sqlite3_open_v2(path.c_str(), &connection, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails, and it must still be closed
        // or it leaks; closing null does nothing.
        sqlite3_close_v2(connection);
        connection = nullptr;
    }
    return uptr<USQLite>(new USQLite(connection));
}

USQLite::USQLite(sqlite3* connection)
    : m_connection(connection)
{
}

USQLite::~USQLite()
{
    // Deferred close: a query that outlives its database still finalizes safely.
    if (m_connection)
        sqlite3_close_v2(m_connection);
}

// SQLite calls this with the number of earlier calls for the same lock: nonzero means try again, 0
// means give up. With the limit 10000, attempts 0 to 99 each sleep 100 ms, and attempt 100 gives
// 10000 >= 10000 and stops after about 10 seconds. The product is taken as long long so that it
// cannot overflow int.
int USQLite::onBusy(void* self, int attempts)
{
    const USQLite* database = static_cast<const USQLite*>(self);
    // Waiting forever on a lock that is never released would hang the caller; after the
    // limit SQLite answers "database is locked".
    if (static_cast<long long>(attempts) * 100 >= database->m_busyLimit)
        return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    fputs("database is locak now,can not write/read.\n", stdout);
    fflush(stdout);
    return 1;
}

void USQLite::installBusyHandler()
{
    // The limit is read through this pointer at each attempt, so a changed limit applies without
    // installing the handler again.
    sqlite3_busy_handler(m_connection, &USQLite::onBusy, this);
}

bool USQLite::exec(const UString& sql, UString& error)
{
    if (!m_connection) {
        error = UString(kOpenError);
        return false;
    }
    installBusyHandler();
    char* message = nullptr;
    // sqlite3_exec runs all statements of the text, separated by semicolons, and stops at the
    // first failure. The message it allocates belongs to the caller, hence the sqlite3_free below.
    if (sqlite3_exec(m_connection, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    error = message ? UString(message) : UString();
    sqlite3_free(message);
    return false;
}

bool USQLite::exec(const UString& sql, const std::vector<UValue>& parameters, UString& error)
{
    if (!m_connection) {
        error = UString(kOpenError);
        return false;
    }
    installBusyHandler();
    sqlite3_stmt* statement = nullptr;
    // Only the first statement of the text is compiled; what follows its semicolon is ignored,
    // unlike in the form without parameters.
    if (sqlite3_prepare_v2(m_connection, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        error = errorOf(m_connection);
        return false;
    }
    int result = bindValues(statement, parameters);
    if (result == SQLITE_OK) {
        // Rows the statement yields are stepped over and dropped, since it is complete only at
        // SQLITE_DONE.
        do
            result = sqlite3_step(statement);
        while (result == SQLITE_ROW);
    }
    const bool ok = result == SQLITE_DONE;
    // Taken before sqlite3_finalize, while the message still belongs to the failed bind or step.
    if (!ok)
        error = errorOf(m_connection);
    sqlite3_finalize(statement);
    return ok;
}

bool USQLite::createTable(const UString& table, const UString& columns, UString& error)
{
    if (!m_connection)
        return false;
    // Table and column names cannot be bound; callers pass their own fixed names here.
    const std::string sql = std::string("Create table ") + table.c_str() + "(" + columns.c_str() + ")";
    return exec(UString(sql.c_str()), error);
}

bool USQLite::tableExists(const UString& table)
{
    if (!m_connection)
        return false;
    // queryInt() gives 0 on failure too, so a failed lookup reads as a missing table. The name is
    // compared with regard to letter case.
    return queryInt(UString("select count(*) from sqlite_master where type='table' and name=? "),
                    {UValue(table)}) > 0;
}

int USQLite::queryInt(const UString& sql)
{
    return queryInt(sql, {});
}

// The first column of the first row. An error, an empty result and NULL all give 0, so a caller
// who must tell them apart needs query().
int USQLite::queryInt(const UString& sql, const std::vector<UValue>& parameters)
{
    if (!m_connection)
        return 0;
    UString error;
    USQLiteQuery result = query(sql, parameters, error);
    int value = 0;
    if (error.length() == 0 && result.isValid() && !result.isEof() && result.getColumnType(0) >= 0)
        value = result.getInt(0);
    result.finalize();
    return value;
}

USQLiteQuery USQLite::query(const UString& sql, UString& error)
{
    return query(sql, {}, error);
}

// The first step is taken here, so a returned query already stands on its first row, or at its end
// when there is none. On success the statement passes to the returned object, which finalizes it;
// error is then left untouched.
USQLiteQuery USQLite::query(const UString& sql, const std::vector<UValue>& parameters,
                            UString& error)
{
    if (!m_connection) {
        error = UString(kOpenError);
        return USQLiteQuery();
    }
    installBusyHandler();
    sqlite3_stmt* statement = nullptr;
    int result = sqlite3_prepare_v2(m_connection, sql.c_str(), -1, &statement, nullptr);
    if (result == SQLITE_OK && statement)
        result = bindValues(statement, parameters);
    if (result == SQLITE_OK && statement)
        result = sqlite3_step(statement);
    if (result == SQLITE_DONE)
        return USQLiteQuery(m_connection, statement, true);
    if (result == SQLITE_ROW)
        return USQLiteQuery(m_connection, statement, false);
    // Read the message before finalizing, which may reset it.
    error = errorOf(m_connection);
    sqlite3_finalize(statement);
    return USQLiteQuery();
}

bool USQLite::backupTo(const UString& path, UString& error)
{
    if (!m_connection) {
        error = UString(kOpenError);
        return false;
    }
    std::remove(path.c_str());
    sqlite3* target = nullptr;
    if (sqlite3_open_v2(path.c_str(), &target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        error = UString(target ? sqlite3_errmsg(target) : "out of memory");
        sqlite3_close(target);
        return false;
    }
    sqlite3_backup* backup = sqlite3_backup_init(target, "main", m_connection, "main");
    int result = SQLITE_ERROR;
    if (backup) {
        // Page by page: each step takes the source's lock briefly, so writers of the
        // source wait for at most one step, and a step that meets their lock retries.
        do {
            // Copies up to 256 pages: a source of 1000 pages takes four steps, of 256, 256, 256
            // and 232, and the last answers SQLITE_DONE.
            result = sqlite3_backup_step(backup, 256);
            if (result == SQLITE_BUSY || result == SQLITE_LOCKED)
                sqlite3_sleep(10);
        } while (result == SQLITE_OK || result == SQLITE_BUSY || result == SQLITE_LOCKED);
        // Must come before the target is closed, because sqlite3_close refuses a connection with
        // an unfinished backup.
        sqlite3_backup_finish(backup);
    }
    const bool done = result == SQLITE_DONE;
    // The backup calls record their errors on the target connection, not on the source.
    if (!done)
        error = UString(sqlite3_errmsg(target));
    sqlite3_close(target);
    // A partial copy is removed, so that it cannot be taken for a whole one.
    if (!done)
        std::remove(path.c_str());
    return done;
}
