#pragma once

#include "UString.h"

struct sqlite3;
struct sqlite3_stmt;

// One prepared statement with a cursor over its result rows. Exactly one query object owns a
// statement at a time (queries move, never copy) and finalizes it once.
//
// Reading loop: while (q.isValid() && !q.isEof()) { read columns; q.next(); }
class USQLiteQuery {
public:
    USQLiteQuery() = default;
    USQLiteQuery(sqlite3* connection, sqlite3_stmt* statement, bool atEnd);
    USQLiteQuery(USQLiteQuery&& other) noexcept;
    USQLiteQuery& operator=(USQLiteQuery&& other) noexcept;
    USQLiteQuery(const USQLiteQuery&) = delete;
    USQLiteQuery& operator=(const USQLiteQuery&) = delete;
    virtual ~USQLiteQuery();

    // The text of the named column in the current row; empty for NULL or an unknown name.
    UString getString(const UString& column);
    // 0 for NULL; otherwise SQLite's integer reading of the column.
    int getInt(int column);
    // The first result column of that name, byte for byte; -1 when there is none.
    int getColumnIndex(const UString& column);
    // 1 integer, 2 float, 3 text, 4 blob, 5 NULL; -1 without a statement or out of range.
    int getColumnType(int column);
    void next();
    bool finalize();
    bool isValid() const { return m_statement != nullptr; }
    bool isEof() const { return m_atEnd; }

private:
    sqlite3* m_connection = nullptr;
    sqlite3_stmt* m_statement = nullptr;
    bool m_atEnd = true;
    int m_columnCount = 0;
    bool m_ownsStatement = false;
};
