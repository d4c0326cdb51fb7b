#pragma once

#include "AppInfoView.h"
#include "AppsPackagePage.h"
#include "UControllerView.h"

#include <vector>

class App;
class UCheckBox;

// One row of the export page: the app's card without its action button, with
// a check box on the right that marks the app ("selected"). The box is
// disabled while an operation runs on the app.
class AppsExportItemView : public AppInfoView {
public:
    explicit AppsExportItemView(const UString& styleName = UString("searchitem")) : AppInfoView(styleName) {}
    ~AppsExportItemView() override;

    void onCreated() override;
    void updateActionButton() override {}

    // Ticks or unticks the row and marks its app; a disabled box or a row
    // without one is left alone.
    void setChecked(bool checked);
    UCheckBox* getCheckBox() const { return m_checkBox; }

private:
    UCheckBox* m_checkBox = nullptr;
};

// The page of the export tab (AppsExportController): the offered apps as
// rows over a bar with "Select All", "Include app data" (the controller
// model's "IncludeAppData") and "Export" (the action "export"). Rows received
// before the page is built appear once it is; "export_Start" closes the tab on
// a later pass of the loop.
class AppsExportView : public UControllerView {
    U_DECLARE_CLASS(AppsExportView)
public:
    AppsExportView();
    ~AppsExportView() override;

    void onCreated() override;
    int onEvent(const UString& name, const UValue& value) override;

    // Ticks or unticks every row whose box is enabled.
    void selectAll(bool checked);
    const std::vector<AppsExportItemView*>& rows() const { return m_rows; }

private:
    void buildRows(const std::vector<App*>& apps);

    std::vector<AppsExportItemView*> m_rows;
    std::vector<App*> m_pending;
    apps_package_page::RowScrollView* m_list = nullptr;    // null until the page is built
};
