// The message store on real database files: table names by key, the file's
// column order and its two later columns, ids kept byte for byte, what the lists
// and counts show, form messages stored whole or not at all, the settling of
// reported marks, and a file that cannot be opened.
#include "InboxTestSupport.h"

#include "Log.h"
#include "LoggerManager.h"
#include "ILogger.h"

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace inbox_test;

namespace {

// Every store and every raw connection in these tests opens the same file, so each test begins and
// ends without one. The stores are locals of the test body and are therefore closed before
// TearDown removes the file.
class MessageStoreTest : public testing::Test {
protected:
    // Removing it beforehand as well covers a run that was cut short and never reached its
    // TearDown.
    void SetUp() override { removeDatabase(); }
    void TearDown() override
    {
        // The factory is process-wide; without this, the one installed by the first test would
        // stay in place for all later ones.
        MessageStore::setFactory(nullptr);
        removeDatabase();
    }
};

} // namespace

TEST_F(MessageStoreTest, TablesAreNamedAfterTheAccountsNameHash)
{
    UMessageDAO::installFactory();
    // The expected names fit a hash that multiplies by 33 and adds the next byte. For "abc" that
    // is (97 * 33 + 98) * 33 + 99 = 108966, or 1a9a6 in hexadecimal. For the two bytes C3 A9,
    // taken as -61 and -87, it is -61 * 33 - 87 = -2100, or fffff7cc in 32 bits. These names lead
    // to existing users' tables, so a changed hash would make their messages disappear from view.
    const struct {
        const char* account;
        const char* messages;
        const char* forms;
    } cases[] = {
        {"", "messages_default", "Form_default"},
        {"abc", "messages_1a9a6", "Form_1a9a6"},
        {"a", "messages_61", "Form_61"},
        // The bytes of a non-ASCII key count as signed values.
        {"\xC3\xA9", "messages_fffff7cc", "Form_fffff7cc"},
        // An account name that reads as SQL becomes a hash like any other.
        {"x'); drop table t; --", "messages_93e7b809", "Form_93e7b809"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.account);
        const UString key = MessageStore::keyOf(UString(c.account));
        // Built from the key, while the store below is opened by account name; both ways have to
        // arrive at the same two tables.
        UMessageDAO named(key);
        EXPECT_EQ(named.getMessageTableName().str(), c.messages);
        EXPECT_EQ(named.getFormTableName().str(), c.forms);
        uptr<MessageStore> store = MessageStore::openForAccount(UString(c.account));
        ASSERT_NE(store, nullptr);
        ASSERT_TRUE(store->createMessageTable());
        ASSERT_TRUE(store->createFormTable());
        const std::vector<std::string> tables = column("select name from sqlite_master where type='table'", "name");
        // Tables of the earlier cases are still in the file, so the names are looked up and not
        // compared with the whole list.
        EXPECT_NE(std::find(tables.begin(), tables.end(), named.getMessageTableName().str()), tables.end());
        EXPECT_NE(std::find(tables.begin(), tables.end(), named.getFormTableName().str()), tables.end());
    }
}

// Keys come as name hashes; any other key still only names a table.
TEST_F(MessageStoreTest, AKeyOnlyEverNamesATable)
{
    UString error;
    // The bait: if the quote in the key ended the table name, the rest of the key would drop this
    // table.
    ASSERT_TRUE(rawDatabase()->exec(UString("create table t(x int)"), error));
    UMessageDAO store(UString("x\"; drop table t; --"));
    EXPECT_TRUE(store.createMessageTable());
    EXPECT_TRUE(store.createFormTable());
    // Saving a form message writes to both tables, so the key is tried in inserts and not only in
    // the create statements.
    EXPECT_TRUE(store.saveMessage(message("f", "2024-01-01 00:00:00", StateUnread, "form")));
    std::vector<Message> listed;
    EXPECT_EQ(store.getMessages(listed), 1);
    const std::vector<std::string> tables = column("select name from sqlite_master where type='table' order by name", "name");
    // The whole key is part of the names, and t is still there. Upper-case F sorts before
    // lower-case m because SQLite compares the bytes.
    EXPECT_EQ(tables, (std::vector<std::string> {"Form_x\"; drop table t; --", "messages_x\"; drop table t; --", "t"}));
}

