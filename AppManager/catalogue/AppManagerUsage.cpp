// Usage statistics: one short JSON record per noteworthy operation, queued in memory
// and sent to the service in batches, and the description of the client machine.
#include "AppManager.h"

#include "App.h"
#include "AppContext.h"
#include "Log.h"
#include "MPTool.h"
#include "OSInfoImpl.h"
#include "ServerInvoker.h"
#include "ServiceAnswer.h"
#include "ThreadPool.h"
#include "UHttpClient.h"
#include "UJsonDocument.h"
#include "Util.h"

#include <algorithm>

namespace {

// An append that leaves this many records queued posts an upload.
constexpr size_t kUploadThreshold = 100;
// The most records one request carries.
constexpr size_t kUploadBatch = 100;
// The most records kept while the service takes none; the oldest go first.
constexpr size_t kQueueLimit = 1000;

const char kStatisticsPath[] = "/api/statistics/statisticsinfo.rest";

// Now, in milliseconds since 1970 counted from whole seconds.
UString timeStamp()
{
    return UString::format("%lld", static_cast<long long>(Util::currentTimeMillis() / 1000 * 1000));
}

UString quoted(const UString& text)
{
    return UJsonDocument::quoteString(text);
}

// What a record tells of the app with the id; the id alone when no app has it.
struct AppFacts {
    UString id;
    UString appId;
    UString appType;
    UString codebase;
    UString openMode;
};

} // namespace

bool AppManager::addAppUsageRecord(int operation, const UString& appId, int64_t startTime, int64_t endTime)
{
    const UString ts = timeStamp();
    UString record;
    if (appId.isEmpty()) {
        record = UString::format("{\"operationType\":%d,\"ts\":", operation) + quoted(ts) + "}";
    } else {
        AppFacts facts {appId, appId, {}, {}, {}};
        withApp(appId, [&facts](App* app) {
            if (!app)
                return;
            facts = {app->getId(), app->getAppid(), app->getCategory() + "-" + app->getProductVersion(),
                     app->getCodebase(), app->getOpenMode()};
        });
        const bool timed = startTime != 0 || endTime != 0;
        record = "{\"id\":" + quoted(facts.id) + ",\"idxx\":" + quoted(facts.id) + ",\"appid\":" + quoted(facts.appId)
            + ",\"apptype\":" + quoted(facts.appType) + (timed ? ", \t\t\t" : ",")
            + "\"codeBase\":" + quoted(facts.codebase) + UString::format(",\"operationType\":%d,", operation);
        if (timed)
            record += "\"startTime\":" + quoted(UString::format("%lld", static_cast<long long>(startTime)))
                + ",\"endTime\":" + quoted(UString::format("%lld", static_cast<long long>(endTime)));
        else
            record += "\"ts\":" + quoted(ts);
        record += ",\"openMode\":" + quoted(facts.openMode) + "}";
    }
    queueUsageRecord(record);
    return true;
}

bool AppManager::addUrlUsageRecord(int operation, const UString& id, const UString& url)
{
    const UString ts = timeStamp();
    UString category;
    if (!id.isEmpty())
        withApp(id, [&category](App* app) {
            if (app)
                category = app->getCategory();
        });
    queueUsageRecord("{\"id\":" + quoted(id) + ",\"idxx\":" + quoted(id) + ",\"apptype\":" + quoted(category)
                     + UString::format(",\"operationType\":%d,\"url\":", operation) + quoted(url)
                     + ",\"ts\":" + quoted(ts) + "}");
    return true;
}

void AppManager::queueUsageRecord(const UString& record)
{
    size_t queued;
    size_t dropped = 0;
    {
        std::lock_guard lock(usageMutex);
        usageRecords.push_back(record);
        if (usageRecords.size() > kQueueLimit) {
            dropped = usageRecords.size() - kQueueLimit;
            usageRecords.erase(usageRecords.begin(), usageRecords.begin() + static_cast<std::ptrdiff_t>(dropped));
            usageRecordsDropped += dropped;
        }
        queued = usageRecords.size();
    }
    if (dropped)
        ULOG_WARN("usage record dropped: the service has taken none of the last %lu",
                  static_cast<unsigned long>(kQueueLimit));
    if (queued >= kUploadThreshold)
        asyncReportUsage();
}

