#pragma once

#include "UControllerView.h"

#include <cstdint>

class App;
class AppBaseInfoView;
class ExecuteInfo;
class UButton;
class UCheckBox;
class UEdit;
class UFlowLayout;
class URadio;
class UScrollView;
class UText;

// The app detail tab (titled "AppDetail"), made by name for AppEditController:
// the header with its action button, the command row, the description, the
// project fields and, for an editable app, the launch settings. Controls are
// bound to the controller's model (the edited copy of the app) by their IDs;
// the view never writes a descriptor: it sends values and actions to the
// controller and follows its events ("iconChanged", "startwarm",
// "appWarm_changed", "DATA_RESET").
//
// The dialog opens in view mode (its inputs disabled); "EditMode" enables
// them, and the button's text is the only record of the mode.
//
// UI thread only; the market detail request calls back on a service worker
// and touches no view.
class AppEditView : public UControllerView {
    U_DECLARE_CLASS(AppEditView)
public:
    AppEditView();
    // Kills a running warm timer.
    ~AppEditView() override;

    void onCreated() override;
    // Tells the main controller about a rename ("appRename").
    void onRemoved() override;
    // The name and description follow the UI language.
    void relayout() override;
    // The base binding, then the header's name.
    UGroup* loadFromModel(UGroup* group) override;
    int onEvent(const UString& name, const UValue& value) override;

    // Inputs, "AppRename" and "ChangeIcon" below the group (the view for
    // null) enabled while editing, disabled otherwise.
    void setEditMode(bool editing, UGroup* group);

    // --- Command row ---
    int onEditModeClicked(UButton* button);
    int onRenameClicked();
    int onRenameEditEnded(UEdit* edit, UText* name);
    bool onLogCollectClicked();
    // The name command for a UI language: "NameEng", "NameHant" or "NameHans".
    static UString renameKeyFor(const UString& language);

    // --- Launch settings ---
    // The browser items follow the open mode; -1 without a browser row.
    int updateOpenByItems(const UString& mode, bool corbel);
    // The Internet Explorer or Flash boxes for the browser choice.
    void updateBrowserOptions(const UString& choice);
    // Non-zero keeps the open mode: the app is running.
    int onBeforeOpenModeChange(const UString& appId);
    int onOpenModeClicked(URadio* radio, bool corbel);
    int onOpenByClicked(URadio* radio);
    // "trustedSite" or "compatibleMode" from its box.
    int onBrowserBoxClicked(UCheckBox* box, const UString& name);
    // Corbel and Tallis-cloud apps of version 5.0 and later have neither an
    // open mode nor a browser choice.
    static bool isRestricted(App* app);
    // Whether version is at least floor, by numeric parts ("10.0" is above
    // "5.0", "2.7" below "2.65"); an empty version is below everything.
    static bool versionAtLeast(const UString& version, const char* floor);

    UView* getContentView() const { return m_content; }
    UScrollView* getScrollView() const { return m_scroll; }
    AppBaseInfoView* getHeader() const { return m_header; }
    uint32_t getWarmTimer() const { return m_warmTimer; }

private:
    App* model();
    UString modelText(const char* name);
    void addCommands(App* app);
    void addWarmButtons(App* app);
    void addSettings(App* app);
    void addJavaRows();
    void addBrowserRows(App* app, ExecuteInfo& entry);
    void addLabel(const char* key);
    UEdit* addEdit(const char* id, int32_t width);
    void prefetchMarketDetail(const UString& id);
    void onWarmStarted();
    void onWarmChanged(App* registered);
    void onIconChanged(const UString& path);

    // Owned by the scroll view once set as its content.
    UView* m_content = nullptr;
    UScrollView* m_scroll = nullptr;
    UFlowLayout* m_flow = nullptr;
    AppBaseInfoView* m_header = nullptr;
    uint32_t m_warmTimer = 0;
};
