#include "MarketAppInfoController.h"

#include "App.h"
#include "AppContext.h"
#include "AppController.h"
#include "AppManager.h"
#include "BaseUI.h"
#include "Log.h"
#include "MPTool.h"
#include "MarketApp.h"
#include "ServerInvoker.h"
#include "ThreadPool.h"
#include "UControllerView.h"
#include "UBag.h"
#include "UICallback.h"
#include "UJsonDocument.h"
#include "UtilFile.h"
#include "UtilText.h"

#include <chrono>
#include <memory>
#include <thread>
#include <utility>

U_IMPLEMENT_CLASS(MarketAppInfoController, UController)

U_BEGIN_ACTIONS(MarketAppInfoController, UController)
    U_ACTION("purchase", MarketAppInfoController::onPurchase)
    U_ACTION("trial", MarketAppInfoController::onTrial)
U_END_ACTIONS()

namespace {

constexpr std::time_t cacheLifetime = 43200;
constexpr int failedBit = 0x1;
constexpr int updateBit = 0x2;
constexpr int busyBits = 0xFF00;

const UString modelDestroy("MODEL-DESTROY");

bool isMirrored(const UString& key)
{
    return key == "Status" || key == "InstallProgress" || key == "InstallError";
}

// The detail held in the cache file: the service's answer object for the app.
uptr<MarketApp> readCachedDetail(const UString& path)
{
    if (path.isEmpty() || Util::getPathType(path) != Util::PATH_FILE)
        return nullptr;
    uptr<UJsonDocument> document = UJsonDocument::create();
    if (!document->load(path))
        return nullptr;
    UJsonObject* record = document->getRootObject();
    return record ? AppManager::createMarketApp(record) : nullptr;
}

} // namespace

MarketAppInfoController::MarketAppInfoController(MarketApp* model, bool owned)
{
    if (model && !owned) {
        // The giver keeps its object and may free it while the tab stays open.
        uptr<UObject> object = model->clone();
        if (auto* copy = dynamic_cast<MarketApp*>(object.get())) {
            object.release();
            bindModel(copy, true);
        } else {
            ULOG_ERROR("Market app %s: no copy could be made for its page", model->getId().c_str());
        }
    } else if (model) {
        bindModel(model, true);
    }
    followListed();
}

MarketAppInfoController::~MarketAppInfoController()
{
    unfollow();
}

MarketApp* MarketAppInfoController::getMarketApp()
{
    return dynamic_cast<MarketApp*>(getModel(false));
}

UString MarketAppInfoController::getTabKey()
{
    MarketApp* app = getMarketApp();
    return app ? app->getId() : UString();
}

void MarketAppInfoController::onViewCreated(UControllerView* view)
{
    // Nothing here needs the controller that opened the page, which may go
    // (a dialog closed) while the tab stays.
    setParent(nullptr);
    showViewInTab(view);
}

bool MarketAppInfoController::isCacheFileExpired(const UString& path, std::time_t now)
{
    if (path.isEmpty())
        return true;
    const uint64_t fileTime = Util::getFileModifyTime(path);
    if (fileTime == 0)
        return true;
    const std::time_t written = Util::fileTimeToUnixTime(fileTime);
    // A file from the future (a clock set back, a copied cache) says nothing
    // about how old its answer is.
    return written > now || now - written > cacheLifetime;
}

UString MarketAppInfoController::cachePathFor(const UString& appId)
{
    if (appId.isEmpty() || !App::isSafeFolderName(appId))
        return UString();
    return AppContext::getInstance()->getWorkPath() + UString("/temp/store/") + appId + UString(".json");
}

// --- The detail ---

int MarketAppInfoController::onNotify(const UString& name, const UValue& value)
{
    if (name != "getAppInfo")
        return UController::onNotify(name, value);
    MarketApp* app = getMarketApp();
    ThreadPool* pool = AppContext::getInstance(true)->getThreadPool();
    if (!app || !pool)
        return 0;
    const UString id = app->getId();
    // An offer whose id the app model refused has none to ask for.
    if (id.isEmpty())
        return 0;
    const UString path = cachePathFor(id);
    // Results come back to the UI thread, where the controller is looked up
    // before anything of it is touched.
    const auto deliver = [this](uptr<MarketApp> detail) {
        std::shared_ptr<MarketApp> held(detail.release());
        BaseUI::postIfAlive(
            this, BaseUI::KindController, [this, held] { takeDetail(*held); }, false);
    };
    const bool queued = pool->post([id, path, deliver] {
        if (uptr<MarketApp> cached = readCachedDetail(path))
            deliver(std::move(cached));
        if (!isCacheFileExpired(path))
            return;
        // The page shows the cached detail before the service's answer
        // builds it again.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ServerInvoker::getInstance()->asyncGetMarketAppDetail(id, path, [deliver](int code, uptr<App> answer) {
            auto* detail = dynamic_cast<MarketApp*>(answer.get());
            if (code != 0 || !detail)
                return;
            answer.release();
            deliver(uptr<MarketApp>(detail));
        });
    });
    if (!queued)
        ULOG_DEBUG("market app %s: detail not fetched, the worker pool is stopping", id.c_str());
    return 0;
}

void MarketAppInfoController::takeDetail(MarketApp& detail)
{
    MarketApp* model = getMarketApp();
    if (!model)
        return;
    model->setSlogan(detail.getSlogan());
    model->setDetail(detail.getDetail());
    model->setVendor(detail.getVendor());
    model->setRecommendCode(detail.getRecommendCode());
    model->caseScreenshots = detail.caseScreenshots;
    model->productImages = detail.productImages;
    sendEvent(UString("updateDetail"), UValue(static_cast<int32_t>(0)));
}

// --- Actions ---

