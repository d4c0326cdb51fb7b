/*
 * Drives the tab that edits one app. Without a model of its own it works on an owned clone of the
 * parent's app: loadArgs spreads the launch records over attributes the form can edit, and save
 * gathers them back into records through applyJava and applyUrl. Save then carries just the edited
 * parts onto the parent's app and writes that app's descriptor. The parent can vanish while the
 * tab is open, so methods that need it ask getLiveParent or getParentApp again instead of keeping
 * a pointer. Actions that are not handled here go on to that parent.
 */
#include "AppEditController.h"

#include "App.h"
#include "AppController.h"
#include "AppManager.h"
#include "AppsPageView.h"
#include "BaseUI.h"
#include "ExecuteInfo.h"
#include "JavaApp.h"
#include "KirraApp.h"
#include "KirraArgsInfo.h"
#include "LightArgsInfo.h"
#include "Log.h"
#include "MPUtil.h"
#include "MainController.h"
#include "ProfileInfo.h"
#include "ServerInvoker.h"
#include "UICallback.h"
#include "UImageManager.h"
#include "ULocalization.h"
#include "UShellHooks.h"
#include "UTask.h"
#include "UTaskManager.h"
#include "UtilFile.h"
#include "UtilSystem.h"

#include <memory>
#include <utility>
#include <vector>

U_BEGIN_ACTIONS(AppEditController, UController)
    U_ACTION("ChangeIcon", AppEditController::onChangeIcon)
    U_ACTION("AppOpen", AppEditController::onAppOpen)
    U_ACTION("AppRewarm", AppEditController::onAppRewarm)
    U_ACTION("CancelWarm", AppEditController::onCancelWarm)
    U_ACTION("BindKVOUser", AppEditController::onBindKvoUser)
U_END_ACTIONS()

namespace {

// Save tests the status against this mask: one set bit among bits 8 to 15 is enough to refuse. A
// status of 0x0103 gives 0x0100 and is busy; 0x0003 gives 0 and is free.
constexpr int busyBits = 0xFF00;
// The tab's own guard for onAppOpen, separate from the tile's startGuardMs.
constexpr uint64_t openGuardMs = 1000;

bool isChrome(const UString& browser)
{
    return browser == "chrome" || browser == "Google Chrome";
}

// The parts of an app the tab edits, and nothing else: the stale copy's
// status, version, folder and progress never reach the app.
const char* const editedProperties[] = {
    "NameHans", "NameEng", "NameHant", "OpenMode", "Project", "ProjectVersion", "AutoUpdate", "AutoClean", "Icon",
};

// Deep copy that keeps the record's real type, so the tab's copy and the app never share a record.
// Null gives null.
uptr<ArgsInfo> copyRecord(const ArgsInfo* record)
{
    if (!record)
        return nullptr;
    // Must be tested before JavaArgsInfo: a Kirra record is a Java record too, and the Java branch
    // would cut off its proxyPolicy.
    if (auto* kirra = dynamic_cast<const KirraArgsInfo*>(record))
        return std::make_unique<KirraArgsInfo>(*kirra);
    if (auto* java = dynamic_cast<const JavaArgsInfo*>(record))
        return std::make_unique<JavaArgsInfo>(*java);
    if (auto* light = dynamic_cast<const LightArgsInfo*>(record))
        return std::make_unique<LightArgsInfo>(*light);
    // Copies the base fields only, so a new record type with fields of its own needs a branch
    // above.
    return std::make_unique<ArgsInfo>(*record);
}

// What the edit may change on an app, to put back when its save fails.
struct EditedParts {
    // One value per name in editedProperties, in the same order; putEditedParts pairs them by
    // index.
    std::vector<UValue> properties;
    // One per launch entry in profile order, null where the entry had no record.
    std::vector<uptr<ArgsInfo>> records;
};

// Has to run before copyEditedParts, which overwrites these values and replaces the records.
EditedParts takeEditedParts(App& app)
{
    EditedParts parts;
    for (const char* name : editedProperties)
        parts.properties.push_back(app.getAttribute(UString(name), UValue()));
    if (ProfileInfo* profile = app.getProfile())
        for (const uptr<ExecuteInfo>& entry : profile->executes)
            parts.records.push_back(copyRecord(entry->args.get()));
    return parts;
}

// Undoes copyEditedParts in memory; nothing is written to disk. The records are moved out of the
// parts, so one snapshot can be put back once.
void putEditedParts(App& app, EditedParts& parts)
{
    for (size_t i = 0; i < std::size(editedProperties); ++i)
        app.setAttribute(UString(editedProperties[i]), parts.properties[i]);
    ProfileInfo* profile = app.getProfile();
    // Records are paired with entries by index, which means nothing once the counts differ; the
    // properties are back by then.
    if (!profile || profile->executes.size() != parts.records.size())
        return;
    for (size_t i = 0; i < parts.records.size(); ++i)
        profile->executes[i]->args = std::move(parts.records[i]);
}

// The edited parts of the copy onto the app: the properties, and the records
// of entries that still match (an upgrade may have changed the profile).
void copyEditedParts(App& from, App& to)
{
    for (const char* name : editedProperties)
        to.setAttribute(UString(name), from.getAttribute(UString(name), UValue()));
    ProfileInfo* source = from.getProfile();
    ProfileInfo* target = to.getProfile();
    // With a different number of entries the indexes no longer pair up, so only the properties are
    // carried over.
    if (!source || !target || source->executes.size() != target->executes.size())
        return;
    for (size_t i = 0; i < source->executes.size(); ++i) {
        ExecuteInfo& mine = *source->executes[i];
        ExecuteInfo& theirs = *target->executes[i];
        // An entry whose kind or main changed keeps its own record, as arguments meant for another
        // program would not fit it. The record is copied, not moved, so the tab can go on editing
        // and save again.
        if (mine.kind == theirs.kind && mine.main == theirs.main)
            theirs.args = copyRecord(mine.args.get());
    }
}

void showBoxIn(UWnd* wnd, const UString& text, int kind)
{
    if (BaseUI* service = BaseUI::getInstance())
        service->showBox(text, kind, nullptr, wnd);
}

} // namespace

