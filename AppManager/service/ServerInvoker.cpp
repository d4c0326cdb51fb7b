/*
 * Sends requests to the cloud service and keeps the session and server state they need. A request
 * passes through newClient and an exchange method into a ServiceAnswer, whose refusal readCoded
 * turns into an error code; 0 means success throughout. sendWithFailOver repeats a send and can
 * switch to the backup server. m_fieldLock guards the shared fields and is not recursive, so it is
 * released before calling a method that takes it.
 */
#include "ServerInvoker.h"

#include "AppContext.h"
#include "AsyncCallGate.h"
#include "ServiceLog.h"
#include "UHttpClient.h"
#include "ULocalization.h"
#include "UUrl.h"
#include "Util.h"

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

namespace {

constexpr const char* kJsonContentType = "application/json;charset=UTF-8";
constexpr int kFailOverAttempts = 5;

std::atomic<ServerInvoker*> g_instance{nullptr};
std::mutex g_creationLock;

// Scheme, "://", host, and ":" with the port when the address has one.
UString serverRoot(const UString& address)
{
    // Path and query fall away, so two addresses on one server compare equal. A root with port
    // 8443 ends in ":8443".
    const UUrl url(address);
    UString root = url.scheme + "://" + url.host;
    if (!url.port.empty())
        root.append(":").append(url.port);
    return root;
}

} // namespace

const char* const ServerInvoker::kFirstCloudUrl = "https://cloud.orvex.quarrin.com";
const char* const ServerInvoker::kSecondCloudUrl = "https://cloud2.orvex.quarrin.com";
const char* const ServerInvoker::kClientSystem = "linux";

ServerInvoker* ServerInvoker::getInstance()
{
    ServerInvoker* instance = g_instance.load(std::memory_order_acquire);
    if (instance)
        return instance;
    std::lock_guard<std::mutex> hold(g_creationLock);
    // Read again under the lock, as another thread may have created the client meanwhile. The
    // release store pairs with the acquire load above, so a visible pointer means a finished
    // object.
    instance = g_instance.load(std::memory_order_relaxed);
    if (!instance) {
        instance = new ServerInvoker();
        g_instance.store(instance, std::memory_order_release);
        SERVICE_LOG("orvex cloud: %s", instance->getCloudUrl().c_str());
    }
    return instance;
}

void ServerInvoker::releaseInstance()
{
    ServerInvoker* instance = nullptr;
    {
        std::lock_guard<std::mutex> hold(g_creationLock);
        // Taken out under the lock but deleted after it: the destructor waits for background
        // calls, and getInstance must not be blocked that long.
        instance = g_instance.exchange(nullptr, std::memory_order_acq_rel);
    }
    delete instance;
}

ServerInvoker::ServerInvoker()
    : m_asyncCalls(std::make_shared<AsyncCallGate>())
    , m_pause([](int32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); })
{
}

ServerInvoker::~ServerInvoker()
{
    // No background call may run on against a client that is gone.
    closeAsyncCalls();
}

// ---- Base addresses and fail-over ------------------------------------------

void ServerInvoker::chooseCloudUrlLocked()
{
    // The caller holds m_fieldLock. Only an empty address is replaced; the low bit of a
    // clock-seeded generator picks the built-in server.
    if (!m_cloudUrl.empty())
        return;
    std::mt19937 generator(static_cast<uint32_t>(Util::steadyTimeMillis()));
    m_cloudUrl = (generator() & 1u) ? kSecondCloudUrl : kFirstCloudUrl;
}

UString ServerInvoker::getCloudUrl()
{
    std::lock_guard<std::mutex> hold(m_fieldLock);
    chooseCloudUrlLocked();
    return m_cloudUrl;
}

UString ServerInvoker::getCloudBackupUrl()
{
    std::lock_guard<std::mutex> hold(m_fieldLock);
    if (m_cloudBackupUrl.empty())
        m_cloudBackupUrl = m_cloudUrl == kFirstCloudUrl ? kSecondCloudUrl : kFirstCloudUrl;
    return m_cloudBackupUrl;
}

UString ServerInvoker::getServiceAddress()
{
    // Trimmed before the comparison, so a trailing "/" does not hide the second built-in address.
    // Both built-in servers count as one service, so logins remembered per address survive a
    // fail-over between them.
    const UString address = getCloudUrl().trim().trimRight("/");
    return address == kSecondCloudUrl ? UString(kFirstCloudUrl) : address;
}

void ServerInvoker::setCloudUrl(const UString& address)
{
    {
        std::lock_guard<std::mutex> hold(m_fieldLock);
        m_cloudUrl = address;
    }
    SERVICE_LOG("set orvex cloud: %s", Util::addressForLog(address).c_str());
}

