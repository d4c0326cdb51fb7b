/*
 * Turns a message's XML definition into input controls and, on commit, writes the answers into a
 * fresh parse of that XML. In between, the controls themselves hold the answers: addField tags
 * them and gives them the field's id, and collectAnswers finds them again by both. The message is
 * borrowed from the controller's model; its configuration and hasCommit are the state that
 * building, committing and storing share. A commit has two steps: onCommitConfirmed hands the text
 * to the controller, and a later "commitOK" event marks, stores and locks the form.
 */
#include "DynFormView.h"

#include "AppContext.h"
#include "AppManager.h"
#include "BaseUI.h"
#include "DynFormController.h"
#include "Log.h"
#include "ServerInvoker.h"
#include "UButton.h"
#include "UCheckBox.h"
#include "UController.h"
#include "UEdit.h"
#include "UFlowLayout.h"
#include "UICallback.h"
#include "UModel.h"
#include "UScrollView.h"
#include "UShellHooks.h"
#include "UText.h"
#include "UXmlDocument.h"
#include "UtilFile.h"
#include "UtilText.h"

#include <cstdio>

U_IMPLEMENT_CLASS(DynFormView, UControllerView)

namespace {

// Marks a control as an answer. addField sets it, and collectAnswers and setAnswersReadOnly skip
// panel children without it, such as the title, numbers, labels and Commit.
const UString queryResultKey("queryResult");
const UString typeKey("type");

} // namespace

DynFormView::DynFormView()
    : UControllerView(UString())
{
}

DynFormView::~DynFormView() = default;

void DynFormView::onCreated()
{
    UControllerView::onCreated();
    buildForm();
}

// For example "a b+c" leaves urlEncode as "a+b%2Bc" and ends as "a%20b%2Bc"; the typed plus is
// already encoded, so the replacement cannot touch it.
UString DynFormView::encodeComponent(const UString& text)
{
    // urlEncode writes a blank as "+" and a "+" as "%2B": every "+" left is a blank.
    return Util::urlEncode(text).replace(UString("+"), UString("%20"));
}

// The path does not depend on the message, so every form's commit writes to the same file.
UString DynFormView::getFormResultPath()
{
    return AppContext::getInstance(true)->getTempPath() + "/form/" + "formResult.xml";
}

void DynFormView::buildForm()
{
    setID(UString("MsgForm"));
    UController* controller = getController(false);
    UModel* model = controller ? controller->getModel(false) : nullptr;
    // The message travels as a raw pointer in the model's "FormMessage" attribute. Without a
    // controller, a model or a pointer value the page stays empty, with no Commit button.
    const UValue pointer = model ? model->getAttribute(UString("FormMessage")) : UValue::null();
    auto* message = static_cast<Message*>(pointer.kind() == UValue::Pointer ? pointer.toPointer() : nullptr);
    if (!message)
        return;
    m_message = message;
    const UString xml = DynFormController::formXml(message->configuration);

    auto* scroll = new UScrollView();
    scroll->setToBottom(80);
    m_panelView = new UView(UString());
    m_panelView->setToBottom(60);
    m_panelView->removeAllChildren(true);
    m_panelLayout = m_panelView->getFlowLayout(UString("panel"));
    m_panelLayout->setMarginTop(0);
    // Needs m_panelLayout set, since the rows go into it. A definition that fails to parse returns
    // false, which is ignored here: the empty panel is still added to the page.
    buildFields(xml, message->hasCommit > 0);
    scroll->setContentView(m_panelView);
    getFlowLayout(UString("infobox"))->addItem(scroll);
}

bool DynFormView::buildFields(const UString& xml, bool readOnly)
{
    if (xml.isEmpty())
        return false;
    uptr<UXmlDocument> document = UXmlDocument::create();
    if (!document->parse(xml))
        return false;
    const auto text = [](UXmlNode* node, const char* name) {
        return node->getAttribute(UString(name), UValue(UString())).toString();
    };
    // A parsed document without a root gets no title and no rows, but still the Commit button
    // below.
    if (UXmlNode* root = document->getRoot(false)) {
        if (UController* controller = getController(false))
            controller->getModel(true)->setAttribute(UString("FormUrl"), UValue(text(root, "url")));
        auto* title = new UText(text(root, "title"));
        title->setTop(10);
        title->setFontSize(14);
        title->setFontBold(true);
        title->setHeight(20);
        m_panelLayout->placeItem(title, 1, 1);
        if (uptr<std::vector<UXmlNode*>> fields = root->getChildren(UString())) {
            // Counts the fields in definition order from 1; a field of an unknown type uses up a
            // number too.
            int number = 1;
            for (UXmlNode* field : *fields)
                addField(number++, text(field, "type"), text(field, "label"), text(field, "id"), text(field, "value"),
                         readOnly);
        }
    }
    auto* commit = new UButton(UString("Commit"));
    commit->setID(UString("CommitResult"));
    commit->setTop(20);
    commit->setDisabled(readOnly);
    commit->addEventHandler(UString("click"), [this](UShape*, void*) { return onCommitClick(); });
    m_panelLayout->placeItem(commit, 1, 2);
    return true;
}

