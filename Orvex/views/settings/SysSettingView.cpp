/*
 * Builds the settings form in one pass and afterwards finds most of its controls by ID, so those
 * IDs tie together the model, the event handlers and the refresh code. Ordinary controls are
 * filled when the model reports a change, while the network choice, the site list and the server
 * rows are filled by code of their own. Sites travel as one newline-joined text: split into rows
 * for display, joined again after an add or a remove. A server row bypasses the model when saved,
 * going straight to the settings and the running service. The panel's collapse state decides when
 * those rows fall back to read-only.
 */
#include "SysSettingView.h"

#include "AppContext.h"
#include "BaseUI.h"
#include "PushMessageListenerManager.h"
#include "ServerInvoker.h"
#include "SysSettingController.h"
#include "UButton.h"
#include "UCheckBox.h"
#include "UEdit.h"
#include "UFlowLayout.h"
#include "UList.h"
#include "UModel.h"
#include "URadio.h"
#include "UScrollView.h"
#include "UText.h"

U_IMPLEMENT_CLASS(SysSettingView, UControllerView)

namespace {

const char* const blanks = " \t\r\n";
constexpr int32_t labelWidth = 120;
// The edits behind the 120-wide labels: the label and the layout's item space.
constexpr int32_t indent = labelWidth + 10;

// These names and values are written when the controls are built and compared again in the click
// and refresh code, so both sides must use the same constants.
const UString showAttribute("show");
const UString stateAttribute("state");
const UString disabledState("disable");
const UString enabledState("enable");

// A positive width makes the text a form label, anchored at its end so that it sits against the
// edit beside it. With the default 0 the text keeps its own width and anchor, as the tip under the
// check boxes does.
UText* makeText(const char* key, int32_t width = 0)
{
    auto* text = new UText(UString(key));
    if (width > 0) {
        text->setWidth(width);
        text->setTextAnchor(UString("end"));
    }
    return text;
}

UView* makeLineHead()
{
    auto* head = new UView(UString("linehead"));
    head->setWidth(4)->setHeight(22);
    // The constant is too large for a signed 32-bit integer, so the cast is spelled out; the bits
    // stay the same and the number becomes -65536.
    head->setFill(static_cast<int32_t>(0xFFFF0000));
    return head;
}

UText* makeHeader(const char* key)
{
    auto* header = new UText(UString(key), UString("header"));
    header->setFontSize(14);
    header->setFontBold(true);
    header->setHeight(22);
    header->setLineAnchor(UString("middle"));
    return header;
}

// The ID doubles as the model key, because onModelChanged looks a control up by the name of the
// changed value. A width of 0 sets none, as for "WorkPath".
UEdit* makeEdit(const char* id, int32_t width, const char* placeholder = nullptr)
{
    auto* edit = new UEdit();
    edit->setID(UString(id));
    if (width > 0)
        edit->setWidth(width);
    if (placeholder)
        edit->setPlaceholder(UString(placeholder));
    return edit;
}

UButton* makeButton(const char* text, const char* id = nullptr)
{
    auto* button = new UButton(UString(text));
    if (id)
        button->setID(UString(id));
    return button;
}

// The address the row of the key shows while it is read-only.
UString addressInUse(const UString& key)
{
    // The address is read from the running service and not from the stored setting. After an empty
    // row is saved, the row therefore shows what the service now uses, not an empty text. A key
    // that matches neither test is answered with the push listener's address.
    if (key == "OrvexCloud")
        return ServerInvoker::getInstance()->getCloudUrl();
    if (key == "OrvexCloudBackup")
        return ServerInvoker::getInstance()->getCloudBackupUrl();
    return PushMessageListenerManager::getInstance()->getServerUrl();
}

} // namespace

SysSettingView::SysSettingView()
{
    setTitle(UString("SystemSettings"));
}

SysSettingView::~SysSettingView() = default;

