/*
 * Builds the detail tab of an app top to bottom in one flow layout and keeps it in step with the
 * controller's edited copy of the app. onCreated places the header, command row, description and
 * project fields, then the launch settings of an editable app, and setEditMode locks the inputs
 * last. From then on, clicks change the controls here and reach the controller as model commands,
 * while controller events come back through onEvent. Run and warm state is read from the app
 * registered in AppManager, not from the edited copy. Controls are found again by ID, so the IDs
 * given during building must match the later lookups.
 */
#include "AppEditView.h"

#include "App.h"
#include "AppBaseInfoView.h"
#include "AppContext.h"
#include "AppManager.h"
#include "BaseUI.h"
#include "ExecuteInfo.h"
#include "LightApp.h"
#include "LightArgsInfo.h"
#include "Log.h"
#include "ProfileInfo.h"
#include "ServerInvoker.h"
#include "UButton.h"
#include "UCheckBox.h"
#include "UController.h"
#include "UEdit.h"
#include "UFlowLayout.h"
#include "UImage.h"
#include "UImageManager.h"
#include "ULine.h"
#include "ULocalization.h"
#include "UNavigationView.h"
#include "URadio.h"
#include "UInfoBox.h"
#include "UScrollView.h"
#include "UShellHooks.h"
#include "UText.h"
#include "UWnd.h"
#include "UtilFile.h"
#include "UtilText.h"

#include <climits>

U_IMPLEMENT_CLASS(AppEditView, UControllerView)

namespace {

// Used as a mask on App::getStatus(): a status of 0x3 has the bit set, 0x5 does not.
constexpr int updateBit = 0x2;
constexpr int32_t labelWidth = 120;
// Boxes below a label's column: the label and the flow's item space.
constexpr int32_t boxIndent = 130;
// How long the warm button stays disabled after "startwarm"; a further start within the pause
// begins it anew.
constexpr uint32_t warmPauseMs = 5000;
// The rename field gets its focus this long after it was added, from a timer rather than from the
// click that creates it.
constexpr uint32_t renameFocusMs = 200;
constexpr int32_t renameEditDeleteMs = 100;

// Compared for equality with an entry's main; a match brings the cache button and, depending on
// the version, the two buttons after it.
const char* const clearCacheMain = "kirra.starter.test.JStarter";
// Appended directly to the work path, so the leading slash has to stay.
const char* const bindingTool = "/apps/Orvex_Agent/agent/bindingUI.jar";

// New line, next in the flow, same line.
enum LineMode { Next = 0, NewLine = 1, SameLine = 2 };

// Edge is offered where the desktop may have it: Linux stands where the
// Windows 10 rule does.
bool edgeSystem()
{
    return true;
}

// Whether the supports text of a web entry lets the browser be offered.
bool allows(const UString& supports, const char* browser)
{
    // An empty text restricts nothing. Otherwise the browser name has to occur somewhere in it:
    // "ie,chrome" lets "ie" and "chrome" through and keeps "edge" out.
    return supports.isEmpty() || supports.indexOf(UString(browser), 0, true) != -1;
}

UText* makeText(const UString& text)
{
    return new UText(text, UString());
}

UText* makeTitle(const char* key)
{
    UText* title = makeText(UString(key));
    title->setFontSize(14);
    title->setFontBold(true);
    return title;
}

UView* makeLineHead()
{
    auto* head = new UView(UString("linehead"));
    head->setWidth(4)->setHeight(22);
    // The cast is needed because 0xFFFF0000 does not fit a signed 32-bit integer; the bits are
    // kept, and the value becomes -65536.
    head->setFill(static_cast<int32_t>(0xFFFF0000));
    return head;
}

// The key serves as both the text and, unless withId is false, the ID. Pass false where the ID
// must differ from the text or none is wanted.
UButton* makeButton(const char* key, bool withId = true)
{
    auto* button = new UButton(UString(key), UString());
    if (withId)
        button->setID(UString(key));
    return button;
}

// The tooltip stands in for an empty description; both building and relayout go through here, so
// they agree on the fallback.
UString descriptionOf(App* app)
{
    UString text = app->getLocalizedDescription();
    return text.isEmpty() ? app->getTooltip() : text;
}

// Without a UI service the message is dropped silently, so callers must not count on the user
// having seen it.
void showError(const UString& key)
{
    if (BaseUI* service = BaseUI::getInstance())
        service->showBox(key, BaseUI::BoxError, nullptr, nullptr);
}

} // namespace

AppEditView::AppEditView()
    : UControllerView(UString())
{
    setTitle(UString("AppDetail"));
}