void DynFormView::addField(int number, const UString& type, const UString& label, const UString& id,
                           const UString& value, bool readOnly)
{
    // Room for the longest int: "-2147483648," is 12 characters, 13 with the terminator.
    char numberText[16];
    std::snprintf(numberText, sizeof numberText, "%d,", number);
    auto* numberShape = new UText(UString(numberText));
    numberShape->setHeight(35);
    numberShape->setWidth(30);
    numberShape->setTop(10);
    m_panelLayout->placeItem(numberShape, 1, 0);
    auto* labelShape = new UText(label);
    labelShape->setHeight(35);
    labelShape->setTop(10);
    m_panelLayout->placeItem(labelShape, 2, 0);

    if (type == "text") {
        auto* edit = new UEdit();
        edit->setHeight(35);
        edit->setTop(10);
        edit->setToRight(20);
        // The ID ties the control to its field: collectAnswers uses it as the key in the query and
        // to find the field whose "value" it sets.
        edit->setID(id);
        edit->setAttribute(queryResultKey, UValue(true));
        edit->setAttribute(typeKey, UValue(UString("text")));
        // A committed form shows its answers; they take no typing.
        if (readOnly) {
            edit->setText(value);
            edit->setDisabled(true);
        }
        m_panelLayout->placeItem(edit, 2, 0);
    } else if (type == "bool") {
        auto* box = new UCheckBox(label);
        box->setHeight(35);
        box->setWidth(20);
        box->setTop(10);
        box->setID(id);
        box->setAttribute(queryResultKey, UValue(true));
        box->setAttribute(typeKey, UValue(UString("bool")));
        // The stored value counts only in a committed form, and only as exactly "true", the word
        // collectAnswers writes. An open form starts unticked even if its definition has a value.
        box->setChecked(readOnly && value == "true");
        box->setDisabled(readOnly);
        m_panelLayout->placeItem(box, 2, 2);
    }
}

int DynFormView::onCommitClick()
{
    // The callback holds a bare pointer to this view, hence the ifAlive wrapper around it. An
    // answer other than Yes leaves the form as it is.
    UShellHooks::showQuestionBox(UString("CommitConfirmInfo"),
                                 ifAlive(this, BaseUI::KindControllerView, [this](int answer) {
                                     if (answer == UShellHooks::AnswerYes)
                                         onCommitConfirmed();
                                 }));
    return 1;
}

// Runs in a fixed order: check the address, collect and keep the answers, then notify the
// controller. The form is not marked committed here; that waits for "commitOK", so until then the
// controls stay open and Commit can be pressed again.
void DynFormView::onCommitConfirmed()
{
    UController* controller = getController(false);
    if (!m_message || !controller)
        return;
    BaseUI* service = BaseUI::getInstance();
    // Checked before anything is written: a form that may not send keeps its
    // definition as it was.
    if (!DynFormController::isFormUrlAllowed(DynFormController::formUrlOf(m_message->configuration))) {
        if (service)
            service->showBox(UString("FormUrlInvalid"), BaseUI::BoxError, nullptr, nullptr);
        return;
    }
    UString answers;
    if (!collectAnswers(answers)) {
        if (service)
            service->showBox(UString("SaveFail"), BaseUI::BoxError, nullptr, nullptr);
        return;
    }
    // With answers "q1=yes&q2=true" and message id 7 the text becomes
    // "q1=yes&q2=true&msgId=7&macId=" and the encoded address. A form without answer controls
    // starts at "msgId", with no leading "&".
    UString commitText = answers;
    if (!commitText.isEmpty())
        commitText += "&";
    commitText += UString("msgId=") + encodeComponent(m_message->id) + "&macId=" +
        encodeComponent(AppManager::getInstance()->getMacAddress());
    controller->onNotify(UString("commit"), UValue(commitText));
}

