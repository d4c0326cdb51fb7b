#pragma once

#include "UObject.h"
#include "UString.h"
#include "UValue.h"
#include "USQLiteQuery.h"

#include <vector>

struct sqlite3;

// One connection to an SQLite database file. Values from outside go through the forms with
// parameters: each '?' of the SQL is bound, in order, to one UValue; nothing is formatted
// into the SQL text.
class USQLite {
public:
    virtual ~USQLite();

    // Opens (creating when missing) the database file. Also answered when opening failed, with
    // no connection, so that every later call reports "Database open error!".
    static uptr<USQLite> create(const UString& path);

    bool exec(const UString& sql, UString& error);
    bool exec(const UString& sql, const std::vector<UValue>& parameters, UString& error);
    bool createTable(const UString& table, const UString& columns, UString& error);
    bool tableExists(const UString& table);
    int queryInt(const UString& sql);
    int queryInt(const UString& sql, const std::vector<UValue>& parameters);
    USQLiteQuery query(const UString& sql, UString& error);
    USQLiteQuery query(const UString& sql, const std::vector<UValue>& parameters, UString& error);

    // Writes a consistent copy of the whole database to the file at the path (made
    // anew), through SQLite's backup, which copies while other connections write.
    // False, with SQLite's message, when the copy could not be made whole.
    bool backupTo(const UString& path, UString& error);

    bool isOpen() const { return m_connection != nullptr; }
    // How long a call waits for a lock held by another connection before it fails with
    // SQLite's "database is locked"; 10 seconds unless set.
    void setBusyLimit(int milliseconds) { m_busyLimit = milliseconds; }

private:
    explicit USQLite(sqlite3* connection);
    void installBusyHandler();
    static int onBusy(void* self, int attempts);

    sqlite3* m_connection = nullptr;
    int m_busyLimit = 10000;
};