// Without a model, the parent's app is cloned and the clone is owned; a given model is bound as it
// is, with the ownership the caller states. If the parent has no app, the tab stays without a
// model, which the other methods check for.
AppEditController::AppEditController(UController* parent, App* model, bool owned)
{
    setParent(parent);
    if (!model) {
        auto* tile = dynamic_cast<AppController*>(parent);
        App* parentApp = tile ? tile->getApp() : (parent ? dynamic_cast<App*>(parent->getModel(false)) : nullptr);
        m_fromTile = tile != nullptr;
        if (parentApp) {
            uptr<UObject> copy = parentApp->clone();
            if (auto* app = dynamic_cast<App*>(copy.get())) {
                // Ownership is let go only after the cast succeeded and passes to bindModel below;
                // a clone of another type is freed by its pointer.
                copy.release();
                // Compares objects, not ids: an app that merely shares its id with a catalogue
                // entry is not editable.
                app->setAttribute(UString("editable"),
                                  UValue(AppManager::getInstance()->findApp(parentApp->getId()) == parentApp));
                bindModel(app, true);
            }
        }
    } else {
        bindModel(model, owned);
    }
    // Kept apart from the model so that the app can still be looked up in the catalogue after the
    // tile is gone.
    if (App* app = getApp())
        m_appId = app->getId();
    // Filling the form sets attributes itself, so it has to come before tracking starts or it
    // would count as an edit.
    loadArgs();
    // The tab's changes are tracked from here on: the first one offers
    // "Save" and "Restore".
    setEditState(Unchanged);
}

AppEditController::~AppEditController() = default;

// Null when nothing is bound or the model is not an App. The cast drops const only to reach
// getModel.
App* AppEditController::getApp() const
{
    return dynamic_cast<App*>(const_cast<AppEditController*>(this)->getModel(false));
}

