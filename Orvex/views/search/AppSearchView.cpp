/*
 * Builds the add-app page and turns the controller's search events into what shows below the
 * search line. Results come by three ways: the "searchApps_OK" event once the page stands, the
 * pending list when the event came earlier, and the list the controller still holds when onCreated
 * ends. All three lead into showResults, which moves the apps on to the result list. The store and
 * the result list use the same area, and the first results swap one for the other. Activation is a
 * separate path that walks the finished tree and refreshes its cards.
 */
#include "AppSearchView.h"

#include "App.h"
#include "AppCategoryView.h"
#include "AppContext.h"
#include "AppInfoView.h"
#include "AppManager.h"
#include "AppSearchController.h"
#include "AppSearchResultView.h"
#include "BaseUI.h"
#include "ProgressView.h"
#include "UButton.h"
#include "UEdit.h"
#include "UFlowLayout.h"
#include "ULine.h"
#include "UProgressBar.h"
#include "UText.h"

#include <functional>

U_IMPLEMENT_CLASS(AppSearchView, UControllerView)

namespace {

// Any bit of the second byte counts as busy: a status of 0x0100 does, 0x00FF does not.
constexpr int busyBits = 0xFF00;
// Used for the controls of the first line and again in placeBelowSearchLine, so the area below
// follows a change here.
constexpr int32_t searchLineHeight = 30;
constexpr int32_t lineHeight = 2;

const UString dialogLayout("dialog");

} // namespace

AppSearchView::AppSearchView() = default;

// The pending results are the view's own and go with it.
AppSearchView::~AppSearchView() = default;

void AppSearchView::onCreated()
{
    UControllerView::onCreated();
    setTitle(UString("AddApp"));
    UFlowLayout* flow = getFlowLayout(dialogLayout);

    auto* search = new UButton(UString("Search"));
    search->setID(UString("Search"));
    search->setDefault(true);
    search->setHeight(searchLineHeight);
    flow->placeItem(search, 2, 2);

    // One app from a package file ("Import", the controller's action of that name).
    auto* import = new UButton(UString("Import"));
    import->setID(UString("Import"));
    import->setHeight(searchLineHeight);
    flow->placeItem(import, 0, 2);

    m_edit = new UEdit();
    m_edit->setID(UString("searchText"));
    m_edit->setPlaceholder(UString("SearchPrompt"));
    // The edit puts its file at "<folder>/history/app_search".
    m_edit->setHistory(UString("app_search"),
                       AppContext::getInstance(true)->getUserTempPath(getUserFolderName()) + "/history");
    m_edit->addEventHandler(UString("keydown"), [this](UShape*, void* data) {
        return onSearchKeyDown(data ? *static_cast<const int32_t*>(data) : 0) ? 1 : 0;
    });
    m_edit->setHeight(searchLineHeight);
    flow->addItem(m_edit);

    auto* line = new ULine();
    line->setLineColor(static_cast<int32_t>(0xFFD3D3D3));
    line->setHeight(lineHeight);
    flow->placeItem(line, 1, 0);

    // From here on onEvent shows results at once instead of parking them.
    m_built = true;
    // Early results go straight to the result list, and the store is then not made at all.
    if (m_hasPending) {
        m_hasPending = false;
        showResults(m_pending);
    } else {
        m_store = new AppCategoryView();
        placeBelowSearchLine(m_store);
    }
    // Results the controller still holds move out of its list.
    if (auto* controller = dynamic_cast<AppSearchController*>(getController(true)))
        if (!controller->getResults().empty())
            showResults(controller->getResults());
}

// The top is computed from the layout's figures, not measured from placed shapes. With a top
// margin of 40 and a line space of 10 it would be 40 + 30 + 10 + 2 + 10 = 92.
void AppSearchView::placeBelowSearchLine(UShape* shape)
{
    UFlowLayout* flow = getFlowLayout(dialogLayout);
    // The room from below the line to the page's bottom margin, as wide as
    // the dialog's margins leave it.
    const int32_t top = flow->getMarginTop() + searchLineHeight + flow->getLineSpace() + lineHeight
                        + flow->getLineSpace();
    shape->setPosition(1);
    shape->setLeft(flow->getMarginLeft())->setTop(top)->setToRight(flow->getMarginRight());
    shape->setToBottom(flow->getMarginBottom());
    flow->placeItem(shape, 1, 0);
}

