#pragma once

#include "UString.h"
#include "UValue.h"
#include "UserAppRecord.h"
#include "uptr.h"

#include <vector>

class USQLite;

// One connection to the table "UserApps" of "Orvex.db" in the work directory, which
// keeps for every pair of app id and user key whether the app is that user's app
// (status 0) or was removed by that user (status -1). Rows are never deleted, and a
// pair keeps at most one row.
//
// Every value goes into the statements as a bound parameter, never into their text.
// A connection belongs to one thread; open one per operation.
class UserAppDao {
public:
    // Opens the database, creating the file when missing. A database that cannot be
    // opened leaves the object without one: every statement then fails.
    UserAppDao();
    ~UserAppDao();
    UserAppDao(const UserAppDao&) = delete;
    UserAppDao& operator=(const UserAppDao&) = delete;

    bool tableExists();
    // Creates the table with user version 1 when it is missing; true when it exists.
    bool createTable();
    // Runs a select over the table with its parameters and fills the list (emptied
    // first) with its rows; the number of rows, 0 on failure (logged).
    int query(const UString& statement, const std::vector<UValue>& parameters, std::vector<UserAppRecord>& list);
    // The rows of the app whose status is 0; true when there is any.
    bool queryByApp(const UString& appId, std::vector<UserAppRecord>& list);
    // Makes the record's pair a user's app: a new row, or status 0 on the pair's
    // rows. The read and the write run in one transaction, so two saves of a new pair
    // at the same moment add one row.
    bool saveUserApp(const UserAppRecord& record);
    // Saves every record as saveUserApp does, all in one transaction: all or none.
    bool saveUserApps(const std::vector<UserAppRecord>& records);
    // Sets status -1 on the rows of the record's pair; true when the statement ran,
    // also when it touched no row.
    bool deleteUserApp(const UserAppRecord& record);

    const UString& getPath() const { return path; }

private:
    // One record's read and write inside the caller's transaction.
    bool writeInTransaction(const UserAppRecord& record, UString& error);

    uptr<USQLite> database;
    UString path;
};
