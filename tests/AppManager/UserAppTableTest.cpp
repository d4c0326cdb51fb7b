// The user-app table on a real SQLite file in the work directory.
#include "CatalogueTestSupport.h"
#include "ServiceTestSupport.h"

#include "USQLite.h"
#include "UserAppDao.h"
#include "UserAppManager.h"

#include <atomic>
#include <thread>

using namespace catalogue_test;

namespace {

// Exercises the table of user and app pairs through UserAppManager and, where creation or batches
// matter, through UserAppDao. The rows are read back over a separate USQLite handle on Orvex.db,
// so the tests see what is really in the file. A pair has at most one row: status 0 means that the
// app is the user's, -1 that it was removed. Each test begins with a cleared work directory, so it
// must create the table before saving pairs, unless it tests the missing table.
class UserAppTable : public app_test::CatalogueTest {
protected:
    void SetUp() override
    {
        CatalogueTest::SetUp();
        clearWorkDirectory();
    }

    // Asks for the instance on every use instead of keeping a pointer, because the catalogue's
    // release deletes the manager.
    static UserAppManager* users() { return UserAppManager::getInstance(); }

    // A failed ASSERT leaves only this helper, not the test that called it; the test then goes on
    // without the table.
    static void createTable()
    {
        UserAppDao dao;
        ASSERT_TRUE(dao.createTable());
    }