void ServerInvoker::setCloudBackupUrl(const UString& address)
{
    std::lock_guard<std::mutex> hold(m_fieldLock);
    m_cloudBackupUrl = address;
}

void ServerInvoker::applyCloudSettings()
{
    AppContext* context = AppContext::getInstance(true);
    // An empty setting leaves its field empty, and the next getCloudUrl or getCloudBackupUrl fills
    // in a built-in address.
    setCloudUrl(context->getSetting("OrvexCloud").toString());
    setCloudBackupUrl(context->getSetting("OrvexCloudBackup").toString());
}

// The old primary becomes the backup, so a later failure can switch back: A with backup B, changed
// to B, gives B with backup A.
void ServerInvoker::changeCloudServer(const UString& address)
{
    if (address.empty())
        return;
    UString backup;
    {
        std::lock_guard<std::mutex> hold(m_fieldLock);
        backup = m_cloudUrl;
        m_cloudUrl = address;
        m_cloudBackupUrl = backup;
    }
    AppContext* context = AppContext::getInstance(true);
    context->setSetting("OrvexCloud", UValue(address));
    context->setSetting("OrvexCloudBackup", UValue(backup));
    SERVICE_LOG("change cloud server OrvexCloud=%s, OrvexCloudBackup=%s", Util::addressForLog(address).c_str(),
                Util::addressForLog(backup).c_str());
}

// With primary P and backup B, "P/api/x" becomes "B/api/x" and B is returned. An address on
// another server stays untouched and its own root is returned, so callers detect a move by
// comparing addresses.
UString ServerInvoker::splitServerAddress(UString& address)
{
    const UString root = serverRoot(address);
    UString primary;
    {
        std::lock_guard<std::mutex> hold(m_fieldLock);
        primary = m_cloudUrl;
    }
    if (root != serverRoot(primary))
        return root;
    // The built-in backup is chosen here when no backup was set, so that a
    // fail-over never sends to an address without a server.
    const UString backup = getCloudBackupUrl();
    address = address.replace(root, backup);
    return backup;
}

// Each round tries the address, then the backup if the address is on the primary. The last send's
// code is returned. The calling thread blocks: five failed rounds with pauseMs 200 pause 1000 ms
// in all.
int ServerInvoker::sendWithFailOver(const UString& address, int32_t pauseMs,
                                    const std::function<int(const UString&)>& send)
{
    int code = 0;
    for (int attempt = 0; attempt < kFailOverAttempts; ++attempt) {
        code = send(address);
        if (code == 0)
            return 0;
        // Worked out anew each round, because another thread may have changed the servers. If this
        // address is no longer on the primary, there is no second send.
        UString rewritten = address;
        const UString backupRoot = splitServerAddress(rewritten);
        if (rewritten != address) {
            code = send(rewritten);
            if (code == 0) {
                // Only a backup that has answered becomes the primary; later apiUrl calls then
                // start with it.
                changeCloudServer(backupRoot);
                return 0;
            }
        }
        pause(pauseMs);
    }
    return code;
}

void ServerInvoker::pause(int32_t milliseconds)
{
    PauseFunction pauseNow;
    {
        std::lock_guard<std::mutex> hold(m_fieldLock);
        // Copied so that the sleep happens without the lock; otherwise every getter would wait out
        // the pause.
        pauseNow = m_pause;
    }
    pauseNow(milliseconds);
}

void ServerInvoker::setPauseFunction(PauseFunction pause)
{
    std::lock_guard<std::mutex> hold(m_fieldLock);
    m_pause = std::move(pause);
}

void ServerInvoker::setTimeouts(int32_t connectMs, int32_t receiveMs)
{
    std::lock_guard<std::mutex> hold(m_fieldLock);
    // Affects only clients made afterwards. newClient skips a value of 0 or less, leaving the
    // client's own time-out.
    m_connectTimeout = connectMs;
    m_receiveTimeout = receiveMs;
}

// ---- Errors and session state ----------------------------------------------

UString ServerInvoker::formatErrorText(const UString& key, int code)
{
    // Code 12 gives "text (label: 12)", with the last error text, if there is one, on a second
    // line.
    UString text = ULocalization::tr(key);
    text.append(" (").append(ULocalization::tr("ErrorCode")).append(": ");
    text.append(UString::format("%d", code)).append(")");
    const UString last = getLastErrorText();
    if (!last.empty())
        text.append("\r\n").append(last);
    return text;
}