// The timer's callback captures this view, so a pause still running is ended here. The service is
// checked because it may already be gone when the view is destroyed.
AppEditView::~AppEditView()
{
    if (m_warmTimer != 0)
        if (BaseUI* service = BaseUI::getInstance())
            service->killTimer(m_warmTimer);
}

// Null when there is no controller yet, no model, or a model that is not an App; callers have to
// check.
App* AppEditView::model()
{
    UController* controller = getController(false);
    return controller ? dynamic_cast<App*>(controller->getModel(false)) : nullptr;
}

// An absent controller, model or attribute yields an empty string, so callers cannot tell a
// missing value from an empty one.
UString AppEditView::modelText(const char* name)
{
    UController* controller = getController(true);
    UModel* data = controller ? controller->getModel(false) : nullptr;
    return data ? data->getAttribute(UString(name), UValue(UString())).toString() : UString();
}

bool AppEditView::versionAtLeast(const UString& version, const char* floor)
{
    // Asks whether the floor is newer than the version and negates the answer, so equal versions
    // pass: "5.0" is at least "5.0". Swapping the arguments would turn the test into "not above
    // the floor".
    return !Util::isNewerVersion(UString(floor), version);
}

bool AppEditView::isRestricted(App* app)
{
    // All three conditions must hold together: a Corbel app outside the Tallis cloud stays
    // unrestricted whatever its version, and so does a null app.
    return app && app->isTallisCloud() && app->isCorbel() && versionAtLeast(app->getProductVersion(), "5.0");
}

UString AppEditView::renameKeyFor(const UString& language)
{
    // Upper case makes the comparison independent of spelling: "zh-Hans" and "ZH-HANS" both give
    // "NameHans". An unknown language ends at "NameHant", while an empty one counts as "NameHans".
    const UString upper = language.toUpper();
    if (upper.isEmpty() || upper == "ZH-HANS")
        return UString("NameHans");
    if (upper == "ENGLISH")
        return UString("NameEng");
    return UString("NameHant");
}

// --- Building ---

void AppEditView::addLabel(const char* key)
{
    // Begins a new row, so the field belonging to the label must be placed after it with SameLine.
    // The fixed width with the text anchored at its end lines up the fields of successive rows.
    UText* label = makeText(UString(key));
    label->setWidth(labelWidth);
    label->setTextAnchor(UString("end"));
    m_flow->placeItem(label, NewLine, 0);
}

// Continues the current row, so addLabel comes first. The ID doubles as the model attribute the
// field is bound to, and a width of 0 leaves the edit at its own width.
UEdit* AppEditView::addEdit(const char* id, int32_t width)
{
    auto* edit = new UEdit(UString(), UString());
    edit->setID(UString(id));
    if (width > 0)
        edit->setWidth(width);
    m_flow->placeItem(edit, SameLine, 0);
    return edit;
}

