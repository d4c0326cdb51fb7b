#pragma once

#include "AppInfoView.h"
#include "AppsPackagePage.h"
#include "UControllerView.h"

#include <vector>

class App;
class UCheckBox;

// One row of the import page: the package entry's card (its own object, not
// the installed app of its id) without an action button, with a check box on
// the right whose text tells the entry's state: "Installing" or another
// operation's key while one runs on the installed app, "Upgrade" for a newer
// version, "Added" for an app the user has, "P_Add" otherwise. Busy and added
// rows are disabled, their icons dimmed.
class AppsImportItemView : public AppInfoView {
public:
    explicit AppsImportItemView(const UString& styleName = UString("searchitem")) : AppInfoView(styleName) {}
    ~AppsImportItemView() override;

    void onCreated() override;
    void updateActionButton() override {}

    // Ticks or unticks the row and marks its app; a disabled row or one
    // without a box is left alone.
    void setChecked(bool checked);
    UCheckBox* getCheckBox() const { return m_checkBox; }

    // The state key of the row's app and whether the row is disabled.
    static UString stateKeyFor(App* app, bool& disabled);

protected:
    bool prefersListedApp() const override { return false; }

private:
    UCheckBox* m_checkBox = nullptr;
};

// The page of the import tab (AppsImportController): the package's apps as
// rows over a bar with "Select All" and "Import" (the action "import"). Rows
// received before the page is built appear once it is; "import_Start" closes
// the tab on a later pass of the loop. A row is made once it comes near the
// viewport (the list shows all apps, the rows in view exist); the rows made so
// far are rows(), in list order.
class AppsImportView : public UControllerView {
    U_DECLARE_CLASS(AppsImportView)
public:
    AppsImportView();
    ~AppsImportView() override;

    void onCreated() override;
    int onEvent(const UString& name, const UValue& value) override;

    // Ticks or unticks every enabled row, and marks the apps of the rows not
    // made yet as their rows would.
    void selectAll(bool checked);
    // The rows made so far: those of the first apps of listedApps().
    const std::vector<AppsImportItemView*>& rows() const { return m_rows; }
    // Every app the page lists, in list order.
    const std::vector<App*>& listedApps() const;
    apps_package_page::RowScrollView* rowList() const { return m_list; }

private:
    void buildRows(const std::vector<App*>& apps);

    std::vector<AppsImportItemView*> m_rows;
    std::vector<App*> m_pending;
    apps_package_page::RowScrollView* m_list = nullptr;    // null until the page is built
};
