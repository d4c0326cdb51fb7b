#pragma once

#include "UControllerView.h"

class App;
class UButton;
class UGroup;
class UImage;

// The header of an app's detail tab: the app's icon and name, its version,
// and the lines only the tab shows (Id, category, installation folder as a
// link), with an action button that the tab places in its own flow, next to
// the header; the button is never the header's child.
//
// The header follows its app's "Status" (the button's key, colours and
// state). It does not own the app; the tab's model outlives it.
//
// UI thread only.
class AppBaseInfoView : public UControllerView {
    U_DECLARE_CLASS(AppBaseInfoView)
public:
    AppBaseInfoView();
    ~AppBaseInfoView() override;

    // Binds the header to the app (not owned); builds the action button.
    void setApp(App* app);
    App* getApp() const { return m_app; }
    // The icon and the info lines.
    void onCreated() override;
    // Re-translates the category and folder labels, then lays out.
    void relayout() override;
    void onModelChanged(UModel* model, const UString& name) override;

    // Creates the action button on first use and refreshes its text,
    // colours, "ACTION_FLAG" and state.
    void updateActionButton();
    // The info lines; the block group that holds them.
    UGroup* buildLayout();
    UButton* getActionButton() const { return m_action; }
    // Hands the action button to the tab, which places it in its own flow.
    UButton* takeActionButton();

    // The action key of the app and whether the button only shows a state;
    // false for a market app that can be neither opened nor tried.
    static bool actionKeyFor(App* app, UString& key, bool& stateOnly);
    // 1 "Open", 2 "P_Add", 3 "Upgrade", 0 any other key.
    static int actionFlagFor(const UString& key);
    // The category line: "Category:  " and the translated category.
    static UString categoryText(App* app);

    // The action button's "click": opens or upgrades by its flag; 2 while
    // the button is disabled, else 1.
    int onActionClicked(UShape* button);
    // The folder link's "click": the folder opens with the desktop's opener.
    int onFolderClicked(UShape* link);

private:
    // The app's listener stops hearing it.
    void releaseApp();

    App* m_app = nullptr;
    int32_t m_listenerId = 0;
    UImage* m_icon = nullptr;
    // Owned by the tab's content once placed; until then by the header.
    UButton* m_action = nullptr;
    bool m_actionPlaced = false;
};