TEST_F(MessageStoreTest, TheMessageTableKeepsItsColumnOrder)
{
    // The raw inserts in later tests give their values without column names, so they depend on
    // this order too.
    auto store = openStore();
    const std::vector<std::string> columns = column("select name from pragma_table_info('messages_1a9a6')", "name");
    const std::vector<std::string> expected = {"id",   "title",  "content", "time",    "senderID",
                                               "senderName", "type", "exdata", "action", "hasRead",
                                               "msgtype",    "baseinfourl", "browser"};
    EXPECT_EQ(columns, expected);
    EXPECT_EQ(column("select name from pragma_table_info('Form_1a9a6')", "name"),
              (std::vector<std::string>{"id", "formConfig", "hasCommit"}));
}

TEST_F(MessageStoreTest, AnOlderTableGainsTheTwoLaterColumnsAtItsEnd)
{
    {
        std::unique_ptr<USQLite> db = rawDatabase();
        UString error;
        // Eleven columns, without the two later ones. SQLite finds none of its known type words in
        // QString and gives such columns numeric affinity, which turns texts that look like
        // numbers into numbers.
        ASSERT_TRUE(db->exec(UString("create table messages_1a9a6(id QString PRIMARY KEY, title QString, content "
                                     "QString, time datetime, senderID QString, senderName QString, type QString, "
                                     "exdata QString, action QString, hasRead int, msgtype int)"),
                             error))
            << error.str();
        ASSERT_TRUE(db->exec(UString("insert into messages_1a9a6 values ('old', 'Old', 'c', '2024-01-01 00:00:00', "
                                     "'s', 'n', 'notice', '', '', 0, 0)"),
                             error));
        // Its ids were bound as text: an all-digit one was stored as a number.
        ASSERT_TRUE(db->exec(UString("insert into messages_1a9a6 values ('0042', 'Digits', 'c', '2024-01-02 00:00:00', "
                                     "'s', 'n', 'notice', '', '', 0, 0)"),
                             error));
        ASSERT_TRUE(db->exec(UString("create table Form_1a9a6(id QString PRIMARY KEY, formConfig QString, hasCommit int)"),
                             error));
        ASSERT_TRUE(db->exec(UString("insert into Form_1a9a6 values ('old', '<form/>', 0)"), error));
    }
    // openStore calls createMessageTable, and that call is what adds the missing columns to the
    // existing table.
    auto store = openStore();
    EXPECT_EQ(column("select name from pragma_table_info('messages_1a9a6')", "name").size(), 13u);
    // cid counts from 0, so 11 and 12 are the twelfth and thirteenth columns.
    EXPECT_EQ(column("select name from pragma_table_info('messages_1a9a6') where cid >= 11", "name"),
              (std::vector<std::string>{"baseinfourl", "browser"}));
    // TEXT affinity leaves a value such as 1.50 as it was written, unlike the numeric affinity of
    // the older columns.
    EXPECT_EQ(column("select type from pragma_table_info('messages_1a9a6') where cid >= 11", "type"),
              (std::vector<std::string>{"TEXT", "TEXT"}));
    // A row written afterwards fills all thirteen in order.
    ASSERT_TRUE(store->saveMessage(message("new", "2024-02-01 00:00:00")));
    Message read;
    ASSERT_TRUE(store->getMessage(UString("new"), read));
    EXPECT_EQ(read.basicInfoUrl.str(), "https://desk.example.test/new");
    EXPECT_EQ(read.browser.str(), "chrome");
    // The older rows read with empty texts where they have no value, found by their
    // ids as far as the file kept them.
    ASSERT_TRUE(store->getMessage(UString("old"), read));
    EXPECT_EQ(read.title.str(), "Old");
    EXPECT_TRUE(read.basicInfoUrl.empty() && read.browser.empty());
    // The id written as '0042' was stored as the number 42. The zeros are gone from the file, so
    // only this text can find the row.
    ASSERT_TRUE(store->getMessage(UString("42"), read));
    EXPECT_EQ(read.title.str(), "Digits");
    // The old row holds its id as text, while the store writes ids as BLOBs, and SQLite never
    // treats a text and a BLOB as equal. The primary key alone would let a second "old" in, so the
    // store has to recognise both kinds.
    EXPECT_FALSE(store->saveMessage(message("old", "2024-01-01 00:00:00")));
    // The same goes for the form row, whose id is a text as well. Only id and type matter for this
    // lookup; the time is a filler.
    Message form = message("old", "t", StateUnread, "form");
    ASSERT_TRUE(store->getFormConfig(form));
    EXPECT_EQ(form.configuration.str(), "<form/>");
    // A table that has them is left alone.
    ASSERT_TRUE(store->createMessageTable());
    // Creating the table again must not try to add the columns a second time.
    EXPECT_EQ(column("select name from pragma_table_info('messages_1a9a6')", "name").size(), 13u);
}

