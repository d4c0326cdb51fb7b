// Identity and account calls: the push server, tokens and sign-on, account
// registration and activation, SMS codes, the identity server and the addresses
// formed on it (captcha, forgotten password, single sign-on).
#include "ServerInvoker.h"

#include "ServiceLog.h"
#include "UCryptMD5.h"
#include "UCryptSha1.h"
#include "UUrl.h"
#include "Util.h"

namespace {

// Lets a path be appended without a double slash: "host" and "host/" both come out as "host/". An
// empty address becomes "/".
UString withTrailingSlash(const UString& address)
{
    return address.endsWith("/") ? address : address + "/";
}

} // namespace

// An answer without the flag still returns 0 but leaves address as it was, so 0 alone does not
// prove that an address was delivered.
int ServerInvoker::getPushServer(UString& address)
{
    ServiceAnswer answer;
    const int code = requestGet(apiUrl("user/pushserver.rest"), answer);
    if (code > 0)
        SERVICE_LOG("start get push server failed.");
    if (code != 0)
        return code;
    if (answer.flag()) {
        address = answer.extinfoText();
        SERVICE_LOG("remote push server is %s", Util::addressForLog(address).c_str());
    }
    return 0;
}

int ServerInvoker::getToken(UString& token)
{
    UString text;
    const int code = exchangeGet(addQuery(apiUrl("user/token.rest"), "accessToken", getAccessToken()), text);
    if (code == 0)
        token = text;
    return code;
}

// The result is empty both when the account or user code is missing and when the exchange fails.
// The account is tested but not sent.
UString ServerInvoker::registerSso(const UString& serverAddress)
{
    UString account, userCode;
    {
        // Both fields are copied under one lock so that they belong to the same moment. The lock
        // ends before the exchange, so other threads do not wait for the network.
        std::lock_guard<std::mutex> hold(m_fieldLock);
        account = m_account;
        userCode = m_userCode;
    }
    if (account.empty() || userCode.empty())
        return UString();
    UString text;
    return exchangeGet(addQuery(serverAddress + "/service/ssoRegServlet", "userCode", userCode), text) == 0
               ? text
               : UString();
}

bool ServerInvoker::isKvoUrl(const UString& address)
{
    UString text;
    if (exchangeGet(addQuery(apiUrl("user/iskvo.rest"), "url", address), text) != 0)
        return false;
    return text != "false";
}

// The addresses the client already holds are compared first; isKvoUrl, which costs a request, is
// asked when none matches. Hosts must be equal as a whole: "login.service.example" does not match
// "service.example".
bool ServerInvoker::mayReceiveIdentity(const UString& address)
{
    // The host the browser will visit, not the text after "//": a user part
    // ("service.example:1@evil.example") or a backslash would hide the real one. An
    // address with a user part gets nothing: no reader of it could be misled then.
    bool userPart = false;
    const UString host = Util::webAddressHost(address, &userPart);
    if (host.empty() || userPart)
        return false;
    for (const UString& trusted : {getCloudUrl(), getCloudBackupUrl(), getCachedKvoServer()})
        if (!trusted.empty() && Util::webAddressHost(trusted) == host)
            return true;
    return isKvoUrl(address);
}

int ServerInvoker::registerUser(const UString& userName, const UString& password, const UString& smsCode)
{
    setLastErrorText(UString());
    // An empty password is sent empty, since its MD5 digest would be a non-empty value like that
    // of a real password. activateKvoUser uses SHA-1, so the two digests are not interchangeable.
    const UString digest = password.empty() ? UString() : UCryptMD5().digest(password);
    ServiceAnswer answer;
    const int code = requestPost(apiUrl("user/register.rest"),
                                 {{"username", userName}, {"password", digest}, {"smscode", smsCode}}, answer);
    return code != 0 ? code : readCoded(answer);
}

// text changes only when the answer carries the flag. Once the request has gone through, the
// returned code comes from readCoded either way.
int ServerInvoker::sendSmsCode(const UString& contact, const UString& captcha, const UString& captchaKey,
                               const UString& type, UString& text, const UString& validateUser)
{
    ServiceAnswer answer;
    const int code = requestPost(apiUrl("user/kvosmscode.rest"),
                                 {{"userconnect", contact},
                                  {"icode", captcha},
                                  {"key", captchaKey},
                                  {"type", type},
                                  {"validateuser", validateUser}},
                                 answer);
    if (code != 0)
        return code;
    if (answer.flag())
        text = answer.extinfoText();
    return readCoded(answer);
}

