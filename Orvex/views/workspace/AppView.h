#pragma once

#include "UControllerView.h"

class App;
class ProgressView;
class UImage;
class UText;

// One app's tile: the icon ("AppStart": a click starts the app) with the name
// below, a red dot ("updateIndicator") while an update waits, a small menu
// button while the pointer is over the icon, a progress overlay while an
// operation runs on the app, and an in-place edit for renaming. The tile owns
// its controller (an AppController or a kind's own), whose model is the app;
// it follows the app's "Icon", "InstallProgress", "EventInfo" and "Status".
//
// The pointer over the icon shows the app's tooltip in the main window's
// status bar ("hoverApp" to the main controller); the right button, or a
// click on the menu button, opens the controller's menu. Deferred work (the
// rename's focus and notice, the overlay's removal) first checks that the
// tile still lives.
class AppView : public UControllerView {
    U_DECLARE_CLASS(AppView)
public:
    // The icon while it is dragged, in percent.
    static constexpr int32_t draggedAlpha = 50;
    static constexpr uint32_t renameFocusDelayMs = 200;
    static constexpr uint32_t renameNoticeDelayMs = 500;
    static constexpr uint32_t overlayRemovalDelayMs = 1000;

    // inGroup: the tile stands inside an opened group.
    explicit AppView(bool inGroup = false);

    void onCreated() override;
    void relayout() override;
    // "renameApp_Edit" opens the rename edit.
    int onEvent(const UString& name, const UValue& value) override;
    void onModelChanged(UModel* model, const UString& name) override;

    // The app's id, read from the model when not yet known.
    UString getAppId();
    // The overlay over the icon, once.
    void showProgress();
    void setUpdateIndicator(bool on);
    void refreshName();
    // The one-line status at the bottom of the main window; an empty text
    // removes it.
    static void showEventInfo(const UString& text);
    void beginRename();
    void commitRename();

    UImage* getIcon() const { return m_icon; }
    UImage* getMenuButton() const { return m_menuButton; }
    ProgressView* getProgressView() const { return m_progress; }
    bool isInGroup() const { return m_inGroup; }

    // Forgets which apps had an automatic upgrade started (tests).
    static void resetAutoUpgrades();

private:
    // The app of the controller's model, or null.
    App* modelApp();
    int onIconMouseIn(UShape* shape, void* data);
    int onIconMouseOut(UShape* shape, void* data);
    int onIconRightDown(UShape* shape, void* data);
    int onMenuButtonClick(UShape* shape, void* data);
    // "dragstart", "dragging", "dragend" on the icon: the tile follows the
    // pointer, dimmed, and hands the event on to the grid or opened group it
    // stands in. The hand-over may delete the tile: nothing of it is touched
    // after.
    int onIconDrag(const UString& name, void* data);
    // The tile centred on the pointer (window coordinates) on its page.
    void followPointer(const UPoint& point);
    // An update waits (bit 0x2): upgrades automatically or shows the dot.
    void onUpdateStatus(App* app, int status);
    UText* caption();

    UImage* m_icon = nullptr;
    UImage* m_menuButton = nullptr;
    ProgressView* m_progress = nullptr;
    UString m_appId;
    bool m_inGroup;
};
