#pragma once

#include "UMenuItem.h"
#include "UObject.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class UControllerView;
class UModel;
class UShape;
class UWnd;

// The base of every controller: it owns or shares a model, runs named actions
// through a static action table per class, tells its view about things through
// named events, hears notices from its view and other parts, tracks whether
// the user changed its data (offering "Save" and "Restore" on a bar), and asks
// its view to show child controllers. The view installs the event and show
// handlers when it binds itself (UControllerView::setController).
//
// Action tables. Each controller class has a static array of entries ending
// with one whose handler is null. The first entry of a derived class's table
// is "..", pointing at its base class's table: a handler answering 0 lets the
// base class's handler of the same action run too.
//   in the class:  U_DECLARE_ACTIONS()
//   in its source: U_BEGIN_ACTIONS(AppController, UController)
//                      U_ACTION("AppStart", AppController::onAppStart)
//                  U_END_ACTIONS()
//
// Threads. sendEvent may be called from any thread; the handler is called
// without the controller lock held, so a handler may wait for the UI thread.
// Model notices reach onModelChanged on the UI thread only: those raised on
// another thread are posted there ("MODEL-DESTROY" is delivered before the
// model goes), and they are dropped when the controller died meanwhile.
// Everything else (actions, filters, listeners, saved values, the edit state)
// is UI-thread work and has no lock.
//
// A controller has no class record of its own: getClass answers "UObject".
class UController : public UObject {
public:
    using ActionHandler = int (UController::*)();
    struct ActionEntry {
        const char* name;
        ActionHandler handler;
        // Only for "..": the base class's table.
        const ActionEntry* baseTable;
    };

    // (controller, event name, value) -> the view's answer.
    using EventHandler = std::function<int(UController*, const UString&, const UValue&)>;
    // (child controller, view name, UI mode) -> 1 when shown. A handler that
    // takes the child empties the pointer; otherwise the caller keeps it.
    using ShowHandler = std::function<int(uptr<UController>&, const UString&, int)>;
    // (result code, result data), called by the destructor.
    using FinishCallback = std::function<void(int, const UValue&)>;
    // Told an action name; a filter answering true takes the action over.
    using ActionHook = std::function<bool(const UString&)>;

    // Edit states.
    enum EditState : int16_t {
        NotTracked = -1,
        Unchanged = 0,
        Changed = 1,
    };
    // UI modes of showController.
    enum UIMode {
        ShowNothing = 0,
        PushAnimated = 1,
        Push = 2,
        PlaceByController = 3,
    };

    // Registers the controller as a live object of kind 1.
    UController();
    // Calls the finish callback, lets the model go (an owned one is announced
    // and deleted), unregisters.
    ~UController() override;

    // Called by the view right after it bound itself; controllers send their
    // initial events here.
    virtual void onViewAttached();
    // Stores the result and sends "goBack".
    virtual void goBack(int resultCode, const UValue& resultData);
    // A bound control changed: stores a value whose text differs from the
    // model's and marks the data changed. Saved values are taken first.
    virtual void onModelCommand(const UString& name, const UValue& value);
    // Fills the entries of a context menu for the shape; false means no menu.
    virtual bool getContextMenuItems(UShape* item, std::vector<UMenuItem>& items);
    // A named notice from the view or another part; 0 when not handled.
    virtual int onNotify(const UString& name, const UValue& value);
    // Filters, then the action table, then the listeners.
    virtual int execAction(const UString& name);
    // The handler of every ".." entry: 1.
    virtual int baseActions();
    // Controllers that edit data store it here.
    virtual bool save();
    virtual bool isDataModified();
    // Shows the unsaved-changes bar on the first change, removes it when the
    // data is unchanged again; nothing while changes are not tracked.
    virtual void setDataModified(bool changed);
    // The controller was shown in UI mode 3: it places its own view.
    virtual void onViewCreated(UControllerView* view);
    // Every notice of the bound model, on the UI thread.
    virtual void onModelChanged(UModel* model, const UString& key);
    virtual const ActionEntry* getActionMap();