TEST_F(MessageStoreTest, EveryFieldComesBackAsSavedWhateverItHolds)
{
    auto store = openStore();
    // Quotes and SQL would break a statement put together from text, and the percent and question
    // marks would be taken for format codes or placeholders. The other two are a non-ASCII text
    // and an empty one.
    const char* texts[] = {
        "it's", "say \"hi\"", "x'); drop table messages_1a9a6; --", "\xE4\xBD\xA0\xE5\xA5\xBD", "", "%s %d ?",
    };
    int n = 0;
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        Message saved = message("q" + std::to_string(n++), "2024-03-01 00:00:00", StateRead);
        saved.title = saved.content = saved.senderName = saved.script = saved.action = UString(text);
        ASSERT_TRUE(store->saveMessage(saved));
        EXPECT_TRUE(store->hasMessage(saved));
        // Declared inside the loop, so a field that is not read back cannot pass with the value of
        // the previous round.
        Message read;
        ASSERT_TRUE(store->getMessage(saved.id, read));
        for (const auto& [got, want] : {std::pair {read.id, saved.id},
                                        {read.title, saved.title},
                                        {read.content, saved.content},
                                        {read.displayTime, saved.displayTime},
                                        {read.senderId, saved.senderId},
                                        {read.senderName, saved.senderName},
                                        {read.type, saved.type},
                                        {read.script, saved.script},
                                        {read.action, saved.action},
                                        {read.basicInfoUrl, saved.basicInfoUrl},
                                        {read.browser, saved.browser}})
            EXPECT_EQ(got.str(), want.str());
        EXPECT_EQ(read.hasRead, StateRead);
        // Not kept in the message table.
        EXPECT_TRUE(read.configuration.empty());
        EXPECT_EQ(read.hasCommit, 0);
    }
    // Six rows for six texts also shows that the text with the drop statement did not touch the
    // table.
    EXPECT_EQ(column("select count(*) as n from messages_1a9a6", "n"), (std::vector<std::string> {"6"}));
}

// The id columns are declared with a numeric affinity; ids still travel and compare
// as the service's own texts.
TEST_F(MessageStoreTest, IdsAreKeptByteForByte)
{
    auto store = openStore();
    // As numbers, 007, 7, 7.0 and " 7" would be one id, and so would 1e3 and 1000. The two long
    // ones exceed 64 bits and would be rounded to the same floating-point value.
    const char* ids[] = {"007", "7", "7.0", "1e3", "1000", "100000000000000000001", "100000000000000000002",
                         " 7", "0x10", "-0"};
    for (const char* id : ids) {
        SCOPED_TRACE(id);
        // Asked before each save, so "7" must be unknown although "007" is already stored.
        EXPECT_FALSE(store->hasMessage(message(id, "t")));
        EXPECT_TRUE(store->saveMessage(message(id, "2024-01-01 00:00:00")));
    }
    std::vector<Message> listed;
    EXPECT_EQ(store->getMessages(listed), int(std::size(ids)));
    // All ten share one time, so they come back in the order in which they were saved.
    for (size_t i = 0; i < std::size(ids); ++i)
        EXPECT_EQ(listed[i].id.str(), ids[i]);
    for (const char* id : ids) {
        SCOPED_TRACE(id);
        Message read;
        ASSERT_TRUE(store->getMessage(UString(id), read));
        EXPECT_EQ(read.id.str(), id);
        EXPECT_EQ(read.title.str(), std::string("Title ") + id);
    }
    // A mark reaches its own row only.
    ASSERT_TRUE(store->setReadState(UString("7"), StateReadPending));
    EXPECT_EQ(stateOf(*store, "7"), StateReadPending);
    for (const char* other : {"007", "7.0", " 7"})
        EXPECT_EQ(stateOf(*store, other), StateUnread) << other;
    // Affinity does not change BLOBs, and two BLOBs are equal only if their bytes are. If a single
    // id went in as text, a second type would show up here.
    EXPECT_EQ(column("select distinct typeof(id) as t from messages_1a9a6", "t"), (std::vector<std::string> {"blob"}));
}

