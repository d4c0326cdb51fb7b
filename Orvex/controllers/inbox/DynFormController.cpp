#include "DynFormController.h"

#include "BaseUI.h"
#include "Log.h"
#include "MessagesController.h"
#include "ServerInvoker.h"
#include "UControllerView.h"
#include "UICallback.h"
#include "UMessageManager.h"
#include "UModel.h"
#include "UXmlDocument.h"

DynFormController::DynFormController(const Message& message, MessagesController* list)
    : m_message(message)
    , m_list(list)
{
    if (message.id.isEmpty())
        return;
    uptr<MessageStore> store = MessageStore::openForAccount(ServerInvoker::getInstance()->getAccount());
    Message withForm = message;
    if (!store || !store->getFormConfig(withForm))
        return;
    m_message = withForm;
    m_loaded = true;
    getModel(true)->setAttribute(UString("FormMessage"), UValue(static_cast<const void*>(&m_message)));
    sendEvent(UString("refreshMessage"), UValue::null());
    if (m_message.hasRead == StateUnread)
        markRead();
}

DynFormController::~DynFormController() = default;

void DynFormController::onViewCreated(UControllerView* view)
{
    // The tab takes the view's title as it opens.
    UString title = formAttributeOf(m_message.configuration, "title");
    if (title.isEmpty())
        title = m_message.title;
    view->setTitle(title);
    // The tab's page owns the view from here on, and the view this controller.
    showViewInTab(view);
}

int DynFormController::onNotify(const UString& name, const UValue& value)
{
    if (name == "commit")
        commit(value.toString());
    return UController::onNotify(name, value);
}

void DynFormController::markRead()
{
    const UString id = m_message.id;
    UMessageManager::asyncMarkMessageRead(
        ifAlive(this, BaseUI::KindController,
                [this, id](int code, int, Message&) {
                    if (code != 0)
                        return;
                    sendEvent(UString("readMessages_OK"), UValue(id));
                    // The list dies with the inbox, which may have been stopped
                    // while the mark was being stored.
                    if (m_list && BaseUI::isObjectAlive(m_list, BaseUI::KindController))
                        m_list->notifyMessageRead(id);
                }),
        id);
}

UString DynFormController::formXml(const UString& configuration)
{
    return configuration.replace(UString("\\\""), UString("\""));
}

UString DynFormController::formUrlOf(const UString& configuration)
{
    return formAttributeOf(configuration, "url");
}

UString DynFormController::formAttributeOf(const UString& configuration, const char* name)
{
    uptr<UXmlDocument> document = UXmlDocument::create();
    const UString xml = formXml(configuration);
    if (xml.isEmpty() || !document->parse(xml))
        return UString();
    UXmlNode* root = document->getRoot(false);
    return root ? root->getAttribute(UString(name), UValue(UString())).toString() : UString();
}

bool DynFormController::isFormUrlAllowed(const UString& url)
{
    const std::string& text = url.str();
    if (text.empty() || text.front() == '/' || text.find("..") != std::string::npos ||
        text.find("//") != std::string::npos)
        return false;
    for (const char c : text) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
            c == '_' || c == '/' || c == '-';
        if (!allowed)
            return false;
    }
    return true;
}

void DynFormController::commit(const UString& commitText)
{
    // The address comes from the form's own definition, never from the model,
    // whose keys the form's answer controls write into.
    const UString url = formUrlOf(m_message.configuration);
    if (!m_loaded || !isFormUrlAllowed(url)) {
        ULOG_WARN("form %s: its address is not allowed; nothing was sent", m_message.id.c_str());
        return;
    }
    ServerInvoker::getInstance()->asyncGetWithSession(url, commitText,
                                                      ifAlive(this, BaseUI::KindController, [this](int code) {
                                                          if (code != 0)
                                                              return;
                                                          ULOG_DEBUG("commit result done!");
                                                          sendEvent(UString("commitOK"), UValue::null());
                                                      }));
}
