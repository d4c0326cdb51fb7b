#pragma once

#include "UObject.h"
#include "uptr.h"

class InboxView;
class UController;

// The inbox as a module of the home view, which makes it, starts it
// (initModule) once the apps have loaded and stops and deletes it
// (releaseModule) at exit. Started, it takes two actions of the root
// controller before the root's own table does:
// - "Messages" shows the inbox (an InboxView, made on first use) in the main
//   window's side panel, or hides the panel when the inbox shows there, and
//   reloads the list either way; the action then goes on to the root's table.
//   Without a main window it does nothing.
// - "refreshMessageData" reloads the list while the panel shows it, and is
//   taken in any case.
// The module owns its inbox view, whether the panel shows it or not.
//
// UI thread only.
class InboxModule : public UModule {
    U_DECLARE_CLASS(InboxModule)
public:
    InboxModule();
    // Takes the view out of the panel and the filter back, leaving the window
    // alone (it may be going).
    ~InboxModule() override;

    // Adds the action filter to the root controller; 0.
    int initModule() override;
    // Hides the panel when a main window exists, deletes the inbox view and
    // takes the filter back; 0.
    int releaseModule() override;

    // The filter: true when the action is taken.
    bool onRootAction(const UString& name);

    InboxView* getInboxView() const { return m_inboxView.get(); }

private:
    uptr<InboxView> m_inboxView;
    // The root controller the filter was added to, and the filter's id.
    UController* m_root = nullptr;
    int m_filterId = 0;
};