    // Calls the event handler; 0 without one.
    int sendEvent(const UString& name, const UValue& value);
    // The model; with `create` and none yet, a new owned one.
    UModel* getModel(bool create);
    // Lets the current model go (an owned one is announced and deleted), binds
    // the new one and sends "MODEL_BINDED". Binding the current model does
    // nothing.
    void bindModel(UModel* model, bool owned);
    // Asks the view to show the child (see ShowHandler); 0 without a handler.
    int showController(uptr<UController>& child, const UString& viewName, int uiMode);

    // Installed by the view; the event handler under the controller lock.
    void setEventHandler(EventHandler handler);
    void setShowHandler(ShowHandler handler);
    void setFinishCallback(FinishCallback callback) { m_finishCallback = std::move(callback); }
    void addActionListener(ActionHook listener) { m_actionListeners.push_back(std::move(listener)); }
    // Answers the filter's id, for removeActionFilter.
    int addActionFilter(ActionHook filter);
    // A module that goes takes its filter with it; an unknown id does nothing.
    // A filter removed while the filters run is not asked again.
    void removeActionFilter(int id);

    int16_t getEditState() const { return m_editState; }
    // 0 switches change tracking on, -1 off.
    void setEditState(int16_t state) { m_editState = state; }
    bool getAskToSave() const { return m_askToSave; }
    void setAskToSave(bool ask) { m_askToSave = ask; }
    int getResultCode() const { return m_resultCode; }
    const UValue& getResultData() const { return m_resultData; }
    UController* getParent() const { return m_parent; }
    void setParent(UController* parent) { m_parent = parent; }
    // The window whose navigation view shows the bar; null: the main window.
    UWnd* getWindow() const { return m_window; }
    void setWindow(UWnd* wnd) { m_window = wnd; }
    bool ownsModel() const { return m_ownsModel; }

    // The model's values as last saved, or null before the first change.
    const std::map<UString, UValue>* getSavedValues() const { return m_savedValues.get(); }

    // UController's own table: the end entry only.
    static const ActionEntry s_actionMap[];

private:
    // The bar's answer: 0 "Save", anything else "Restore".
    void onBarAnswer(int index);
    // Adds the controller's listener (kind 3) to the model; answers its id.
    int32_t listenTo(UModel* model);
    // A model notice on the UI thread.
    void onModelNotice(UModel* model, const UString& key);
    // Lets the current model go: an owned one is announced and deleted, a
    // shared one loses the controller's listener.
    void releaseModel();
    void takeSavedValues();

    // Owned when m_ownsModel: deleted through UModel::notifyDestroy.
    UModel* m_model = nullptr;
    bool m_ownsModel = true;
    std::recursive_mutex m_lock;    // guards m_eventHandler
    int32_t m_listenerId = 0;
    int16_t m_editState = NotTracked;
    int m_resultCode = 2;
    UValue m_resultData;
    bool m_askToSave = true;
    uptr<std::map<UString, UValue>> m_savedValues;
    UController* m_parent = nullptr;
    UWnd* m_window = nullptr;
    EventHandler m_eventHandler;
    ShowHandler m_showHandler;
    FinishCallback m_finishCallback;
    std::vector<ActionHook> m_actionListeners;
    // In the order they were added, with their ids.
    std::vector<std::pair<int, std::shared_ptr<ActionHook>>> m_actionFilters;
    int m_lastFilterId = 0;
};

#define U_DECLARE_ACTIONS()                                    \
public:                                                        \
    static const UController::ActionEntry s_actionMap[];       \
    const UController::ActionEntry* getActionMap() override { return s_actionMap; }

#define U_BEGIN_ACTIONS(Class, Base)                       \
    const UController::ActionEntry Class::s_actionMap[] = { \
        {"..", &UController::baseActions, Base::s_actionMap},

#define U_ACTION(name, method) {name, static_cast<UController::ActionHandler>(&method), nullptr},

#define U_END_ACTIONS() \
    {nullptr, nullptr, nullptr} \
    }                   \
    ;
