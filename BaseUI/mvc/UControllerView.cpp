/*
 * Joins a tree of controls to a controller and its model. Setting a controller installs event and
 * show handlers and listens to its model; after creation, a posted task wires the child controls
 * and fills them from the model. From then on edits and clicks go to the controller as model
 * commands or actions, with a control's ID as the attribute or action name, and controller events
 * come back through onEvent to reload or navigate. Work that may outlive the view is posted to the
 * UI thread and tied to the live-object registration.
 */
#include "UControllerView.h"

#include "AppContext.h"
#include "BaseUI.h"
#include "UController.h"
#include "ULocalization.h"
#include "UModel.h"
#include "UPopupMenu.h"
#include "UViewStack.h"
#include "UWnd.h"
#include "UtilText.h"

#include <memory>

U_IMPLEMENT_CLASS(UControllerView, UView)

namespace {

const UString titleName("Title");
const UString modelDestroy("MODEL-DESTROY");
const UString noEndNotify("NoEndNotify");
const UString navigationViewClass("UNavigationView");

// Kind tests against classes of the controls, which register themselves
// under these names; before they exist nothing is of their kind.
bool isKindOfClass(UObject* object, const char* className)
{
    const UClass* record = UClass::forName(className);
    return record && object->isKindOf(record);
}

// Decides where wireChildren and loadFromModel descend. A nested controller view is left out
// because it wires and loads its own children from its own onCreated.
bool isPlainView(UShape* shape)
{
    return shape->isKindOf(UView::staticClass()) && !shape->isKindOf(UControllerView::staticClass());
}

// Falls back to the key itself when there is no context or no localization, so a menu row still
// has a text.
UString translate(const UString& key)
{
    AppContext* context = AppContext::getInstance(false);
    ULocalization* localization = context ? context->getLocalization() : nullptr;
    return localization ? localization->translate(key) : key;
}

// A shape without a parent is its own root when it is a group; otherwise the answer is null.
UGroup* rootOf(UShape* shape)
{
    UGroup* root = dynamic_cast<UGroup*>(shape);
    for (UGroup* parent = shape->getParent(); parent; parent = parent->getParent())
        root = parent;
    return root;
}

} // namespace

UControllerView::UControllerView(const UString& name)
    : UView(name)
{
    // The alive tests and posted tasks of this class look for this registration, so it has to be
    // in place before onCreated posts its first task.
    BaseUI::registerObject(this, BaseUI::KindControllerView);
}

UControllerView::~UControllerView()
{
    releaseController();
    BaseUI::registerObject(this, BaseUI::KindNone);
}

// The view's own ID wins; without one it is derived from the title, so it changes when the title
// does, and two untagged views with the same title share an ID.
UString UControllerView::getID()
{
    const UString id = UView::getID();
    if (!id.isEmpty())
        return id;
    if (!m_title.isEmpty())
        return UString("T_") + Util::nameHashText(m_title);
    return UString();
}

bool UControllerView::setTitle(const UString& title)
{
    if (m_title != title) {
        m_title = title;
        onPropertyEvent(titleName);
    }
    return true;
}

UString UControllerView::getTitle()
{
    return m_title;
}

void UControllerView::onCreated()
{
    UView::onCreated();
    // Subclasses build their controls in onCreated after this returns.
    BaseUI::postIfAlive(
        this, BaseUI::KindControllerView,
        [this] {
            // Both calls do nothing unless a controller is found here or in a parent view, so one
            // has to be set before this task runs; setController itself neither wires nor loads.
            wireChildren(nullptr);
            loadFromModel(nullptr);
        },
        false);
}

// The nearest ancestor that has a controller wins, and controller views without one are passed
// over. Ancestors are asked with false because this loop already does the climbing.
UController* UControllerView::getController(bool walkUp)
{
    if (m_controller || !walkUp)
        return m_controller;
    for (UGroup* parent = getParent(); parent; parent = parent->getParent()) {
        if (auto* view = dynamic_cast<UControllerView*>(parent)) {
            if (UController* controller = view->getController(false))
                return controller;
        }
    }
    return nullptr;
}

