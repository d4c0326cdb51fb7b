// Login and session: the password, dynamic-password, token and QR-code logins,
// the login answer, the step after every attempt, logout and the refreshes.
#include "ServerInvoker.h"

#include "AppContext.h"
#include "MessageStore.h"
#include "ServiceLog.h"
#include "UCryptMD5.h"
#include "UCryptSha1.h"
#include "UHttpClient.h"
#include "ULocalization.h"

namespace {

constexpr int32_t kLoginPauseMs = 500;
constexpr int32_t kQrPollPauseMs = 1000;
// Counted in polling rounds, not in time: 110 rounds with a pause of 1000 ms each make at least
// 110 seconds, plus the time the requests take.
constexpr int kQrPollLimit = 110;
constexpr const char* kWeakPasswordCode = "9000100002000023";

// The text between the braces of a remembered digest; false when not wrapped.
bool unwrapDigest(const UString& saved, UString& digest)
{
    const int length = saved.length();
    if (length < 2 || !saved.startsWith(UString("{")) || !saved.endsWith("}"))
        return false;
    // The second argument is a count, not an end position: "{abcd}" has length 6, so 4 characters
    // from position 1 give "abcd". A bare "{}" passes too and gives an empty digest.
    digest = saved.substring(1, length - 2);
    return true;
}

} // namespace

// The last error text is emptied first, so that a reason from an earlier attempt is not shown for
// this one. An empty password is sent as two empty digests, not as the digests of an empty text.
int ServerInvoker::loginWithPassword(const UString& userName, const UString& password, UString& challenge)
{
    setLastErrorText(UString());
    UString md5, sha1;
    if (!password.empty()) {
        md5 = UCryptMD5().digest(password);
        sha1 = UCryptSha1().digest(password);
    }
    return login(userName, md5, sha1, challenge);
}

// Both digests must be wrapped in braces. If one is not, NotJson is returned before any request is
// sent.
int ServerInvoker::loginWithSavedDigests(const UString& userName, const UString& savedMd5, const UString& savedSha1,
                                         UString& challenge)
{
    UString md5, sha1;
    if (!unwrapDigest(savedMd5, md5) || !unwrapDigest(savedSha1, sha1))
        return NotJson;
    return login(userName, md5, sha1, challenge);
}

int ServerInvoker::postLoginRequest(const UString& address, const UString& userName, const UString& md5,
                                    const UString& sha1, UString& answer)
{
    return exchangePost(address, {{"username", userName}, {"password", md5}, {"shaPwd", sha1}}, answer);
}

int ServerInvoker::postDynamicLoginRequest(const UString& address, const UString& userName,
                                           const UString& oneTimePassword, UString& answer)
{
    // The one-time password goes out as typed in the field that otherwise holds the MD5 digest,
    // and there is no "shaPwd" beside it.
    return exchangePost(address, {{"username", userName}, {"password", oneTimePassword}}, answer);
}

// Sends the digests, with fail-over to another address left to sendWithFailOver, and then has the
// answer read by parseLoginResponse. A result of 0 has two meanings: with an empty challenge the
// user is signed in, with a filled one the service wants a further step.
int ServerInvoker::login(const UString& userName, const UString& md5, const UString& sha1, UString& challenge)
{
    SERVICE_LOG("ServerInvoker login start: userName = %s ", userName.c_str());
    UString answer;
    const int code = sendWithFailOver(apiUrl("user/loginwithca.rest"), kLoginPauseMs, [&](const UString& address) {
        return postLoginRequest(address, userName, md5, sha1, answer);
    });
    if (code != 0)
        return code;
    // Whether the answer asked for more is told by the challenge text alone.
    challenge = UString();
    const int result = parseLoginResponse(answer, challenge);
    // A challenge is not a finished login, so the account is not set yet. A refusal does go
    // through afterLogin, but a failed request has already returned above.
    if (result != 0 || challenge.empty())
        afterLogin(result, userName);
    return result;
}

