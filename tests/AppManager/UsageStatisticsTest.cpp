// Usage records: their shapes, batches sent to the service stand-in, records kept after
// a failed send and sent with the next batch, the upload the hundredth record posts.
#include "AppContext.h"
#include "Eventually.h"
#include "AppTestSupport.h"
#include "LightApp.h"
#include "ServerInvoker.h"
#include "ThreadPool.h"
#include "ServiceTestPeer.h"
#include "ServiceTestSupport.h"
#include "UJsonDocument.h"

#include <atomic>
#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

const char kPath[] = "statistics/statisticsinfo.rest";
// The answer that counts as accepted. The failed-send test shows that a bare true or an envelope
// with a false flag does not.
const char kAccepted[] = R"({"flag":true,"errCode":0,"errMsg":"","extinfo":true})";

class UsageStatisticsTest : public app_test::CatalogueTest {
protected:
    void SetUp() override
    {
        CatalogueTest::SetUp();
        ASSERT_TRUE(peer.ok());
        ServerInvoker::getInstance()->setCloudUrl(UString(peer.base("primary")));
        // Every test starts with a service that accepts; a test that needs a refusal sets it on
        // top of this.
        peer.answer(kPath, kAccepted);
    }

    // How many batches the service received.
    int uploads()
    {
        int count = 0;
        for (const std::string& line : peer.log())
            if (line.find(kPath) != std::string::npos)
                ++count;
        return count;
    }
    // The records of the last batch, each as its text.
    std::vector<std::string> lastBatch()
    {
        // Only the newest request is looked at, so a test that expects several batches sees the
        // last one here.
        const std::string body = peer.lastRequest(kPath).body;
        std::vector<std::string> records;
        // The parser only proves that the body is valid JSON. The splitting below works on the raw
        // text, so that tests can compare records character by character, spacing included.
        uptr<UJsonDocument> document = UJsonDocument::create();
        EXPECT_TRUE(document->parse(UString(body))) << body;
        // The batch is a JSON array of the records as they were written, joined by ",".
        EXPECT_TRUE(body.size() >= 2 && body.front() == '[' && body.back() == ']') << body;
        // Tracks brace depth and whether the scan is inside a string, since only a comma outside
        // both separates two records. start is where the current record begins, just past the
        // opening bracket.
        int depth = 0;
        bool inString = false;
        size_t start = 1;
        for (size_t i = 1; i + 1 < body.size(); ++i) {
            const char c = body[i];
            if (inString) {
                // Skips the escaped character, so that \" inside a value does not end the string.
                if (c == '\\')
                    ++i;
                else if (c == '"')
                    inString = false;
            } else if (c == '"') {
                inString = true;
            } else if (c == '{') {
                ++depth;
            } else if (c == '}') {
                --depth;
            } else if (c == ',' && depth == 0) {
                // For [{"a":1,"b":2},{"c":3}] the comma at 8 lies at depth 1 and is passed over;
                // the one at 14 cuts off characters 1 to 13, and the next record starts at 15.
                records.push_back(body.substr(start, i - start));
                start = i + 1;
            }
        }
        // The last record has no comma after it and ends before the closing bracket. A body of []
        // or an empty one gives no records.
        if (body.size() > 2)
            records.push_back(body.substr(start, body.size() - 1 - start));
        return records;
    }
    // The record with its time stamp written as TS, after checking that it counts
    // whole seconds.
    static std::string withoutTime(const std::string& record)
    {
        // Matches only the "ts" field. Records with startTime and endTime carry no time stamp and
        // come back unchanged.
        static const std::regex ts("\"ts\":\"([0-9]+)\"");
        std::smatch found;
        if (std::regex_search(record, found, ts)) {
            const std::string digits = found[1];
            // Thirteen digits is the length of a present-day time in milliseconds, such as
            // 1700000000000; whole seconds make the last three of them zeros.
            EXPECT_GE(digits.size(), 13u);
            EXPECT_EQ(digits.substr(digits.size() - 3), "000") << record;
        }
        return std::regex_replace(record, ts, "\"ts\":\"TS\"");
    }
    // Polls for about 30 seconds (600 times 50 ms) and accepts more uploads than asked for, so a
    // test that needs an exact number must check it separately.
    bool waitForUploads(int count)
    {
        for (int i = 0; i < 600; ++i) {
            if (uploads() >= count)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    ServiceTestPeer peer;
};

} // namespace

// Adds one record of each shape and compares the whole batch, in the order of adding. Types 4 and
// 14 carry a time stamp, 11 and 13 a start and an end time, and the URL records the address that
// was opened.
TEST_F(UsageStatisticsTest, EachRecordHasItsShapeAndTheBatchIsOneJsonArray)
{
    App* erp = listApp("erp", "A9");
    erp->setCategory(UString("KIRRA"));
    erp->setProductVersion(UString("6.5"));
    erp->setCodebase(UString("http://erp.test/"));
    erp->setOpenMode(UString("disembed"));
    App* mail = listApp("mail", "", "LightApp");
    // The quotes and the backslash must arrive escaped, or the batch would not be valid JSON.
    mail->setCodebase(UString("http://m.test/\"q\"\\b"));
    mail->setOpenMode(UString("embed"));

    AppManager* catalogue = manager();
    // With no app id the record keeps only its type and time stamp; the times 5 and 6 do not
    // appear in it.
    catalogue->addAppUsageRecord(4, UString(), 5, 6);
    catalogue->addAppUsageRecord(14, UString("erp"), 0, 0);
    catalogue->addAppUsageRecord(11, UString("erp"), 0, 1700000000000LL);
    // No app "gone" is listed, so its id also serves as appid, and the type, address and open mode
    // stay blank.
    catalogue->addAppUsageRecord(13, UString("gone"), 1699999999000LL, 1700000000000LL);
    catalogue->addAppUsageRecord(14, UString("mail"), 0, 0);
    // The placeholders are filled in before sending: {clientid} with the MAC address and
    // {clientIP} with the IP address.
    catalogue->addUrlUsageRecord(50, UString("mail"), UString("https://m.test/?c={clientid}&i={clientIP}"));
    catalogue->addUrlUsageRecord(31, UString("banner7"), UString("https://b.test/"));
    ASSERT_TRUE(catalogue->uploadUsageRecords());

    const std::string mac = catalogue->getMacAddress().str();
    const std::string ip = catalogue->getIpAddress().str();
    // The tabs in the records of types 11 and 13 are part of the expected text; tidying them here
    // breaks the comparison.
    const std::vector<std::string> expected = {
        R"({"operationType":4,"ts":"TS"})",
        R"({"id":"erp","idxx":"erp","appid":"A9","apptype":"KIRRA-6.5","codeBase":"http://erp.test/",)"
        R"("operationType":14,"ts":"TS","openMode":"disembed"})",
        "{\"id\":\"erp\",\"idxx\":\"erp\",\"appid\":\"A9\",\"apptype\":\"KIRRA-6.5\", \t\t\t\"codeBase\":\"http://erp.test/\","
        "\"operationType\":11,\"startTime\":\"0\",\"endTime\":\"1700000000000\",\"openMode\":\"disembed\"}",
        "{\"id\":\"gone\",\"idxx\":\"gone\",\"appid\":\"gone\",\"apptype\":\"\", \t\t\t\"codeBase\":\"\","
        "\"operationType\":13,\"startTime\":\"1699999999000\",\"endTime\":\"1700000000000\",\"openMode\":\"\"}",
        R"({"id":"mail","idxx":"mail","appid":"","apptype":"LIGHT-","codeBase":"http://m.test/\"q\"\\b",)"
        R"("operationType":14,"ts":"TS","openMode":"embed"})",
        R"({"id":"mail","idxx":"mail","apptype":"LIGHT","operationType":50,"url":"https://m.test/?c=)" + mac + "&i="
            + ip + R"(","ts":"TS"})",
        R"({"id":"banner7","idxx":"banner7","apptype":"","operationType":31,"url":"https://b.test/","ts":"TS"})",
    };
    const std::vector<std::string> records = lastBatch();
    ASSERT_EQ(records.size(), expected.size());
    for (size_t i = 0; i < records.size(); ++i)
        EXPECT_EQ(withoutTime(records[i]), expected[i]);

    const PeerRequest request = peer.lastRequest(kPath);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.contentType, "application/json;charset=UTF-8");
    EXPECT_EQ(request.userAgent, catalogue->getClientInfo().str());
    // rfind with position 0 finds the text only at the very start, so this tests a prefix.
    EXPECT_EQ(request.userAgent.rfind("mac:" + mac + ",ip:" + ip + ",version:", 0), 0u) << request.userAgent;

    // Accepted records are gone: nothing more is sent.
    EXPECT_TRUE(catalogue->uploadUsageRecords());
    // An upload with an empty queue succeeds without making a request.
    EXPECT_EQ(uploads(), 1);
}

