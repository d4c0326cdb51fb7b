// Messages: the signed-in user's inbox on the service, its read and delete
// reports, one message's details and the outcome of a task message.
#include "ServerInvoker.h"

#include "RemoteContent.h"
#include "ServiceLog.h"

namespace {

// The service's message keys read the same way in a list and in a detail.
void readCommonFields(UJsonObject* object, Message& message)
{
    auto text = [object](const char* name) { return ServiceAnswer::textOf(object, name); };
    message.id = text("id");
    message.title = text("title");
    message.displayTime = text("displayTime");
    message.senderId = text("senderId");
    message.senderName = text("senderName");
    message.type = text("type");
    message.script = text("script");
    message.action = text("action");
}

// The body of the batch reports: the session and the ids of the messages.
UString batchBody(const UString& sessionId, const std::vector<Message>& messages)
{
    std::vector<UString> ids;
    ids.reserve(messages.size());
    for (const Message& message : messages)
        ids.push_back(message.id);
    uptr<UJsonDocument> document = UJsonDocument::create();
    UJsonObject* root = document->getRootObject(true);
    root->setAttribute("sessionid", UValue(sessionId));
    UJsonArray* list = document->newArray();
    list->appendStrings(ids);
    root->setAttribute("msgid", UValue(static_cast<const void*>(list)));
    return root->toString();
}

} // namespace

int ServerInvoker::reportMessages(const char* path, const std::vector<Message>& messages)
{
    ServiceAnswer answer;
    // A refusal is a failure: once a report answers 0 the message store drops its
    // local state of the messages reported.
    return readCoded(requestPostRaw(apiUrl(path), batchBody(getSessionId(), messages), answer), answer);
}

int ServerInvoker::fetchMessages(const UString& beforeDate, const UString& afterDate, std::vector<Message>& messages)
{
    Fields fields {{"sessionid", getSessionId()}};
    if (!beforeDate.empty())
        fields["beforedate"] = beforeDate;
    if (!afterDate.empty())
        fields["afterdate"] = afterDate;
    ServiceAnswer answer;
    const int code = requestPost(apiUrl("message/myreceivemessages.rest"), fields, answer);
    if (code != 0)
        return code;
    if (!answer.flag()) {
        SERVICE_LOG("fetchMessages error:(%d) %s", answer.errCode(), answer.errMsg().c_str());
        return readCoded(answer);
    }
    messages.clear();
    if (UJsonArray* list = answer.extinfoArray()) {
        SERVICE_LOG("fetchMessages message count: %lu", static_cast<unsigned long>(list->size()));
        for (const UValue& element : *list) {
            if (UJsonObject* object = UJsonItem::asObject(element))
                messages.push_back(parseMessage(object));
        }
    }
    return 0;
}

Message ServerInvoker::parseMessage(UJsonObject* object)
{
    Message message;
    if (!object)
        return message;
    readCommonFields(object, message);
    auto text = [object](const char* name) { return ServiceAnswer::textOf(object, name); };
    message.content = text("markdowncontent");
    if (message.content.empty())
        message.content = text("content");
    message.content = RemoteContent::withWebPicturesOnly(message.content);
    if (message.type == "form")
        message.configuration = text("configuration");
    message.hasRead = isLoggedIn() ? object->get(UString("hasRead")).toInt() : 0;
    message.basicInfoUrl = RemoteContent::webAddressOnly(text("basicInfoUrl"));
    message.browser = text("browser");
    return message;
}

int ServerInvoker::changeMessageStatus(const std::vector<Message>& messages)
{
    return reportMessages("message/batchchangemessagestatus.rest", messages);
}

int ServerInvoker::deleteMessages(const std::vector<Message>& messages)
{
    return reportMessages("message/batchdeletemessage.rest", messages);
}

int ServerInvoker::getMessageDetail(const UString& messageId, Message& message)
{
    ServiceAnswer answer;
    const Fields fields {{"sessionid", getSessionId()}, {"msgid", messageId}};
    const int result = readCoded(requestPost(apiUrl("message/messagedetail.rest"), fields, answer), answer);
    if (result != 0)
        return result;
    UJsonObject* object = answer.extinfoObject();
    if (!object)
        return 0;
    // A detail differs from a list entry: "markdowncontent" wins whenever it is
    // there, the read state is the service's whoever is signed in, and the form
    // and address fields are not part of it.
    Message detail;
    readCommonFields(object, detail);
    const UValue markdown = object->get(UString("markdowncontent"));
    detail.content = ServiceAnswer::textOf(markdown.kind() != UValue::Null ? markdown
                                                                            : object->get(UString("content")));
    detail.content = RemoteContent::withWebPicturesOnly(detail.content);
    detail.hasRead = object->get(UString("hasRead")).toInt();
    message = detail;
    return 0;
}

int ServerInvoker::reportTaskResult(const UString& taskId, int status, const UString& report)
{
    Fields fields {{"sessionid", getSessionId()}, {"taskid", taskId}, {"report", report}};
    static const char* const kStatusNames[] = {"Nonexecute", "Success", "Failed"};
    if (status >= 0 && status <= 2)
        fields["taskStatus"] = kStatusNames[status];
    ServiceAnswer answer;
    return readCoded(requestPost(apiUrl("message/reporttaskresult.rest"), fields, answer), answer);
}