int ServerInvoker::dynamicLogin(const UString& userName, const UString& oneTimePassword)
{
    SERVICE_LOG("ServerInvoker dynamicLogin start %s", userName.c_str());
    UString answer;
    const int code =
        sendWithFailOver(apiUrl("user/kvodynamicloginwithca.rest"), kLoginPauseMs, [&](const UString& address) {
            return postDynamicLoginRequest(address, userName, oneTimePassword, answer);
        });
    if (code != 0)
        return code;
    UString dropped;
    const int result = parseLoginResponse(answer, dropped);
    afterLogin(result, userName);
    return result;
}

// The caller has a token but no account name. The name is therefore read with getUserName() after
// the parsing, which stores the one the service sent.
int ServerInvoker::reverseLogin(const UString& token)
{
    const UString address = apiUrl("user/reverselogin.rest");
    UString answer;
    const int code = exchangeGet(addQuery(address, "token", token), answer);
    if (code == UHttpClient::NoBody)
        return code;
    if (code != 0) {
        // The address is logged with an empty "token=", so that the token itself stays out of the
        // log.
        SERVICE_LOG("ServerInvoker reverseLogin httpGet failed: ret = %d url = %s", code,
                    (address + "?token=").c_str());
        return code;
    }
    UString dropped;
    const int result = parseLoginResponse(answer, dropped);
    afterLogin(result, getUserName());
    return result;
}

// Reads a login answer with one of four outcomes. Text that does not parse gives the parser's
// code; a refusal stores its reason and gives NoRootObject; a "random" value is handed out as the
// challenge with 0 and no session stored; otherwise the session is stored and 0 returned.
int ServerInvoker::parseLoginResponse(const UString& text, UString& challenge)
{
    ServiceAnswer answer;
    const int parsed = answer.parse(text);
    if (parsed != 0)
        return parsed;

    // The default of -1 keeps a missing count apart from a real 0, which below means that no
    // attempts are left.
    const int32_t noAuthLoginTimes = answer.integer("noAuthLoginTimes", -1);
    const UString passcode = answer.text("passcode");
    const UString updatePasswordUrl = answer.text("updatepassurl");
    if (!answer.flag()) {
        // A refusal can come with error code 0, which would read like success in the log. The code
        // is used for the log alone; the caller gets NoRootObject.
        const int32_t code = answer.errCode() != 0 ? answer.errCode() : RefusedWithoutCode;
        UString reason = answer.errMsg();
        if (noAuthLoginTimes == 0)
            reason = ULocalization::tr("RealNameAuth") + ULocalization::tr("LeftLoginTimes") + "0";
        // Checked last so that it wins: with no attempts left and a weak password, the
        // weak-password message replaces the one about attempts.
        if (passcode == kWeakPasswordCode)
            reason = ULocalization::tr("WeakPasswordMessage");
        {
            std::lock_guard<std::mutex> hold(m_fieldLock);
            m_noAuthLoginTimes = noAuthLoginTimes;
            m_updatePasswordUrl = updatePasswordUrl;
            m_lastErrorText = reason;
        }
        SERVICE_LOG("ServerInvoker login failed: errCode = %d msg = %s ", code, reason.c_str());
        return NoRootObject;
    }

    const UString random = answer.text("random");
    if (!random.empty()) {
        {
            std::lock_guard<std::mutex> hold(m_fieldLock);
            m_noAuthLoginTimes = noAuthLoginTimes;
            m_updatePasswordUrl = updatePasswordUrl;
        }
        challenge = random;
        return 0;
    }

    // The whole session is read first and published in one step, so that no
    // other thread sees one login's session id beside another's user id.
    UJsonObject* extinfo = answer.extinfoObject();
    std::vector<UString> enterpriseIds;
    if (extinfo) {
        // Both lists end up in one vector, administrator ids first. An id that stands in both is
        // entered twice.
        for (const char* name : {"adminEnIds", "memberEnIds"}) {
            if (UJsonArray* ids = UJsonItem::asArray(extinfo->get(UString(name)))) {
                for (const UValue& id : *ids)
                    enterpriseIds.push_back(ServiceAnswer::textOf(id));
            }
        }
    }
    const UString kvoServer = answer.text("kvoServer");
    UString userId;
    {
        std::lock_guard<std::mutex> hold(m_fieldLock);
        m_noAuthLoginTimes = noAuthLoginTimes;
        m_updatePasswordUrl = updatePasswordUrl;
        m_sessionId = answer.text("sessionid");
        // These three are read from extinfo and so are skipped without it, while the other fields
        // come from the answer's own keys.
        if (extinfo) {
            m_userId = ServiceAnswer::textOf(extinfo, "id");
            m_userName = ServiceAnswer::textOf(extinfo, "username");
            m_enterpriseIds = std::move(enterpriseIds);
        }
        m_accessToken = answer.text("accesstoken");
        m_refreshToken = answer.text("refreshtoken");
        m_userCode = answer.text("userCode");
        m_kvoServer = kvoServer;
        m_expires = answer.integer("expires");
        m_userMobile = answer.text("userMobile");
        m_userEmail = answer.text("userEmail");
        // Copied while the lock is held, so that the log line below does not read the shared field
        // without it.
        userId = m_userId;
    }
    // An empty server name does not overwrite the setting kept from an earlier login, although
    // m_kvoServer does take the empty value.
    if (!kvoServer.empty())
        AppContext::getInstance(true)->setSetting("kvoCloud", UValue(kvoServer));
    // Sends the user id and session id read through the getters, so it has to come after both are
    // stored. Its result is ignored: a failure here does not undo the login.
    getCustomize();
    SERVICE_LOG("ServerInvoker login finished: userid = %s", userId.c_str());
    return 0;
}