UController* AppEditController::getLiveParent()
{
    UController* parent = getParent();
    if (parent && BaseUI::isObjectAlive(parent, BaseUI::KindController))
        return parent;
    if (parent)
        setParent(nullptr);
    if (!m_fromTile || m_appId.isEmpty())
        return nullptr;
    // The tile went with a reload of the grid; the app's own controller
    // stands in for it, made again when the catalogue holds another object.
    App* app = AppManager::getInstance()->findApp(m_appId);
    auto* standIn = dynamic_cast<AppController*>(m_standIn.get());
    if (!app) {
        m_standIn.reset();
        return nullptr;
    }
    if (!standIn || standIn->getApp() != app)
        m_standIn = AppsPageView::makeTileController(app);
    return m_standIn.get();
}

// The app that edits are finally written to, as opposed to getApp, which is the tab's model. It is
// looked up on each call because a reload may replace it.
App* AppEditController::getParentApp()
{
    UController* parent = getLiveParent();
    if (!parent)
        return nullptr;
    if (auto* tile = dynamic_cast<AppController*>(parent))
        return tile->getApp();
    return dynamic_cast<App*>(parent->getModel(false));
}

UString AppEditController::getTabKey()
{
    App* app = getApp();
    return app ? app->getId() : UString();
}

void AppEditController::onViewCreated(UControllerView* view)
{
    showViewInTab(view);
}

// Own actions come first, and an answer other than 0 ends the matter, a refusal of -1 included.
// Only 0 passes the name on to the parent.
int AppEditController::execAction(const UString& name)
{
    const int result = UController::execAction(name);
    if (result != 0)
        return result;
    UController* parent = getLiveParent();
    if (!parent)
        return 0;
    // Set before the action runs, so that the parent's handler works with this tab's window.
    parent->setWindow(getWindow());
    return parent->execAction(name);
}

// A rename in place takes effect on the parent's app at once and does not wait for Save. Answers 1
// when saved, -1 when the name is refused, and 0 for another notification, no app or a failed
// save.
int AppEditController::onNotify(const UString& name, const UValue& value)
{
    if (name != "AppNewName")
        return 0;
    App* app = getParentApp();
    if (!app)
        return 0;
    const UString newName = value.toString();
    // Read before the change, as it is needed to undo the rename if the descriptor cannot be
    // written.
    const UString oldName = app->getLocalizedName();
    // Both the check and the setter can refuse; either way there is no new name to take back.
    if (!app->isValidName(newName) || !app->setLocalizedName(newName)) {
        showBoxIn(getWindow(), UString("AppRenameFail"), BaseUI::BoxError);
        return -1;
    }
    if (!app->saveClientDescriptor(UString())) {
        app->setLocalizedName(oldName);
        showBoxIn(getWindow(), UString("SaveClientEscFail"), BaseUI::BoxError);
        return 0;
    }
    // The copy follows, so that a later save does not put the old name back.
    if (App* copy = getApp(); copy && copy != app)
        copy->setLocalizedName(newName);
    return 1;
}

// --- Load and save ---

UString AppEditController::pageAddress()
{
    // The first entry's main serves as the page address. loadArgs and applyUrl both ask here, so
    // the site settings are read and written for the same address.
    App* app = getApp();
    ExecuteInfo* first = app ? app->getExecuteInfo(0) : nullptr;
    return first ? first->main : UString();
}