// Texts that SQLite would take for numbers in a column of numeric affinity.
const char* const kNumberLikeTexts[] = {"1.50", "007", "1e3", "-0", " 7", "0x10", "100000000000000000001", "1.0"};

TEST_F(MessageStoreTest, TextsThatReadAsNumbersComeBackByteForByte)
{
    auto store = openStore();
    int n = 0;
    for (const char* text : kNumberLikeTexts) {
        SCOPED_TRACE(text);
        // Saved as a form message so that the configuration, which lives in the other table, goes
        // through the same test.
        Message saved = message("n" + std::to_string(n++), "2024-03-01 00:00:00", StateUnread, "form");
        saved.title = saved.content = saved.senderId = saved.senderName = saved.script = saved.action =
            saved.basicInfoUrl = saved.browser = saved.configuration = UString(text);
        ASSERT_TRUE(store->saveMessage(saved));
        Message read;
        ASSERT_TRUE(store->getMessage(saved.id, read));
        for (const UString* field : {&read.title, &read.content, &read.senderId, &read.senderName, &read.script,
                                     &read.action, &read.basicInfoUrl, &read.browser})
            EXPECT_EQ(field->str(), text);
        // Relies on getMessage having filled in the id and the type; for a type other than "form"
        // nothing would be read.
        ASSERT_TRUE(store->getFormConfig(read));
        EXPECT_EQ(read.configuration.str(), text);
        // A committed answer too.
        saved.configuration = UString(text);
        ASSERT_TRUE(store->commitForm(saved));
        ASSERT_TRUE(store->getFormConfig(read));
        EXPECT_EQ(read.configuration.str(), text);
    }
}

TEST_F(MessageStoreTest, ATableOfTheEarlierSchemaIsReadAndKeepsNewTextsByteForByte)
{
    {
        std::unique_ptr<USQLite> db = rawDatabase();
        UString error;
        // All thirteen columns are there already, but the last two are declared as QString and not
        // TEXT, so they have numeric affinity as well.
        ASSERT_TRUE(db->exec(UString("create table messages_1a9a6(id QString PRIMARY KEY, title QString, content "
                                     "QString, time datetime, senderID QString, senderName QString, type QString, "
                                     "exdata QString, action QString, hasRead int, msgtype int, baseinfourl QString, "
                                     "browser QString)"),
                             error))
            << error.str();
        ASSERT_TRUE(db->exec(UString("create index messages_1a9a6_read on messages_1a9a6(hasRead, msgtype)"), error));
        // Written by the earlier store: its texts as texts, ids as BLOBs.
        ASSERT_TRUE(db->exec(UString("insert into messages_1a9a6 values (CAST('old' AS BLOB), 'Old', 'c', "
                                     "'2024-01-01 00:00:00', '2.5', 'n', 'notice', '', '', 1, 0, '', '')"),
                             error));
        ASSERT_TRUE(db->exec(UString("create table Form_1a9a6(id QString PRIMARY KEY, formConfig QString, hasCommit int)"),
                             error));
        ASSERT_TRUE(db->exec(UString("insert into Form_1a9a6 values (CAST('old' AS BLOB), '<form/>', 1)"), error));
    }
    auto store = openStore();
    // Rows written before read as they did: what the file kept of them.
    Message old;
    ASSERT_TRUE(store->getMessage(UString("old"), old));
    EXPECT_EQ(old.title.str(), "Old");
    // Under numeric affinity '2.5' went in as the number 2.5, which reads back as the same text. A
    // value like 1.50 would have come back as 1.5.
    EXPECT_EQ(old.senderId.str(), "2.5");
    EXPECT_EQ(old.hasRead, StateRead);
    // The row was stored as a notice. The type is changed only in memory, because getFormConfig
    // answers for form messages alone.
    old.type = UString("form");
    ASSERT_TRUE(store->getFormConfig(old));
    EXPECT_EQ(old.configuration.str(), "<form/>");
    EXPECT_EQ(old.hasCommit, 1);
    // Rows written now keep their texts whole.
    Message saved = message("new", "2024-02-01 00:00:00", StateUnread, "form");
    // Texts that a column of numeric affinity would change: 1.50 would lose its last zero and 007
    // its leading ones.
    saved.title = UString("1.50");
    saved.senderId = UString("007");
    saved.configuration = UString("1.50");
    ASSERT_TRUE(store->saveMessage(saved));
    Message read;
    ASSERT_TRUE(store->getMessage(UString("new"), read));
    EXPECT_EQ(read.title.str(), "1.50");
    EXPECT_EQ(read.senderId.str(), "007");
    ASSERT_TRUE(store->getFormConfig(read));
    EXPECT_EQ(read.configuration.str(), "1.50");
    std::vector<Message> listed;
    // Rows of both kinds of storage appear in one list.
    EXPECT_EQ(store->getMessages(listed), 2);
    // The file keeps its columns in their order, and the table its index.
    EXPECT_EQ(column("select name from pragma_table_info('messages_1a9a6')", "name").size(), 13u);
    // The index SQLite makes for the primary key has no SQL text, so this condition leaves only
    // the one created above. Rebuilding the table without creating its index again would fail
    // here.
    EXPECT_EQ(column("select name from sqlite_master where type = 'index' and tbl_name = 'messages_1a9a6' and "
                     "sql is not null",
                     "name"),
              (std::vector<std::string>{"messages_1a9a6_read"}));
}