// The account changes on success alone; after a failure m_account stays, and the store is opened
// with an empty name. Clearing the marker keeps the next checkUpdate from sending one that belongs
// to the previous session.
void ServerInvoker::afterLogin(int result, const UString& accountName)
{
    UString account;
    if (result == 0) {
        account = accountName.trim();
        std::lock_guard<std::mutex> hold(m_fieldLock);
        m_account = account;
        m_changeCheckMarker = UString();
    }
    // The lock ended with the block above, so no other thread waits for it while the store is
    // opened. The form table is tried only once the message table is there.
    if (uptr<MessageStore> store = MessageStore::openForAccount(account)) {
        if (store->createMessageTable())
            store->createFormTable();
    }
}

UString ServerInvoker::createQrCode()
{
    const UString address = apiUrl("user/createqrcode.rest");
    ServiceAnswer answer;
    if (requestPostRaw(address, address, answer) == 0) {
        if (UJsonObject* extinfo = answer.extinfoObject()) {
            const UString id = ServiceAnswer::textOf(extinfo, "qrcodeid");
            const UString view = ServiceAnswer::textOf(extinfo, "viewurl");
            // Id and view address are stored under one lock, so that a reader holding it never
            // sees the id of one code beside the address of another.
            std::lock_guard<std::mutex> hold(m_fieldLock);
            m_qrCodeId = id;
            m_qrViewUrl = view;
        }
    }
    return getQrViewUrl();
}