// The order matters: the old controller is detached first, and onViewAttached comes last because
// controllers send their initial events there, which need the event handler installed. A
// controller without a model yet is not listened to here; a later bindModel reports through
// "MODEL_BINDED".
void UControllerView::setController(UController* controller, bool owns)
{
    releaseController();
    m_controller = controller;
    m_ownsController = owns;
    // releaseController leaves these two as they were when a shared controller had already died,
    // so they are cleared here as well.
    m_modelListenerId = 0;
    m_listenedModel = nullptr;
    if (!controller)
        return;

    controller->setEventHandler([this](UController*, const UString& name, const UValue& value) -> int {
        if (!BaseUI::isObjectAlive(this, BaseUI::KindControllerView))
            return 0;
        if (BaseUI::isUIThread())
            return onEvent(name, value);
        // Waits for the UI thread with no lock held (the controller calls this
        // outside its lock).
        auto result = std::make_shared<int>(0);
        const bool delivered = BaseUI::postIfAlive(
            this, BaseUI::KindControllerView, [this, result, name, value] { *result = onEvent(name, value); },
            true);
        // The shared int carries onEvent's answer back from the UI thread. A call that could not
        // be delivered answers 1.
        return delivered ? *result : 1;
    });

    if (UModel* model = controller->getModel(false))
        listenTo(model);

    controller->setShowHandler([this](uptr<UController>& child, const UString& viewName, int uiMode) {
        return showChild(child, viewName, uiMode);
    });

    controller->onViewAttached();
}

void UControllerView::releaseController()
{
    if (!m_controller)
        return;
    // An owned controller goes; a shared one stays (when it still lives) but
    // is this view's no longer. Either way nothing it does or hears reaches
    // the view afterwards.
    if (m_ownsController || BaseUI::isObjectAlive(m_controller, BaseUI::KindController)) {
        // Must precede the delete: stopListening asks the controller for its model, and the
        // controller's destructor announces the end of a model it owns, which would otherwise call
        // this view's listener.
        stopListening();
        m_controller->setEventHandler(nullptr);
        m_controller->setShowHandler(nullptr);
    }
    if (m_ownsController)
        delete m_controller;
    m_controller = nullptr;
}

void UControllerView::listenTo(UModel* model)
{
    m_listenedModel = model;
    m_modelListenerId = model->addListener(3, [this](UModel* source, const UString& name) {
        if (!BaseUI::isObjectAlive(this, BaseUI::KindControllerView))
            return false;
        if (name == modelDestroy) {
            // Heard before the model goes; nothing is locked here.
            const auto forget = [this, source, name] {
                // With both fields cleared, stopListening will not call removeListener on a model
                // that is gone. onModelChanged still hears the notice, but must not keep the
                // pointer.
                if (m_listenedModel == source) {
                    m_listenedModel = nullptr;
                    m_modelListenerId = 0;
                }
                onModelChanged(source, name);
            };
            // From another thread the notice waits until forget has run, so the view drops its
            // pointer before the model goes.
            if (BaseUI::isUIThread())
                forget();
            else
                BaseUI::postIfAlive(this, BaseUI::KindControllerView, forget, true);
            return true;
        }
        // Posted from the UI thread as well, so onModelChanged runs after the code that changed
        // the model, not inside it.
        BaseUI::postIfAlive(
            this, BaseUI::KindControllerView,
            [this, source, name] {
                // A model that announced its end (or that the view stopped
                // listening to) may be gone by now.
                if (m_listenedModel == source)
                    onModelChanged(source, name);
            },
            false);
        return true;
    });
}

// The listener is removed only while the controller still holds the same model. The controller
// forgets a model that has announced its end, so a match shows that the pointer can still be used;
// otherwise the view just forgets it.
void UControllerView::stopListening()
{
    if (m_listenedModel && m_modelListenerId != 0 && m_controller
        && m_controller->getModel(false) == m_listenedModel) {
        m_listenedModel->removeListener(m_modelListenerId);
    }
    m_listenedModel = nullptr;
    m_modelListenerId = 0;
}

int UControllerView::onEvent(const UString& name, const UValue& value)
{
    (void)value;
    if (name == "goBack") {
        // Popping can delete this view and the controller that is still inside sendEvent, so it
        // waits until the event has returned.
        BaseUI::postIfAlive(this, BaseUI::KindControllerView, [this] { popNavigation(1); }, false);
        return 1;
    }
    if (name == "goHome") {
        BaseUI::postIfAlive(this, BaseUI::KindControllerView, [this] { popNavigation(-1); }, false);
        return 1;
    }
    if (name == "DATA_RESET") {
        // The controller sends this after "Restore" has put the saved values back into the model;
        // null reloads the whole view.
        loadFromModel(nullptr);
        return 1;
    }
    if (name == "MODEL_BINDED") {
        // By now bindModel has let the old model go. An owned one announced its end, which emptied
        // m_listenedModel; a shared one lives on and still carries this view's listener, which is
        // removed below.
        UController* controller = getController(false);
        if (controller && controller->getModel(false)) {
            // The old model, when it still exists, is not this view's any more.
            if (m_listenedModel && m_listenedModel != controller->getModel(false))
                m_listenedModel->removeListener(m_modelListenerId);
            listenTo(controller->getModel(false));
        }
        return 0;
    }
    return 0;
}

