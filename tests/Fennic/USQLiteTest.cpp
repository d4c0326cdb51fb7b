/*
 * Checks the SQLite wrapper against real database files: opening, running statements, walking
 * rows, binding values and meeting locks. databasePath() gives each test a fresh file, and the
 * fixture fills it with two rows that its tests count on. A query starts on its first row and
 * moves with next(); isValid() tells whether it holds a statement, isEof() whether the rows are
 * used up. The lock tests open a second connection with plain SQLite to block the wrapper's
 * writes.
 */
#include "USQLite.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// The old file is removed since creating a table would fail on one left from an earlier run.
// SQLite then creates the missing file on opening.
std::string databasePath(const char* name)
{
    const char* root = getenv("ORVEX_TEST_SANDBOX");
    const std::filesystem::path folder = std::filesystem::path(root ? root : "/tmp") / "sqlite";
    std::filesystem::create_directories(folder);
    const std::string path = (folder / name).string();
    std::filesystem::remove(path);
    return path;
}

class USQLiteTest : public testing::Test {
protected:
    void SetUp() override
    {
        db = USQLite::create(UString(databasePath(
            testing::UnitTest::GetInstance()->current_test_info()->name())));
        ASSERT_TRUE(db->isOpen());
        UString error;
        ASSERT_TRUE(db->createTable(UString("apps"), UString("id integer, name text, size real"), error))
            << error.c_str();
        // Row 2 holds NULLs, so that tests can tell a missing value from 0 or empty text by its
        // column type.
        ASSERT_TRUE(db->exec(UString("insert into apps values (1, 'mail', 1.5);"
                                     "insert into apps values (2, NULL, NULL)"), error));
    }

    uptr<USQLite> db;
};

} // namespace