// The order matters: window, scroll view and content come first, then the rows in display order,
// and setEditMode last so that it finds the inputs already built. Without an app the page stays
// empty, with m_header still null, which users of getHeader have to expect.
void AppEditView::onCreated()
{
    UControllerView::onCreated();
    // The unsaved-changes bar and the tab's boxes show in the tab's window.
    if (UController* controller = getController(false))
        controller->setWindow(getWindow());
    // The main window's navigation reports a step back from here as 0.
    if (UWnd* main = BaseUI::getMainWnd())
        if (auto* navigation =
                dynamic_cast<UNavigationView*>(main->getRootGroup()->findChild(UString("UNavigationView"), true)))
            navigation->setNavigationCode(0);

    getLayout(true, UString("ULayout"));
    m_scroll = new UScrollView();
    m_scroll->setLeft(0)->setTop(0)->setToRight(0)->setToBottom(0);
    // The bar of unsaved changes lies over the page's bottom: scrolled to the
    // end, the last rows stand above the highest such bar.
    m_scroll->setBottomSpace(std::max(m_scroll->getBottomSpace(), UInfoBox::greatestHeight() + 20));
    addChild(m_scroll);
    m_content = new UView();
    m_flow = m_content->getFlowLayout(UString("dialog"));
    // The content joins the window first, so that the header builds itself
    // as soon as it is added.
    m_scroll->setContentView(m_content);

    App* app = model();
    if (!app)
        return;
    // A market app gets the header alone: it has no command row or settings, and its action button
    // is not taken from the header, which therefore still has to dispose of it.
    if (app->getMarketApp())
        prefetchMarketDetail(app->getId());
    // An absent attribute is read through an empty default value; the result decides on both the
    // command row and the launch settings.
    const bool editable = app->getAttribute(UString("editable"), UValue()).toBool();

    m_header = new AppBaseInfoView();
    m_header->setApp(app, false);
    m_flow->addItem(m_header);
    if (app->getMarketApp()) {
        setEditMode(false, nullptr);
        return;
    }

    // The header creates its button on first use and may have none to hand over, hence the check.
    // Once taken, the button becomes an item of this flow.
    if (UButton* action = m_header->takeActionButton())
        m_flow->addItem(action);
    if (editable)
        addCommands(app);

    auto* line = new ULine();
    line->setHeight(2);
    line->setWidth(700);
    m_flow->placeItem(line, NewLine, 0);

    m_flow->placeItem(makeLineHead(), NewLine, 0);
    m_flow->addItem(makeTitle("AppDesc"));
    UText* description = makeText(descriptionOf(app));
    description->setFontSize(11);
    description->setAutoWrap(true);
    description->setPaddingLeft(40);
    description->setWidth(680);
    // relayout finds the text by this ID to replace it when the language changes.
    description->setID(UString("AppDescText"));
    m_flow->placeItem(description, NewLine, 0);

    m_flow->placeItem(makeLineHead(), NewLine, 0);
    m_flow->addItem(makeTitle("ProjectInfo"));
    for (auto [label, id] : {std::pair {"Enterprise_c", "Enterprise"}, std::pair {"Project_c", "Project"},
                             std::pair {"ProjectVer_c", "ProjectVersion"}}) {
        addLabel(label);
        addEdit(id, 300);
    }

    if (editable)
        addSettings(app);
    // Positions the finished rows before the inputs are locked; disabling them afterwards does not
    // add or remove items.
    m_content->relayout();
    setEditMode(false, nullptr);
}

// The update check needs a codebase and a status without updateBit: status 0x1 shows the button,
// 0x3 hides it. The remaining buttons follow in the order they are placed, so moving a call moves
// its button.
void AppEditView::addCommands(App* app)
{
    if (!app->getCodebase().isEmpty() && !(app->getStatus() & updateBit))
        m_flow->addItem(makeButton("AppCheck"));
    addWarmButtons(app);
    // A profile may be missing and its list may hold null entries; both simply add no buttons.
    if (ProfileInfo* profile = app->getProfile()) {
        const UString account = ServerInvoker::getInstance()->getAccount();
        const UString version = app->getProductVersion();
        for (const uptr<ExecuteInfo>& entry : profile->executes) {
            if (!entry || entry->main != clearCacheMain)
                continue;
            m_flow->addItem(makeButton("AppClearCache"));
            // A version that is known and does not begin with "6" stops after the cache button.
            // "5.2" gets that one alone, while "6.1" and an empty version go on to the
            // administrator button.
            if (!version.isEmpty() && !version.startsWith("6"))
                continue;
            m_flow->addItem(makeButton("AppRunAsAdmin"));
            // The binding button needs a signed-in account as well as the tool at this path; a
            // path type of 0 counts as not there.
            const UString tool = AppContext::getInstance(true)->getWorkPath() + bindingTool;
            if (!account.isEmpty() && Util::getPathType(tool) != 0)
                m_flow->addItem(makeButton("BindKVOUser"));
        }
    }
    // Made without an ID, and not among those setEditMode disables, so the user can always leave
    // edit mode again. Its text has to start as "EditMode", which onEditModeClicked compares
    // against.
    UButton* editMode = makeButton("EditMode", false);
    editMode->addEventHandler(UString("click"),
                              [this](UShape* shape, void*) { return onEditModeClicked(static_cast<UButton*>(shape)); });
    m_flow->addItem(editMode);
    UButton* rename = makeButton("AppRename");
    rename->addEventHandler(UString("click"), [this](UShape*, void*) { return onRenameClicked(); });
    m_flow->addItem(rename);
    m_flow->addItem(makeButton("ChangeIcon"));
    UButton* logs = makeButton("LogCollect");
    logs->addEventHandler(UString("click"), [this](UShape*, void*) { return onLogCollectClicked() ? 1 : 0; });
    m_flow->addItem(logs);
}

