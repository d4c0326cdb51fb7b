#pragma once

#include "BannerConfig.h"
#include "CategoryInfo.h"
#include "HelpInfo.h"
#include "Message.h"
#include "ServiceAnswer.h"
#include "UString.h"
#include "uptr.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class App;
class AppListParser;
class AsyncCallGate;
class Plugin;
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
//   -4   accepted, but the answer held no ticket (single sign-on tickets)
//   -5   accepted, but no app catalogue is in place to make the list's apps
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
// ever logged: log through SERVICE_LOG with the address cut by Util::addressForLog.
//
// Every field is guarded by the field lock. Readers get copies; the lock is
// never held across a request, a log call or a call into another subsystem.
//
// The asynchronous forms of thirty calls run them in the background and hand
// their results to callbacks (see their section below).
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
        NoTicket = -4,
        NoCatalogue = -5,
    };

    // The built-in service addresses, used only while no base address is set.
    // They are the defaults of the settings "OrvexCloud" and "OrvexCloudBackup".
    static const char* const kFirstCloudUrl;
    static const char* const kSecondCloudUrl;
    // How requests that name the client's system name it.
    static const char* const kClientSystem;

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
    // The address that names the service a remembered login belongs to: the
    // primary base address without a '/' at its end. The built-in pair, between
    // which the primary is chosen at random while none is set, is one service,
    // named by its first address.
    UString getServiceAddress();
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
    // The name of the signed-in user's folder and user key: the name hash of the
    // user id ("%x") while an account is signed in, else "anonymous".
    UString getUserFolderName();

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
    // Showing the view (again) begins a new polling run number: a run of an
    // earlier showing ends at its next cycle.
    void setQrViewShown(bool shown);
    uint64_t getQrPollRun();
    bool isQrExpired();

    // ---- Generic requests --------------------------------------------------

    // POST of the parameters as a JSON object to the path (a full address when
    // it starts with "http", else under the primary's "/api/"). On 0 the answer
    // text goes to `answer`, unparsed.
    int callRest(const UString& path, const Fields& parameters, UString& answer);
    // GET of a full address: the answer text, or empty on any failure.
    UString getText(const UString& address);
    // The same for the values that pages fetch at launch: a failed request is
    // logged as well.
    static UString fetchText(const UString& address);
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
    // 110 times per code; the account becomes the user's mobile number. With a
    // run number (getQrPollRun) it also ends once the view was shown anew.
    int loginWithQrCode(uint64_t run = 0);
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
    // Whether the signed-in user's mobile number or e-mail address may go to the
    // address: a host of the service's base addresses or of the identity server, or an
    // address the service recognises (isKvoUrl). Never one that only an app names.
    bool mayReceiveIdentity(const UString& address);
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

    // ---- App catalogue and market calls (ServerInvokerCatalogue.cpp) --------
    //
    // The service's app lists become app objects through the app catalogue
    // (AppListParser, in place from the start). The lists are the caller's; a
    // refused or failed call leaves them as they were, and so does one answered
    // while no parser is in place (NoCatalogue).

    // The store's categories (Coded); the list is emptied first.
    int getAppTypeExt(std::vector<uptr<CategoryInfo>>& types);
    // The apps of a type (Coded); the list is emptied first. The type "ALL" asks
    // nothing: it writes the empty category cache of "ALL" and answers 0. The
    // store pages pass a start and a count that the service does not take.
    int listAppByType(const UString& appType, int32_t start, int32_t count, std::vector<uptr<App>>& apps);
    // The market apps that match the key (Coded), after the caller's own matches.
    int searchApps(const UString& key, std::vector<uptr<App>>& apps);
    // The market apps of a category, added to the list; an accepted answer is
    // also written whole to the category's cache file. 0 once the answer was a
    // JSON object (also when refused), else -1, -2 or the HTTP code.
    int listMarketAppType(const UString& typeId, const UString& cachePath, std::vector<uptr<App>>& apps);
    // Writes the empty-list answer as the category cache file of "ALL"; always 0.
    static int writeEmptyCategoryCache();
    // The category cache file of a category: "<work path>/temp/store/category"
    // + the name hash of the id + ".json" ("category11e99.json" for "ALL"),
    // beside the store's category list "<work path>/temp/store/category".
    static UString getCategoryCachePath(const UString& categoryId);
    int deleteApp(const UString& appId, const UString& macAddress);
    // Tells the service of an edited app (the app is only read).
    int updateAppData(App& app);
    // The addresses of the enterprise's default apps (Coded); emptied first.
    int fetchDefaultEnterpriseApps(std::vector<UString>& addresses);
    // A market app's details, also written whole to the cache file; null when
    // the answer is no JSON object.
    uptr<App> getMarketAppDetail(const UString& key, const UString& cachePath);

    // ---- Customization, banners and logo (ServerInvokerBanners.cpp) ---------

    // The banner settings and banners (Noted: a refusal answers 0 and leaves
    // the configuration as it was).
    int getClientCustomize(BannerConfig& config);
    // The logo's address (Quiet).
    int getClientLogo(UString& address);
    // A new configuration with the banners whose images have a local copy, and
    // the banner cache file written from it (deleted when the service names no
    // banner or none could be kept). A refused or failed request keeps the
    // cache file. The result is that of getClientCustomize.
    int downloadBanners(uptr<BannerConfig>& config);
    // The local copy of the logo in `logoPath`, or an empty path when there is
    // none. The result is that of getClientLogo.
    int downloadLogo(UString& logoPath);
    // The banner cache file of the signed-in user, which the banner view reads.
    UString getBannerCachePath();

    // ---- App registration upload and extension packages (ServerInvokerUpload.cpp)

    // Uploads each file as a multipart form, in order; nothing is reported.
    void registerApp(const UString& appId, const std::vector<UString>& files);
    // The packages of the service (Coded); the list is emptied on success.
    int loadAllExtPackages(std::vector<uptr<Plugin>>& packages);
    int searchExtPackageByName(const UString& name, std::vector<uptr<Plugin>>& packages);
    int loadExtPackageById(const UString& packageId, std::vector<uptr<Plugin>>& packages);

    // ---- Messages (ServerInvokerMessages.cpp) -------------------------------
    //
    // A refusal answers "errCode" (or -3) with the service's text kept: the
    // message store acts on a 0 as on an accepted report.

    // The user's messages, in the service's order, replace the list. Empty dates
    // are not sent.
    int fetchMessages(const UString& beforeDate, const UString& afterDate, std::vector<Message>& messages);
    // One message object of an answer or of a push.
    Message parseMessage(UJsonObject* object);
    // Report messages read, or deleted, in the inbox (their ids only).
    int changeMessageStatus(const std::vector<Message>& messages);
    int deleteMessages(const std::vector<Message>& messages);
    int getMessageDetail(const UString& messageId, Message& message);
    // status 0 "Nonexecute", 1 "Success", 2 "Failed"; any other is not sent.
    int reportTaskResult(const UString& taskId, int status, const UString& report);

    // ---- Update check, help articles and other calls (ServerInvokerHelp.cpp)

    // Which kinds of data changed since the last check (Quiet); every parsed
    // answer gives the marker of the next check.
    int checkUpdate(UString& changes);
    // A POST with the session to a path of the service; the answer is dropped.
    // The query is ready for the address.
    int getWithSession(const UString& path, const UString& query);
    // The service's IP labels, appended (Quiet).
    int getIpLabel(std::vector<UString>& labels);
    // Help articles for the key, appended (Coded).
    int searchHelp(const UString& key, std::vector<uptr<HelpInfo>>& results);
    int getHelpDetail(const UString& articleId, HelpInfo& article);
    // The "extinfo" text of any service address (Quiet: empty when refused).
    int requestExtinfo(const UString& address, UString& extinfo);
    // Whether a service answers at the address (the settings page's test): an
    // empty JSON object posted there, no session with it, for an http or https
    // address only. 0 when the answer is a JSON object, whatever its "flag"; -1
    // for an answer that is not JSON, -2 for JSON that is no object, -3 for an
    // address of another kind (nothing sent); else the request's error.
    int testServiceAddress(const UString& address);
    // The contact-us page's address; empty unless it is an http or https address.
    int getConnectUsUrl(UString& address);

    // ---- Single sign-on tickets of the Tallis Cloud apps (ServerInvokerTallis.cpp)

    // A ticket from the app's Tallis Cloud server (by e-mail address or mobile
    // number, then once more by mobile number), signed by the service for the
    // session. `signedTicket` is written only on 0; no ticket answers -4.
    int getTallisCSignedTicket(const UString& server, UString& signedTicket, const UString& querySuffix,
                               bool useEmail);
    // The steps: the ticket goes to the field of the Tallis Cloud ticket, the
    // signed ticket to that of the signed one.
    int getTallisCTicketFromTallisCServer(const UString& server, const UString& querySuffix, bool useEmail);
    // Fails over to the backup address.
    int getTallisCSignedTicketFromOrvexServer(bool useEmail);
    // A POST of the user id and session to a full address: the HTTP code.
    int postWithUserSession(const UString& url, UString& answer);

    // ---- Asynchronous calls (ServerInvokerAsync.cpp) ------------------------
    //
    // Each member copies its arguments and its callback and returns at once; the
    // call runs in the background and its result code (0 done, else the call's
    // own code) and results go to the callback. A callback may be empty: the
    // call is still made (except by asyncFetchNavigateUrl, which then does
    // nothing) and its result dropped.
    //
    // The first group runs as tasks of the UI task manager (called while the UI
    // service runs, between its init and its end; without a task manager, or
    // when it refuses the task, nothing happens). asyncLogin, asyncReverseLogin,
    // asyncFetchNavigateUrl, asyncSearchApps, asyncGetMarketAppDetail,
    // asyncCallRest and asyncRegisterApp run on the worker pool (nothing happens
    // while it stops).
    //
    // Callbacks run on the UI thread, all but two: asyncCallRest and
    // asyncGetMarketAppDetail call back on the pool worker, and must hand any
    // UI work to the UI thread themselves. The background thread waits until
    // its callback has returned, so lists and records passed by reference are
    // the body's own, valid during the callback only: move out what is to be
    // kept. Hence two rules: a callback never waits for another asynchronous
    // call (nor for anything that waits for one), and the UI thread never waits
    // for a running one.
    //
    // A result that cannot reach the UI thread (no main window, the UI service
    // or this client shutting down) is dropped with everything it carries, and
    // the callback is not called. The layer does not know who asked: a callback
    // that captured a controller, view or app first checks that it still lives
    // (BaseUI::isObjectAlive, or wrap it with ifAlive of UICallback.h).
    //
    // Nothing is logged with an argument; no password, token or code reaches
    // the log from here.

    using ResultCallback = std::function<void(int code)>;
    using TextCallback = std::function<void(int code, const UString& text)>;
    using AppListCallback = std::function<void(int code, std::vector<uptr<App>>& apps)>;

    // -- As tasks of the task manager; callbacks on the UI thread --
    void asyncDynamicLogin(const UString& userName, const UString& oneTimePassword, const ResultCallback& callback);
    // The callback gets the challenge text.
    void asyncLoginWithSavedDigests(const UString& userName, const UString& savedMd5, const UString& savedSha1,
                                    const TextCallback& callback);
    void asyncLoginWithQrCode(const ResultCallback& callback, uint64_t run = 0);
    void asyncLogout(const ResultCallback& callback);
    void asyncRegisterUser(const UString& userName, const UString& password, const UString& smsCode,
                           const ResultCallback& callback);
    // The callback gets the answer's "extinfo" text.
    void asyncSendSmsCode(const UString& contact, const UString& captcha, const UString& captchaKey,
                          const UString& type, const UString& validateUser, const TextCallback& callback);
    // The activation status the service answers is not passed on.
    void asyncActivateKvoUser(const UString& userName, const UString& password, const UString& code,
                              const ResultCallback& callback);
    // The callback gets the push server's address.
    void asyncGetPushServer(const TextCallback& callback);
    void asyncRegisterInstallation(const UString& address, const ResultCallback& callback);
    // What the update sends of the app is read from it here, on the caller's
    // thread: the app may go at once, and no task touches it later.
    void asyncUpdateAppData(App* app, const ResultCallback& callback);
    void asyncDeleteApp(const UString& appId, const UString& macAddress, const ResultCallback& callback);
    // The callback gets a copy of the type id, which tells the requests apart.
    void asyncListMarketAppType(const UString& typeId, const UString& cachePath,
                                const std::function<void(int code, UString typeId, std::vector<uptr<App>>& apps)>&
                                    callback);
    void asyncListAppByType(const UString& appType, const AppListCallback& callback);
    void asyncGetAppTypeExt(const std::function<void(int code, std::vector<uptr<CategoryInfo>>& types)>& callback);
    void asyncFetchDefaultEnterpriseApps(const std::function<void(int code, std::vector<UString>& addresses)>& callback);
    // The callback takes the new configuration over, whatever the code; a
    // result that is not delivered is freed here.
    void asyncDownloadBanners(const std::function<void(int code, uptr<BannerConfig> config)>& callback);
    // The callback gets the logo's local path (empty when there is none).
    void asyncDownloadLogo(const std::function<void(int code, UString& logoPath)>& callback);
    void asyncLoadAllExtPackages(const std::function<void(int code, std::vector<uptr<Plugin>>& packages)>& callback);
    void asyncReportTaskResult(const UString& taskId, int status, const UString& report, const ResultCallback& callback);
    void asyncGetWithSession(const UString& path, const UString& query, const ResultCallback& callback);
    void asyncGetIpLabel(const std::function<void(int code, std::vector<UString>& labels)>& callback);
    void asyncSearchHelp(const UString& key,
                         const std::function<void(int code, std::vector<uptr<HelpInfo>>& results)>& callback);
    void asyncGetHelpDetail(const UString& articleId, const std::function<void(int code, HelpInfo& article)>& callback);

    // -- On the worker pool --
    // Callback on the UI thread with the challenge text.
    void asyncLogin(const UString& userName, const UString& password, const TextCallback& callback);
    // Callback on the UI thread.
    void asyncReverseLogin(const UString& token, const ResultCallback& callback);
    // Callback on the UI thread with the home navigation page's address data;
    // without a callback nothing is asked.
    void asyncFetchNavigateUrl(const std::function<void(int code, UString text)>& callback);
    // The user's installed apps that match the key (copies, never the
    // catalogue's own objects), then the market's matches of other ids; the
    // code is that of the market search. Callback on the UI thread.
    void asyncSearchApps(const UString& key, const AppListCallback& callback);
    // Callback on the worker: 0 and the app, or -1 and none.
    void asyncGetMarketAppDetail(const UString& key, const UString& cachePath,
                                 const std::function<void(int code, uptr<App> app)>& callback);
    // callRest; callback on the worker with the answer text.
    void asyncCallRest(const UString& path, const Fields& parameters,
                       const std::function<void(int code, UString answer)>& callback);
    // The upload of registerApp; nothing is reported.
    void asyncRegisterApp(const UString& appId, const std::vector<UString>& files);

    // ---- Transport: what tests and benchmarks set --------------------------

    // Replaces the pause of the fail-over attempts and the QR-code polling.
    void setPauseFunction(PauseFunction pause);
    // Time-outs of every request in milliseconds; 0 keeps the HTTP client's own.
    void setTimeouts(int32_t connectMs, int32_t receiveMs);