    // Every row of the table, in row order, as "id appid userid status".
    static std::vector<std::string> rows()
    {
        // Opens a handle of its own for each call. If the query fails, the list is empty, so a
        // missing table looks the same as an empty one.
        uptr<USQLite> database = USQLite::create(UString((workPath() / "Orvex.db").string()));
        UString error;
        USQLiteQuery query = database->query(UString("select id, appid, userid, status from UserApps order by id"), error);
        std::vector<std::string> lines;
        while (query.isValid() && !query.isEof()) {
            lines.push_back(std::to_string(query.getInt(0)) + " " + query.getString("appid").str() + " "
                            + query.getString("userid").str() + " " + std::to_string(query.getInt(3)));
            query.next();
        }
        return lines;
    }
};

// Creates the table, inspects it through a separate handle, then changes the schema version by
// hand to see whether a second creation touches it.
TEST_F(UserAppTable, IsCreatedOnceWithItsColumnsAndSchemaVersion)
{
    {
        // The inner block destroys this dao before the file is opened by other means.
        UserAppDao dao;
        EXPECT_FALSE(dao.tableExists());
        EXPECT_TRUE(dao.createTable());
        EXPECT_TRUE(dao.tableExists());
        EXPECT_EQ(dao.getPath(), UString((workPath() / "Orvex.db").string()));
    }
    uptr<USQLite> database = USQLite::create(UString((workPath() / "Orvex.db").string()));
    EXPECT_EQ(database->queryInt(UString("PRAGMA user_version")), 1);
    UString error;
    USQLiteQuery schema =
        database->query(UString("select sql from sqlite_master where name = 'UserApps'"), error);
    ASSERT_TRUE(schema.isValid() && !schema.isEof());
    // SQLite keeps the column part of the statement as it was written, so a change of spacing or
    // letter case there fails this check.
    EXPECT_EQ(schema.getString("sql"),
              "CREATE TABLE UserApps(id INTEGER PRIMARY KEY AUTOINCREMENT, appid Text, userid Text, status int)");
    // Ends the read, so that the open statement does not stand in the way of the writes that
    // follow.
    schema.finalize();

    // An existing table is left as it is: the version set by hand stays.
    ASSERT_TRUE(database->exec(UString("PRAGMA user_version=7"), error));
    UserAppDao again;
    EXPECT_TRUE(again.createTable());
    // Still 7 and not 1: creating an existing table does not set the version again.
    EXPECT_EQ(database->queryInt(UString("PRAGMA user_version")), 7);
}

TEST_F(UserAppTable, APairIsLookedUpThroughAnIndexAlsoInATableOfAnEarlierVersion)
{
    // A table as earlier versions made it: the columns, no index.
    {
        // Builds the table with plain SQL, and the block closes the handle before the dao works on
        // the same file.
        uptr<USQLite> old = USQLite::create(UString((workPath() / "Orvex.db").string()));
        UString error;
        ASSERT_TRUE(old->exec(UString("Create table UserApps(id INTEGER PRIMARY KEY AUTOINCREMENT, appid Text, "
                                      "userid Text, status int)"),
                              error));
        ASSERT_TRUE(old->exec(UString("insert into UserApps (appid, userid, status) values ('a1', 'anonymous', 0)"),
                              error));
    }
    // The table exists already, so this call has to add just the index.
    createTable();
    uptr<USQLite> database = USQLite::create(UString((workPath() / "Orvex.db").string()));
    UString error;
    // EXPLAIN QUERY PLAN runs no lookup; it returns one row per step, with its text in the
    // "detail" column.
    USQLiteQuery plan = database->query(
        UString("explain query plan select id, appid, userid, status from UserApps where appid = ? and userid = ?"),
        {UValue(UString("a1")), UValue(UString("anonymous"))}, error);
    ASSERT_TRUE(plan.isValid()) << error.c_str();
    std::string steps;
    for (; !plan.isEof(); plan.next())
        steps += plan.getString("detail").str() + ";";
    // A full scan would not name an index. The text must match exactly: a plan that says USING
    // COVERING INDEX would not.
    EXPECT_NE(steps.find("USING INDEX"), std::string::npos) << steps;
    // The rows stay as they were, and a second creation changes nothing.
    createTable();
    EXPECT_EQ(rows(), (std::vector<std::string> {"1 a1 anonymous 0"}));
}

// Follows one pair through adding, removing and adding again. The row number stays 1 throughout,
// so the status is changed in place and no row is deleted or inserted anew.
TEST_F(UserAppTable, PairsMoveBetweenUsersAppAndRemovedAndKeepTheirRow)
{
    createTable();
    // A pair without a row is neither the user's nor removed.
    EXPECT_FALSE(users()->isUserApp("ledger", "anonymous"));
    EXPECT_FALSE(users()->isRemovedUserApp("ledger", "anonymous"));

    users()->addUserApp("ledger", "anonymous");
    users()->addUserApp("ledger", "anonymous");
    EXPECT_EQ(rows(), std::vector<std::string> {"1 ledger anonymous 0"});
    EXPECT_TRUE(users()->isUserApp("ledger", "anonymous"));

    users()->removeUserApp("ledger", "anonymous");
    EXPECT_FALSE(users()->isUserApp("ledger", "anonymous"));
    EXPECT_TRUE(users()->isRemovedUserApp("ledger", "anonymous"));
    EXPECT_EQ(rows(), std::vector<std::string> {"1 ledger anonymous -1"});

    users()->addUserApp("ledger", "anonymous");
    EXPECT_EQ(rows(), std::vector<std::string> {"1 ledger anonymous 0"});
    EXPECT_FALSE(users()->isRemovedUserApp("ledger", "anonymous"));

    // Removing a pair that was never saved touches nothing.
    users()->removeUserApp("crm", "anonymous");
    EXPECT_EQ(rows(), std::vector<std::string> {"1 ledger anonymous 0"});
}

TEST_F(UserAppTable, EachUserKeyHasItsOwnApps)
{
    createTable();
    users()->addUserApp("ledger", "anonymous");
    users()->addUserApp("ledger", "ce3");
    users()->addUserApp("crm", "ce3");
    users()->removeUserApp("ledger", "anonymous");

    EXPECT_FALSE(users()->isUserApp("ledger", "anonymous"));
    EXPECT_TRUE(users()->isRemovedUserApp("ledger", "anonymous"));
    EXPECT_TRUE(users()->isUserApp("ledger", "ce3"));
    EXPECT_FALSE(users()->isRemovedUserApp("ledger", "ce3"));
    // Keys compare byte for byte.
    EXPECT_FALSE(users()->isUserApp("ledger", "CE3"));

    // The entry put in beforehand shows that getUserApps appends to the list and does not clear
    // it.
    std::vector<UString> ids {"kept"};
    EXPECT_TRUE(users()->getUserApps("ce3", ids));
    // The order of the ids is not part of the check, so all but the first entry are sorted before
    // comparing.
    std::sort(ids.begin() + 1, ids.end());
    EXPECT_EQ(ids, (std::vector<UString> {"kept", "crm", "ledger"}));

    std::vector<UString> none {"kept"};
    // This user has only a removed pair, so the call returns false and leaves the list as it was.
    EXPECT_FALSE(users()->getUserApps("anonymous", none));
    EXPECT_EQ(none, std::vector<UString> {"kept"});
}

// Sends quotes, SQL fragments and non-ASCII text through every operation. Had any of it been
// pasted into a statement, the lookup would fail, match other rows or drop the table.
TEST_F(UserAppTable, IdsAndKeysAreDataNeverStatementText)
{
    createTable();
    const struct {
        const char* appId;
        const char* userKey;
    } cases[] = {
        {"o'brien", "anonymous"},
        {"x' or '1'='1", "anonymous"},
        {"ledger", "a'); drop table UserApps; --"},
        {"名册", "ce3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.appId);
        users()->addUserApp(c.appId, c.userKey);
        EXPECT_TRUE(users()->isUserApp(c.appId, c.userKey));
        std::vector<UString> ids;
        EXPECT_TRUE(users()->getUserApps(c.userKey, ids));
        EXPECT_NE(std::find(ids.begin(), ids.end(), UString(c.appId)), ids.end());
        users()->removeUserApp(c.appId, c.userKey);
        EXPECT_TRUE(users()->isRemovedUserApp(c.appId, c.userKey));
    }
    // The other pairs are untouched by the texts above.
    EXPECT_FALSE(users()->isUserApp("x", "anonymous"));
    // One row for each case: removed pairs keep theirs, and no text has added or deleted another.
    EXPECT_EQ(rows().size(), std::size(cases));
    UserAppDao dao;
    EXPECT_TRUE(dao.tableExists());
}

TEST_F(UserAppTable, ConcurrentSavesOfOneNewPairAddOneRow)
{
    createTable();
    // Holds the threads back until all eight are started, so that their saves overlap as much as
    // possible.
    std::atomic<bool> go {false};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&go] {
            while (!go)
                std::this_thread::yield();
            UserAppManager::getInstance()->addUserApp("ledger", "anonymous");
        });
    go = true;
    for (std::thread& thread : threads)
        thread.join();
    // If looking for the pair and inserting it were separate steps, two threads could both find
    // nothing and add a row each.
    EXPECT_EQ(rows(), std::vector<std::string> {"1 ledger anonymous 0"});
}