// An app that is not registered, or not warmable, gets neither button. Warmed means running
// without a live process and not starting. While starting, the first button already reads
// "AppRewarm" but cancelling stays disabled; once warmed, cancelling is enabled.
void AppEditView::addWarmButtons(App* app)
{
    App* registered = AppManager::getInstance()->findApp(app->getId());
    if (!registered || !registered->isWarmable())
        return;
    const bool starting = registered->isStarting();
    const bool warmed = !starting && registered->isRunning() && !registered->hasLiveProcess();
    UButton* warm = makeButton(starting || warmed ? "AppRewarm" : "AppWarm", false);
    // The ID is the same for both texts, so the warm events find the button whether it reads
    // "AppWarm" or "AppRewarm".
    warm->setID(UString("AppRewarm"));
    m_flow->addItem(warm);
    UButton* cancel = makeButton("CancelWarm");
    cancel->setDisabled(!warmed);
    m_flow->addItem(cancel);
}

// A restricted app loses the open mode and the browser rows but keeps the Java rows and the update
// boxes. The entry kind picks the rows: "java" or "url"; other kinds add nothing.
void AppEditView::addSettings(App* app)
{
    m_flow->placeItem(makeLineHead(), NewLine, 0);
    m_flow->addItem(makeTitle("AppSetting"));
    const bool restricted = isRestricted(app);
    if (!restricted) {
        addLabel("OpenMode");
        auto* mode = new URadio(0, UString());
        mode->setID(UString("OpenMode"));
        mode->addItem(UString("embed"), UString("embed-mode"));
        mode->addItem(UString("disembed"), UString("disembed-mode"));
        // The handlers capture the ID and the flag by value instead of the app pointer, so they do
        // not depend on this App object outliving the call.
        const UString appId = app->getId();
        const bool corbel = app->isCorbel();
        // Runs before the choice changes and can refuse it; the "click" handler below then adapts
        // the browser row to the mode chosen.
        mode->addEventHandler(UString("beforeradiochange"),
                              [this, appId](UShape*, void*) { return onBeforeOpenModeChange(appId); });
        mode->addEventHandler(UString("click"), [this, corbel](UShape* shape, void*) {
            return onOpenModeClicked(static_cast<URadio*>(shape), corbel);
        });
        m_flow->placeItem(mode, SameLine, 0);
    }
    if (ProfileInfo* profile = app->getProfile()) {
        for (const uptr<ExecuteInfo>& entry : profile->executes) {
            if (!entry)
                continue;
            if (entry->kind == "java")
                addJavaRows();
            else if (entry->kind == "url" && !restricted)
                addBrowserRows(app, *entry);
        }
    }
    // The class is compared by name, and an app without class information is passed over.
    if (app->getClass() && app->getClass()->getName() == "KirraApp") {
        addLabel("UpdateSetting");
        auto* update = new UCheckBox(UString("AutoUpdate"));
        update->setID(UString("AutoUpdate"));
        m_flow->placeItem(update, SameLine, 0);
        auto* clean = new UCheckBox(UString("AutoCleanWUpdate"));
        clean->setID(UString("AutoClean"));
        m_flow->placeItem(clean, SameLine, 0);
    }
}

void AppEditView::addJavaRows()
{
    for (auto [label, id] : {std::pair {"MaxMemory", "maxMemory"}, std::pair {"MinMemory", "minMemory"},
                             std::pair {"PermMemory", "permMemory"}}) {
        addLabel(label);
        addEdit(id, 200);
        m_flow->placeItem(makeText(UString("M")), SameLine, 0);
    }
    addLabel("JvmArgs");
    addEdit("jvmargs", 0);
    addLabel("CmdArgs");
    addEdit("cmdargs", 0);
    // The proxy row appears when the model already holds a policy; an app without one has no way
    // to set it here.
    if (modelText("proxyPolicy").isEmpty())
        return;
    addLabel("ProxyPolicy");
    auto* policy = new URadio(0, UString());
    policy->setID(UString("proxyPolicy"));
    policy->addItem(UString("no_proxy"), UString("NoProxy"));
    policy->addItem(UString("use_orvex_proxy"), UString("UseOrvexProxy"));
    policy->addItem(UString("use_system_proxy"), UString("UseSystemProxy"));
    m_flow->placeItem(policy, SameLine, 0);
}