void SysSettingView::onCreated()
{
    UControllerView::onCreated();
    // The unsaved-changes bar and the page's boxes show in the page's window.
    if (UController* controller = getController(false))
        controller->setWindow(getWindow());

    getLayout(true, UString("ULayout"));
    auto* scroll = new UScrollView();
    addChild(scroll);
    scroll->setLeft(0)->setTop(0)->setToRight(0)->setToBottom(0);
    m_content = new UView();
    scroll->setContentView(m_content);
    // refreshServerRows asks for this layout by the same name to arrange the form again, so the
    // two names must stay equal.
    UFlowLayout* flow = m_content->getFlowLayout(UString("sysDialog"));
    const auto newLine = [flow](UShape* shape) { flow->placeItem(shape, 1, 0); };
    const auto sameLine = [flow](UShape* shape) { flow->placeItem(shape, 2, 0); };

    // General.
    newLine(makeLineHead());
    sameLine(makeHeader("General"));
    newLine(makeText("WorkDir_c", labelWidth));
    flow->placeItem(makeButton("Browse", "Browse"), 2, 2);
    sameLine(makeEdit("WorkPath", 0));
    // The first text of a pair is the label, the second the ID and so the model key. They differ
    // for "JoinUserExperience", whose key is "JoinUEIP"; rewording a label must leave the second
    // text alone.
    for (auto [text, id] : {std::pair {"AutoStart", "AutoStart"}, std::pair {"AutoJRE", "AutoJRE"},
                            std::pair {"CloseKirraPrompt", "CloseKirraPrompt"},
                            std::pair {"ShowFloatBarByDefault", "ShowFloatBarByDefault"},
                            std::pair {"JoinUserExperience", "JoinUEIP"}, std::pair {"UseVellum", "UseVellum"},
                            std::pair {"CloseExit", "CloseExit"}}) {
        auto* box = new UCheckBox(UString(text));
        box->setID(UString(id));
        // 120 for the label plus 10 for the item space gives 130, which lines the boxes up with
        // the edits above.
        box->setPaddingLeft(indent);
        newLine(box);
    }
    UText* tip = makeText("JoinUserExperienceTip");
    tip->setPaddingLeft(indent);
    newLine(tip);

    // Network.
    newLine(makeLineHead());
    sameLine(makeHeader("Network"));
    m_network = new URadio(0);
    m_network->setID(UString("Network"));
    m_network->setHeight(90);
    m_network->setPaddingLeft(40);
    // The same text serves as both arguments of an item, and onNetworkChanged compares the radio's
    // value with "NetByProxy", so renaming a choice here means changing it there too.
    for (const char* choice : {"NetBySystem", "NetDirect", "NetByProxy"})
        m_network->addItem(UString(choice), UString(choice), -1);
    m_network->addEventHandler(UString("click"), [this](UShape*, void*) { return onNetworkChanged(); });
    newLine(m_network);
    newLine(makeText("HTTP:", indent));
    sameLine(makeEdit("HttpProxyIP", 160, "IP"));
    sameLine(makeEdit("HttpProxyPort", 60, "Port"));
    newLine(makeText("HTTPS:", indent));
    sameLine(makeEdit("HttpsProxyIP", 160, "IP"));
    sameLine(makeEdit("HttpsProxyPort", 60, "Port"));

    // Trusted sites.
    newLine(makeLineHead());
    sameLine(makeHeader("TrustedSites"));
    UText* siteLabel = makeText("WebSite_c", labelWidth);
    siteLabel->setLineAnchor(UString("middle"));
    newLine(siteLabel);
    m_siteEdit = new UEdit();
    m_siteEdit->setWidth(300);
    m_siteEdit->addEventHandler(UString("keydown"), [this](UShape*, void*) { return onAddSite(); });
    sameLine(m_siteEdit);
    UButton* add = makeButton("Add");
    add->addEventHandler(UString("click"), [this](UShape*, void*) { return onAddSite(); });
    sameLine(add);
    UText* listLabel = makeText("TrustedSites_c", labelWidth);
    listLabel->setHeight(200);
    listLabel->setLineAnchor(UString("middle"));
    newLine(listLabel);
    m_siteList = new UList(UString("list"), true);
    m_siteList->setID(UString("TrustedSites"));
    m_siteList->setWidth(300)->setHeight(200);
    sameLine(m_siteList);
    UButton* remove = makeButton("Remove");
    remove->addEventHandler(UString("click"), [this](UShape*, void*) { return onRemoveSite(); });
    sameLine(remove);

    // Advance.
    newLine(makeLineHead());
    sameLine(makeHeader("Advance"));
    UText* warning = makeText("SetWarn");
    warning->setTextColor(static_cast<int32_t>(0xff808080));
    sameLine(warning);
    UButton* toggle = makeButton("Setting", "Settings");
    // True means collapsed, so the page opens with the panel hidden once refreshServerRows has run
    // at the end of this method.
    toggle->setAttribute(showAttribute, UValue(true));
    toggle->addEventHandler(UString("click"), [this](UShape*, void*) { return onToggleAdvanced(); });
    flow->placeItem(toggle, 2, 2);
    auto* panel = new UView();
    panel->setID(UString("AdvanceView"));
    // Wide enough for a row: label, edit, two buttons and the panel's margins.
    panel->setWidth(760)->setHeight(160);
    buildServerRows(panel);
    newLine(panel);

    // The stored choice must be in the radio before onNetworkChanged reads it, since that call
    // sets whether the four proxy edits can be used.
    m_network->setValue(modelText("Network"));
    onNetworkChanged();
    fillSiteList();
    // Runs last because it finds the button, the panel and the row controls through the view tree,
    // where they must already be placed.
    refreshServerRows();
}