TEST_F(UserAppTable, ABatchSavesEveryPairAsSingleSavesWouldInOneTransaction)
{
    createTable();
    users()->addUserApp("ledger", "anonymous");
    users()->addUserApp("wiki", "anonymous");
    users()->removeUserApp("wiki", "anonymous");
    // Makes a record with status 0, the state that addUserApp saves.
    const auto record = [](const char* app) {
        UserAppRecord row;
        row.appid = UString(app);
        row.userid = UString("anonymous");
        row.status = 0;
        return row;
    };
    // Owned stays, removed comes back, new is added, a repeat adds nothing.
    UserAppDao dao;
    EXPECT_TRUE(dao.saveUserApps({record("ledger"), record("wiki"), record("portal"), record("portal")}));
    // The ids tell what happened: ledger and wiki keep 1 and 2, wiki goes from -1 back to 0, and
    // the two portal records share the new row 3.
    EXPECT_EQ(rows(), (std::vector<std::string> {"1 ledger anonymous 0", "2 wiki anonymous 0", "3 portal anonymous 0"}));
    // An empty batch counts as a success.
    EXPECT_TRUE(dao.saveUserApps({}));
}

// The table is left out on purpose. Lookups answer false and leave the caller's list alone.
TEST_F(UserAppTable, WithoutTheTableEveryQueryFailsAndIsLogged)
{
    LogCapture capture;
    std::vector<UString> ids {"kept"};
    EXPECT_FALSE(users()->getUserApps("anonymous", ids));
    EXPECT_EQ(ids, std::vector<UString> {"kept"});
    EXPECT_FALSE(users()->isUserApp("ledger", "anonymous"));
    EXPECT_FALSE(users()->isRemovedUserApp("ledger", "anonymous"));
    // This call hands back no result that the test could check, so the log is where the failure
    // shows.
    users()->addUserApp("ledger", "anonymous");
    const std::string log = capture.text();
    // The statement and SQLite's error text are matched word for word, so rewording the query or
    // the message means changing this test as well.
    EXPECT_NE(log.find("Filed to query sql = 'select id, appid, userid, status from UserApps where userid = ? and "
                       "status = 0'. error:'no such table: UserApps'"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Failed to save the userapp to table 'UserApps', appid = 'ledger', userid = 'anonymous', "
                       "status=0. error:'no such table: UserApps'"),
              std::string::npos)
        << log;
}

TEST_F(UserAppTable, TheCatalogueAsksTheTableWhetherAnAppIsTheUsers)
{
    createTable();
    users()->addUserApp("ledger", "anonymous");
    users()->addUserApp("crm", "ce3");
    // Only the app id is passed, and the answer is that of the user key "anonymous": crm, saved
    // for "ce3", does not count.
    EXPECT_TRUE(AppManager::isUserApp("ledger"));
    EXPECT_FALSE(AppManager::isUserApp("crm"));

    // Both apps are listed, so the null for crm below comes from the table and not from a missing
    // app.
    App* ledger = listApp("ledger");
    listApp("crm");
    EXPECT_EQ(manager()->findUserApp("ledger"), ledger);
    EXPECT_EQ(manager()->findUserApp("crm"), nullptr);

    // The catalogue's release deletes the table's manager; the next use makes a new one.
    AppManager::release();
    // The new manager finds the pair again because the row is in the file, not in the deleted
    // object.
    EXPECT_TRUE(UserAppManager::getInstance()->isUserApp("ledger", "anonymous"));
}

} // namespace