// Returns a copy made under the lock. Two getters in a row are separate reads, and a change
// between them can mix old and new values.
#define FIELD_GETTER(Type, name, field)                   \
    Type ServerInvoker::name()                            \
    {                                                     \
        std::lock_guard<std::mutex> hold(m_fieldLock);    \
        return field;                                     \
    }
#define FIELD_SETTER(Type, name, field)                   \
    void ServerInvoker::name(Type value)                  \
    {                                                     \
        std::lock_guard<std::mutex> hold(m_fieldLock);    \
        field = value;                                    \
    }

FIELD_GETTER(UString, getLastErrorText, m_lastErrorText)
FIELD_GETTER(UString, getAccount, m_account)
FIELD_GETTER(UString, getCachedKvoServer, m_kvoServer)
FIELD_GETTER(UString, getUserId, m_userId)
FIELD_GETTER(UString, getUserMobile, m_userMobile)
FIELD_GETTER(UString, getUserEmail, m_userEmail)
FIELD_GETTER(UString, getSessionId, m_sessionId)
FIELD_GETTER(UString, getAccessToken, m_accessToken)
FIELD_GETTER(UString, getChangeCheckMarker, m_changeCheckMarker)
FIELD_GETTER(UString, getUserCode, m_userCode)
FIELD_GETTER(UString, getRefreshToken, m_refreshToken)
FIELD_GETTER(UString, getUserName, m_userName)
FIELD_GETTER(int32_t, getExpires, m_expires)
FIELD_GETTER(int32_t, getNoAuthLoginTimes, m_noAuthLoginTimes)
FIELD_GETTER(UString, getUpdatePasswordUrl, m_updatePasswordUrl)
FIELD_GETTER(std::vector<UString>, getEnterpriseIds, m_enterpriseIds)
FIELD_GETTER(UString, getSignedTallisCTicket, m_signedTallisCTicket)
FIELD_GETTER(UString, getTallisCTicket, m_tallisCTicket)
FIELD_GETTER(UString, getQrCodeId, m_qrCodeId)
FIELD_GETTER(UString, getQrViewUrl, m_qrViewUrl)
FIELD_GETTER(bool, isQrViewShown, m_qrViewShown)
FIELD_GETTER(bool, isQrExpired, m_qrExpired)
FIELD_SETTER(const UString&, setLastErrorText, m_lastErrorText)
FIELD_SETTER(const UString&, setChangeCheckMarker, m_changeCheckMarker)
FIELD_SETTER(const UString&, setSignedTallisCTicket, m_signedTallisCTicket)
FIELD_SETTER(const UString&, setTallisCTicket, m_tallisCTicket)

FIELD_GETTER(uint64_t, getQrPollRun, m_qrPollRun)

#undef FIELD_GETTER
#undef FIELD_SETTER

void ServerInvoker::setQrViewShown(bool shown)
{
    // Each showing gets a new run number and hiding keeps it, so a number read earlier stops
    // matching once the view is shown again.
    std::lock_guard<std::mutex> hold(m_fieldLock);
    m_qrViewShown = shown;
    if (shown)
        ++m_qrPollRun;
}

bool ServerInvoker::isLoggedIn()
{
    std::lock_guard<std::mutex> hold(m_fieldLock);
    return !m_account.empty();
}

UString ServerInvoker::getUserFolderName()
{
    UString account, userId;
    {
        // Read under one lock so that both belong to the same moment. The account only decides
        // between signed in and "anonymous".
        std::lock_guard<std::mutex> hold(m_fieldLock);
        account = m_account;
        userId = m_userId;
    }
    return account.empty() ? UString("anonymous") : Util::nameHashText(userId);
}

void ServerInvoker::clearAccount()
{
    // This is enough for isLoggedIn and getUserFolderName to see nobody signed in; the other
    // session fields keep their values.
    std::lock_guard<std::mutex> hold(m_fieldLock);
    m_account = UString();
}

// ---- The standard request ----------------------------------------------------

UString ServerInvoker::apiUrl(const UString& path)
{
    // The server is looked up at each call, so addresses built after a fail-over name the new one.
    return getCloudUrl() + "/api/" + path;
}

UString ServerInvoker::addQuery(const UString& address, const char* name, const UString& value)
{
    // Name "b" with value "2" turns "p?a=1" into "p?a=1&b=2", and "p" into "p?b=2". Only the value
    // is encoded, so the name must already suit an address.
    const char* separator = address.indexOf('?') < 0 ? "?" : "&";
    return address + separator + name + "=" + Util::urlEncode(value);
}