// Polls until a login succeeds, the view is no longer shown, the run is replaced or the limit is
// reached. A run of 0 is not compared with m_qrPollRun; another number ends the loop as soon as
// m_qrPollRun differs. If the view is not shown at the start, NotJson is returned without a
// request.
int ServerInvoker::loginWithQrCode(uint64_t run)
{
    UString lastCode;
    {
        std::lock_guard<std::mutex> hold(m_fieldLock);
        m_qrExpired = false;
        lastCode = m_qrCodeId;
    }
    int result = NotJson;
    int counter = 0;
    for (;;) {
        bool shown;
        UString code;
        {
            std::lock_guard<std::mutex> hold(m_fieldLock);
            shown = m_qrViewShown && (run == 0 || run == m_qrPollRun);
            code = m_qrCodeId;
        }
        if (!shown || counter >= kQrPollLimit)
            break;
        if (!code.empty()) {
            UString text;
            const int sent = exchangePost(apiUrl("user/loginwithqrcode.rest"), {{"qrcodeid", code}}, text);
            UString dropped;
            // An answer without a body is not kept as a send error: it goes to the parser as empty
            // text, and the parser's code becomes the result of this round.
            if (sent != 0 && sent != UHttpClient::NoBody)
                result = sent;
            else
                result = parseLoginResponse(sent == 0 ? text : UString(), dropped);
            afterLogin(result, getUserMobile());
        }
        pause(kQrPollPauseMs);
        // The code can be replaced during the pause, for instance by createQrCode on another
        // thread. The count then starts again for the new code: it is set to 0 and raised to 1
        // just below.
        const UString current = getQrCodeId();
        if (current != lastCode) {
            lastCode = current;
            counter = 0;
        }
        ++counter;
        if (result == 0)
            break;
    }
    if (counter == kQrPollLimit) {
        std::lock_guard<std::mutex> hold(m_fieldLock);
        m_qrExpired = true;
    }
    return result;
}

// The account and session id are copied first, so that the lock is not held during the request.
// The local session is cleared whatever the service answers, and the returned code tells how the
// request went. Without an account no request is sent and the code is 0.
int ServerInvoker::logout()
{
    UString account, sessionId;
    {
        std::lock_guard<std::mutex> hold(m_fieldLock);
        account = m_account;
        sessionId = m_sessionId;
    }
    int code = 0;
    if (!account.empty())
        code = sendPost(apiUrl("user/logout.rest"), {{"sessionid", sessionId}});
    // The refresh token goes too: it would renew the session that just ended.
    std::lock_guard<std::mutex> hold(m_fieldLock);
    m_account = UString();
    m_sessionId = UString();
    m_changeCheckMarker = UString();
    m_accessToken = UString();
    m_userCode = UString();
    m_userId = UString();
    m_userMobile = UString();
    m_userEmail = UString();
    m_refreshToken = UString();
    return code;
}

int ServerInvoker::refreshSession()
{
    ServiceAnswer answer;
    const int code = requestPost(apiUrl("user/refresh.rest"), {{"sessionid", getSessionId()}}, answer);
    if (code != 0)
        return code;
    // Has to run before the log line, which takes its message from the last error text. A failed
    // request has already returned above without this log entry.
    const int result = readCoded(answer);
    if (result != 0)
        SERVICE_LOG("Refresh user login status failed: errcode = %d , msg = %s ", result,
                    getLastErrorText().c_str());
    return result;
}

int ServerInvoker::refreshKvoToken()
{
    ServiceAnswer answer;
    const int code = requestPost(apiUrl("user/refreshtoken.rest"), {{"refreshtoken", getRefreshToken()}}, answer);
    if (code != 0)
        return code;
    const int result = readCoded(answer);
    if (result != 0)
        SERVICE_LOG("Refresh kvo access token failed: errcode = %d , msg = %s ", result, getLastErrorText().c_str());
    return result;
}

// A refusal also gives 0 but leaves text as it was, so a caller that must notice it should pass in
// an empty text.
int ServerInvoker::getIndexPage(UString& text)
{
    ServiceAnswer answer;
    const int code =
        requestPost(apiUrl("/orvex/orvexindexpage.rest"), {{"userid", getUserId()}, {"sessionid", getSessionId()}},
                    answer);
    if (code != 0)
        return code;
    if (answer.flag())
        text = answer.extinfoText();
    readNoted(answer);
    return 0;
}

// The answer's text is dropped, so the returned code is all a caller learns from this request.
int ServerInvoker::getCustomize()
{
    UString dropped;
    return exchangePost(apiUrl("orvex/customize.rest"), {{"userid", getUserId()}, {"sessionid", getSessionId()}},
                        dropped);
}