// Derives the IDs of a row from its key: "OrvexCloud" gives the edit "OrvexCloud", the label
// "OrvexCloud_Text" and the buttons "OrvexCloud_OK" and "OrvexCloud_Test". The refresh and click
// code rebuild the same names to find the controls. The edits get their text and read-only state
// later, from refreshServerRows.
void SysSettingView::buildServerRows(UView* panel)
{
    UFlowLayout* rows = panel->getFlowLayout(UString("expanel"));
    for (const char* key : kServerRows) {
        const UString id(key);
        UText* label = makeText(key, 200);
        label->setID(id + "_Text");
        label->setLineAnchor(UString("middle"));
        rows->placeItem(label, 1, 0);
        UEdit* edit = makeEdit(key, 300);
        // Editing never writes into the model: the row's own button stores it.
        edit->setNoEndNotify(true);
        rows->placeItem(edit, 2, 0);
        UButton* modify = makeButton("Modify", (id + "_OK").c_str());
        modify->setAttribute(stateAttribute, UValue(disabledState));
        // The key is captured by value, because the handler runs long after the loop's own
        // variable is gone.
        modify->addEventHandler(UString("click"), [this, id](UShape*, void*) {
            onServerButton(id + "_OK");
            return 1;
        });
        rows->placeItem(modify, 2, 0);
        UButton* test = makeButton("Test", (id + "_Test").c_str());
        test->addEventHandler(UString("click"), [this, id](UShape*, void*) { return onTestServer(id); });
        rows->placeItem(test, 2, 0);
    }
}

// Yields an empty text when there is no controller, no model or no such value, so callers need no
// checks of their own.
UString SysSettingView::modelText(const char* key)
{
    UController* controller = getController(false);
    UModel* model = controller ? controller->getModel(false) : nullptr;
    return model ? model->getAttribute(UString(key), UValue(UString())).toString() : UString();
}

void SysSettingView::fillSiteList()
{
    if (!m_siteList)
        return;
    // Restored sites replace the shown ones.
    while (m_siteList->getVisibleRowCount() > 0 && m_siteList->getItems().size() > 0) {
        UShape* row = m_siteList->getItems().front()->row;
        // Stops when a row cannot be removed; otherwise the same first row would be tried forever.
        if (!row || !m_siteList->removeRow(row))
            break;
    }
    // Both line endings are accepted: "a\r\nb" becomes "a\nb" and gives the rows "a" and "b".
    // Without this, "a" would keep a trailing "\r" and no longer equal the same site typed by the
    // user.
    const UString sites = modelText("TrustedSites").replace(UString("\r\n"), UString("\n"));
    if (sites.isEmpty())
        return;
    for (const UString& line : sites.split('\n'))
        m_siteList->addItem(line);
    m_siteList->relayout();
}

void SysSettingView::relayout()
{
    UView::relayout();
    refreshServerRows();
}