// The items depend on the open mode, the kind of app and the supports text. The radio must carry
// its ID before updateOpenByItems can find it, and the options are added last so that they lie
// below the argument row.
void AppEditView::addBrowserRows(App* app, ExecuteInfo& entry)
{
    const bool embedded = app->getOpenMode() == "embed";
    auto* record = dynamic_cast<LightArgsInfo*>(entry.args.get());
    const UString supports = record ? record->supports : UString();
    const bool corbel = app->isCorbel();
    const bool tallis = app->isTallisCloud();

    addLabel("OpenBy");
    auto* openBy = new URadio(0, UString());
    if (allows(supports, "ie"))
        openBy->addItem(UString("ie"), UString(embedded ? "CORE-IE" : "Internet Explorer"));
    if (edgeSystem() && !tallis && !corbel && !embedded && allows(supports, "edge"))
        openBy->addItem(UString("edge"), UString("Microsoft Edge"));
    // A Corbel app is judged by version alone: "2.65" and "3.0" offer Chrome, "2.7" does not,
    // since 7 is below 65. A Tallis-cloud app that is not Corbel never gets it here; other apps
    // follow the supports text.
    bool chrome = false;
    if (corbel)
        chrome = versionAtLeast(app->getProductVersion(), "2.65");
    else if (!tallis)
        chrome = allows(supports, "chrome");
    if (chrome)
        openBy->addItem(UString("chrome"), UString(embedded ? "CORE-Chrome" : "Google Chrome"));
    openBy->setID(UString("openby"));
    m_flow->placeItem(openBy, SameLine, 0);
    // An embedded app has no Edge item, so a stored "edge" is shown as Chrome. This comes before
    // the click handler is attached.
    if (embedded && modelText("browser") == "edge")
        openBy->setValue(UString("chrome"));
    openBy->addEventHandler(UString("click"),
                            [this](UShape* shape, void*) { return onOpenByClicked(static_cast<URadio*>(shape)); });
    addLabel("CmdArgs");
    addEdit("cmdargs", 0);
    // Sets up the boxes for the stored choice during building, early enough for onCreated's
    // setEditMode to lock them with the other inputs.
    updateBrowserOptions(modelText("openby"));
}

// --- Binding, layout, closing ---

UGroup* AppEditView::loadFromModel(UGroup* group)
{
    // The base binding runs first and its result is returned on every path, so the name below
    // overrides what the binding put there.
    UGroup* result = UControllerView::loadFromModel(group);
    UController* controller = getController(true);
    UModel* data = controller ? controller->getModel(false) : nullptr;
    if (!data)
        return result;
    // The edited name wins, so a rename that is not saved yet stays visible; the localized name
    // fills in when the attribute is empty.
    UString name = data->getAttribute(UString("Name"), UValue(UString())).toString();
    if (name.isEmpty())
        if (App* app = model())
            name = app->getLocalizedName();
    if (auto* shown = dynamic_cast<UText*>(findChild(UString("UText#AppName"), true)))
        shown->setText(name);
    return result;
}

// The texts are replaced before the base lays out, so their new lengths count in the same pass.
void AppEditView::relayout()
{
    if (App* app = model()) {
        if (auto* description = dynamic_cast<UText*>(findChild(UString("UText#AppDescText"), true)))
            description->setText(descriptionOf(app));
        if (auto* name = dynamic_cast<UText*>(findChild(UString("UText#AppName"), true)))
            name->setText(app->getLocalizedName());
    }
    UControllerView::relayout();
}

// The "changeName" attribute on the edited copy marks a rename. The main controller receives the
// app's ID and not the new name, so it has to look the name up itself.
void AppEditView::onRemoved()
{
    UControllerView::onRemoved();
    UController* controller = getController(true);
    App* app = controller ? dynamic_cast<App*>(controller->getModel(false)) : nullptr;
    if (!app || !app->getAttribute(UString("changeName"), UValue()).toBool())
        return;
    if (UController* main = UShellHooks::getMainController())
        main->sendEvent(UString("appRename"), UValue(app->getId()));
}

// Walks the tree and enters nested views, so rows inside containers are reached too. A matching
// control is switched as a whole and not descended into. Inputs added after this call keep their
// own state until the next one.
void AppEditView::setEditMode(bool editing, UGroup* group)
{
    if (!group)
        group = this;
    static const UClass* editClass = UClass::forName(UString("UEdit"));
    static const UClass* radioClass = UClass::forName(UString("URadio"));
    static const UClass* checkClass = UClass::forName(UString("UCheckBox"));
    for (int32_t i = 0; i < group->getChildCount(); ++i) {
        UShape* child = group->getChild(i);
        const UString id = child->getID();
        if (child->isKindOf(editClass) || child->isKindOf(radioClass) || child->isKindOf(checkClass) ||
            id == "AppRename" || id == "ChangeIcon")
            child->setDisabled(!editing);
        else if (child->isKindOf(UView::staticClass()))
            setEditMode(editing, static_cast<UGroup*>(child));
    }
}

// --- Events ---

