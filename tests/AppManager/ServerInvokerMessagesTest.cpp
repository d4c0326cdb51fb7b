/*
 * Drives the invoker's message calls against a scripted peer and compares both ends: the JSON body
 * the peer recorded, and the Message objects and result codes handed back. A test relies on the
 * peer's ready answers or replaces one with peer.answer, which has to happen before the call that
 * reads it. signIn gives the invoker a session; tests that skip it see an empty "sessionid" in
 * their requests. parsed leaves the network out and hands one JSON object straight to
 * parseMessage.
 */
#include "ServiceTestSupport.h"

#include "UJsonDocument.h"

#include <regex>

namespace {

// ASSERT_EQ returns only from this helper, so after a failed login the calling test runs on
// without a session and its "sessionid" checks fail as well.
void signIn(TestInvoker& invoker)
{
    UString challenge;
    ASSERT_EQ(invoker.loginWithPassword("demo", "pw", challenge), 0);
}

Message messageWithId(const char* id)
{
    Message message;
    message.id = id;
    return message;
}

// One message object parsed by the client, as the service would send it.
Message parsed(TestInvoker& invoker, const std::string& json)
{
    // The document lives until the return, so the JSON nodes stay valid while parseMessage reads
    // them; the Message handed back has to hold its own values.
    auto document = UJsonDocument::create();
    // EXPECT rather than ASSERT: the fatal macros return without a value and do not compile in a
    // function that returns a Message.
    EXPECT_TRUE(document->parse(UString(json))) << json;
    return invoker.parseMessage(document->getRootObject());
}

} // namespace

TEST(MessageRecord, StartsEmptyWithBothFlagsZero)
{
    // Declared without braces on purpose to the check: the zero flags have to come from Message
    // itself, and messageWithId relies on that too.
    const Message message;
    EXPECT_TRUE(message.id.empty() && message.content.empty() && message.basicInfoUrl.empty());
    EXPECT_EQ(message.hasRead, 0);
    EXPECT_EQ(message.hasCommit, 0);
}

TEST_F(ServiceTest, FetchReplacesTheListWithTheMessageObjectsInOrder)
{
    // Capturing starts before the sign-in, so the search for the session id at the end covers the
    // login's log lines too.
    LogCapture capture;
    signIn(invoker);
    // The stale entry tells replacing from appending: appended, the list would have four entries
    // and "stale" in front.
    std::vector<Message> messages {messageWithId("stale")};
    ASSERT_EQ(invoker.fetchMessages("", "2024-05-01 09:30:00", messages), 0);

    const PeerRequest request = peer.lastRequest("message/myreceivemessages.rest");
    EXPECT_EQ(request.method, "POST");
    // The whole text is compared, so key order counts, and so does the absence of "beforedate":
    // the first argument is the upper date and was empty.
    EXPECT_EQ(request.body, R"({"afterdate":"2024-05-01 09:30:00","sessionid":"demo-session-0001"})");

    ASSERT_EQ(messages.size(), 3u);
    const Message& notice = messages[0];
    EXPECT_EQ(notice.id, UString("m1"));
    EXPECT_EQ(notice.title, UString("Welcome"));
    EXPECT_EQ(notice.content, UString("Hello **there**"));  // an empty "markdowncontent" gives way
    EXPECT_EQ(notice.displayTime, UString("2024-05-01 09:30:00"));
    EXPECT_EQ(notice.senderId, UString("s1"));
    EXPECT_EQ(notice.senderName, UString("Service desk"));
    EXPECT_EQ(notice.type, UString("notice"));
    EXPECT_EQ(notice.hasRead, 1);  // the text "1"
    EXPECT_EQ(notice.hasCommit, 0);
    const Message& form = messages[1];
    EXPECT_EQ(form.id, UString("m2"));
    EXPECT_EQ(form.content, UString("Fill in the **form**"));
    EXPECT_EQ(form.configuration, UString(R"({"fields":[]})"));
    EXPECT_EQ(form.script, UString("{}"));
    EXPECT_EQ(form.action, UString("open"));
    EXPECT_EQ(form.hasRead, 1);  // true
    EXPECT_EQ(form.basicInfoUrl, UString("https://hr.example.test/leave"));
    EXPECT_EQ(form.browser, UString("chrome"));
    EXPECT_EQ(messages[2].id, UString("m3"));
    EXPECT_EQ(messages[2].hasRead, 0);

    const std::string log = capture.text();
    // The log counts four where the list got three: the number is that of the answered elements,
    // before those that yield no message are dropped.
    EXPECT_NE(log.find("fetchMessages message count: 4"), std::string::npos) << log;
    EXPECT_EQ(log.find("demo-session-0001"), std::string::npos) << log;
}

