// The change check, requests with the user's session, the IP labels, help
// articles, the extinfo of any service address and the contact-us address.
#include "ServerInvoker.h"

#include "RemoteContent.h"
#include "ServiceLog.h"
#include "Util.h"

namespace {

// The help view shows an article's texts as one Markdown text.
UString helpText(UJsonObject* object, const char* name)
{
    return RemoteContent::withWebPicturesOnly(ServiceAnswer::textOf(object, name));
}

} // namespace

// The marker and the session id travel both in the address and in the form fields. If the request
// fails, the marker and changes stay as they were; a refusal gives 0 with empty changes.
int ServerInvoker::checkUpdate(UString& changes)
{
    SERVICE_LOG("start check changes.");
    const UString marker = getChangeCheckMarker();
    const UString sessionId = getSessionId();
    const UString url = addQuery(addQuery(apiUrl("update/check.rest"), "time", marker), "sessionid", sessionId);
    ServiceAnswer answer;
    const int code = requestPost(url, {{"time", marker}, {"sessionid", sessionId}}, answer);
    if (code != 0)
        return code;
    // The marker of the next check comes with every answer, a refusal too.
    setChangeCheckMarker(answer.text("sessionid"));
    changes = answer.flag() ? answer.extinfoText() : UString();
    return 0;
}

// Despite the name this sends a POST, and the caller learns its code but not the answer's text.
// The "?" is put in here, so the query "a=1" must come without one.
int ServerInvoker::getWithSession(const UString& path, const UString& query)
{
    // The caller's query is ready for the address (its values encoded).
    const UString url = addQuery(apiUrl(path) + "?" + query, "userid", getUserId());
    UString text;
    return exchangePost(url, {{"sessionid", getSessionId()}, {"userid", getUserId()}}, text);
}

// Labels are added behind those already in the vector. A refusal adds none and still gives 0, so
// the result alone does not tell it from an empty list.
int ServerInvoker::getIpLabel(std::vector<UString>& labels)
{
    ServiceAnswer answer;
    const int code = requestGet(apiUrl("user/iplabel.rest"), answer);
    if (code != 0)
        return code;
    UJsonArray* list = answer.flag() ? answer.extinfoArray() : nullptr;
    if (list) {
        for (const UValue& element : *list)
            labels.push_back(ServiceAnswer::textOf(element));
    }
    return 0;
}

// Results are added to what the caller passed in, and elements that are not objects are skipped.
// The service's "pk" becomes the id that getHelpDetail takes as articleId.
int ServerInvoker::searchHelp(const UString& key, std::vector<uptr<HelpInfo>>& results)
{
    ServiceAnswer answer;
    const int result = readCoded(requestPost(apiUrl("history/question.rest"), {{"key", key}}, answer), answer);
    if (result != 0)
        return result;
    if (UJsonArray* list = answer.extinfoArray()) {
        for (const UValue& element : *list) {
            UJsonObject* object = UJsonItem::asObject(element);
            if (!object)
                continue;
            auto info = std::make_unique<HelpInfo>();
            info->id = ServiceAnswer::textOf(object, "pk");
            info->title = helpText(object, "title");
            info->description = helpText(object, "description");
            results.push_back(std::move(info));
        }
    }
    return 0;
}

int ServerInvoker::getHelpDetail(const UString& articleId, HelpInfo& article)
{
    ServiceAnswer answer;
    const UString url = addQuery(apiUrl("history/detail.rest"), "pk", articleId);
    const int result = readCoded(requestPost(url, {{"pk", articleId}, {"sessionid", getSessionId()}}, answer), answer);
    if (result != 0)
        return result;
    // Without an extinfo object the article keeps its former contents and the result is still 0.
    // The id is taken as it is, while the texts for display go through helpText.
    if (UJsonObject* object = answer.extinfoObject()) {
        article.id = ServiceAnswer::textOf(object, "pk");
        article.title = helpText(object, "title");
        article.description = helpText(object, "description");
        article.solventContent = helpText(object, "solventContent");
        article.company = helpText(object, "company");
        article.serviceCodeOrgName = helpText(object, "serviceCodeOrgName");
    }
    return 0;
}

// The user's session goes to whatever address is passed, so callers must pass an address of the
// service itself. A refusal gives 0 and an empty extinfo; a failed request leaves extinfo alone.
int ServerInvoker::requestExtinfo(const UString& address, UString& extinfo)
{
    ServiceAnswer answer;
    const int code = requestPost(address, {{"sessionid", getSessionId()}}, answer);
    if (code != 0)
        return code;
    extinfo = answer.flag() ? answer.extinfoText() : UString();
    return 0;
}

// Sends a request without fields and returns its code. The flag of the answer is not looked at, so
// a refusal by itself does not make the test fail.
int ServerInvoker::testServiceAddress(const UString& address)
{
    // Whatever the user typed gets no session of theirs.
    if (!Util::isWebAddress(address))
        return -3;
    ServiceAnswer answer;
    return requestPost(address.trim(), {}, answer);
}

int ServerInvoker::getConnectUsUrl(UString& address)
{
    UString text;
    const int code = requestExtinfo(apiUrl("orvex/connectusurl.rest"), text);
    // On failure the caller's address is left alone. On success the service's text is first passed
    // through webAddressOnly, so address does not take it over unchecked.
    if (code == 0)
        address = RemoteContent::webAddressOnly(text);
    return code;
}