int AppEditView::onEvent(const UString& name, const UValue& value)
{
    // "iconChanged", and "appWarm_changed" for a registered app, end here with 1. "startwarm",
    // "DATA_RESET" and anything else go on to the base class, which must still see them.
    if (name == "iconChanged") {
        onIconChanged(value.toString());
        return 1;
    }
    if (name == "startwarm") {
        onWarmStarted();
    } else if (name == "appWarm_changed") {
        App* app = model();
        if (App* registered = app ? AppManager::getInstance()->findApp(app->getId()) : nullptr) {
            onWarmChanged(registered);
            return 1;
        }
    } else if (name == "DATA_RESET") {
        // The reset may have restored another open mode, so the browser items are matched to it;
        // an app without a mode keeps its items.
        if (App* app = model(); app && !app->getOpenMode().isEmpty())
            updateOpenByItems(app->getOpenMode(), app->isCorbel());
        // The header follows the registered app, which an unsaved icon never
        // reached: it shows the icon the restored values name.
        if (App* app = model())
            onIconChanged(app->getIconPath(false));
    }
    return UControllerView::onEvent(name, value);
}

void AppEditView::onIconChanged(const UString& path)
{
    // The image is dropped from the manager before the source is set, so that a file replaced
    // under the same path is loaded again.
    UImageManager::instance()->removeImage(path);
    if (auto* icon = dynamic_cast<UImage*>(findChild(UString("UImage#appIcon"), true)))
        icon->setSrc(path);
}

// Blocks a second warm start for 5 seconds. A start at 0 s and another at 3 s enable the button at
// 8 s, because the first timer is killed before the second is set.
void AppEditView::onWarmStarted()
{
    App* app = model();
    if (!app || !AppManager::getInstance()->findApp(app->getId()))
        return;
    UShape* warm = findChild(UString("#AppRewarm"), true);
    BaseUI* service = BaseUI::getInstance();
    if (!warm || !service)
        return;
    warm->setDisabled(true);
    if (m_warmTimer != 0)
        service->killTimer(m_warmTimer);
    m_warmTimer = service->setTimer(warmPauseMs, [this] {
        // The destructor kills the timer; the check covers a call already
        // on its way.
        if (BaseUI::isObjectAlive(this, BaseUI::KindControllerView)) {
            // Clearing the ID keeps the destructor and the next start from killing a timer that
            // has already ended.
            m_warmTimer = 0;
            if (UShape* button = findChild(UString("#AppRewarm"), true))
                button->setDisabled(false);
        }
        return false;
    });
}

void AppEditView::onWarmChanged(App* registered)
{
    // Takes the registered app, since the edited copy does not follow the process. Running with a
    // live process gives "AppWarm" and a disabled cancel button; running without one gives
    // "AppRewarm" and an enabled one.
    const bool warmed = registered->isRunning() && !registered->hasLiveProcess();
    if (auto* warm = dynamic_cast<UButton*>(findChild(UString("#AppRewarm"), true)))
        warm->setText(UString(warmed ? "AppRewarm" : "AppWarm"));
    if (UShape* cancel = findChild(UString("#CancelWarm"), true))
        cancel->setDisabled(!warmed);
}

// --- Command row ---

int AppEditView::onEditModeClicked(UButton* button)
{
    // The text is compared with the untranslated key, so the button must be given keys and not
    // translated text. Entering edit mode also runs onActivated; leaving it does not.
    if (button->getText() == "EditMode") {
        setEditMode(true, nullptr);
        button->setText(UString("ExitEdit"));
        onActivated();
    } else {
        setEditMode(false, nullptr);
        button->setText(UString("EditMode"));
    }
    return 1;
}

// Puts an edit over the name and leaves the rest to onRenameEditEnded. A second click while the
// edit is present does nothing, as its ID is looked up first.
int AppEditView::onRenameClicked()
{
    auto* name = dynamic_cast<UText*>(findChild(UString("UText#AppName"), true));
    if (!name || findChild(UString("UEdit#ShowAppName"), true) || !name->getParent())
        return 1;
    name->setHidden(true);
    // Grows the name's rectangle to make room for the frame and a longer name: top 20, right 180,
    // bottom 40 become 17, 230 and 43, with the left edge unchanged.
    URect area = name->getRect();
    area.top -= 3;
    area.right += 50;
    area.bottom += 3;
    auto* edit = new UEdit(name->getText(), UString());
    edit->setTextAnchor(name->getTextAnchor());
    edit->setFontSize(name->getFontSize());
    edit->setID(UString("ShowAppName"));
    edit->setBounds(area);
    // Placed by its own bounds, over the hidden name.
    edit->setPosition(1);
    name->getParent()->addChild(edit);
    edit->addEventHandler(UString("endEdit"),
                          [this, edit, name](UShape*, void*) { return onRenameEditEnded(edit, name); });
    if (BaseUI* service = BaseUI::getInstance())
        service->setTimer(renameFocusMs, [this, edit] {
            if (BaseUI::isObjectAlive(this, BaseUI::KindControllerView) &&
                findChild(UString("UEdit#ShowAppName"), true) == edit) {
                // Reached when the view is alive and this very edit is still below it; the
                // captured pointer is compared, not used, until then.
                edit->setFocus();
                edit->beginEdit(URect());
            }
            return false;
        });
    return 1;
}

