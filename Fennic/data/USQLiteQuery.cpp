/*
 * Walks the rows of a statement that was already stepped once before it was handed over, so the
 * first row can be read before next() is called. next() moves on and sets the end flag, or drops
 * the statement on an error, which makes isValid() false. Ownership moves with the object, and the
 * destructor, move assignment and next() all release the statement through finalize().
 */
#include "USQLiteQuery.h"

#include <cstring>
#include <sqlite3.h>
#include <utility>

USQLiteQuery::USQLiteQuery(sqlite3* connection, sqlite3_stmt* statement, bool atEnd)
    : m_connection(connection)
    , m_statement(statement)
    , m_atEnd(atEnd)
    , m_columnCount(statement ? sqlite3_column_count(statement) : 0)
    , m_ownsStatement(statement != nullptr)
{
}

// The source is left without a statement and at its end, so its destructor has nothing to
// finalize.
USQLiteQuery::USQLiteQuery(USQLiteQuery&& other) noexcept
    : m_connection(std::exchange(other.m_connection, nullptr))
    , m_statement(std::exchange(other.m_statement, nullptr))
    , m_atEnd(std::exchange(other.m_atEnd, true))
    , m_columnCount(std::exchange(other.m_columnCount, 0))
    , m_ownsStatement(std::exchange(other.m_ownsStatement, false))
{
}

USQLiteQuery& USQLiteQuery::operator=(USQLiteQuery&& other) noexcept
{
    if (this != &other) {
        // Releases the statement held so far, which would otherwise leak. The self check above
        // keeps an object from finalizing the statement it is about to keep.
        finalize();
        m_connection = std::exchange(other.m_connection, nullptr);
        m_statement = std::exchange(other.m_statement, nullptr);
        m_atEnd = std::exchange(other.m_atEnd, true);
        m_columnCount = std::exchange(other.m_columnCount, 0);
        m_ownsStatement = std::exchange(other.m_ownsStatement, false);
    }
    return *this;
}

USQLiteQuery::~USQLiteQuery()
{
    finalize();
}

UString USQLiteQuery::getString(const UString& column)
{
    const int index = getColumnIndex(column);
    if (index < 0 || m_atEnd)
        return UString();
    const unsigned char* text = sqlite3_column_text(m_statement, index);
    return text ? UString(reinterpret_cast<const char*>(text)) : UString();
}

int USQLiteQuery::getInt(int column)
{
    // NULL has type 5, so it passes the first test and needs the second; the first catches the -1
    // for a bad column or a missing statement. Text is converted by SQLite: "42abc" reads as 42.
    if (getColumnType(column) <= 0 || sqlite3_column_type(m_statement, column) == SQLITE_NULL)
        return 0;
    return sqlite3_column_int(m_statement, column);
}

int USQLiteQuery::getColumnIndex(const UString& column)
{
    const char* wanted = column.c_str();
    if (!m_statement || !*wanted)
        return -1;
    for (int i = 0; i < m_columnCount; ++i) {
        const char* name = sqlite3_column_name(m_statement, i);
        if (name && strcmp(name, wanted) == 0)
            return i;
    }
    return -1;
}

int USQLiteQuery::getColumnType(int column)
{
    if (!m_statement || column < 0 || column >= m_columnCount)
        return -1;
    return sqlite3_column_type(m_statement, column);
}

void USQLiteQuery::next()
{
    if (!m_statement)
        return;
    const int result = sqlite3_step(m_statement);
    if (result == SQLITE_DONE) {
        m_atEnd = true;
    } else if (result != SQLITE_ROW) {
        // The loop stops on the missing statement; at end stays as it was.
        finalize();
        m_statement = nullptr;
    }
}

// Can be called repeatedly: with nothing left to release it answers true. Otherwise false means
// that the statement's latest step had failed, not that the release did; the statement is gone
// either way.
bool USQLiteQuery::finalize()
{
    if (!m_statement || !m_ownsStatement)
        return true;
    const int result = sqlite3_finalize(m_statement);
    m_statement = nullptr;
    m_ownsStatement = false;
    return result == SQLITE_OK;
}