// Each case sends two records that fail, then adds a third and expects all three in one batch,
// oldest first.
TEST_F(UsageStatisticsTest, RecordsOfAFailedSendGoWithTheNextBatch)
{
    // Each case sets either mode or answer and leaves the other null; the loop chooses the kind of
    // failure by that.
    const struct {
        const char* name;
        const char* mode;       // a failure of the stand-in, or
        const char* answer;     // an answer that does not accept
    } cases[] = {
        {"refused with an error status", "status", nullptr},
        {"empty answer", "empty", nullptr},
        {"not JSON", "notjson", nullptr},
        {"the envelope refuses", nullptr, R"({"flag":false,"errCode":3,"errMsg":"true"})"},
        {"true only in capitals", nullptr, "TRUE"},
        {"a bare true", nullptr, "true"},
    };
    int sent = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppManager* catalogue = manager();
        catalogue->addUrlUsageRecord(31, UString("first"), UString("https://a.test/"));
        catalogue->addUrlUsageRecord(31, UString("second"), UString("https://b.test/"));
        // count=1 limits the failure to the first request, so the next upload gets through.
        if (c.mode)
            peer.fail("primary", c.mode, std::string("path=") + kPath + " count=1");
        else
            peer.answer(kPath, c.answer);
        EXPECT_FALSE(catalogue->uploadUsageRecords());
        // The failed try reached the service too, so each case adds two requests in total.
        EXPECT_EQ(uploads(), ++sent);

        // Undoes the refusing answer of this case; a failure by mode has already used up its one
        // request.
        peer.answer(kPath, kAccepted);
        catalogue->addUrlUsageRecord(32, UString("third"), UString("https://c.test/"));
        EXPECT_TRUE(catalogue->uploadUsageRecords());
        EXPECT_EQ(uploads(), ++sent);
        const std::vector<std::string> records = lastBatch();
        ASSERT_EQ(records.size(), 3u);
        EXPECT_NE(records[0].find("\"first\""), std::string::npos);
        EXPECT_NE(records[1].find("\"second\""), std::string::npos);
        EXPECT_NE(records[2].find("\"third\""), std::string::npos);
        // Confirms that the queue is empty, so the next case starts with none of these records.
        EXPECT_TRUE(catalogue->uploadUsageRecords());
        EXPECT_EQ(uploads(), sent);
    }
}

