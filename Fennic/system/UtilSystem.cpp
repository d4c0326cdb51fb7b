/*
 * Answers clock readings, facts about web resources and facts about this machine. The web
 * functions share one HEAD request helper that turns every failure into 0, and each call sends a
 * new request. The address functions choose from the adapter list that Utilities supplies; only
 * the MAC address is kept between calls.
 */
#include "UtilSystem.h"

#include "UHttpClient.h"
#include "Utilities.h"

#include <chrono>
#include <mutex>

namespace {

// A HEAD request's fact of the given kind, or 0.
int64_t headFact(const UString& url, int kind)
{
    uptr<UHttpClient> client = UHttpClient::create();
    if (!client)
        return 0;
    client->setUrl(url);
    if (client->head() != 0)
        return 0;
    UValue value;
    if (client->getInfo(kind, value) != 0)
        return 0;
    return value.toInt64();
}

// The first adapter that is both up and preferred wins, otherwise the first in the list; null
// means an empty list. The answer points into the caller's vector, so it must not outlive it.
const NetworkAdapterInfo* mainAdapter(const std::vector<NetworkAdapterInfo>& adapters)
{
    for (const NetworkAdapterInfo& adapter : adapters)
        if (adapter.up && adapter.preferred)
            return &adapter;
    return adapters.empty() ? nullptr : &adapters.front();
}

} // namespace

namespace Util {

int64_t currentTimeMillis()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

int64_t steadyTimeMillis()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t getUrlContentLength(const UString& url)
{
    return headFact(url, UHttpClient::ContentLength);
}

int64_t getUrlLastModified(const UString& url)
{
    return headFact(url, UHttpClient::LastModified);
}

bool remoteFileExists(const UString& url)
{
    return getUrlLastModified(url) != 0;
}

uint32_t memoryStatusFrom(uint64_t totalBytes, uint64_t availableBytes, uint32_t memoryLoad, uint32_t* available)
{
    const auto total = static_cast<uint32_t>(totalBytes >> 20);
    auto free = static_cast<uint32_t>(availableBytes >> 20);
    // With 16384 MB in total, 500 MB free and a load of 60, byLoad is 40 * 16384 / 100 = 6553,
    // which replaces the 500. The load must not exceed 100, because the unsigned subtraction would
    // wrap.
    if (free < 720 && total > 720) {
        const uint32_t byLoad = (100u - memoryLoad) * total / 100u;
        if (byLoad > free)
            free = byLoad;
    }
    if (available)
        *available = free;
    return total;
}

UString getIpAddress()
{
    std::string address;
    if (Utilities::getLocalAddress(address))
        return UString(address);
    const std::vector<NetworkAdapterInfo> adapters = Utilities::getAdapters();
    if (adapters.empty())
        return UString();
    for (const NetworkAdapterInfo& adapter : adapters)
        if (adapter.up && adapter.preferred)
            return UString(adapter.ip);
    // No adapter is both up and preferred, so any adapter that has an address will do, even one
    // that is down.
    for (const NetworkAdapterInfo& adapter : adapters)
        if (!adapter.ip.empty())
            return UString(adapter.ip);
    // Reached only when every adapter lacks an address, so the text is empty.
    return UString(adapters.front().ip);
}

UString getMacAddress()
{
    // Filled once with a non-empty text and never changed after; the lock keeps two
    // first calls from writing it at the same time.
    static std::mutex mutex;
    static UString cached;
    std::lock_guard<std::mutex> lock(mutex);
    // An empty text counts as not yet filled, so while no address is found each call asks for the
    // adapters again.
    if (cached.byteLength() > 0)
        return cached;
    const std::vector<NetworkAdapterInfo> adapters = Utilities::getAdapters();
    if (const NetworkAdapterInfo* adapter = mainAdapter(adapters))
        cached = UString(adapter->mac);
    return cached;
}

} // namespace Util