bool AppSearchView::onSearchKeyDown(int32_t keyCode)
{
    if (keyCode != 13)
        return false;
    // Without a controller nothing is searched, but Enter still counts as handled.
    if (UController* controller = getController(false))
        controller->onNotify(UString("AppSearch"), UValue(int32_t {13}));
    return true;
}

int AppSearchView::onEvent(const UString& name, const UValue& value)
{
    if (name == "searchApps_Start")
        return 1;
    if (name == "searchApps_OK") {
        // The event carries the address of the sender's vector. The kind is checked before the
        // cast, and the const goes because the apps are moved out of that vector.
        auto* apps = static_cast<std::vector<uptr<App>>*>(
            const_cast<void*>(value.kind() == UValue::Pointer ? value.toPointer() : nullptr));
        if (!apps)
            return 1;
        if (m_built) {
            showResults(*apps);
        } else {
            // The sender's list lives only during its event: its apps wait
            // here until the page is built.
            for (uptr<App>& app : *apps)
                m_pending.push_back(std::move(app));
            // The moves leave null pointers behind; clearing makes the sender's list really empty.
            apps->clear();
            // Set even for an empty list, so that an early search without hits still takes the
            // store's place. Two early events add up: 3 apps and then 2 show as 5.
            m_hasPending = true;
        }
        return 1;
    }
    if (name == "searchApps_Fail") {
        UString text = value.toString();
        if (text.isEmpty())
            text = UString("SearchFail");
        if (BaseUI* service = BaseUI::getInstance())
            service->showBox(text, BaseUI::BoxError, nullptr, getWindow());
        return 1;
    }
    return 0;
}

void AppSearchView::showResults(std::vector<uptr<App>>& apps)
{
    // The store leaves the tree before m_retiredStore takes it over, and m_store is nulled so that
    // later searches skip this step.
    if (m_store) {
        m_store->removeFromParent();
        m_retiredStore.reset(m_store);
        m_store = nullptr;
    }
    if (!m_resultView)
        m_resultView = new AppSearchResultView();
    // Placed once, and arranged before the pages are made, because the number of rows on a page
    // depends on the list's height.
    if (!m_resultView->getParent()) {
        placeBelowSearchLine(m_resultView);
        getFlowLayout(dialogLayout)->arrange();
    }
    // This only fills the slots; the cards of the search before stay until reloadPages, so the two
    // calls belong together.
    m_resultView->setResults(apps);
    m_resultView->reloadPages();
}

void AppSearchView::onActivated()
{
    AppManager* manager = AppManager::getInstance();
    // Held in a std::function so that the lambda can call itself for nested groups.
    const std::function<void(UGroup*)> walk = [&](UGroup* group) {
        for (int32_t i = 0; i < group->getChildCount(); ++i) {
            UShape* child = group->getChild(i);
            auto* card = dynamic_cast<AppInfoView*>(child);
            if (card && card->getApp()) {
                // A card whose id the catalogue does not know keeps the app it has.
                if (App* listed = manager->findApp(card->getAppId(), UString()))
                    card->setApp(listed, false);
                // Asked again, since setApp may just have put another object into the card.
                App* app = card->getApp();
                // Idle apps are left out, so no overlay is brought up for them here.
                if (app && (app->getStatus() & busyBits)) {
                    card->showProgress();
                    if (ProgressView* overlay = card->getProgressView()) {
                        const UString state = AppInfoView::stateTextFor(app);
                        if (state == "SetupFail") {
                            overlay->showSetupFail();
                        } else {
                            overlay->getBar()->setStatusText(state);
                            overlay->getText()->setText(state);
                        }
                        overlay->getBar()->setValue(app->getInstallProgress());
                    }
                }
            }
            // Cards are descended into as well when they are groups.
            if (auto* inner = dynamic_cast<UGroup*>(child))
                walk(inner);
        }
    };
    walk(this);
}