TEST_F(ServiceTest, FetchSendsOnlyTheDatesItHasAndTheSession)
{
    std::vector<Message> messages;
    ASSERT_EQ(invoker.fetchMessages("", "", messages), 0);
    // Empty dates leave their keys out altogether, while the session key is sent even when there
    // is no session.
    EXPECT_EQ(peer.lastRequest("message/myreceivemessages.rest").body, R"({"sessionid":""})");
    ASSERT_EQ(invoker.fetchMessages("2024-06-01", "2024-05-01", messages), 0);
    EXPECT_EQ(peer.lastRequest("message/myreceivemessages.rest").body,
              R"({"afterdate":"2024-05-01","beforedate":"2024-06-01","sessionid":""})");
    // Nobody is signed in: every message counts as unread, whatever the service says.
    ASSERT_EQ(messages.size(), 3u);
    // The same ready answer gives m1 and m2 a hasRead of 1 in the signed-in test, so the zeros
    // here come from the missing session alone.
    for (const Message& message : messages)
        EXPECT_EQ(message.hasRead, 0) << message.id.str();
}

// The stand-in as the demo runs it: with its accounts it answers message calls of
// a signed-in user only, and a pushed message may carry the time of its push.
TEST_F(ServiceTest, TheStandInWithAccountsListsMessagesOnlyForASessionWithTheirPushTimes)
{
    // From here on the peer checks sessions. The first fetch, made before the login, is refused
    // with 10002 and must leave the one old entry in place.
    peer.command("account demo pw");
    std::vector<Message> messages {messageWithId("old")};
    EXPECT_EQ(invoker.fetchMessages("", "", messages), 10002);
    EXPECT_EQ(messages.size(), 1u);
    UString challenge;
    ASSERT_EQ(invoker.loginWithPassword(UString("demo"), UString("pw"), challenge), 0);
    // The peer fills in the double-brace marks itself. "sent 0" means that no listener got the
    // push, yet the message is kept and shows up in later fetches.
    EXPECT_EQ(peer.command(R"(pushmsg qxpush.nobody {"id":"p{{stamp}}","displayTime":"{{now}}"})"), "sent 0\n");
    ASSERT_EQ(invoker.fetchMessages("", "2030-01-01 00:00:00", messages), 0);
    ASSERT_EQ(messages.size(), 0u) << "a push of our own time is before 2030";
    ASSERT_EQ(invoker.fetchMessages("", "2020-01-01 00:00:00", messages), 0);
    // Stops the test here if nothing came, because back() on an empty vector is undefined.
    ASSERT_FALSE(messages.empty());
    const Message& pushed = messages.back();
    // regex_match has to cover the whole text, so a mark left unfilled or a trailing character
    // fails. The shape is the one the date arguments use.
    EXPECT_TRUE(std::regex_match(pushed.displayTime.str(), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")))
        << pushed.displayTime.str();
    EXPECT_TRUE(std::regex_match(pushed.id.str(), std::regex(R"(p\d{14})"))) << pushed.id.str();
}

TEST_F(ServiceTest, AnAcceptedFetchWithoutAListEmptiesTheList)
{
    // "extinfo" is an object here, not an array. The answer is still accepted, so the call returns
    // 0 and clears the list; a refused call would have kept it.
    peer.answer("message/myreceivemessages.rest", R"({"flag":true,"extinfo":{"id":"m1"}})");
    std::vector<Message> messages {messageWithId("old")};
    EXPECT_EQ(invoker.fetchMessages("", "", messages), 0);
    EXPECT_TRUE(messages.empty());
}

TEST_F(ServiceTest, ARefusedMessageCallIsAFailureAndChangesNothing)
{
    LogCapture capture;
    const std::vector<Message> reported {messageWithId("m1")};
    const char* paths[] = {"message/myreceivemessages.rest", "message/batchchangemessagestatus.rest",
                           "message/batchdeletemessage.rest", "message/messagedetail.rest",
                           "message/reporttaskresult.rest"};
    // A refusal returns the service's own code, as with 4005. With "errCode" 0 that would read as
    // success, so "flag":false then yields -3 instead.
    const struct {
        const char* answer;
        int result;
    } refusals[] = {
        {R"({"flag":false,"errCode":4005,"errMsg":"session expired"})", 4005},
        {R"({"flag":false,"errCode":0,"errMsg":"session expired"})", -3},
    };
    for (const auto& refusal : refusals) {
        // Each of the five paths gets the same refusal; the second round overwrites the answers of
        // the first.
        for (const char* path : paths)
            peer.answer(path, refusal.answer);
        std::vector<Message> messages {messageWithId("kept")};
        Message detail = messageWithId("kept");
        EXPECT_EQ(invoker.fetchMessages("", "", messages), refusal.result);
        EXPECT_EQ(invoker.changeMessageStatus(reported), refusal.result);
        EXPECT_EQ(invoker.deleteMessages(reported), refusal.result);
        EXPECT_EQ(invoker.getMessageDetail("m1", detail), refusal.result);
        EXPECT_EQ(invoker.reportTaskResult("t1", 1, "done"), refusal.result);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].id, UString("kept"));
        EXPECT_EQ(detail.id, UString("kept"));
        // The text is read once, after the last of the five calls, so it is the one
        // reportTaskResult left behind.
        EXPECT_EQ(invoker.getLastErrorText(), UString("session expired"));
    }
    EXPECT_NE(capture.text().find("fetchMessages error:(4005) session expired"), std::string::npos);
}