// The last record has another type, so the batch shows that the hundredth record itself is
// included. A full batch of 100 also means that nothing was sent earlier.
TEST_F(UsageStatisticsTest, TheHundredthRecordPostsAnUpload)
{
    AppManager* catalogue = manager();
    for (int i = 0; i < 99; ++i)
        catalogue->addAppUsageRecord(4, UString(), 0, 0);
    catalogue->addAppUsageRecord(6, UString(), 0, 0);
    // The upload runs on the thread pool, so the test has to wait for it.
    ASSERT_TRUE(waitForUploads(1));
    const std::vector<std::string> records = lastBatch();
    ASSERT_EQ(records.size(), 100u);
    EXPECT_EQ(withoutTime(records.back()), R"({"operationType":6,"ts":"TS"})");
}

TEST_F(UsageStatisticsTest, TheRecordsOfTheRunGoOutWhenTheCatalogueIsReleased)
{
    manager()->addAppUsageRecord(7, UString(), 0, 0);
    // A single record starts no upload by itself.
    EXPECT_EQ(uploads(), 0);
    // The release sends the remaining records before it returns, which is why the count is checked
    // without waiting.
    AppManager::release();
    EXPECT_EQ(uploads(), 1);
    ASSERT_EQ(lastBatch().size(), 1u);
    EXPECT_EQ(withoutTime(lastBatch()[0]), R"({"operationType":7,"ts":"TS"})");
}