TEST_F(MessageStoreTest, ListsShowTheOwnRowsOldestFirstWithoutDeletedOnes)
{
    auto store = openStore();
    // Saved out of time order on purpose, so that the sorting shows.
    ASSERT_TRUE(store->saveMessage(message("c", "2024-05-03 00:00:00")));
    ASSERT_TRUE(store->saveMessage(message("a", "2024-05-01 00:00:00", StateRead)));
    ASSERT_TRUE(store->saveMessage(message("d", "2024-05-04 00:00:00", StateReadPending)));
    ASSERT_TRUE(store->saveMessage(message("b", "2024-05-02 00:00:00")));
    ASSERT_TRUE(store->saveMessage(message("gone", "2024-05-05 00:00:00")));
    ASSERT_TRUE(store->setReadState(UString("gone"), StateDeletePending));
    ASSERT_TRUE(store->saveMessage(message("same2", "2024-05-02 00:00:00")));
    // A row of another msgtype, written by nothing in this program.
    {
        UString error;
        ASSERT_TRUE(rawDatabase()->exec(UString("insert into messages_1a9a6 values (CAST('other' AS BLOB), 't', 'c', "
                                                "'2024-06-01 00:00:00', 's', 'n', 'notice', '', '', 2, 1, '', '')"),
                                        error));
    }
    std::vector<Message> listed;
    // The seven rows less "gone", which is marked as deleted, and "other", which has another
    // msgtype.
    EXPECT_EQ(store->getMessages(listed), 5);
    // b and same2 have the same time and keep the order in which they were saved.
    EXPECT_EQ(ids(listed), "a,b,same2,c,d");
    EXPECT_EQ(store->getUnreadCount(), 3);    // b, same2, c: neither 2 nor -1 counts
    // The time comes from "gone", so a deleted message still counts here although the list hides
    // it. The later time of "other", 2024-06-01, does not count.
    EXPECT_EQ(store->getLatestMessageTime().str(), "2024-05-05 00:00:00");
    std::vector<Message> deleted;
    store->getDeletedMessages(deleted);
    EXPECT_EQ(ids(deleted), "gone");
    // The unreported reads are every row in state 2, of any msgtype; settling
    // touches the own rows only.
    std::vector<Message> pending;
    store->getUnsyncedReadMessages(pending);
    EXPECT_EQ(ids(pending), "d,other");
    // The list passed in holds both d and other, but only d moves on to StateRead.
    ASSERT_TRUE(store->markReadSynced(pending));
    EXPECT_EQ(stateOf(*store, "d"), StateRead);
    EXPECT_EQ(stateOf(*store, "other"), StateReadPending);
}