// A client for one request of the service: the address, the JSON content type
// (also sent as a header with a GET) and the time-outs. Its request never goes on to
// another server: a redirect elsewhere would hand over the session, the sign-in
// digests or whatever else the body holds.
uptr<UHttpClient> ServerInvoker::newClient(const UString& url)
{
    int32_t connectMs, receiveMs;
    {
        std::lock_guard<std::mutex> hold(m_fieldLock);
        connectMs = m_connectTimeout;
        receiveMs = m_receiveTimeout;
    }
    uptr<UHttpClient> client = UHttpClient::create();
    client->setUrl(url);
    client->setContentType(kJsonContentType);
    client->setSameOriginRedirects(true);
    if (connectMs > 0)
        client->setConnectTimeout(connectMs);
    if (receiveMs > 0)
        client->setReceiveTimeout(receiveMs);
    return client;
}

int ServerInvoker::exchangeGet(const UString& url, UString& text)
{
    uptr<UHttpClient> client = newClient(url);
    const int code = client->getNoHeaders();
    if (code != 0)
        return code;
    return client->getBodyText(text);
}

int ServerInvoker::exchangePostRaw(const UString& url, const UString& body, UString& text)
{
    uptr<UHttpClient> client = newClient(url);
    const int code = client->post(body);
    if (code != 0)
        return code;
    return client->getBodyText(text);
}

int ServerInvoker::exchangePost(const UString& url, const Fields& fields, UString& text)
{
    uptr<UHttpClient> client = newClient(url);
    const int code = client->post(client->buildBody(fields));
    if (code != 0)
        return code;
    return client->getBodyText(text);
}

// The answer's body is not read, so 0 does not tell whether the service accepted the request.
int ServerInvoker::sendPost(const UString& url, const Fields& fields)
{
    uptr<UHttpClient> client = newClient(url);
    return client->post(client->buildBody(fields));
}

int ServerInvoker::requestGet(const UString& url, ServiceAnswer& answer)
{
    UString text;
    const int code = exchangeGet(url, text);
    // A parse failure comes back like a failed request. 0 means an answer was read, not that the
    // service accepted; readCoded tells that.
    return code != 0 ? code : answer.parse(text);
}

int ServerInvoker::requestPost(const UString& url, const Fields& fields, ServiceAnswer& answer)
{
    UString text;
    const int code = exchangePost(url, fields, text);
    return code != 0 ? code : answer.parse(text);
}

int ServerInvoker::requestPostRaw(const UString& url, const UString& body, ServiceAnswer& answer)
{
    UString text;
    const int code = exchangePostRaw(url, body, text);
    return code != 0 ? code : answer.parse(text);
}

// An accepted answer leaves the last error text alone. A refusal carrying code 0 is returned as
// RefusedWithoutCode, since 0 would read as success.
int ServerInvoker::readCoded(const ServiceAnswer& answer)
{
    if (answer.flag())
        return 0;
    setLastErrorText(answer.errMsg());
    const int32_t code = answer.errCode();
    return code != 0 ? code : RefusedWithoutCode;
}

// A failed request keeps its own code, and the answer, which may be unfilled, is not looked at.
int ServerInvoker::readCoded(int code, const ServiceAnswer& answer)
{
    return code != 0 ? code : readCoded(answer);
}

void ServerInvoker::readNoted(const ServiceAnswer& answer)
{
    if (!answer.flag())
        setLastErrorText(answer.errMsg());
}

// ---- Generic requests --------------------------------------------------------

int ServerInvoker::callRest(const UString& path, const Fields& parameters, UString& answer)
{
    // A path starting with "http", and so also "https", counts as a full address; anything else
    // goes under the current server's api root.
    const UString url = path.str().compare(0, 4, "http") == 0 ? path : apiUrl(path);
    UString text;
    const int code = exchangePost(url, parameters, text);
    if (code == 0)
        answer = text;
    return code;
}

UString ServerInvoker::getText(const UString& address)
{
    UString text;
    // An empty result can mean a failed request or an empty body.
    return exchangeGet(address, text) == 0 ? text : UString();
}

UString ServerInvoker::fetchText(const UString& address)
{
    uptr<UHttpClient> client = getInstance()->newClient(address);
    if (client->getNoHeaders() != 0) {
        SERVICE_LOG("start get push server failed.");
        return UString();
    }
    UString text;
    return client->getBodyText(text) == 0 ? text : UString();
}

int ServerInvoker::registerInstallation(const UString& address)
{
    UString text;
    // The answer is only logged; the caller learns the outcome from the code alone.
    const int code = exchangeGet(address, text);
    if (code == 0)
        SERVICE_LOG("set orvex installation to = %s ", text.c_str());
    return code;
}