// While the service refuses them, the queue does not grow without end and no request
// carries more than 100 records: each try sends the oldest hundred.
TEST_F(UsageStatisticsTest, ARefusingServiceGetsBatchesOfAHundredOldestFirst)
{
    // Without a count, every upload is refused for the whole test.
    peer.fail("primary", "status", std::string("path=") + kPath);
    AppManager* catalogue = manager();
    for (int i = 0; i < 99; ++i)
        catalogue->addUrlUsageRecord(31, UString("r" + std::to_string(i)), UString("https://a.test/"));
    for (int i = 99; i < 104; ++i) {
        SCOPED_TRACE(i);
        catalogue->addUrlUsageRecord(31, UString("r" + std::to_string(i)), UString("https://a.test/"));
        // Each record from the hundredth on tries an upload: wait for this one.
        ASSERT_TRUE(waitForUploads(i - 98));
        const std::vector<std::string> records = lastBatch();
        ASSERT_EQ(records.size(), 100u);
        // Even with 104 records queued, the batch still runs from r0 to r99: a refusal neither
        // drops the oldest records nor makes the batch larger.
        EXPECT_NE(records.front().find("\"r0\""), std::string::npos) << records.front();
        EXPECT_NE(records.back().find("\"r99\""), std::string::npos) << records.back();
    }
}

// Records that keep coming while an upload hangs post no further uploads behind it:
// the pool's workers stay free for the rest of the program.
TEST_F(UsageStatisticsTest, AHangingUploadLeavesThePoolFree)
{
    // Only the first upload hangs; those after it are answered normally.
    peer.fail("primary", "hold", std::string("path=") + kPath + " count=1");
    AppManager* catalogue = manager();
    for (int i = 0; i < 100; ++i)
        catalogue->addUrlUsageRecord(31, UString("r" + std::to_string(i)), UString("https://a.test/"));
    // The first upload must be hanging at the service before the next 300 records are added.
    ASSERT_TRUE(eventually([this] { return uploads() == 1; }));
    for (int i = 100; i < 400; ++i)
        catalogue->addUrlUsageRecord(31, UString("r" + std::to_string(i)), UString("https://a.test/"));

    std::atomic<bool> ran {false};
    // This task can run only if a worker is free, so it fails to finish if uploads have piled up
    // behind the hanging one.
    ASSERT_TRUE(AppContext::getInstance(true)->getThreadPool()->post([&ran] { ran = true; }));
    EXPECT_TRUE(eventually([&ran] { return ran.load(); }));

    peer.command("release");
    // Once taken, the hanging upload goes on with the rest, a hundred at a time; the
    // one queued behind it finds nothing left.
    EXPECT_TRUE(eventually([this] { return uploads() == 4; }));
    EXPECT_TRUE(catalogue->uploadUsageRecords());
    EXPECT_EQ(uploads(), 4);
    // 400 records make four batches of a hundred, and the newest record closes the last one.
    EXPECT_NE(lastBatch().back().find("\"r399\""), std::string::npos);
}

// 1050 records are added while no upload can succeed. The queue holds 1000, so r0 to r49 are
// dropped.
TEST_F(UsageStatisticsTest, TheQueueKeepsTheNewestThousandAndSendsThemInBatches)
{
    // Must exist before the records are added, since the message about a dropped record is logged
    // while they come in.
    LogCapture capture;
    AppManager* catalogue = manager();
    // The service is away: every upload the records post fails at once.
    peer.command("down primary");
    for (int i = 0; i < 1050; ++i)
        catalogue->addUrlUsageRecord(31, UString("r" + std::to_string(i)), UString("https://a.test/"));
    // The uploads posted meanwhile end with their pool.
    AppContext::getInstance(true)->takeThreadPool().reset();
    EXPECT_EQ(uploads(), 0);
    EXPECT_NE(capture.text().find("usage record dropped"), std::string::npos);

    peer.command("up primary");
    peer.command("clearlog");
    // One direct call empties the whole queue: 1000 records in ten requests of a hundred, the last
    // holding r950 to r1049.
    ASSERT_TRUE(catalogue->uploadUsageRecords());
    EXPECT_EQ(uploads(), 10);
    // The last batch holds the newest hundred; the oldest fifty went.
    const std::vector<std::string> last = lastBatch();
    ASSERT_EQ(last.size(), 100u);
    EXPECT_NE(last.front().find("\"r950\""), std::string::npos) << last.front();
    EXPECT_NE(last.back().find("\"r1049\""), std::string::npos) << last.back();
    EXPECT_TRUE(catalogue->uploadUsageRecords());
    EXPECT_EQ(uploads(), 10);
}