int AppEditView::onRenameEditEnded(UEdit* edit, UText* name)
{
    // Ending twice (a commit, then the focus leaving) renames once.
    if (edit->isHidden())
        return 1;
    // The name is trimmed before it is validated, so " Notes " is stored as "Notes" and a blank
    // entry is judged as an empty name.
    const UString newName = edit->getText().trim();
    App* app = model();
    if (app && app->isValidName(newName)) {
        name->setText(newName);
        // The UI language picks which of the three names is changed: with "English" the command is
        // "NameEng". Without a localization the empty language leads to "NameHans".
        const UString language = AppContext::getInstance(true)->getLocalization()
                                     ? AppContext::getInstance(true)->getLocalization()->getLanguage()
                                     : UString();
        if (UController* controller = getController(true))
            controller->onModelCommand(renameKeyFor(language), UValue(newName));
    } else {
        showError(UString("AppRenameFail"));
    }
    // Both outcomes end here: a refused name leaves the label's old text in place. The edit is
    // hidden at once, which also marks it as ended, but deleted later because this code runs
    // inside its own event.
    name->setHidden(false);
    edit->setHidden(true);
    edit->deleteLater(renameEditDeleteMs);
    if (UGroup* parent = name->getParent())
        parent->relayout();
    return 1;
}

// False means nothing was started: no service, no app, or a cancelled dialog with its empty path.
// True says that collecting has begun, not that the package is written.
bool AppEditView::onLogCollectClicked()
{
    BaseUI* service = BaseUI::getInstance();
    App* app = model();
    if (!service || !app)
        return false;
    const UString path = service->saveFileDialog(UString(), UString("Log Package (*.zip)"));
    if (path.isEmpty())
        return false;
    AppManager::getInstance()->asyncCollectLogs(path, app->getId());
    return true;
}

// --- Launch settings ---

int AppEditView::updateOpenByItems(const UString& mode, bool corbel)
{
    // The row is missing for restricted apps and those without a "url" entry. The search stays at
    // the content's direct children, where the flow placed it.
    auto* openBy = m_content ? dynamic_cast<URadio*>(m_content->findChild(UString("#openby"), false)) : nullptr;
    if (!openBy)
        return -1;
    if (mode == "embed") {
        // Read before the Edge item is removed, since afterwards the old choice could no longer be
        // told. If it was "edge", both the radio and the model move to "chrome"; any other choice
        // stays as it is.
        const UString before = openBy->getValue();
        openBy->removeItem(UString("edge"));
        openBy->setItemText(UString("ie"), UString("CORE-IE"));
        openBy->setItemText(UString("chrome"), UString("CORE-Chrome"));
        if (before == "edge") {
            if (openBy->getItemCount() > 0)
                openBy->setValue(UString("chrome"));
            if (UController* controller = getController(true))
                controller->onModelCommand(UString("openby"), UValue(UString("chrome")));
        }
    } else {
        openBy->setItemText(UString("ie"), UString("Internet Explorer"));
        // Leaving embedded mode brings the Edge item back, once, and not for Corbel apps. The
        // choice itself is not turned back to Edge.
        if (!openBy->hasItem(UString("edge")) && edgeSystem() && !corbel)
            openBy->addItem(UString("edge"), UString("Microsoft Edge"));
        openBy->setItemText(UString("chrome"), UString("Google Chrome"));
    }
    // Changed items and texts can alter the radio's size, so it is laid out before the content
    // that positions it.
    openBy->relayout();
    m_content->relayout();
    return 1;
}

int AppEditView::onOpenModeClicked(URadio* radio, bool corbel)
{
    updateOpenByItems(radio->getValue(), corbel);
    return 1;
}

int AppEditView::onBeforeOpenModeChange(const UString& appId)
{
    // An empty ID or an app that is not registered blocks nothing. The refusal depends on
    // isStarting and shows a message before returning 1.
    if (appId.isEmpty())
        return 0;
    App* registered = AppManager::getInstance()->findApp(appId);
    if (registered && registered->isStarting()) {
        showError(UString("CloseAppToModifyOpenMode"));
        return 1;
    }
    return 0;
}