TEST_F(ServiceTest, ReadAndDeleteReportsSendTheSessionAndTheIdsOnly)
{
    signIn(invoker);
    // Title and read state are set only to show that they stay out of the request: the body below
    // carries bare ids in the order of the list.
    Message read = messageWithId("m1");
    read.title = "not sent";
    read.hasRead = 2;
    EXPECT_EQ(invoker.changeMessageStatus({read, messageWithId("m2")}), 0);
    const PeerRequest change = peer.lastRequest("message/batchchangemessagestatus.rest");
    EXPECT_EQ(change.method, "POST");
    EXPECT_NE(change.contentType.find("application/json;charset=UTF-8"), std::string::npos);
    EXPECT_EQ(change.body, R"({"sessionid":"demo-session-0001","msgid":["m1","m2"]})");

    // An empty list is no shortcut: the request still goes out, with an empty "msgid" array, and
    // succeeds.
    EXPECT_EQ(invoker.deleteMessages({}), 0);
    EXPECT_EQ(peer.lastRequest("message/batchdeletemessage.rest").body,
              R"({"sessionid":"demo-session-0001","msgid":[]})");
}

TEST_F(ServiceTest, ADetailTakesTheServicesReadStateAndNoFormOrAddressFields)
{
    Message detail = messageWithId("before");
    // Nothing in the answer names a browser, so finding this field empty afterwards shows that the
    // record is rebuilt as a whole, not merged.
    detail.browser = "kept?";
    ASSERT_EQ(invoker.getMessageDetail("m1", detail), 0);
    EXPECT_EQ(peer.lastRequest("message/messagedetail.rest").body, R"({"msgid":"m1","sessionid":""})");
    EXPECT_EQ(detail.id, UString("m1"));
    EXPECT_EQ(detail.title, UString("Welcome"));
    // "markdowncontent" is there, though empty: it is the content.
    EXPECT_TRUE(detail.content.empty());
    EXPECT_EQ(detail.hasRead, 1);  // nobody is signed in, still the service's value
    EXPECT_TRUE(detail.configuration.empty());
    EXPECT_TRUE(detail.basicInfoUrl.empty());
    EXPECT_TRUE(detail.browser.empty());

    // Without the "markdowncontent" key the plain "content" is used. The detail call goes by the
    // key being there, whereas the list call also passes over an empty value.
    peer.answer("message/messagedetail.rest", R"({"flag":true,"extinfo":{"id":"m9","content":"body"}})");
    ASSERT_EQ(invoker.getMessageDetail("m9", detail), 0);
    EXPECT_EQ(detail.content, UString("body"));

    // An array in place of the object still returns 0 but leaves the record alone, so it keeps the
    // m9 of the call before.
    peer.answer("message/messagedetail.rest", R"({"flag":true,"extinfo":[{"id":"m7"}]})");
    ASSERT_EQ(invoker.getMessageDetail("m7", detail), 0);
    EXPECT_EQ(detail.id, UString("m9"));
}

