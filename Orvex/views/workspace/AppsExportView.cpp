/*
 * Shows the apps offered for export as rows with check boxes and keeps each tick as a mark on the
 * app itself. A list arrives with "refreshData"; it waits in m_pending until onCreated has built
 * the scroll list, then buildRows makes the rows through the callback given there. Select All goes
 * through m_rows, so that vector must match the rows on the page.
 */
#include "AppsExportView.h"

#include "App.h"
#include "AppsPackagePage.h"
#include "UCheckBox.h"
#include "UController.h"
#include "UFlowLayout.h"
#include "UImage.h"

U_IMPLEMENT_CLASS(AppsExportView, UControllerView)

// --- Row ---

AppsExportItemView::~AppsExportItemView() = default;

void AppsExportItemView::onCreated()
{
    AppInfoView::onCreated();
    UImage* icon = getIcon();
    if (!icon || icon->getParent() != this)
        return;
    // A running operation sets bits under 0xFF00: status 0x0102 leaves 0x0100, so the box starts
    // disabled; 0x0002 leaves 0 and the box is enabled.
    const bool busy = m_app && (m_app->getStatus() & 0xFF00);
    m_checkBox = apps_package_page::addRowBox(this, m_app, UString(), 20, busy, [this](bool checked) {
        apps_package_page::setSelected(m_app, checked);
    });
}

void AppsExportItemView::setChecked(bool checked)
{
    // A busy app cannot be exported: Select All passes over it.
    if (!m_checkBox || m_checkBox->isDisabled())
        return;
    m_checkBox->setValue(UString(checked ? "true" : "false"));
    // The mark is read back from the box, so that app and box agree.
    apps_package_page::setSelected(m_app, m_checkBox->isChecked());
}

// --- Page ---

AppsExportView::AppsExportView()
{
    setTitle(UString("Export"));
}

AppsExportView::~AppsExportView() = default;

void AppsExportView::onCreated()
{
    UControllerView::onCreated();
    m_list = apps_package_page::build(
        this, "Export", "export", [this](bool checked) { selectAll(checked); },
        [](UView* bar) {
            auto* include = new UCheckBox(UString("IncludeAppData"));
            include->setID(UString("IncludeAppData"));
            include->setWidth(200);
            bar->getFlowLayout()->placeItem(include, 2, 2);
        },
        [this](App* app) {
            auto* row = new AppsExportItemView();
            row->setApp(app, false);
            m_rows.push_back(row);
            return static_cast<UView*>(row);
        });
    if (!m_pending.empty()) {
        const std::vector<App*> pending = std::move(m_pending);
        m_pending.clear();
        buildRows(pending);
    }
}

void AppsExportView::buildRows(const std::vector<App*>& apps)
{
    // The apps are the catalogue's, which may delete one while the tab is
    // open: every row is made at once and follows its app from the start.
    m_rows.clear();
    // m_rows is cleared before this call because setApps runs the row callback, which refills it;
    // clearing afterwards would lose the new rows.
    m_list->setApps(apps, true);
}

int AppsExportView::onEvent(const UString& name, const UValue& value)
{
    if (name == "refreshData") {
        const std::vector<App*>* apps =
            apps_package_page::appList(value.kind() == UValue::Pointer ? value.toPointer() : nullptr);
        // A value that is no pointer, or a null one, gives an empty list and so empties the page.
        // Before the page is built, a later list replaces the waiting one.
        const std::vector<App*> list = apps ? *apps : std::vector<App*>();
        if (m_list)
            buildRows(list);
        else
            m_pending = list;
        return 1;
    }
    if (name == "export_Start") {
        apps_package_page::closeTabLater(value.toString());
        return 1;
    }
    return UControllerView::onEvent(name, value);
}

void AppsExportView::selectAll(bool checked)
{
    for (AppsExportItemView* row : m_rows)
        row->setChecked(checked);
}
