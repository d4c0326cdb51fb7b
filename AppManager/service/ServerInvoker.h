#pragma once

#include "ServiceAnswer.h"
#include "UString.h"
#include "uptr.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

class UHttpClient;

// The one client of the maker's REST service in the process.
//
// Every call is a synchronous member operation that runs on the calling thread:
// it forms an address from a base address, sends one HTTP request with its own
// HTTP client, decodes the JSON answer and returns a result code, its payload
// going to out-parameters or to the fields below. Result codes:
//
//    0   done (the Noted, Quiet and Unchecked envelope forms also when refused)
//   -1   the answer is not JSON (ServiceAnswer::NotJson)
//   -2   the answer has no root object; for the logins also "flag" false
//   -3   refused without a non-zero "errCode" (Coded form)
//   the service's "errCode" when it refused (Coded form)
//   22, 34  a GET, a POST could not be sent (the HTTP client's codes)
//   52  no readable answer (also an HTTP status outside 200-299)
//
// How a call is written (the calls of one group live in a file of their own,
// ServerInvoker<Group>.cpp):
//
//     int ServerInvoker::getPushServer(UString& address)
//     {
//         ServiceAnswer answer;
//         const int code = requestGet(apiUrl("user/pushserver.rest"), answer);
//         if (code != 0)
//             return code;
//         if (answer.flag())
//             address = answer.extinfoText();
//         return 0;
//     }
//
// Query values always go through addQuery, which percent-encodes them. No
// address with its query, no body and no answer text that may hold a secret is
// ever logged: log through SERVICE_LOG with the address cut by logAddress.
//
// Every field is guarded by the field lock. Readers get copies; the lock is
// never held across a request, a log call or a call into another subsystem.
class ServerInvoker {
public:
    // The parameters of a POST: one JSON string member per entry, in key order.
    using Fields = std::map<UString, UString>;
    // Pauses the calling thread: the fail-over pauses and the QR-code polling.
    // Tests put a clock of their own in its place.
    using PauseFunction = std::function<void(int32_t milliseconds)>;

    enum Result {
        NotJson = ServiceAnswer::NotJson,
        NoRootObject = ServiceAnswer::NoRootObject,
        RefusedWithoutCode = -3,
    };

    // The built-in service addresses, used only while no base address is set.
    // They are the defaults of the settings "OrvexCloud" and "OrvexCloudBackup".
    static const char* const kFirstCloudUrl;
    static const char* const kSecondCloudUrl;

    static ServerInvoker* getInstance();
    // Deletes the instance when there is one; the app catalogue does so last at
    // exit. A later getInstance makes a new, signed-out one.
    static void releaseInstance();
    virtual ~ServerInvoker();

    // ---- Base addresses and fail-over --------------------------------------

    // The primary base address; chosen at random between the two built-in
    // ones while none is set.
    UString getCloudUrl();
    // The backup base address; while none is set, the built-in address that is
    // not the primary (the first one when the primary is a custom address).
    UString getCloudBackupUrl();
    void setCloudUrl(const UString& address);
    void setCloudBackupUrl(const UString& address);
    // Start-up: both base addresses from the settings "OrvexCloud" and
    // "OrvexCloudBackup"; a missing setting leaves the built-in choice.
    void applyCloudSettings();
    // The new primary; the old primary becomes the backup. Both are stored
    // in the settings. An empty address changes nothing.
    void changeCloudServer(const UString& address);
    // When the address has the scheme, host and port of the primary, that root
    // is replaced in it by the backup base address, which is returned; else the
    // address stays and its own root is returned.
    UString splitServerAddress(UString& address);

    // ---- Errors and session state ------------------------------------------

    // The localized text of the key, " (", the localized "ErrorCode", ": ",
    // the code and ")", then "\r\n" and the last service error text, if any.
    UString formatErrorText(const UString& key, int code);
    UString getLastErrorText();
    UString getAccount();
    bool isLoggedIn();
    // Signs out locally (the session can no longer be refreshed).
    void clearAccount();