int ServerInvoker::validateSmsCode(const UString& contact, const UString& type, const UString& code)
{
    ServiceAnswer answer;
    const int sent = requestPost(apiUrl("user/validatekvosmscode.rest"),
                                 {{"userconnect", contact}, {"type", type}, {"code", code}}, answer);
    return sent != 0 ? sent : readCoded(answer);
}

// status is left untouched when the request fails or the flag is missing, so the caller sets it
// beforehand.
int ServerInvoker::isKvoUserActivated(const UString& userName, int32_t& status)
{
    ServiceAnswer answer;
    const int code = requestPost(apiUrl("user/iskvouseractivate.rest"), {{"username", userName}}, answer);
    if (code != 0)
        return code;
    if (answer.flag())
        status = answer.extinfoInt();
    return readCoded(answer);
}

int ServerInvoker::activateKvoUser(const UString& userName, const UString& password, const UString& code,
                                   int32_t& status)
{
    SERVICE_LOG("ServerInvoker start active user %s. ", userName.c_str());
    const UString digest = password.empty() ? UString() : UCryptSha1().digest(password);
    ServiceAnswer answer;
    const int sent = requestPost(apiUrl("user/activekvouser.rest"),
                                 {{"username", userName}, {"password", digest}, {"code", code}}, answer);
    if (sent != 0)
        return sent;
    if (answer.flag()) {
        status = answer.extinfoInt();
        SERVICE_LOG("ServerInvoker active user finished: status = %d ", status);
        return 0;
    }
    const int result = readCoded(answer);
    SERVICE_LOG("ServerInvoker active user failed: errCode = %d msg = %s ", result, getLastErrorText().c_str());
    return result;
}

// Asks the service on each call. A failed request returns before the assignment, so the address
// stored earlier survives it.
UString ServerInvoker::getKvoServer()
{
    const UString address = apiUrl("user/getKVOServer.rest");
    ServiceAnswer answer;
    if (requestPostRaw(address, address, answer) != 0)
        return UString();
    const UString server = answer.extinfoText();
    {
        std::lock_guard<std::mutex> hold(m_fieldLock);
        m_kvoServer = server;
    }
    SERVICE_LOG("Get KVO Server: %s", server.c_str());
    return server;
}

UString ServerInvoker::getCaptchaImageUrl(UString& timeStamp)
{
    // A stored address loses "/rest" and gains a slash: "host/rest" gives
    // "host/cas/images/getValiImage?ts=" and the time. Without a stored address the service is
    // asked first.
    UString base = getCachedKvoServer();
    if (!base.empty())
        base = withTrailingSlash(base.replace("/rest", ""));
    else
        base = getKvoServer();
    timeStamp = UString::format("%llu", static_cast<unsigned long long>(Util::currentTimeMillis()));
    return base + "cas/images/getValiImage?ts=" + timeStamp;
}

UString ServerInvoker::getXpImageCode(const UString& text)
{
    UString answer;
    return exchangePostRaw(apiUrl("user/xpimagecode.rest"), text, answer) == 0 ? answer : UString();
}

UString ServerInvoker::getForgotPasswordUrl()
{
    // With "host/rest" the result is "host/getpwd"; without an identity server the cloud's login
    // page takes its place.
    const UString server = getKvoServer();
    if (server.empty())
        return withTrailingSlash(getCloudUrl()) + "login.html?type=forgetpwd";
    return withTrailingSlash(server.replace("/rest", "/")) + "getpwd";
}

// Works from the stored identity server and does not ask for one, so the result stays empty until
// an address has been stored.
UString ServerInvoker::getCasLoginUrl(const UString& serviceAddress)
{
    if (getAccount().empty())
        return UString();
    UString token;
    // The code can be ignored: token starts empty and getToken writes it only on success, so the
    // empty test below covers a failure.
    getToken(token);
    UString server = getCachedKvoServer();
    if (token.empty() || server.empty())
        return UString();
    // The identity server's address ends in a path segment of the service
    // ("/rest"); an address without a path is its own root.
    const int slash = server.lastIndexOf('/');
    if (!UUrl(server).path.empty() && slash >= 0)
        server = server.substring(0, slash);
    // Both values are encoded because an "&" inside the service address would otherwise end its
    // parameter early.
    return server + "/cas/login?sysid=kvo&service=" + Util::urlEncode(serviceAddress) + "&token="
           + Util::urlEncode(token);
}