TEST_F(ServiceTest, TaskResultsNameTheirStatus)
{
    // Statuses 0 to 2 are sent as words. Any other value, tried here with 3 and -1, drops the
    // "taskStatus" key but still sends the report.
    const struct {
        int status;
        const char* body;
    } cases[] = {
        {0, R"({"report":"r","sessionid":"","taskStatus":"Nonexecute","taskid":"t1"})"},
        {1, R"({"report":"r","sessionid":"","taskStatus":"Success","taskid":"t1"})"},
        {2, R"({"report":"r","sessionid":"","taskStatus":"Failed","taskid":"t1"})"},
        {3, R"({"report":"r","sessionid":"","taskid":"t1"})"},
        {-1, R"({"report":"r","sessionid":"","taskid":"t1"})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(invoker.reportTaskResult("t1", c.status, "r"), 0) << c.status;
        EXPECT_EQ(peer.lastRequest("message/reporttaskresult.rest").body, c.body) << c.status;
    }
}

TEST_F(ServiceTest, ParsedMessagesReadTheirFieldsLeniently)
{
    // Needed for the hasRead column: without a session a listed message came out as unread, and
    // the rows expecting 1 could not hold.
    signIn(invoker);
    // The type is matched by exact case, so "FORM" loses its configuration just as "notice" does.
    // For a "form" a configuration that is no string is turned into text, 7 becoming "7".
    const struct {
        const char* json;
        int hasRead;
        const char* configuration;
    } cases[] = {
        {R"({"type":"form","configuration":"{}","hasRead":"1"})", 1, "{}"},
        {R"({"type":"FORM","configuration":"{}","hasRead":true})", 1, ""},
        {R"({"type":"notice","configuration":"{}"})", 0, ""},
        {R"({"type":"form","configuration":7,"hasRead":0})", 0, "7"},
    };
    for (const auto& c : cases) {
        const Message message = parsed(invoker, c.json);
        EXPECT_EQ(message.hasRead, c.hasRead) << c.json;
        EXPECT_EQ(message.configuration, UString(c.configuration)) << c.json;
    }
    const Message numbers = parsed(invoker, R"({"id":12,"title":false,"senderId":3.5})");
    EXPECT_EQ(numbers.id, UString("12"));
    EXPECT_EQ(numbers.title, UString("false"));
    // Only checked for having some text, which leaves the formatting of a fraction open.
    EXPECT_FALSE(numbers.senderId.empty());
}

TEST_F(ServiceTest, ParsedMessagesKeepOnlyWebAddressesAndWebPictures)
{
    // The two raw literals join into one, so the text runs on as "or ![y](...)". The second
    // picture has an absolute path, the third a relative one with a title.
    const Message message = parsed(invoker, R"({"id":"m1","basicInfoUrl":"file:///etc/passwd",
        "markdowncontent":"See ![chart](https://img.example.test/c.png) and ![x](/etc/passwd) or )"
                                            R"(![y](../../secret.png \"t\")."})");
    EXPECT_TRUE(message.basicInfoUrl.empty());
    // A dropped picture goes whole, with its alt text and title, but the blanks around it stay:
    // hence two between "and" and "or", and one before the full stop.
    EXPECT_EQ(message.content, UString("See ![chart](https://img.example.test/c.png) and  or ."));

    // The detail call must filter pictures as well; here the local one goes and the text right
    // behind it stays.
    peer.answer("message/messagedetail.rest",
                R"({"flag":true,"extinfo":{"id":"m1","markdowncontent":"![a](file:///home/u/.ssh/id_rsa)text"}})");
    Message detail;
    ASSERT_EQ(invoker.getMessageDetail("m1", detail), 0);
    EXPECT_EQ(detail.content, UString("text"));
}