TEST_F(MessageStoreTest, AnEmptyStoreAnswersNothing)
{
    // An empty key names the default tables.
    auto store = openStore("");
    EXPECT_EQ(store->getMessageTableName().str(), "messages_default");
    std::vector<Message> listed;
    EXPECT_EQ(store->getMessages(listed), 0);
    EXPECT_TRUE(store->getLatestMessageTime().empty());
    EXPECT_EQ(store->getUnreadCount(), 0);
    // Filled in beforehand to show that a failed lookup leaves the caller's record as it was.
    Message untouched = message("x", "t");
    EXPECT_FALSE(store->getMessage(UString("x"), untouched));
    EXPECT_EQ(untouched.title.str(), "Title x");
    // Marking what is not stored changes nothing and is no failure.
    EXPECT_TRUE(store->setReadState(UString("x"), StateReadPending));
    EXPECT_EQ(store->saveNewMessages({}), 0);
}

TEST_F(MessageStoreTest, AFormMessageIsStoredWithItsFormRowOrNotAtAll)
{
    auto store = openStore();
    const Message form = message("f1", "2024-05-01 00:00:00", StateUnread, "form");
    ASSERT_TRUE(store->saveMessage(form));
    Message read = form;
    // Emptied so that the configuration compared below can only come from the file.
    read.configuration = UString();
    ASSERT_TRUE(store->getFormConfig(read));
    EXPECT_EQ(read.configuration.str(), "<form id=\"f1\"/>");
    EXPECT_EQ(read.hasCommit, 0);

    // The id is taken: neither row is written, and the answer says so.
    Message again = form;
    again.configuration = UString("<form second/>");
    EXPECT_FALSE(store->saveMessage(again));
    // Exactly one row with the first text: the refused save neither replaced it nor added another.
    EXPECT_EQ(column("select formConfig from Form_1a9a6", "formConfig"), (std::vector<std::string> {"<form id=\"f1\"/>"}));

    // A form row in the way (written by another program): the message row goes too.
    {
        UString error;
        ASSERT_TRUE(rawDatabase()->exec(UString("insert into Form_1a9a6 values (CAST('f2' AS BLOB), 'stale', 1)"), error));
    }
    // The message row itself could be written and only the form row collides, so the two have to
    // be undone together. Otherwise a form message would remain that shows the stale form as its
    // own.
    EXPECT_FALSE(store->saveMessage(message("f2", "2024-05-02 00:00:00", StateUnread, "form")));
    EXPECT_FALSE(store->hasMessage(message("f2", "t")));
    // A message row in the way: no form row of its own is made for it.
    ASSERT_TRUE(store->saveMessage(message("f3", "2024-05-03 00:00:00")));
    EXPECT_FALSE(store->saveMessage(message("f3", "2024-05-03 00:00:00", StateUnread, "form")));
    // Ids are stored as BLOBs, so the comparison needs the cast. Against a plain 'f3' no row would
    // ever match, and the check would pass whatever was stored.
    EXPECT_EQ(column("select id from Form_1a9a6 where id = CAST('f3' AS BLOB)", "id").size(), 0u);
    // A type other than exactly "form" has no form row.
    ASSERT_TRUE(store->saveMessage(message("f4", "2024-05-04 00:00:00", StateUnread, "Form")));
    // The two rows are that of f1 and the stale one of f2; f3 and f4 added none.
    EXPECT_EQ(column("select count(*) as n from Form_1a9a6", "n"), (std::vector<std::string> {"2"}));
}

