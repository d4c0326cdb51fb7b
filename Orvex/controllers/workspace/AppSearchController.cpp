#include "AppSearchController.h"

#include "App.h"
#include "AppEditController.h"
#include "AppInfoView.h"
#include "AppManager.h"
#include "BaseUI.h"
#include "Log.h"
#include "MarketApp.h"
#include "MarketAppInfoController.h"
#include "ServerInvoker.h"
#include "UModel.h"
#include "UZipFile.h"
#include "UtilText.h"

#include <memory>
#include <utility>

U_IMPLEMENT_CLASS(AppSearchController, UController)

U_BEGIN_ACTIONS(AppSearchController, UController)
U_ACTION("Search", AppSearchController::search)
U_ACTION("Import", AppSearchController::importPackage)
U_ACTION("AppDetail", AppSearchController::showAppDetail)
U_END_ACTIONS()

namespace {

// Advanced on the UI thread only: by each search and by each controller's end.
int32_t s_searchSequence = 0;

const UString searchTextName("searchText");

void showWaitBox(const char* key)
{
    if (BaseUI* service = BaseUI::getInstance())
        service->showBox(UString(key), BaseUI::BoxWait, nullptr, nullptr);
}

// A copy of the app that the caller owns; null when none could be made.
template <class Kind>
uptr<Kind> copyOf(App* app)
{
    uptr<UObject> object = app ? app->clone() : nullptr;
    auto* copy = dynamic_cast<Kind*>(object.get());
    if (!copy)
        return nullptr;
    (void)object.release();
    return uptr<Kind>(copy);
}

} // namespace

AppSearchController::AppSearchController(std::vector<uptr<App>> results)
    : m_results(std::move(results))
{
}

AppSearchController::~AppSearchController()
{
    ++s_searchSequence;
    showWaitBox("");
    // The results left are the controller's own: the searches hand over
    // copies and new objects only, never the catalogue's.
    m_results.clear();
}

int AppSearchController::searchSequence()
{
    return s_searchSequence;
}

bool AppSearchController::isAddressLike(const UString& text)
{
    // An empty text is one empty part, and no address.
    if (text.isEmpty())
        return false;
    for (const UString& part : text.splitAny("."))
        if (part != "*" && !Util::isNumber(part))
            return false;
    return true;
}

UString AppSearchController::normalizeSearchText(const UString& raw)
{
    // Only what a log may show of an address: the text may be one.
    ULOG_DEBUG("App search text %s", Util::addressForLog(raw).c_str());
    const UString text = raw.trim().replace(UString("\xEF\xBC\x9A"), UString(":"));
    if (text.byteLength() >= 4 && text.startsWith("http"))
        return text;
    if (isAddressLike(text))
        return UString("http://") + text;
    const int colon = text.indexOf(UString(":"));
    if (colon >= 0 && isAddressLike(text.substring(0, colon)))
        return UString("http://") + text;
    return text;
}

bool AppSearchController::mayRetryAsAddress(const UString& text)
{
    const int dot = text.lastIndexOf('.');
    return dot > 0 && dot < text.length() - 3;
}

void AppSearchController::onViewAttached()
{
    if (!m_results.empty())
        sendEvent(UString("searchApps_OK"), UValue(static_cast<const void*>(&m_results)));
}

bool AppSearchController::getContextMenuItems(UShape* item, std::vector<UMenuItem>& items)
{
    m_selected = nullptr;
    m_selectedCard = 0;
    for (UShape* shape = item; shape; shape = shape->getParent()) {
        if (auto* card = dynamic_cast<AppInfoView*>(shape)) {
            m_selected = card->getApp();
            m_selectedCard = card->getSerial();
            break;
        }
    }
    items.emplace_back(UString("AppDetail"), UString());
    return true;
}

int AppSearchController::onNotify(const UString& name, const UValue& value)
{
    if (name == "AppDetail" && value.kind() == UValue::Pointer) {
        // The card's own app, valid while the card's click runs.
        m_selected = static_cast<App*>(const_cast<void*>(value.toPointer()));
        m_selectedCard = 0;
        return showAppDetail();
    }
    if (name == "AppSearch" && value.toInt() == 13) {
        search();
        return 1;
    }
    return 0;
}

int AppSearchController::search()
{
    const int sequence = ++s_searchSequence;
    UModel* model = getModel(true);
    const UString text = normalizeSearchText(model->getAttribute(searchTextName, UValue(UString())).toString());
    if (text.isEmpty()) {
        // The answer of a search still running is void now: its wait box
        // goes with it.
        showWaitBox("");
        return 1;
    }
    sendEvent(UString("searchApps_Start"), UValue::null());
    showWaitBox("Searching");
    if (Util::isUrl(text))
        searchByAddress(text, sequence);
    else
        searchByKeyword(text, sequence);
    return 1;
}