TEST(USQLiteOpen, FailedOpenStillAnswersAnObjectThatReportsTheMissingConnection)
{
    // The folder is missing, so SQLite cannot create the file; a missing file alone would be
    // created.
    auto db = USQLite::create(UString("/nonexistent-folder/sub/x.db"));
    ASSERT_NE(db, nullptr);
    EXPECT_FALSE(db->isOpen());
    UString error;
    EXPECT_FALSE(db->exec(UString("select 1"), error));
    EXPECT_STREQ(error.c_str(), "Database open error!");
    error = UString();
    USQLiteQuery query = db->query(UString("select 1"), error);
    EXPECT_STREQ(error.c_str(), "Database open error!");
    EXPECT_FALSE(query.isValid());
    error = UString();
    // Unlike exec() and query(), createTable() fails here without setting a message.
    EXPECT_FALSE(db->createTable(UString("t"), UString("a"), error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_FALSE(db->tableExists(UString("t")));
    EXPECT_EQ(db->queryInt(UString("select 1")), 0);
}

TEST(USQLiteOpen, MissingFileIsCreated)
{
    const std::string path = databasePath("created.db");
    auto db = USQLite::create(UString(path));
    EXPECT_TRUE(db->isOpen());
    EXPECT_TRUE(std::filesystem::exists(path));
}

TEST_F(USQLiteTest, TableExistsAfterCreateTableAndNotBefore)
{
    EXPECT_TRUE(db->tableExists(UString("apps")));
    EXPECT_FALSE(db->tableExists(UString("forms")));
    // A name is a value, never SQL.
    EXPECT_FALSE(db->tableExists(UString("x' or '1'='1")));
}

TEST_F(USQLiteTest, QueryWalksRowsAndReadsColumns)
{
    UString error;
    USQLiteQuery query = db->query(UString("select id, name, size from apps order by id"), error);
    ASSERT_TRUE(query.isValid());
    ASSERT_FALSE(query.isEof());
    EXPECT_EQ(query.getInt(0), 1);
    EXPECT_STREQ(query.getString(UString("name")).c_str(), "mail");
    // Types are SQLite's codes for the value in the current row, not for the declared column: 2 is
    // SQLITE_FLOAT for 1.5, and 5 below is SQLITE_NULL although name is declared as text.
    EXPECT_EQ(query.getColumnType(2), 2);
    query.next();
    ASSERT_FALSE(query.isEof());
    EXPECT_EQ(query.getInt(1), 0); // NULL
    EXPECT_EQ(query.getColumnType(1), 5);
    EXPECT_TRUE(query.getString(UString("name")).isEmpty());
    query.next();
    // Past the last row the statement is still held, until finalize() lets go of it.
    EXPECT_TRUE(query.isEof());
    EXPECT_TRUE(query.isValid());
    EXPECT_TRUE(query.finalize());
    EXPECT_FALSE(query.isValid());
}

TEST_F(USQLiteTest, ColumnLookupsOutsideTheResultAnswerMinusOneOrEmpty)
{
    UString error;
    USQLiteQuery query = db->query(UString("select id, name from apps"), error);
    // Column names are matched by exact case, unlike in SQL, and against the select list: size is
    // in the table but not in this result.
    const struct {
        const char* name;
        int index;
    } names[] = {{"id", 0}, {"name", 1}, {"NAME", -1}, {"", -1}, {"size", -1}};
    for (const auto& n : names)
        EXPECT_EQ(query.getColumnIndex(UString(n.name)), n.index) << n.name;
    EXPECT_EQ(query.getColumnType(2), -1);
    EXPECT_EQ(query.getColumnType(-1), -1);
    EXPECT_TRUE(query.getString(UString("size")).isEmpty());

    USQLiteQuery empty;
    EXPECT_EQ(empty.getColumnIndex(UString("id")), -1);
    EXPECT_EQ(empty.getColumnType(0), -1);
    EXPECT_EQ(empty.getInt(0), 0);
    EXPECT_TRUE(empty.getString(UString("id")).isEmpty());
    EXPECT_TRUE(empty.isEof());
}

TEST_F(USQLiteTest, SelectMatchingNothingHoldsAStatementAtEnd)
{
    UString error;
    USQLiteQuery query = db->query(UString("select name from apps where id = 99"), error);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_TRUE(query.isValid());
    EXPECT_TRUE(query.isEof());
    EXPECT_TRUE(query.getString(UString("name")).isEmpty());
}

TEST_F(USQLiteTest, ErrorsAnswerAnEmptyQueryWithSqliteMessage)
{
    UString error;
    USQLiteQuery query = db->query(UString("select * from missing_table"), error);
    EXPECT_FALSE(query.isValid());
    EXPECT_STREQ(error.c_str(), "no such table: missing_table");
    error = UString();
    EXPECT_FALSE(db->exec(UString("insert into nowhere values (1)"), error));
    EXPECT_STREQ(error.c_str(), "no such table: nowhere");
    // queryInt() has no error output and answers 0 for broken SQL, so a 0 alone does not show that
    // a query worked.
    EXPECT_EQ(db->queryInt(UString("select broken from")), 0);
}

TEST_F(USQLiteTest, BoundParametersAreStoredAsValuesNotSql)
{
    UString error;
    const UString hostile("x'); drop table apps; --");
    ASSERT_TRUE(db->exec(UString("insert into apps values (?, ?, ?)"),
                         {UValue(3), UValue(hostile), UValue(2.25)}, error))
        << error.c_str();
    ASSERT_TRUE(db->exec(UString("insert into apps values (?, ?, ?)"),
                         {UValue(static_cast<int64_t>(4)), UValue(), UValue(true)}, error));
    EXPECT_TRUE(db->tableExists(UString("apps")));
    // Two rows from SetUp() and the two bound here; the table would be gone had the text run as
    // SQL.
    EXPECT_EQ(db->queryInt(UString("select count(*) from apps")), 4);

    USQLiteQuery query = db->query(UString("select name, size from apps where id = ?"), {UValue(3)}, error);
    ASSERT_TRUE(query.isValid());
    ASSERT_FALSE(query.isEof());
    EXPECT_STREQ(query.getString(UString("name")).c_str(), hostile.c_str());
    EXPECT_EQ(db->queryInt(UString("select size is null from apps where id = ?"), {UValue(4)}), 0);
    EXPECT_EQ(db->queryInt(UString("select name is null from apps where id = ?"), {UValue(4)}), 1);
}

TEST_F(USQLiteTest, MovedQueryFinalizesItsStatementOnce)
{
    UString error;
    USQLiteQuery kept;
    {
        USQLiteQuery first = db->query(UString("select id from apps"), error);
        USQLiteQuery second(std::move(first));
        kept = std::move(second);
        // Each move must leave its source empty. Otherwise the end of this block would finalize
        // the statement that kept still uses.
        EXPECT_FALSE(first.isValid());
        EXPECT_FALSE(second.isValid());
    }
    ASSERT_TRUE(kept.isValid());
    EXPECT_EQ(kept.getInt(0), 1);
    EXPECT_TRUE(kept.finalize());
    EXPECT_TRUE(kept.finalize()); // nothing left to finalize
}

TEST(USQLiteLock, WriterWaitsForAnotherConnectionsLockAndPrintsTheBusyLine)
{
    const std::string path = databasePath("locked.db");
    auto db = USQLite::create(UString(path));
    UString error;
    ASSERT_TRUE(db->exec(UString("create table t(a)"), error));

    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
    // An exclusive transaction keeps other connections from writing until it ends, so the insert
    // below meets a busy database.
    ASSERT_EQ(sqlite3_exec(holder, "begin exclusive", nullptr, nullptr, nullptr), SQLITE_OK);

    // Standard output goes to a pipe so that the busy line can be waited for.
    int output[2];
    ASSERT_EQ(pipe(output), 0);
    // Text buffered earlier must go to the real output, not into the pipe.
    fflush(stdout);
    const int savedStdout = dup(1);
    dup2(output[1], 1);

    bool written = false;
    std::thread writer([&] {
        UString writeError;
        written = db->exec(UString("insert into t values (1)"), writeError);
    });
    // The writer is seen waiting (its busy line came) before the lock goes away.
    std::string printed;
    char buffer[256];
    // read() may return the line in pieces, so the text is gathered and searched whole. It blocks
    // until something is printed, so the commit below waits for the busy line.
    while (printed.find("database is locak now,can not write/read.\n") == std::string::npos) {
        const ssize_t got = read(output[0], buffer, sizeof(buffer));
        if (got <= 0)
            break;
        printed.append(buffer, static_cast<size_t>(got));
    }
    EXPECT_EQ(sqlite3_exec(holder, "commit", nullptr, nullptr, nullptr), SQLITE_OK);
    // The writer's thread sets written, so it may be read only after the join.
    writer.join();
    // Flushed before stdout is put back, so leftover busy lines go to the pipe and not to the
    // test's output.
    fflush(stdout);
    dup2(savedStdout, 1);
    close(savedStdout);
    close(output[0]);
    close(output[1]);
    sqlite3_close(holder);

    // rfind() from position 0 can match only at the start, so this checks that the busy line came
    // first.
    EXPECT_EQ(printed.rfind("database is locak now,can not write/read.\n", 0), 0u) << printed;
    EXPECT_TRUE(written);
    EXPECT_EQ(db->queryInt(UString("select count(*) from t")), 1);
}

TEST(USQLiteLock, LockThatStaysGivesUpAfterTheBusyLimit)
{
    const std::string path = databasePath("stuck.db");
    auto db = USQLite::create(UString(path));
    UString error;
    ASSERT_TRUE(db->exec(UString("create table t(a)"), error));
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "begin exclusive", nullptr, nullptr, nullptr), SQLITE_OK);

    // The low limit lets the insert give up soon, as the holder keeps its lock during the whole
    // call.
    db->setBusyLimit(300);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(db->exec(UString("insert into t values (1)"), error));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_STREQ(error.c_str(), "database is locked");
    EXPECT_NE(printed.find("database is locak now,can not write/read.\n"), std::string::npos);

    sqlite3_exec(holder, "rollback", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
}