void UControllerView::popNavigation(int count)
{
    UViewStack* navigation = findNavigationView();
    if (!navigation)
        return;
    // A negative count means back to the first view: with 4 views on the stack, 3 are popped.
    if (count < 0)
        count = navigation->getViewCount() - 1;
    // The removed top view may be this one: nothing here touches the view
    // after it.
    uptr<UView> removed = navigation->popViews(count);
    removed.reset();
}

void UControllerView::onModelChanged(UModel* model, const UString& name)
{
    (void)model;
    (void)name;
}

// Until the view is known to exist, the child stays in the caller's pointer, so an answer of 0
// leaves the caller owning it. ShowNothing answers 1 and also leaves it there. Once a view is
// made, that view owns the controller.
int UControllerView::showChild(uptr<UController>& child, const UString& viewName, int uiMode)
{
    if (uiMode == UController::ShowNothing)
        return 1;
    if (uiMode < UController::PushAnimated || uiMode > UController::PlaceByController)
        return 0;
    // A view name of "Settings" creates the class "SettingsView". An unknown class or one that is
    // not a controller view ends in 0.
    uptr<UObject> object = UClass::createObject(viewName + "View");
    auto* view = dynamic_cast<UControllerView*>(object.get());
    if (!view)
        return 0;
    (void)object.release();
    // Binds before the view is placed anywhere, so the controller's onViewAttached runs while the
    // view has no parent yet.
    view->setController(child.release(), true);
    if (uiMode == UController::PlaceByController) {
        // The controller decides where its view goes (and who owns it).
        view->getController(false)->onViewCreated(view);
        return 1;
    }
    uptr<UView> owned(view);
    if (UViewStack* navigation = findNavigationView())
        navigation->pushView(std::move(owned), uiMode == UController::PushAnimated);
    // Without a navigation view nothing would ever show or free the view: it
    // goes at once, and its controller with it.
    return 1;
}

// Recurses through plain views, using the controller found at the start. Only children with an ID
// are wired, since the ID names the model attribute or the action; a plain view without an ID is
// still searched. Answers null when there is no controller.
UGroup* UControllerView::wireChildren(UGroup* group)
{
    UController* controller = getController(true);
    if (!controller)
        return nullptr;
    if (!group)
        group = this;
    for (int32_t i = 0; i < group->getChildCount(); ++i) {
        UShape* child = group->getChild(i);
        if (!child->getID().isEmpty()) {
            if (isKindOfClass(child, "UEdit")) {
                // The handler keeps the controller found now, not the view, so it tests that the
                // controller still lives. A controller set later does not replace it in controls
                // already wired. An edit whose "NoEndNotify" property is true sends no command.
                child->addEventHandler("endEdit", [controller](UShape* edit, void*) {
                    if (BaseUI::isObjectAlive(controller, BaseUI::KindController)
                        && !edit->getAttribute(noEndNotify).toBool())
                        controller->onModelCommand(edit->getID(), UValue(edit->getValue()));
                    return 1;
                });
                continue;
            }
            if (isKindOfClass(child, "URadio") || isKindOfClass(child, "UCheckBox")) {
                child->addEventHandler("itemclick", [controller](UShape* control, void*) {
                    if (BaseUI::isObjectAlive(controller, BaseUI::KindController))
                        controller->onModelCommand(control->getID(), UValue(control->getValue()));
                    return 1;
                });
                continue;
            }
            // Unlike the edits and check boxes, a button goes through the view, which looks its
            // controller up at each click.
            if (isKindOfClass(child, "UButton")) {
                // A button that has its own "click" handler keeps it.
                child->addEventHandler("click", [this](UShape* button, void* data) {
                    return onButtonClick(button, data) ? 1 : 0;
                });
                continue;
            }
        }
        if (isPlainView(child))
            wireChildren(static_cast<UGroup*>(child));
    }
    return group;
}

// The button's ID is the action name: a button with the ID "Save" runs the action "Save". The
// answer is true for any button with an ID, even when no controller was there to run it.
bool UControllerView::onButtonClick(UShape* shape, void* data)
{
    (void)data;
    const UString id = shape ? shape->getID() : UString();
    if (id.isEmpty())
        return false;
    if (BaseUI::isObjectAlive(this, BaseUI::KindControllerView))
        runAction(id);
    return true;
}

void UControllerView::runAction(const UString& action)
{
    UController* controller = getController(true);
    if (!controller)
        return;
    if (UWnd* wnd = getWindow())
        wnd->setNativeFocus();
    // Kept as the last step, because an action may lead to this view being removed.
    controller->execAction(action);
}