void AppSearchController::searchByKeyword(const UString& text, int sequence)
{
    ServerInvoker::getInstance()->asyncSearchApps(
        text, [this, sequence, text](int code, std::vector<uptr<App>>& apps) {
            // On the UI thread: the check holds while the answer is handled.
            if (BaseUI::isObjectAlive(this, BaseUI::KindController))
                onSearchDone(sequence, KeywordSearch, true, text, code, apps);
        });
}

void AppSearchController::searchByAddress(const UString& address, int sequence)
{
    AppManager::getInstance()->asyncSearchAppsByAddress(
        address, [this, sequence, address](int code, std::vector<uptr<App>>& apps) {
            if (BaseUI::isObjectAlive(this, BaseUI::KindController))
                onSearchDone(sequence, AddressSearch, false, address, code, apps);
        });
}

void AppSearchController::onSearchDone(int sequence, int kind, bool retry, const UString& text, int code,
                                       std::vector<uptr<App>>& apps)
{
    if (sequence != s_searchSequence)
        return;
    showWaitBox("");
    if (!apps.empty()) {
        showResults(apps);
        return;
    }
    if (kind == KeywordSearch && retry && mayRetryAsAddress(text)) {
        // The wait box is not shown again for the second try.
        searchByAddress(UString("http://") + text, sequence);
        return;
    }
    const char* message = nullptr;
    if (kind == AddressSearch)
        message = code == -2 ? "AppNotDeploy" : "NetworkUnreachable";
    else
        message = code == 0 ? "AppNotFound" : "AppSearchFail";
    sendEvent(UString("searchApps_Fail"), UValue(UString(message)));
}

void AppSearchController::showResults(std::vector<uptr<App>>& apps)
{
    if (!m_openedFromMainWnd) {
        // The view moves the apps out; those it leaves go with the list.
        sendEvent(UString("searchApps_OK"), UValue(static_cast<const void*>(&apps)));
        return;
    }
    auto page = std::make_unique<AppSearchController>(std::move(apps));
    apps.clear();
    page->getModel(true)->setAttribute(searchTextName, getModel(true)->getAttribute(searchTextName, UValue(UString())));
    uptr<UController> child(page.release());
    // A page the show handler did not take goes with `child`.
    showController(child, UString("AppSearch"), Push);
}

int AppSearchController::importPackage()
{
    BaseUI* service = BaseUI::getInstance();
    const UString path = service ? service->openFileDialog(UString(), UString("App package(*.zip)")) : UString();
    if (!path.isEmpty())
        importPackageFile(path);
    return 1;
}

bool AppSearchController::importPackageFile(const UString& path)
{
    uptr<App> app;
    std::unique_ptr<UZipFile> zip = UZipFile::create();
    if (zip->openFile(path)) {
        std::unique_ptr<char[]> bytes;
        // A descriptor is a few kilobytes; a larger entry is no descriptor.
        const int size = zip->readEntryByName(UString("client.esc"), bytes, maxDescriptorBytes);
        if (size > 0)
            app = AppManager::getInstance()->createAppFromXml(
                UString::fromBytes(bytes.get(), static_cast<size_t>(size), "UTF-8"));
    }
    if (!app) {
        ULOG_DEBUG("App package %s gives no app", Util::addressForLog(path).c_str());
        if (BaseUI* service = BaseUI::getInstance())
            service->showBox(UString("AppImportFail"), BaseUI::BoxError, nullptr, getWindow());
        return false;
    }
    std::vector<uptr<App>> apps;
    apps.push_back(std::move(app));
    showResults(apps);
    return true;
}

int AppSearchController::showAppDetail()
{
    App* selected = m_selected;
    if (m_selectedCard != 0) {
        // The card of a context menu may have gone with its page meanwhile.
        AppInfoView* card = AppInfoView::findBySerial(m_selectedCard);
        selected = card ? card->getApp() : nullptr;
    }
    if (!selected)
        return 1;
    // The tab outlives the dialog, and with it the results: it keeps a copy.
    uptr<UController> child;
    UString viewName;
    if (selected->getMarketApp()) {
        uptr<MarketApp> copy = copyOf<MarketApp>(selected);
        if (!copy) {
            ULOG_WARN("No copy could be made of the market app %s", selected->getId().c_str());
            return 1;
        }
        child = std::make_unique<MarketAppInfoController>(copy.release(), true);
        viewName = UString("MarketAppInfo");
    } else {
        uptr<App> copy = copyOf<App>(selected);
        if (!copy) {
            ULOG_WARN("No copy could be made of the app %s", selected->getId().c_str());
            return 1;
        }
        child = std::make_unique<AppEditController>(this, copy.release(), true);
        viewName = UString("AppEdit");
    }
    // A controller the show handler did not take goes with `child`.
    return showController(child, viewName, PlaceByController);
}
