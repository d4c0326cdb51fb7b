#pragma once

#include "AppInfoView.h"

class App;
class UButton;
class UGroup;

// The header of an app's detail tab: an app card (icon, name, version, the
// progress overlay while an operation runs) whose information block adds the
// lines only the tab shows (Id, category, installation folder as a link), and
// whose action button the tab places in its own flow, next to the header; the
// button is never the header's child.
//
// Everything else is the card's: the binding (setApp, with the catalogue's
// object in place of a copy), following the app's "Status" and "Icon", and the
// button's click (AppInfoView::onActionClicked).
//
// UI thread only.
class AppBaseInfoView : public AppInfoView {
public:
    AppBaseInfoView();
    // A button the tab never took (a market app's header) goes with the header.
    ~AppBaseInfoView() override;

    // Re-translates the category and folder labels, then lays out.
    void relayout() override;
    // Creates the action button on first use (outside the header's layout)
    // and refreshes its text, colours, "ACTION_FLAG" and state.
    void updateActionButton() override;
    // The card's block in mode 0 (name, version) plus the detail lines; both
    // arguments are ignored.
    UGroup* buildLayout(int mode, bool withDescription) override;

    UButton* getActionButton() const;
    // Hands the action button to the tab, which places it in its own flow.
    UButton* takeActionButton();

    // 1 "Open", 2 "P_Add", 3 "Upgrade", 0 any other key: the header has no
    // removal.
    static int actionFlagFor(const UString& key);
    // The category line: "Category:  " and the translated category.
    static UString categoryText(App* app);
    // The folder as a file address with every byte outside the unreserved set
    // and "/" escaped, so that the desktop's opener gets one plain argument.
    static UString folderAddress(const UString& path);

    // The folder link's "click": the folder opens with the desktop's opener.
    int onFolderClicked(UShape* link);

private:
    bool m_actionPlaced = false;
};