// Turns the launch records into attributes of the model for the form; applyJava and applyUrl go
// the other way. Without a profile nothing is set.
void AppEditController::loadArgs()
{
    App* app = getApp();
    ProfileInfo* profile = app ? app->getProfile() : nullptr;
    if (!profile)
        return;
    auto* java = dynamic_cast<JavaApp*>(app);
    const bool kirra = dynamic_cast<KirraApp*>(app) != nullptr;
    const auto set = [app](const char* name, const UValue& value) { app->setAttribute(UString(name), value); };
    for (const uptr<ExecuteInfo>& entry : profile->executes) {
        if (entry->kind == "java") {
            auto* record = dynamic_cast<JavaArgsInfo*>(entry->args.get());
            if (java) {
                uint32_t max = 0, min = 0, perm = 0;
                // The app's defaults go in first and non-empty texts of the record replace them
                // further down. With a default maximum of 512, a record saying "1024" shows 1024
                // and an empty one shows 512.
                java->getDefaultMemory(max, min, perm);
                set("maxMemory", UString::format("%d", static_cast<int>(max)));
                set("minMemory", UString::format("%d", static_cast<int>(min)));
                set("permMemory", UString::format("%d", static_cast<int>(perm)));
            }
            // A plain record still has a command line but no JVM arguments, so those are shown
            // empty.
            if (entry->args) {
                set("jvmargs", record ? record->jvmArgs : UString());
                set("cmdargs", entry->args->commandLine);
            }
            if (java && record) {
                if (!record->maxMemory.isEmpty())
                    set("maxMemory", record->maxMemory);
                if (!record->minMemory.isEmpty())
                    set("minMemory", record->minMemory);
                if (!record->permMemory.isEmpty())
                    set("permMemory", record->permMemory);
            }
            if (kirra && entry->args) {
                auto* kirraRecord = dynamic_cast<KirraArgsInfo*>(entry->args.get());
                // A missing record and an empty policy look the same in the form: both show
                // "no_proxy".
                const UString policy = kirraRecord ? kirraRecord->proxyPolicy : UString();
                set("proxyPolicy", policy.isEmpty() ? UString("no_proxy") : policy);
            }
        } else if (entry->kind == "url" && entry->args) {
            auto* record = dynamic_cast<LightArgsInfo*>(entry->args.get());
            set("cmdargs", entry->args->commandLine);
            const UString browser = record ? record->browser : UString();
            // An embedded page opens in the program's own Chrome-family view.
            const bool embedded = app->getOpenMode() == "embed";
            set("openby", embedded && browser == "edge" ? UString("chrome") : browser);
            // These two settings are not part of the record; they are read from the site lists by
            // address.
            if (browser == "ie") {
                const UString address = pageAddress();
                set("trustedSite", UValue(MPUtil::isTrustedUrl(address)));
                set("compatibleMode", UValue(MPUtil::isCompatibilityViewSite(address)));
            }
        }
    }
}

// Checks the memory texts first and touches the record only when all checks pass, so a refused
// entry keeps its old record. False means a box was shown and save must stop.
bool AppEditController::applyJava(ExecuteInfo& entry)
{
    App* app = getApp();
    auto* java = dynamic_cast<JavaApp*>(app);
    // Only a Java app has the evaluator the heap texts need; another kind's
    // Java entry keeps its record as it is.
    if (!java)
        return true;
    const auto text = [app](const char* name) { return app->getAttribute(UString(name), UValue()).toString(); };
    // Gives -1 for a text that is not valid memory and 0 for "0", which never reaches the
    // placeholder evaluator. Callers treat every negative result as a refusal.
    const auto value = [java](const UString& memory) {
        if (!JavaArgsInfo::isValidMemoryText(memory))
            return -1;
        return memory == "0" ? 0 : java->expandMemoryPlaceholders(memory, -1);
    };
    const UString maxText = text("maxMemory");
    const UString minText = text("minMemory");
    const int max = value(maxText);
    if (max < 0) {
        showBoxIn(getWindow(), UString("InvalidMaxMem"), BaseUI::BoxError);
        return false;
    }
    const int min = value(minText);
    if (min < 0) {
        showBoxIn(getWindow(), UString("InvalidMinMem"), BaseUI::BoxError);
        return false;
    }
    // Equal values are allowed: 512 and 512 pass, a minimum of 1024 with a maximum of 512 is
    // refused.
    if (min > max) {
        showBoxIn(getWindow(), UString("InvalidMaxMin"), BaseUI::BoxError);
        return false;
    }
    const bool kirra = dynamic_cast<KirraApp*>(app) != nullptr;
    auto* record = dynamic_cast<JavaArgsInfo*>(entry.args.get());
    // The entry has no record or one without Java fields. A new one of the app's kind takes its
    // place.
    if (!record) {
        uptr<JavaArgsInfo> made = kirra ? std::make_unique<KirraArgsInfo>() : std::make_unique<JavaArgsInfo>();
        if (entry.args)
            made->commandLine = entry.args->commandLine;
        // The plain pointer is taken before the move and stays valid, as the entry then owns the
        // object.
        record = made.get();
        entry.args = std::move(made);
    }
    // The texts are stored as typed, not as the numbers worked out above, so placeholders survive
    // in the descriptor.
    record->maxMemory = maxText;
    record->minMemory = minText;
    record->permMemory = text("permMemory");
    record->jvmArgs = text("jvmargs");
    record->commandLine = text("cmdargs");
    if (auto* kirraRecord = dynamic_cast<KirraArgsInfo*>(record); kirra && kirraRecord)
        kirraRecord->proxyPolicy = text("proxyPolicy");
    return true;
}