TEST_F(MessageStoreTest, FormAnswersAreReadAndCommitted)
{
    auto store = openStore();
    ASSERT_TRUE(store->saveMessage(message("f1", "2024-05-01 00:00:00", StateUnread, "form")));
    // The row is found by its id, so a time that differs from the stored one does no harm.
    Message answered = message("f1", "t", StateUnread, "form");
    answered.configuration = UString("<form answered='yes'/>");
    ASSERT_TRUE(store->commitForm(answered));
    Message read = message("f1", "t", StateUnread, "form");
    ASSERT_TRUE(store->getFormConfig(read));
    EXPECT_EQ(read.configuration.str(), "<form answered='yes'/>");
    // Saving left this at 0; committing the answer sets it.
    EXPECT_EQ(read.hasCommit, 1);

    // Another type: false, and the record stays as it was.
    Message notice = message("f1", "t");
    notice.configuration = UString("kept");
    EXPECT_FALSE(store->getFormConfig(notice));
    EXPECT_EQ(notice.configuration.str(), "kept");
    // A form message without a form row: true, nothing changed.
    Message lone = message("nobody", "t", StateUnread, "form");
    lone.configuration = UString("kept");
    // A value the store does not write itself, so finding it again proves the field was not
    // touched.
    lone.hasCommit = 5;
    EXPECT_TRUE(store->getFormConfig(lone));
    EXPECT_EQ(lone.configuration.str(), "kept");
    EXPECT_EQ(lone.hasCommit, 5);
    // Committing an answer to a form that is not stored adds no row.
    EXPECT_TRUE(store->commitForm(lone));
    EXPECT_EQ(column("select count(*) as n from Form_1a9a6", "n"), (std::vector<std::string> {"1"}));
}

TEST_F(MessageStoreTest, ADeletedMessageStaysDeletedUntilPurged)
{
    auto store = openStore();
    ASSERT_TRUE(store->saveMessage(message("m", "2024-05-01 00:00:00")));
    ASSERT_TRUE(store->setReadState(UString("m"), StateDeletePending));
    // No later mark may bring a deleted message back. The call still answers true, so a caller
    // learns the state that counts only by reading it.
    for (int state : {StateReadPending, StateRead, StateUnread}) {
        EXPECT_TRUE(store->setReadState(UString("m"), state));
        EXPECT_EQ(stateOf(*store, "m"), StateDeletePending) << state;
    }
    EXPECT_EQ(store->getUnreadCount(), 0);
}

// A report settles what it reported; marks made while it was on its way stay for
// the next one.
TEST_F(MessageStoreTest, SettlingTouchesExactlyTheReportedMessages)
{
    auto store = openStore();
    // Ids beginning with d are saved as forms, so that the purge can be seen in the form table as
    // well.
    for (const char* id : {"r1", "r2", "r3", "d1", "d2"})
        ASSERT_TRUE(store->saveMessage(message(id, "2024-05-01 00:00:00", StateUnread, id[0] == 'd' ? "form" : "notice")));
    for (const char* id : {"r1", "r2"})
        ASSERT_TRUE(store->setReadState(UString(id), StateReadPending));
    ASSERT_TRUE(store->setReadState(UString("d1"), StateDeletePending));
    // These lists stand for what was sent in a report, and the marks below are made after they
    // were taken.
    std::vector<Message> read, deleted;
    store->getUnsyncedReadMessages(read);
    store->getDeletedMessages(deleted);
    EXPECT_EQ(ids(read), "r1,r2");
    EXPECT_EQ(ids(deleted), "d1");

    // Meanwhile: r3 is read, r2 is deleted, d2 is deleted.
    ASSERT_TRUE(store->setReadState(UString("r3"), StateReadPending));
    ASSERT_TRUE(store->setReadState(UString("r2"), StateDeletePending));
    ASSERT_TRUE(store->setReadState(UString("d2"), StateDeletePending));

    // The list names r1 and r2, but r2 is waiting for deletion by now. Only rows still in the
    // reported state may change: setting r2 to read would lose the deletion. r3 is pending but not
    // in the list, so it waits for the next report.
    ASSERT_TRUE(store->markReadSynced(read));
    // Only d1 was in the list; d2 was deleted too late for this report and must stay until it has
    // been reported.
    ASSERT_TRUE(store->purgeDeletedMessages(deleted));
    EXPECT_EQ(stateOf(*store, "r1"), StateRead);
    EXPECT_EQ(stateOf(*store, "r2"), StateDeletePending);
    EXPECT_EQ(stateOf(*store, "r3"), StateReadPending);
    // stateOf answers -9 when there is no row, so d1 is really gone and not just marked.
    EXPECT_EQ(stateOf(*store, "d1"), -9);
    EXPECT_EQ(stateOf(*store, "d2"), StateDeletePending);
    // Purging takes the form row along with its message and leaves that of d2.
    EXPECT_EQ(column("select id from Form_1a9a6", "id"), (std::vector<std::string> {"d2"}));
}

