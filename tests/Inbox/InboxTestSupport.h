#pragma once

// What the inbox tests share: the database file of the work folder, started
// afresh by every test, messages made from a few fields, and reads of the file
// that go around the store.
#include "AppContext.h"
#include "MessageStore.h"
#include "UMessageDAO.h"
#include "USQLite.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace inbox_test {

inline std::string databasePath()
{
    return AppContext::getInstance(true)->getWorkPath().str() + "/Orvex.db";
}

// No database and no journal: the next store creates the file.
inline void removeDatabase()
{
    std::error_code ignored;
    std::filesystem::remove_all(databasePath(), ignored);
    std::filesystem::remove(databasePath() + "-journal", ignored);
}

inline Message message(const std::string& id, const std::string& time, int hasRead = StateUnread,
                       const std::string& type = "notice")
{
    Message made;
    made.id = UString(id);
    made.title = UString("Title " + id);
    made.content = UString("Content of " + id);
    made.displayTime = UString(time);
    made.senderId = UString("s-" + id);
    made.senderName = UString("Sender " + id);
    made.type = UString(type);
    made.script = UString("script " + id);
    made.action = UString("action " + id);
    if (type == "form")
        made.configuration = UString("<form id=\"" + id + "\"/>");
    made.hasRead = hasRead;
    made.basicInfoUrl = UString("https://desk.example.test/" + id);
    made.browser = UString("chrome");
    return made;
}

// A store of the key whose two tables exist.
inline std::unique_ptr<UMessageDAO> openStore(const std::string& key = "1a9a6")
{
    auto store = std::make_unique<UMessageDAO>(UString(key));
    EXPECT_TRUE(store->createMessageTable());
    EXPECT_TRUE(store->createFormTable());
    return store;
}

// A connection of the test's own to the file, for what the store does not show.
inline std::unique_ptr<USQLite> rawDatabase()
{
    return USQLite::create(UString(databasePath()));
}

// The column of every row of a statement, in order, as text.
inline std::vector<std::string> column(const std::string& sql, const char* name)
{
    std::vector<std::string> values;
    std::unique_ptr<USQLite> db = rawDatabase();
    UString error;
    USQLiteQuery rows = db->query(UString(sql), error);
    EXPECT_TRUE(error.isEmpty()) << sql << ": " << error.str();
    while (rows.isValid() && !rows.isEof()) {
        values.push_back(rows.getString(UString(name)).str());
        rows.next();
    }
    return values;
}

// The ids of a list, in order, joined by commas.
inline std::string ids(const std::vector<Message>& messages)
{
    std::string all;
    for (const Message& message : messages)
        all += (all.empty() ? "" : ",") + message.id.str();
    return all;
}

// The read state of the stored message of that id; -9 when there is none.
inline int stateOf(MessageStore& store, const std::string& id)
{
    Message found;
    found.hasRead = -9;
    return store.getMessage(UString(id), found) ? found.hasRead : -9;
}

} // namespace inbox_test