void SysSettingView::onModelChanged(UModel* model, const UString& name)
{
    UControllerView::onModelChanged(model, name);
    // An empty name or one starting with "MODEL-" is not matched to a control.
    if (name.isEmpty() || name.startsWith("MODEL-"))
        return;
    // The lookup goes by ID alone, so it finds edits, check boxes and the radio alike. The site
    // list also carries a model key as its ID but is left out: its text has to be split into rows,
    // which fillSiteList does.
    UShape* shape = findChild(UString("#") + name, true);
    if (!shape || shape == m_siteList)
        return;
    shape->setValue(model->getAttribute(name, UValue(UString())).toString());
}

int SysSettingView::onEvent(const UString& name, const UValue& value)
{
    const int answer = UControllerView::onEvent(name, value);
    // The base class has handled the event by now, and its answer is returned whatever happens
    // here. The null check on the radio covers an event that arrives before onCreated has built
    // the form.
    if (name == "DATA_RESET") {
        if (m_network) {
            m_network->setValue(modelText("Network"));
            onNetworkChanged();
        }
        fillSiteList();
    }
    return answer;
}

int SysSettingView::onNetworkChanged()
{
    // With "NetBySystem" or "NetDirect" this is false and all four proxy edits are disabled; their
    // texts are kept, so switching back to the proxy shows them again.
    const bool byProxy = m_network && m_network->getValue() == "NetByProxy";
    for (const char* id : {"HttpProxyIP", "HttpProxyPort", "HttpsProxyIP", "HttpsProxyPort"}) {
        if (UShape* edit = findChild(UString("UEdit#") + id, true))
            edit->setDisabled(!byProxy);
    }
    return 1;
}

int SysSettingView::onAddSite()
{
    if (!m_siteEdit || !m_siteList)
        return 1;
    // Surrounding blanks are cut before the comparison below, so " a.com " counts as the listed
    // "a.com" and is not added twice. Input of blanks alone is ignored.
    const UString site = m_siteEdit->getText().trim(blanks);
    if (site.isEmpty())
        return 1;
    for (int32_t i = 0; i < m_siteList->getVisibleRowCount(); ++i) {
        if (m_siteList->getItemValue(i) == site)
            return 1;
    }
    m_siteList->addItem(site);
    m_siteList->relayout();
    storeTrustedSites();
    return 1;
}

int SysSettingView::onRemoveSite()
{
    if (!m_siteList || !m_siteList->getSelectedRow())
        return 1;
    m_siteList->removeRow(m_siteList->getSelectedRow());
    m_siteList->relayout();
    storeTrustedSites();
    return 1;
}

// Joins the rows into the form fillSiteList splits again: rows "a.com", "" and "b.com" give
// "a.com\nb.com", with no newline at either end. An emptied list reports an empty text. Call it
// after the list has changed, since it reads the rows and not the model.
void SysSettingView::storeTrustedSites()
{
    UString sites;
    for (int32_t i = 0; i < m_siteList->getVisibleRowCount(); ++i) {
        const UString site = m_siteList->getItemValue(i);
        if (site.isEmpty())
            continue;
        sites = sites.isEmpty() ? site : sites + "\n" + site;
    }
    if (UController* controller = getController(false))
        controller->onModelCommand(UString("TrustedSites"), UValue(sites));
}

int SysSettingView::onToggleAdvanced()
{
    UShape* toggle = findChild(UString("UButton#Settings"), true);
    if (!toggle)
        return 1;
    // The first click turns the initial true into false, which opens the panel; the next one
    // collapses it again.
    toggle->setAttribute(showAttribute, UValue(!toggle->getAttribute(showAttribute, UValue(false)).toBool()));
    refreshServerRows();
    return 1;
}