TEST_F(MessageStoreTest, ALongReportIsSettledWhole)
{
    auto store = openStore();
    // More ids than one statement takes.
    std::vector<Message> read, deleted;
    for (int i = 0; i < 1234; ++i) {
        // saveNewMessages stores the state it is given, so the rows start out pending without a
        // call to setReadState for each one.
        read.push_back(message("r" + std::to_string(i), "2024-05-01 00:00:00", StateReadPending));
        deleted.push_back(message("d" + std::to_string(i), "2024-05-01 00:00:00", StateDeletePending, "form"));
    }
    ASSERT_EQ(store->saveNewMessages(read), 1234);
    ASSERT_EQ(store->saveNewMessages(deleted), 1234);
    ASSERT_TRUE(store->markReadSynced(read));
    ASSERT_TRUE(store->purgeDeletedMessages(deleted));
    std::vector<Message> left;
    store->getUnsyncedReadMessages(left);
    store->getDeletedMessages(left);
    EXPECT_TRUE(left.empty());
    // The messages that were read stay in the list once settled, while the purged ones are gone.
    EXPECT_EQ(store->getMessages(left), 1234);
    // All 1234 form rows had to go, so the form table must be cleared for every part of the list
    // and not just for the first.
    EXPECT_EQ(column("select count(*) as n from Form_1a9a6", "n"), (std::vector<std::string> {"0"}));
}

TEST_F(MessageStoreTest, SavingNewMessagesSkipsWhatIsStored)
{
    auto store = openStore();
    ASSERT_TRUE(store->saveMessage(message("b", "2024-05-02 00:00:00")));
    // b is stored already and a comes twice, so only a and c are new. The second a must be noticed
    // within the same call.
    const std::vector<Message> list = {message("a", "2024-05-01 00:00:00"), message("b", "2024-05-02 00:00:00"),
                                       message("c", "2024-05-03 00:00:00", StateUnread, "form"),
                                       message("a", "2024-05-01 00:00:00")};
    EXPECT_EQ(store->saveNewMessages(list), 2);
    // Saving the same list again is harmless and counts nothing as new.
    EXPECT_EQ(store->saveNewMessages(list), 0);
    std::vector<Message> listed;
    store->getMessages(listed);
    EXPECT_EQ(ids(listed), "a,b,c");
}

// A folder where the database file should be: nothing works, nothing breaks.
TEST_F(MessageStoreTest, ADatabaseThatCannotBeOpenedFailsEveryOperationSoftly)
{
    // SQLite cannot open a folder as a database, and the folder keeps the store from creating the
    // file itself.
    std::filesystem::create_directories(databasePath());
    // Built directly, because openStore expects both tables to be created.
    UMessageDAO store(UString("1a9a6"));
    EXPECT_FALSE(store.createMessageTable());
    EXPECT_FALSE(store.createFormTable());
    EXPECT_FALSE(store.saveMessage(message("m", "t")));
    EXPECT_FALSE(store.saveMessage(message("f", "t", StateUnread, "form")));
    EXPECT_EQ(store.saveNewMessages({message("n", "t")}), 0);
    EXPECT_FALSE(store.hasMessage(message("m", "t")));
    Message read;
    EXPECT_FALSE(store.getMessage(UString("m"), read));
    std::vector<Message> listed;
    EXPECT_EQ(store.getMessages(listed), 0);
    store.getUnsyncedReadMessages(listed);
    store.getDeletedMessages(listed);
    EXPECT_TRUE(listed.empty());
    EXPECT_TRUE(store.getLatestMessageTime().empty());
    EXPECT_EQ(store.getUnreadCount(), 0);
    // An unknown id in a working store answers true; here the statement could not run at all, and
    // that has to be told apart.
    EXPECT_FALSE(store.setReadState(UString("m"), StateReadPending));
    EXPECT_FALSE(store.markReadSynced({message("m", "t")}));
    EXPECT_FALSE(store.purgeDeletedMessages({message("m", "t")}));
    Message form = message("f", "t", StateUnread, "form");
    // Likewise false, although a missing form row in a working store gives true.
    EXPECT_FALSE(store.getFormConfig(form));
    EXPECT_FALSE(store.commitForm(form));
    // The failed attempts must not have removed or replaced what stands at the path.
    EXPECT_TRUE(std::filesystem::is_directory(databasePath()));
}