int MarketAppInfoController::onPurchase()
{
    MarketApp* app = getMarketApp();
    if (!app)
        return 1;
    // The sign-on address needs a token from the service: a worker asks for
    // it, with the address copied off the model.
    const UString url = app->getAppURL();
    const UString id = app->getId();
    ThreadPool* pool = AppContext::getInstance(true)->getThreadPool();
    if (!pool || !pool->post([url, id] { MarketApp::openSsoAddress(url, id); }))
        ULOG_DEBUG("market app %s not opened: the worker pool is stopping", id.c_str());
    return 1;
}

UString MarketAppInfoController::trialKeyFor(MarketApp* app)
{
    if (!app)
        return UString("Trial");
    const int status = app->getStatus();
    const int operation = (status & busyBits) >> 8;
    if (operation == 1)
        return UString("Installing");
    if (status & failedBit)
        return UString("SetupFail");
    if (operation != 0)
        return UString("Added");
    if (app->isInstalled() && AppManager::isUserApp(app->getId()))
        return UString((status & updateBit) ? "Upgrade" : "Open");
    return UString("Trial");
}

bool MarketAppInfoController::isTrialKeyEnabled(const UString& key)
{
    return key == "Trial" || key == "Open" || key == "Upgrade";
}

int MarketAppInfoController::onTrial()
{
    MarketApp* app = getMarketApp();
    if (!app)
        return 1;
    const UString id = app->getId();
    if (!app->getCanDirectTry()) {
        const UString url = app->getAppURL();
        if (!Util::isWebAddress(url)) {
            ULOG_DEBUG("market app %s: trial page not opened, no web address", id.c_str());
            return 1;
        }
        MPTool::instance()->openUrlInBrowser(url, UString());
        return 1;
    }
    const UString key = trialKeyFor(app);
    if (key == "Open") {
        AppController::startById(id, 0, false);
    } else if (key == "Upgrade") {
        followListed();
        AppManager::getInstance()->asyncUpgradeApp(id, nullptr);
    } else if (key == "Trial") {
        installCopy();
    }
    return 1;
}

void MarketAppInfoController::installCopy()
{
    MarketApp* app = getMarketApp();
    uptr<UObject> object = app ? app->clone() : nullptr;
    auto* copy = dynamic_cast<App*>(object.get());
    if (!copy) {
        ULOG_ERROR("Install of market app %s: no copy could be made of it", app ? app->getId().c_str() : "");
        return;
    }
    object.release();
    uptr<App> installed(copy);
    // The catalogue takes the copy over and lists it; the page's own object
    // follows it from before its first change.
    follow(copy);
    AppManager::getInstance()->asyncInstallApp(
        std::move(installed), makeUICallback<UBag&>(
                                  [this](UBag& record) {
                                      if (BaseUI::isObjectAlive(this, BaseUI::KindController))
                                          onInstallRecord(record);
                                  },
                                  true));
}

void MarketAppInfoController::onInstallRecord(UBag& record)
{
    if (record.get(UString("stage")).toInt() != 1 || record.get(UString("result")).toBool())
        return;
    // An install the catalogue refused before listing its copy leaves no
    // object to follow: the page's own shows the failure.
    MarketApp* app = getMarketApp();
    if (app && (app->getStatus() & busyBits))
        app->setStatus((app->getStatus() & 0xFF) | failedBit);
}

// --- Following the listed app ---

void MarketAppInfoController::followListed()
{
    MarketApp* app = getMarketApp();
    if (!app || app->getId().isEmpty())
        return;
    App* listed = AppManager::getInstance()->findUserApp(app->getId());
    if (!listed || listed == m_followed)
        return;
    follow(listed);
    const int status = listed->getStatus();
    mirror(UString("InstallError"), status, listed->getInstallProgress(), listed->getInstallError());
    mirror(UString("Status"), status, listed->getInstallProgress(), listed->getInstallError());
}

void MarketAppInfoController::follow(App* app)
{
    if (!app || app == m_followed)
        return;
    unfollow();
    auto gone = std::make_shared<std::atomic<bool>>(false);
    m_followed = app;
    m_followedGone = gone;
    m_followId = app->addListener(3, [this, gone](UModel* source, const UString& key) {
        if (key == modelDestroy) {
            gone->store(true);
            BaseUI::postIfAlive(
                this, BaseUI::KindController,
                [this, source] {
                    if (m_followed == source) {
                        m_followed = nullptr;
                        m_followId = 0;
                    }
                },
                false);
            return true;
        }
        if (!isMirrored(key))
            return true;
        // Read here, while the app surely lives; the controller may be gone
        // by the time the UI thread runs the copy.
        auto* app = static_cast<App*>(source);
        const int status = app->getStatus();
        const int progress = app->getInstallProgress();
        const UString error = app->getInstallError();
        BaseUI::postIfAlive(
            this, BaseUI::KindController,
            [this, source, key, status, progress, error] {
                if (m_followed == source)
                    mirror(key, status, progress, error);
            },
            false);
        return true;
    });
}

void MarketAppInfoController::unfollow()
{
    if (m_followed && m_followedGone && !m_followedGone->load() && BaseUI::isObjectAlive(m_followed, BaseUI::KindApp))
        m_followed->removeListener(m_followId);
    m_followed = nullptr;
    m_followId = 0;
    m_followedGone.reset();
}

void MarketAppInfoController::mirror(const UString& key, int status, int progress, const UString& error)
{
    MarketApp* app = getMarketApp();
    if (!app)
        return;
    if (key == "InstallProgress") {
        app->setInstallProgress(progress);
    } else if (key == "InstallError") {
        app->setInstallError(error);
    } else if (key == "Status") {
        // The failure text is there before the page reads the failure.
        app->setInstallError(error);
        app->setStatus(status);
    }
}