// Writes the form back into a web entry, making a LightArgsInfo if it has none. The "ie" site
// choices go straight to the site lists instead of into the record.
void AppEditController::applyUrl(ExecuteInfo& entry)
{
    App* app = getApp();
    auto* record = dynamic_cast<LightArgsInfo*>(entry.args.get());
    if (!record) {
        auto made = std::make_unique<LightArgsInfo>();
        if (entry.args)
            made->commandLine = entry.args->commandLine;
        record = made.get();
        entry.args = std::move(made);
    }
    const auto attribute = [app](const char* name) { return app->getAttribute(UString(name), UValue()); };
    record->browser = attribute("openby").toString();
    record->commandLine = attribute("cmdargs").toString();
    if (record->browser == "ie") {
        const UString address = pageAddress();
        if (attribute("trustedSite").toBool())
            MPUtil::addTrustedUrl(address);
        else
            MPUtil::removeTrustedUrl(address);
        if (attribute("compatibleMode").toBool())
            AppManager::addCompatibleSite(address);
        else
            AppManager::removeCompatibleSite(address);
    } else if (isChrome(record->browser)) {
        record->compatibleMode = UString();
        // An app that does not open embedded is set up again in the background; with the empty
        // callback the tab hears no result.
        if (app->getOpenMode().toLower() != "embed")
            AppManager::getInstance()->asyncResetupApp(app->getId(), AppEventCallback());
        record->useFlash = attribute("useFlash").toBool();
    }
}