// Any child with an ID is tried, not just the kinds that wireChildren knows. The model is not
// created for this: without one nothing is loaded and the answer is null.
UGroup* UControllerView::loadFromModel(UGroup* group)
{
    UController* controller = getController(true);
    UModel* model = controller ? controller->getModel(false) : nullptr;
    if (!model)
        return nullptr;
    if (!group)
        group = this;
    for (int32_t i = 0; i < group->getChildCount(); ++i) {
        UShape* child = group->getChild(i);
        const UString id = child->getID();
        if (!id.isEmpty()) {
            // Null as the default tells a missing attribute from an empty one: a missing one
            // leaves the control's current value alone, while an empty text is written into it.
            const UValue value = model->getAttribute(id, UValue::null());
            if (value.kind() != UValue::Null)
                child->setValue(value.toString());
        }
        if (isPlainView(child))
            loadFromModel(static_cast<UGroup*>(child));
    }
    return group;
}

void UControllerView::onActivated()
{
    BaseUI::postIfAlive(
        this, BaseUI::KindControllerView,
        [this] {
            // Only the first edit found is considered; when it is disabled or hidden, the focus
            // stays where it is and no further edit is tried.
            UShape* edit = findChild("UEdit", true);
            if (edit && !edit->isDisabled() && !edit->isHidden())
                edit->setFocus();
        },
        false);
}

bool UControllerView::endAllEdits()
{
    return endEdit(false);
}

// Looks upward first, so with nested stacks the innermost one around this view is used. Failing
// that, the tree is searched downward from the root, which finds a stack that sits beside this
// view.
UViewStack* UControllerView::findNavigationView()
{
    if (const UClass* record = UClass::forName(navigationViewClass)) {
        for (UGroup* parent = getParent(); parent; parent = parent->getParent()) {
            if (parent->isKindOf(record)) {
                if (auto* stack = dynamic_cast<UViewStack*>(parent))
                    return stack;
            }
        }
    }
    // A view with neither a parent nor a window is not attached to anything, so its own children
    // are not searched.
    if (!getParent() && !getWindowHandle())
        return nullptr;
    UGroup* root = rootOf(this);
    return dynamic_cast<UViewStack*>(root->findChild(navigationViewClass, true));
}

void UControllerView::navigateTo(const UString& id)
{
    if (UViewStack* navigation = findNavigationView()) {
        navigation->activateView(id);
        navigation->updateTitle();
    }
}

// Sends the shape's value to the controller under the shape's ID, as the wired controls do.
// Answers 1 when it was passed on, 0 without a shape or controller.
int UControllerView::onControlChanged(UShape* shape, void* data)
{
    (void)data;
    UController* controller = getController(true);
    if (!shape || !controller)
        return 0;
    controller->onModelCommand(shape->getID(), UValue(shape->getValue()));
    return 1;
}

// The point is changed in place, so the caller sees where the menu really opened. No menu appears
// when the controller declines or adds no entries.
void UControllerView::showContextMenu(UShape* item, UPoint& point)
{
    UController* controller = getController(true);
    if (!controller)
        return;
    std::vector<UMenuItem> items;
    if (!controller->getContextMenuItems(item, items) || items.empty())
        return;
    uptr<UObject> object = UClass::createObject("UMenu");
    // The object is needed both as a popup menu and as a shape; if either cast fails, it is freed
    // on return.
    auto* menu = dynamic_cast<UPopupMenu*>(object.get());
    auto* menuShape = dynamic_cast<UShape*>(object.get());
    if (!menu || !menuShape)
        return;
    menu->setup(1, UString("menu"), 0);
    // An entry without a text shows its translated ID.
    for (const UMenuItem& entry : items)
        menu->addItem(entry.id, translate(entry.text.isEmpty() ? entry.id : entry.text));

    UGroup* root = rootOf(this);
    const URect r = root->getClientRect();
    const int32_t right = r.left + std::abs(r.right - r.left);
    const int32_t bottom = r.top + std::abs(r.bottom - r.top);
    const int32_t width = menuShape->getWidth();
    // Measured after the rows were added, since the height depends on them.
    const int32_t height = menu->getContentHeight();
    // Kept inside the root, 5 pixels from its far edges, unless that would
    // push it past the near edge.
    if (right - point.x < width + 5 && right - width - 5 >= r.left)
        point.x = right - width - 5;
    if (bottom - point.y < height + 5 && bottom - height - 5 >= r.top)
        point.y = bottom - height - 5;

    menuShape->addEventHandler("itemclick", [this](UShape* row, void* data) { return onMenuItemClick(row, data); });
    (void)object.release();
    menu->popup(point.x, point.y, root);
}

// The row's value is run as an action name, the same path a button's ID takes. The menu may
// outlast the view, hence the alive test; the answer is 1 in either case.
int UControllerView::onMenuItemClick(UShape* row, void* data)
{
    (void)data;
    if (!row || !BaseUI::isObjectAlive(this, BaseUI::KindControllerView))
        return 1;
    runAction(row->getValue());
    return 1;
}