    // The identity server's address as last learnt (no request).
    UString getCachedKvoServer();
    UString getUserId();
    UString getUserMobile();
    UString getUserEmail();
    UString getSessionId();
    UString getAccessToken();
    UString getChangeCheckMarker();
    void setChangeCheckMarker(const UString& marker);
    UString getUserCode();
    UString getRefreshToken();
    UString getUserName();
    int32_t getExpires();
    int32_t getNoAuthLoginTimes();
    UString getUpdatePasswordUrl();
    std::vector<UString> getEnterpriseIds();
    UString getSignedTallisCTicket();
    void setSignedTallisCTicket(const UString& ticket);
    UString getTallisCTicket();
    void setTallisCTicket(const UString& ticket);
    UString getQrCodeId();
    UString getQrViewUrl();
    bool isQrViewShown();
    void setQrViewShown(bool shown);
    bool isQrExpired();

    // ---- Generic requests --------------------------------------------------

    // POST of the parameters as a JSON object to the path (a full address when
    // it starts with "http", else under the primary's "/api/"). On 0 the answer
    // text goes to `answer`, unparsed.
    int callRest(const UString& path, const Fields& parameters, UString& answer);
    // GET of a full address: the answer text, or empty on any failure.
    UString getText(const UString& address);
    // GET of a full address whose answer is only logged: 0 or the HTTP code.
    int registerInstallation(const UString& address);

    // ---- Login and session (ServerInvokerLogin.cpp) -------------------------
    //
    // The logins answer 0 (signed in; for `login` possibly a challenge in the
    // out text instead), -1 (not JSON; a saved digest not wrapped in braces),
    // -2 (no root object, or refused: the last error text says why) or the HTTP
    // code. The password and dynamic-password logins fail over to the backup.

    // Digests the password (MD5 and SHA-1 hex; empty texts for an empty one).
    int loginWithPassword(const UString& userName, const UString& password, UString& challenge);
    // Digests remembered as "{" + digest + "}".
    int loginWithSavedDigests(const UString& userName, const UString& savedMd5, const UString& savedSha1,
                              UString& challenge);
    int login(const UString& userName, const UString& md5, const UString& sha1, UString& challenge);
    // The user name is the mobile number that received the one-time password.
    int dynamicLogin(const UString& userName, const UString& oneTimePassword);
    // The token login; the account becomes the service's user name.
    int reverseLogin(const UString& token);
    // A new login QR code: the address of its image (the previous one on failure).
    UString createQrCode();
    // Polls the current QR code once a second while the QR view is shown, up to
    // 110 times per code; the account becomes the user's mobile number.
    int loginWithQrCode();
    // Reads a login answer into the session: 0, -1 or -2.
    int parseLoginResponse(const UString& text, UString& challenge);
    // After a login attempt: on 0 the account is signed in; in every case the
    // message store of the (then) account is prepared.
    void afterLogin(int result, const UString& accountName);
    // Ends the session at the service when signed in; always ends it here.
    int logout();
    // Keeps the session, or the identity service's token, alive (Coded form).
    int refreshSession();
    int refreshKvoToken();
    // The address data of the home navigation page (Noted form).
    int getIndexPage(UString& text);
    // Tells the service the new session; the answer is read and dropped.
    int getCustomize();

    // ---- Identity and account calls (ServerInvokerAccount.cpp) -------------

    int getPushServer(UString& address);
    // The identity service's token: the whole answer text.
    int getToken(UString& token);
    // The sign-on registration of the signed-in user on an app's server: the
    // answer text, or empty.
    UString registerSso(const UString& serverAddress);
    // False only when the service answers exactly "false" or cannot be reached.
    bool isKvoUrl(const UString& address);
    int registerUser(const UString& userName, const UString& password, const UString& smsCode);
    int sendSmsCode(const UString& contact, const UString& captcha, const UString& captchaKey, const UString& type,
                    UString& text, const UString& validateUser);
    int validateSmsCode(const UString& contact, const UString& type, const UString& code);
    int isKvoUserActivated(const UString& userName, int32_t& status);
    int activateKvoUser(const UString& userName, const UString& password, const UString& code, int32_t& status);
    // Asks the service for the identity server's address; empty on failure.
    UString getKvoServer();
    // The captcha image's address; its time stamp goes to `timeStamp`.
    UString getCaptchaImageUrl(UString& timeStamp);
    UString getXpImageCode(const UString& text);
    UString getForgotPasswordUrl();
    // The single sign-on address that opens `serviceAddress` for the signed-in
    // user; empty when signed out or without token or identity server.
    UString getCasLoginUrl(const UString& serviceAddress);