// Works in stages: refuse while busy, put the form into the model's records, carry the edited
// parts to the parent's app and write its descriptor, then queue the upload. True means the
// descriptor was written; the upload may still be pending.
bool AppEditController::save()
{
    App* model = getApp();
    if (!model)
        return false;
    // Null when no parent app can be found; the model itself is then checked and saved.
    App* target = getParentApp();
    // The installer writes the descriptor and the app's records while it
    // works: a save then would be lost or mixed into its file.
    App* live = target ? target : model;
    // The live app is asked, because the clone still has the status from the time it was taken.
    if (live->getStatus() & busyBits) {
        showBoxIn(getWindow(), UString("AppBusyNoSave"), BaseUI::BoxError);
        return false;
    }
    if (ProfileInfo* profile = model->getProfile()) {
        for (const uptr<ExecuteInfo>& entry : profile->executes) {
            if (entry->kind == "java") {
                // A refused memory value stops here, before the parent's app has been touched.
                if (!applyJava(*entry))
                    return false;
            } else if (entry->kind == "url") {
                applyUrl(*entry);
            }
        }
    }

    // A changed icon file was kept beside the old one until now; the old one
    // stays, harmless, for a later Restore of an unsaved change.
    if (target && target != model) {
        // Must be compared before copyEditedParts, after which both names are the same.
        const bool renamed = target->getLocalizedName() != model->getLocalizedName();
        EditedParts before = takeEditedParts(*target);
        copyEditedParts(*model, *target);
        // The app's own descriptor is written: what an upgrade changed since
        // the copy was taken (version, entries, status) stays as it is now.
        if (!target->saveClientDescriptor(UString())) {
            // Brings the app in memory back to its state before the copy. The model keeps the
            // edits, so the user can try again.
            putEditedParts(*target, before);
            showBoxIn(getWindow(), UString("SaveClientEscFail"), BaseUI::BoxError);
            return false;
        }
        // Marked only once the new name is on disk.
        if (renamed) {
            model->setAttribute(UString("changeName"), UValue(true));
            target->setAttribute(UString("changeName"), UValue(true));
        }
    } else if (!model->saveClientDescriptor(UString())) {
        showBoxIn(getWindow(), UString("SaveClientEscFail"), BaseUI::BoxError);
        return false;
    }

    // The upload works on a copy of its own: the tab, its copy and the tile
    // may all be gone before the task runs.
    std::shared_ptr<App> upload;
    // The clone is released only when it is an App, which also makes the static_cast valid. The
    // task's lambda shares ownership and so keeps the clone alive until it has run.
    if (uptr<UObject> copy = live->clone(); dynamic_cast<App*>(copy.get()))
        upload.reset(static_cast<App*>(copy.release()));
    if (upload) {
        // Without a task manager the upload is skipped and the save still counts as done.
        if (UTaskManager* tasks = UTaskManager::getInstance())
            tasks->addTask(std::make_unique<UTask>([upload](UTask*) {
                if (ServerInvoker* service = ServerInvoker::getInstance())
                    service->updateAppData(*upload);
                return UTask::Finished;
            }));
    }
    return true;
}

// --- Actions ---

int AppEditController::onChangeIcon()
{
    App* app = getApp();
    BaseUI* service = BaseUI::getInstance();
    if (!app || !service)
        return 1;
    UString chosen = service->openFileDialog(UString(), UString("PNG image files(*.png);JPG image files(*.jpg)"));
    // An empty answer means no file was chosen, so nothing changes.
    if (chosen.isEmpty())
        return 1;
    if (chosen.startsWith("file://localhost"))
        chosen = chosen.substring(16);
    // An app without a folder would put its icon at the root of the disk,
    // and a file the images cannot show would leave the app without one.
    const UString folder = app->getPath();
    if (folder.isEmpty() || !UImageManager::instance()->canLoadImage(chosen)) {
        showBoxIn(getWindow(), UString("AppIconChangeFail"), BaseUI::BoxError);
        return -1;
    }
    // The icon the tab's changes started from stays until the edits are
    // saved: a Restore takes its name back and finds its file unchanged. A
    // later choice may replace an earlier one that was never saved.
    const std::map<UString, UValue>* saved = getSavedValues();
    const auto savedIcon = saved ? saved->find(UString("Icon")) : std::map<UString, UValue>::const_iterator();
    // The saved values hold an icon only if it was changed since the last save; otherwise the
    // app's current icon is the original. The iterator is looked at only when the map exists.
    const UString original = saved && savedIcon != saved->end() ? savedIcon->second.toString() : app->getIcon();
    UString name = UString("icon.") + Util::getFileExtension(chosen);
    // Avoids overwriting the original file. With "icon.png" as the original, a chosen PNG becomes
    // "icon1.png" and a JPG "icon.jpg"; with "icon1.png" as the original, a PNG goes back to
    // "icon.png".
    if (name == original)
        name = UString("icon1.") + Util::getFileExtension(chosen);
    const UString target = folder + "/" + name;
    // The file is copied before the model changes, so a failed copy leaves the icon's name as it
    // was.
    if (!Util::copyFile(chosen, target))
        return 1;
    // As any other change of the tab: the values before it are kept for a
    // Restore first.
    onModelCommand(UString("Icon"), UValue(Util::getFileName(target)));
    // Listeners get the full path, while the Icon attribute holds just the file name.
    sendEvent(UString("iconChanged"), UValue(target));
    setDataModified(true);
    return 1;
}