void SysSettingView::refreshServerRows()
{
    UShape* toggle = findChild(UString("UButton#Settings"), true);
    if (!toggle)
        return;
    // The rows are reset only while collapsed. With the panel open a relayout leaves them alone,
    // so an address being typed survives it; collapsing drops unsaved text and returns the row to
    // "Modify".
    const bool collapsed = toggle->getAttribute(showAttribute, UValue(false)).toBool();
    if (collapsed) {
        for (const char* key : kServerRows) {
            auto* edit = dynamic_cast<UEdit*>(findChild(UString("UEdit#") + key, true));
            auto* button = dynamic_cast<UButton*>(findChild(UString("UButton#") + key + "_OK", true));
            if (!edit || !button)
                continue;
            edit->setDisabled(true);
            edit->setText(addressInUse(UString(key)));
            button->setText(UString("Modify"));
            button->setAttribute(stateAttribute, UValue(disabledState));
        }
    }
    UShape* panel = findChild(UString("UView#AdvanceView"), true);
    // Hidden already matches the wanted state, so the form need not flow again; this is the usual
    // case when relayout calls in.
    if (!panel || panel->isHidden() == collapsed)
        return;
    panel->setHidden(collapsed);
    // The form flows again with or without the panel, and scrolls over it.
    if (UFlowLayout* flow = m_content ? m_content->getFlowLayout(UString("sysDialog")) : nullptr)
        flow->arrange();
    if (UGroup* scroll = m_content ? m_content->getParent() : nullptr)
        scroll->relayout();
}

int SysSettingView::onServerButton(const UString& buttonId)
{
    UString key;
    // Only the three known IDs give a key, such as "OrvexCloud" for "OrvexCloud_OK". With another
    // ID the key stays empty and the click has no effect.
    for (const char* row : kServerRows) {
        if (buttonId == UString(row) + "_OK")
            key = UString(row);
    }
    auto* button = key.isEmpty() ? nullptr : dynamic_cast<UButton*>(findChild(UString("UButton#") + buttonId, true));
    auto* edit = button ? dynamic_cast<UEdit*>(findChild(UString("UEdit#") + key, true)) : nullptr;
    if (!button || !edit)
        return 1;
    const UString state = button->getAttribute(stateAttribute, UValue(UString())).toString();
    // The attribute, not the button's text, decides what a click does. From "disable" it opens the
    // edit and offers "Save"; from "enable" it saves and locks the row again.
    if (state == disabledState) {
        button->setAttribute(stateAttribute, UValue(enabledState));
        edit->setDisabled(false);
        button->setText(UString("Save"));
    } else if (state == enabledState) {
        edit->endEdit(false);
        // A refused address returns before the state changes, so the row stays open with the typed
        // text and the button still reads "Save".
        if (!saveServerAddress(key, edit->getText()))
            return 1;
        button->setAttribute(stateAttribute, UValue(disabledState));
        button->setText(UString("Modify"));
        edit->setText(addressInUse(key));
        edit->setDisabled(true);
    }
    return 1;
}

bool SysSettingView::saveServerAddress(const UString& key, const UString& text)
{
    // The push server's address goes through a different check from the two service addresses. An
    // empty result means refusal, unless the row itself was blank.
    const bool push = key == "PushServer";
    const UString address = push ? SysSettingController::pushAddress(text) : SysSettingController::serviceAddress(text);
    // An empty row drops the stored address: the setting goes, and the empty address
    // makes the service client and the push listener use their built-in ones again.
    const bool dropped = text.trim().isEmpty();
    if (address.isEmpty() && !dropped) {
        if (BaseUI* service = BaseUI::getInstance())
            service->showBox(UString("ServerInvalid"), BaseUI::BoxError, nullptr, getWindow());
        return false;
    }
    // Reached only with an accepted or deliberately empty address. The setting and the running
    // service are updated together, so the new address applies at once, and the caller can read it
    // back through addressInUse.
    AppContext::getInstance(true)->setSetting(key, UValue(address));
    if (key == "OrvexCloud")
        ServerInvoker::getInstance()->setCloudUrl(address);
    else if (key == "OrvexCloudBackup")
        ServerInvoker::getInstance()->setCloudBackupUrl(address);
    else
        PushMessageListenerManager::getInstance()->setServerUrl(address);
    return true;
}

// Passes on the text as it stands in the row, saved or not, so an address can be tried before it
// is stored. On a read-only row that is the address in use. The key tells the controller which
// server is meant; nothing is stored here.
int SysSettingView::onTestServer(const UString& key)
{
    auto* edit = dynamic_cast<UEdit*>(findChild(UString("UEdit#") + key, true));
    UController* controller = getController(false);
    if (edit && controller) {
        edit->endEdit(false);
        controller->onNotify(key, UValue(edit->getText()));
    }
    return 1;
}