// Walks the panel's controls, not the XML, and sets each answer in two places: encoded in the
// query, plain in the document. Field "q1" answered "a b" gives "q1=a%20b" in the query and value
// "a b" in the XML. Both results are built in locals and handed out only at the end.
bool DynFormView::collectAnswers(UString& query)
{
    // Cleared first, so that each failing return leaves the caller an empty query.
    query = UString();
    if (!m_message || !m_panelView)
        return false;
    uptr<UXmlDocument> document = UXmlDocument::create();
    if (!document->parse(DynFormController::formXml(m_message->configuration)))
        return false;
    UXmlNode* root = document->getRoot(false);
    uptr<std::vector<UXmlNode*>> fields = root ? root->getChildren(UString()) : nullptr;
    UString answers;
    for (int32_t i = 0; i < m_panelView->getChildCount(); ++i) {
        UShape* child = m_panelView->getChild(i);
        if (!child->getAttribute(queryResultKey).toBool())
            continue;
        const UString id = child->getID();
        UString answer;
        if (auto* edit = dynamic_cast<UEdit*>(child)) {
            // An edit still open hands its text over first.
            edit->endEdit(false);
            answer = edit->getText();
        }
        else if (auto* box = dynamic_cast<UCheckBox*>(child))
            answer = UString(box->isChecked() ? "true" : "false");
        if (!answers.isEmpty())
            answers += "&";
        answers += encodeComponent(id) + "=" + encodeComponent(answer);
        if (fields) {
            for (UXmlNode* field : *fields) {
                // Relies on ids being unique within a form: the search stops at the first field
                // with this id.
                if (field->getAttribute(UString("id"), UValue(UString())).toString() == id) {
                    field->setAttribute(UString("value"), UValue(answer));
                    break;
                }
            }
        }
    }
    // The answered form is kept as printed here; the file is written whole in
    // one step and never read back.
    const UString answered = document->toString();
    // An empty print counts as a failure too, so an empty text cannot replace the definition.
    if (answered.isEmpty() || !Util::writeFile(answered, getFormResultPath())) {
        ULOG_WARN("form %s: the answered form could not be written", m_message->id.c_str());
        return false;
    }
    // Replaced only once the file is written. The new text carries the answers as "value"
    // attributes, which a later read-only build shows and which saveCommittedForm passes to the
    // store.
    m_message->configuration = answered;
    query = answers;
    return true;
}

void DynFormView::setAnswersReadOnly()
{
    if (!m_panelView)
        return;
    for (int32_t i = 0; i < m_panelView->getChildCount(); ++i) {
        UShape* child = m_panelView->getChild(i);
        if (!child->getAttribute(queryResultKey).toBool())
            continue;
        // An answer still being typed ends as it stands.
        if (child->isEditing())
            child->endEdit(false);
        // Comes after the open edit has ended, so that the text typed so far is kept in the
        // control.
        child->setDisabled(true);
    }
}

// Expects hasCommit and the answered configuration to be in the message already. When no store
// opens for the account, the commit is kept in memory only.
void DynFormView::saveCommittedForm()
{
    if (!m_message)
        return;
    if (uptr<MessageStore> store = MessageStore::openForAccount(ServerInvoker::getInstance()->getAccount()))
        store->commitForm(*m_message);
}

int DynFormView::onEvent(const UString& name, const UValue& value)
{
    if (name == "refreshMessage") {
        removeAllChildren(false);
        // Both point to shapes of the page just removed, and buildForm may return before setting
        // them again. Null makes collectAnswers and setAnswersReadOnly return early instead of
        // using them.
        m_panelView = nullptr;
        m_panelLayout = nullptr;
        buildForm();
        wireChildren(nullptr);
        navigateTo(UString("MsgForm"));
    } else if (name == "commitOK" && m_message) {
        // Set before saving, so that the store receives the message as committed; a later
        // buildForm reads it as read-only.
        m_message->hasCommit = 1;
        saveCommittedForm();
        // Commit carries no "queryResult" mark, so setAnswersReadOnly passes over it and it is
        // disabled separately.
        if (UShape* commit = findChild(UString("UButton#CommitResult"), true))
            commit->setDisabled(true);
        setAnswersReadOnly();
    }
    // The base class sees every event, including the two handled above, and its result is the one
    // returned.
    return UControllerView::onEvent(name, value);
}
