#pragma once

#include "UView.h"

class UController;
class UModel;
class UViewStack;

// The view half of the model-view-controller scheme: a view bound to a
// controller and, through it, to the controller's model.
//
// Controls are wired by their IDs (wireChildren): a button runs the action of
// its ID; an edit, radio group or check box writes its value into the model
// key of its ID when the user changes it. loadFromModel fills every control
// whose ID names a set model key. Both happen one loop turn after the view
// joins a group, and both descend into nested plain views but never into
// nested controller views, which wire themselves.
//
// The controller's events reach onEvent on the UI thread (a worker that sends
// one waits for the answer). Model notices reach onModelChanged on the UI
// thread: "MODEL-DESTROY" before the model goes, the others posted. A child
// controller shown by the controller gets the view class named after it (the
// view name followed by "View"), pushed onto the hosting navigation view.
//
// Every deferred call first checks that the view (kind 2 of the live-object
// registry) and, where it uses one, the controller (kind 1) still live.
class UControllerView : public UView {
    U_DECLARE_CLASS(UControllerView)
public:
    // Registers the view as a live object of kind 2.
    explicit UControllerView(const UString& name = UString());
    // Deletes an owned controller (or unhooks a shared one), unregisters.
    ~UControllerView() override;

    // The "ID" property; without one, "T_" and the hash of the title in
    // hexadecimal; without a title, empty.
    UString getID() override;
    // Builds the view, then wires and fills its controls on the next loop turn.
    void onCreated() override;

    // "Title" is held in the member; a change is announced.
    virtual bool setTitle(const UString& title);
    virtual UString getTitle();
    // Fills the group's controls (the view's with null) from the model;
    // answers the group, or null without a controller or model.
    virtual UGroup* loadFromModel(UGroup* group);
    // Binds the controller (deleting a previously owned one): installs the
    // event and show handlers, listens to its model and calls its
    // onViewAttached. A null controller only unbinds.
    virtual void setController(UController* controller, bool owns);
    // "goBack" and "goHome" pop the hosting navigation view, "DATA_RESET"
    // refills the controls, "MODEL_BINDED" listens to the new model.
    virtual int onEvent(const UString& name, const UValue& value);
    // A notice of the model, on the UI thread; nothing here.
    virtual void onModelChanged(UModel* model, const UString& name);
    // Gives the focus to the first usable edit, on the next loop turn.
    virtual void onActivated();
    virtual bool endAllEdits();

    // The own controller; with walkUp and none, the nearest parent controller
    // view's own one.
    UController* getController(bool walkUp);
    // Connects the group's controls (the view's with null) to the controller;
    // answers the group, or null without a controller.
    UGroup* wireChildren(UGroup* group);
    // Pops up the controller's menu for the item at the point (window
    // coordinates), moved inside the root's client area; the point is updated.
    void showContextMenu(UShape* item, UPoint& point);
    // The navigation view hosting this view, or null.
    UViewStack* findNavigationView();
    // Brings the stacked view with the ID to the top of the hosting navigation
    // view and updates its title bar.
    void navigateTo(const UString& id);
    // For controls a view binds itself: the shape's value into the model key
    // of its ID; 1, or 0 without shape or controller.
    int onControlChanged(UShape* shape, void* data);
    // The "click" handler of wired buttons: runs the action of the button's
    // ID; true when it has one.
    bool onButtonClick(UShape* shape, void* data);
    // The "itemclick" handler of context menus: runs the row's item ID.
    int onMenuItemClick(UShape* row, void* data);

    bool ownsController() const { return m_ownsController; }

private:
    // The show handler installed in the controller.
    int showChild(uptr<UController>& child, const UString& viewName, int uiMode);
    // Unhooks the controller from the view and the view from its model;
    // deletes it when owned.
    void releaseController();
    // Adds the view's listener to the model and remembers both.
    void listenTo(UModel* model);
    // Takes the view's listener out of the model it was added to, while the
    // controller still has that model.
    void stopListening();
    // Pops count views off the hosting navigation view (all but the root for
    // a negative count) and deletes the removed top view.
    void popNavigation(int count);
    // The action on the UI thread: focus to the view's window, then the
    // controller's execAction.
    void runAction(const UString& action);

    UString m_title;
    // Owned when m_ownsController.
    UController* m_controller = nullptr;
    bool m_ownsController = true;
    int32_t m_modelListenerId = 0;
    // The model m_modelListenerId belongs to; null once it announced its end.
    UModel* m_listenedModel = nullptr;
};
