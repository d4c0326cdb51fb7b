/*
 * Shows a package's apps as rows whose check boxes carry the state of each entry, and keeps the
 * ticks as marks on the apps. A list from "refreshData" waits in m_pending until onCreated has
 * built the scroll list, which then asks the callback for rows as they are needed. m_rows can
 * therefore be shorter than the list, and selectAll treats both parts by the same rule,
 * stateKeyFor.
 */
#include "AppsImportView.h"

#include "App.h"
#include "AppManager.h"
#include "AppsPackagePage.h"
#include "UCheckBox.h"
#include "UController.h"
#include "UImage.h"

U_IMPLEMENT_CLASS(AppsImportView, UControllerView)

// --- Row ---

AppsImportItemView::~AppsImportItemView() = default;

UString AppsImportItemView::stateKeyFor(App* app, bool& disabled)
{
    disabled = false;
    if (!app)
        return UString();
    const int status = app->getStatus();
    if (const int operation = status & 0xFF00) {
        // The installed copy is busy: no import over it meanwhile.
        disabled = true;
        // Status 0x0102 ends here as "Installing" although its update bit is set, since a running
        // operation is tested first. Other operations take the card's own text, with "Installing"
        // where that is empty.
        if (operation == 0x100)
            return UString("Installing");
        const UString key = AppInfoView::stateTextFor(app);
        return key.isEmpty() ? UString("Installing") : key;
    }
    // Tested before the installed case, which would disable the row: an installed app with bit 0x2
    // set must stay selectable.
    if (status & 0x2)
        return UString("Upgrade");
    // An installed app that isUserApp rejects falls through to "P_Add" and can still be ticked.
    if (app->isInstalled() && AppManager::isUserApp(app->getId())) {
        disabled = true;
        return UString("Added");
    }
    return UString("P_Add");
}

void AppsImportItemView::onCreated()
{
    AppInfoView::onCreated();
    UImage* icon = getIcon();
    if (!icon || icon->getParent() != this)
        return;
    bool disabled = false;
    const UString key = stateKeyFor(m_app, disabled);
    if (disabled) {
        setDisabled(true);
        // The theme's icon style decides the brightness: its disabled state
        // dims the icon.
        icon->setDisabled(true);
        icon->setBright(80);
    }
    // A disabled row takes no tick from a click either.
    m_checkBox = apps_package_page::addRowBox(this, m_app, key, 80, disabled, [this](bool checked) {
        apps_package_page::setSelected(m_app, checked);
    });
}

void AppsImportItemView::setChecked(bool checked)
{
    if (isDisabled() || !m_checkBox)
        return;
    m_checkBox->setValue(UString(checked ? "true" : "false"));
    apps_package_page::setSelected(m_app, m_checkBox->isChecked());
}

// --- Page ---

AppsImportView::AppsImportView()
{
    setTitle(UString("Import"));
}

AppsImportView::~AppsImportView() = default;

void AppsImportView::onCreated()
{
    UControllerView::onCreated();
    m_list = apps_package_page::build(
        this, "Import", "import", [this](bool checked) { selectAll(checked); }, {},
        [this](App* app) {
            auto* row = new AppsImportItemView();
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

void AppsImportView::buildRows(const std::vector<App*>& apps)
{
    // Emptied before setApps, whose callback appends to it. Rows made later while painting append
    // too, in list order, so m_rows[i] stays the row of the i-th app.
    m_rows.clear();
    m_list->setApps(apps);
}

const std::vector<App*>& AppsImportView::listedApps() const
{
    // Until the list exists the waiting apps stand in for it, so selectAll can mark them before
    // there is a row.
    return m_list ? m_list->apps() : m_pending;
}

int AppsImportView::onEvent(const UString& name, const UValue& value)
{
    if (name == "refreshData") {
        const std::vector<App*>* apps =
            apps_package_page::appList(value.kind() == UValue::Pointer ? value.toPointer() : nullptr);
        const std::vector<App*> list = apps ? *apps : std::vector<App*>();
        if (m_list)
            buildRows(list);
        else
            m_pending = list;
        return 1;
    }
    if (name == "import_Start") {
        apps_package_page::closeTabLater(value.toString());
        return 1;
    }
    return UControllerView::onEvent(name, value);
}

void AppsImportView::selectAll(bool checked)
{
    const std::vector<App*>& apps = listedApps();
    for (size_t i = 0; i < apps.size(); ++i) {
        // With 100 apps and 12 rows made, indexes 0 to 11 go through their boxes and 12 to 99 are
        // marked directly.
        if (i < m_rows.size()) {
            m_rows[i]->setChecked(checked);
            continue;
        }
        // A row not made yet: its app takes the mark its row would, and the
        // row shows it once it is made.
        bool disabled = false;
        AppsImportItemView::stateKeyFor(apps[i], disabled);
        if (!disabled)
            apps_package_page::setSelected(apps[i], checked);
    }
}