int AppEditView::onOpenByClicked(URadio* radio)
{
    updateBrowserOptions(radio->getValue());
    return 1;
}

// Swaps the boxes below the browser row: "ie" has the trusted-site and compatibility boxes, any
// other choice, even an empty one, has the Flash box. Going from "ie" to "chrome" removes two and
// adds one. Repeating a choice whose boxes are there changes nothing.
void AppEditView::updateBrowserOptions(const UString& choice)
{
    if (!m_content)
        return;
    const bool ie = choice == "ie";
    // This box stands for the pair: the two are created and removed together, so its presence
    // decides for both.
    UShape* trusted = m_content->findChild(UString("#trustedSite"), false);
    if (ie && !trusted) {
        auto* site = new UCheckBox(UString("AsTrustedSite"));
        site->setID(UString("trustedSite"));
        site->setPaddingLeft(boxIndent);
        site->setWidth(300);
        site->addEventHandler(UString("click"), [this](UShape* shape, void*) {
            return onBrowserBoxClicked(static_cast<UCheckBox*>(shape), UString("trustedSite"));
        });
        m_flow->placeItem(site, NewLine, 0);
        auto* compatible = new UCheckBox(UString("CompatibleMode"));
        compatible->setID(UString("compatibleMode"));
        compatible->setWidth(300);
        compatible->addEventHandler(UString("click"), [this](UShape* shape, void*) {
            return onBrowserBoxClicked(static_cast<UCheckBox*>(shape), UString("compatibleMode"));
        });
        m_flow->placeItem(compatible, SameLine, 0);
        m_flow->arrange();
        if (m_scroll) {
            // The scroll range is refreshed before moving within it. A page already scrolled by
            // more than 10 goes to its end, where the new boxes are; one near the top stays put.
            m_scroll->relayout();
            if (m_scroll->getVScrollPos() > 10)
                m_scroll->setVScrollPos(INT_MAX);
        }
    } else if (!ie && trusted) {
        trusted->deleteLater(0);
        if (UShape* compatible = m_content->findChild(UString("#compatibleMode"), false))
            compatible->deleteLater(0);
        m_content->relayout();
    }
    UShape* flash = m_content->findChild(UString("#useFlash"), false);
    if (!ie && !flash) {
        auto* box = new UCheckBox(UString("UseFlash"));
        box->setID(UString("useFlash"));
        box->setPaddingLeft(boxIndent);
        App* app = model();
        auto* light = dynamic_cast<LightApp*>(app);
        auto* record = light ? dynamic_cast<LightArgsInfo*>(light->getArgsInfo(0, false)) : nullptr;
        // The box starts checked for an embedded LightApp whose first argument record has Flash
        // on; a missing record or another mode leaves it unchecked. The value is set before the
        // handler is attached.
        const bool on = light && light->getOpenMode() == "embed" && record && record->useFlash;
        box->setValue(UString(on ? "1" : "0"));
        box->addEventHandler(UString("click"), [this](UShape* shape, void* data) { return onControlChanged(shape, data); });
        m_flow->placeItem(box, NewLine, 0);
        m_flow->arrange();
    } else if (ie && flash) {
        flash->deleteLater(0);
        m_content->relayout();
    }
}

// The value is written to the model as 1 or 0 before the command is sent, so a command handler
// reading the model finds the new state. The controller is then marked as modified; without a
// controller the click has no effect beyond the box.
int AppEditView::onBrowserBoxClicked(UCheckBox* box, const UString& name)
{
    const int checked = box->isChecked() ? 1 : 0;
    UController* controller = getController(true);
    if (!controller)
        return 1;
    if (UModel* data = controller->getModel(false))
        data->setAttribute(name, UValue(checked));
    controller->onModelCommand(name, UValue(checked));
    controller->setDataModified(true);
    return 1;
}

void AppEditView::prefetchMarketDetail(const UString& id)
{
    // The ID names the cached file, so each market app has its own. If it is already there, no
    // request is made, however old it is.
    const UString path = AppContext::getInstance(true)->getWorkPath() + "/temp/store/" + id + ".json";
    if (Util::getPathType(path) != 0)
        return;
    // The callback runs on a worker and captures nothing, so it may arrive after the tab has
    // closed. It drops the app it receives, and a failure code goes unreported here.
    ServerInvoker::getInstance()->asyncGetMarketAppDetail(id, path, [](int code, uptr<App> app) {
        if (code == 0)
            ULOG_DEBUG("get app detail ok!");
        app.reset();
    });
}