int AppEditController::onAppOpen()
{
    App* app = getApp();
    if (!app)
        return 0;
    // Uses the tile controller's clock, so a clock set there for tests governs this guard too.
    const uint64_t now = AppController::nowMillis();
    // Zero means no start yet. After a start at 5000, a click at 5999 is ignored and one at 6000
    // is accepted.
    if (m_lastOpenTime != 0 && now - m_lastOpenTime < openGuardMs) {
        ULOG_DEBUG("App Start time interval is too short!!");
        return 0;
    }
    m_lastOpenTime = now;
    ULOG_DEBUG("onAppOpen");
    const bool signOnCloud = app->isTallisCloud() ||
        (app->getCategory().toUpper() == "CORBEL" && app->getAddress().indexOf(UString("/talliscloudapp.jsp")) != -1);
    // Copied because the login callback may run when the tab is gone; it captures the id and
    // nothing of this object.
    const UString appId = app->getId();
    // A login is asked for only when the app uses sign-on, is one of the cloud apps above and
    // nobody is logged in. If one of these fails, the app starts directly.
    if (!app->getSso() || !signOnCloud || ServerInvoker::getInstance()->isLoggedIn()) {
        AppController::startById(appId, 0, false);
        return 1;
    }
    if (auto* main = dynamic_cast<MainController*>(UShellHooks::getMainController()))
        main->showLogin([appId](int) { AppController::launchAfterLogin(appId, false); });
    return 1;
}

// Ends the running app and starts it again with the StartWarm flag. The result arrives later
// through the callback, which may outlive this tab.
int AppEditController::onAppRewarm()
{
    App* app = getParentApp();
    if (!app)
        return 1;
    sendEvent(UString("startwarm"), UValue(UString()));
    showBoxIn(nullptr, UString("AppRewarming"), BaseUI::BoxWait);
    ULOG_DEBUG("warm app");
    app->terminate();
    // Taken now so that the callback need not touch the app, which may have been replaced by then.
    const UString name = app->getLocalizedName();
    AppManager::getInstance()->asyncStartApp(
        app->getId(), UString(), AppController::StartWarm, UString(), -1,
        makeUICallback<UBag&>(
            [this, name](UBag& record) {
                // Records of other stages are passed over; the result box and the event belong to
                // stage 1.
                if (record.get("stage").toInt() != 1)
                    return;
                showBoxIn(nullptr, UString(), BaseUI::BoxWait);
                if (record.get("result").toBool())
                    showBoxIn(nullptr,
                              UString::format("[%s]%s", name.c_str(), ULocalization::tr(UString("AppRewarmOK")).c_str()),
                              BaseUI::BoxInformation);
                else
                    showBoxIn(nullptr, UString("OperationFail"), BaseUI::BoxError);
                // The boxes above use nothing of this object, but sendEvent does, so the
                // controller has to be alive here.
                if (BaseUI::isObjectAlive(this, BaseUI::KindController))
                    sendEvent(UString("appWarm_changed"), UValue(UString()));
            },
            true));
    return 1;
}

int AppEditController::onCancelWarm()
{
    App* app = getParentApp();
    if (!app)
        return 1;
    // Ends only an app that counts as running without a live process; one with a live process is
    // left alone. The event below goes out in both cases.
    if (app->isRunning() && !app->hasLiveProcess())
        app->terminate();
    sendEvent(UString("appWarm_changed"), UValue(UString()));
    return 1;
}

int AppEditController::onBindKvoUser()
{
    // No parent ends the action with 1, while a parent without an app answers 0 below.
    if (!getLiveParent())
        return 1;
    App* app = getParentApp();
    if (!app)
        return 0;
    // A failed install (-1) or a running operation (0) is handed back unchanged as this action's
    // answer.
    if (const int usable = AppController::checkUsable(app, getWindow()); usable != 1)
        return usable;
    AppManager::getInstance()->asyncBindKvoUser(app->getId());
    return 1;
}