protected:
    ServerInvoker();

    // Ends the asynchronous layer (the destructor does it): calls not yet begun
    // are not made, results waiting for the UI thread are dropped, and the call
    // returns once every asynchronous call has ended. A derived class calls it
    // first in its own destructor. Never from a callback.
    void closeAsyncCalls();
    // The asynchronous calls accepted and not yet ended.
    int pendingAsyncCalls();

    // ---- The standard request, shared by every call ------------------------

    // getCloudUrl() + "/api/" + path.
    UString apiUrl(const UString& path);
    // The address with one more query member: "?" or "&", the name, "=" and the
    // value percent-encoded.
    static UString addQuery(const UString& address, const char* name, const UString& value);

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
    // The same after a request whose code is `code`: that code when it is not 0.
    int readCoded(int code, const ServiceAnswer& answer);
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
    // What the app-data update tells the service of an app.
    struct AppDataRecord {
        UString id, name, logo, enterprise, project, productVersion;
    };
    static AppDataRecord readAppData(App& app);
    int sendAppData(const AppDataRecord& record);
    // getClientCustomize, telling also whether the service accepted.
    int fetchClientCustomize(BannerConfig& config, bool& accepted);
    // One of the batch reports of messages.
    int reportMessages(const char* path, const std::vector<Message>& messages);
    // The end of the package requests: `code` is the request's; on acceptance
    // the list is replaced by the answer's packages.
    int readPackages(int code, const ServiceAnswer& answer, std::vector<uptr<Plugin>>& packages);
    // The catalogue's parser of the lists; null (logged) when none is in place.
    static std::shared_ptr<AppListParser> listParser();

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
    uint64_t m_qrPollRun = 0;

    // The asynchronous calls in flight; shared with their tasks.
    std::shared_ptr<AsyncCallGate> m_asyncCalls;

    PauseFunction m_pause;
    int32_t m_connectTimeout = 0;
    int32_t m_receiveTimeout = 0;
};