    // ---- Later groups of calls follow, one section each --------------------

    // ---- Transport: what tests and benchmarks set --------------------------

    // Replaces the pause of the fail-over attempts and the QR-code polling.
    void setPauseFunction(PauseFunction pause);
    // Time-outs of every request in milliseconds; 0 keeps the HTTP client's own.
    void setTimeouts(int32_t connectMs, int32_t receiveMs);

protected:
    ServerInvoker();

    // ---- The standard request, shared by every call ------------------------

    // getCloudUrl() + "/api/" + path.
    UString apiUrl(const UString& path);
    // The address with one more query member: "?" or "&", the name, "=" and the
    // value percent-encoded.
    static UString addQuery(const UString& address, const char* name, const UString& value);
    // What a log line may show of an address: everything before its query.
    static UString logAddress(const UString& address);

    // One exchange: a GET, a POST of the fields as a JSON object, or a POST of a
    // raw body. On 0 the answer text is in `text`; else 22 (GET) or 34 (POST)
    // when the request failed, 52 when the answer could not be read.
    int exchangeGet(const UString& url, UString& text);
    int exchangePost(const UString& url, const Fields& fields, UString& text);
    int exchangePostRaw(const UString& url, const UString& body, UString& text);
    // A POST of the fields whose answer is not read: the send's code.
    int sendPost(const UString& url, const Fields& fields);

    // An exchange whose answer is parsed: 0 with `answer` ready, -1, -2, or the
    // exchange's code.
    int requestGet(const UString& url, ServiceAnswer& answer);
    int requestPost(const UString& url, const Fields& fields, ServiceAnswer& answer);
    int requestPostRaw(const UString& url, const UString& body, ServiceAnswer& answer);

    // The Coded form: 0 when accepted; else the last error text takes "errMsg"
    // and the result is "errCode", or -3 when that is 0 or missing.
    int readCoded(const ServiceAnswer& answer);
    // The Noted form: when refused, the last error text takes "errMsg".
    void readNoted(const ServiceAnswer& answer);
    void setLastErrorText(const UString& text);

    // Up to 5 attempts of `send` (one request to an address, its code): each to
    // `address`, then, when that fails and the backup differs, to the address
    // rewritten for the backup; a success there swaps the base addresses. A
    // pause of `pauseMs` follows each failed attempt. The last code, or 0.
    int sendWithFailOver(const UString& address, int32_t pauseMs, const std::function<int(const UString&)>& send);
    void pause(int32_t milliseconds);

private:
    // The built-in choice of the primary; called under the field lock.
    void chooseCloudUrlLocked();
    // The HTTP client of one service request, with the current time-outs.
    uptr<UHttpClient> newClient(const UString& url);
    // One login request each; the answer text on 0.
    int postLoginRequest(const UString& address, const UString& userName, const UString& md5, const UString& sha1,
                         UString& answer);
    int postDynamicLoginRequest(const UString& address, const UString& userName, const UString& oneTimePassword,
                                UString& answer);

    // Guards every field below.
    std::mutex m_fieldLock;

    UString m_cloudUrl;
    UString m_cloudBackupUrl;
    UString m_kvoServer;
    UString m_lastErrorText;
    UString m_account;
    UString m_userId;
    UString m_userMobile;
    UString m_userEmail;
    UString m_sessionId;
    UString m_accessToken;
    UString m_changeCheckMarker;
    UString m_userCode;
    UString m_refreshToken;
    UString m_userName;
    int32_t m_expires = 0;
    int32_t m_noAuthLoginTimes = -1;
    UString m_updatePasswordUrl;
    std::vector<UString> m_enterpriseIds;
    UString m_signedTallisCTicket;
    UString m_tallisCTicket;
    UString m_qrCodeId;
    UString m_qrViewUrl;
    bool m_qrViewShown = false;
    bool m_qrExpired = false;

    PauseFunction m_pause;
    int32_t m_connectTimeout = 0;
    int32_t m_receiveTimeout = 0;
};