void AppManager::asyncReportUsage()
{
    if (usageUploadQueued.exchange(true))
        return;
    ThreadPool* pool = AppContext::getInstance(true)->getThreadPool();
    if (!pool || !pool->post([this] { doReportUsage(); }))
        usageUploadQueued.store(false);
}

void AppManager::doReportUsage()
{
    // From here on a new record posts the next upload, which sends what this one leaves.
    usageUploadQueued.store(false);
    ULOG_DEBUG("begin RUB");
    const int64_t start = Util::steadyTimeMillis();
    if (uploadUsageRecords())
        ULOG_DEBUG("end RUB, spend time: %d", static_cast<int>(Util::steadyTimeMillis() - start));
    else
        ULOG_DEBUG("RUB post failure.");
}

bool AppManager::uploadUsageRecords()
{
    // One upload at a time, so that no record goes out twice.
    std::lock_guard upload(uploadMutex);
    for (;;) {
        size_t count;
        uint64_t droppedBefore;
        UString body("[");
        {
            std::lock_guard lock(usageMutex);
            count = std::min(usageRecords.size(), kUploadBatch);
            droppedBefore = usageRecordsDropped;
            for (size_t i = 0; i < count; ++i) {
                if (i > 0)
                    body += ",";
                body += usageRecords[i];
            }
        }
        if (count == 0)
            return true;
        body += "]";
        // The records leave the queue only once the service has them; those added in
        // the meantime stay behind them.
        if (!postUsageRecords(body))
            return false;
        std::lock_guard lock(usageMutex);
        // The limit may have dropped some of the batch from the front meanwhile.
        const uint64_t droppedMeanwhile = usageRecordsDropped - droppedBefore;
        const size_t sent = droppedMeanwhile >= count ? 0 : count - static_cast<size_t>(droppedMeanwhile);
        usageRecords.erase(usageRecords.begin(), usageRecords.begin() + static_cast<std::ptrdiff_t>(sent));
    }
}

bool AppManager::postUsageRecords(const UString& records)
{
    ULOG_DEBUG("begin PUB");
    const int64_t start = Util::steadyTimeMillis();
    const UString body = records.replace("{clientid}", getMacAddress()).replace("{clientIP}", getIpAddress());
    uptr<UHttpClient> client = UHttpClient::create();
    // The client's description travels as the request's User-Agent.
    client->setUserAgent(getClientInfo());
    client->setUrl(ServerInvoker::getInstance()->getCloudUrl() + kStatisticsPath);
    client->setContentType(UString("application/json;charset=UTF-8"));
    // The records name this machine: they go to the service and nowhere else.
    client->setSameOriginRedirects(true);
    const int code = client->post(body);
    const int spent = static_cast<int>(Util::steadyTimeMillis() - start);
    if (code != 0) {
        ULOG_DEBUG("error PUB, spend time: %d, error code: %d", spent, code);
        return false;
    }
    UString answer;
    client->getBodyText(answer);
    // Accepted only when the service's envelope says so.
    ServiceAnswer envelope;
    if (envelope.parse(answer) == 0 && envelope.flag()) {
        ULOG_DEBUG("end PUB, spend time: %d, result: %s", spent, answer.c_str());
        return true;
    }
    ULOG_DEBUG("error PUB, spend time: %d, result: %s", spent, answer.c_str());
    return false;
}

UString AppManager::getMacAddress()
{
    std::lock_guard lock(addressMutex);
    if (macAddress.isEmpty())
        macAddress = Util::getMacAddress();
    return macAddress;
}

UString AppManager::getIpAddress()
{
    std::lock_guard lock(addressMutex);
    if (ipAddress.isEmpty())
        ipAddress = Util::getIpAddress();
    return ipAddress;
}

UString AppManager::getClientInfo()
{
    const UString os = osInfo ? osInfo->name : UString();
    return UString::format("mac:%s,ip:%s,version:%s,os:%s", getMacAddress().c_str(), getIpAddress().c_str(),
                           MPTool::instance()->getProductVersion().c_str(), os.c_str());
}
