/*
 * Builds the detail page of an app from the controller's model and keeps it in step with that
 * model. onCreated shows a placeholder and asks the controller for the detail; "updateDetail" then
 * throws the children away and runs build, which lays out header, text and picture area and starts
 * one worker task for the pictures. Each build has a number, and a picture that comes back with an
 * older one is ignored. Changes of the model's status and progress drive the overlay on the icon
 * and the trial button. Closures that outlive a call hold m_life weakly and test it before they
 * touch the page.
 */
#include "MarketAppInfoView.h"

#include "App.h"
#include "AppContext.h"
#include "AppManager.h"
#include "BaseUI.h"
#include "Log.h"
#include "MarketApp.h"
#include "MarketAppInfoController.h"
#include "ProgressView.h"
#include "ThreadPool.h"
#include "UButton.h"
#include "UFlowLayout.h"
#include "UImage.h"
#include "UImageManager.h"
#include "ULocalization.h"
#include "UPageView.h"
#include "UProgressBar.h"
#include "UScrollView.h"
#include "UText.h"
#include "UtilText.h"

#include <utility>

U_IMPLEMENT_CLASS(MarketAppInfoView, UControllerView)

namespace {

// placeItem's hints.
constexpr int32_t FlowOn = 0;
// A case screenshot or product image starts its own line; the header's blocks share one.
constexpr int32_t NewLine = 1;
constexpr int32_t SameLine = 2;
constexpr int32_t Left = 0;
constexpr int32_t Right = 2;

constexpr int failedBit = 0x1;
constexpr int32_t grey = static_cast<int32_t>(0xFF808080);

// The page's columns: the icon, the title block (400) and the button block,
// with the header's item space between them.
constexpr int32_t titleWidth = 400;
// With two gaps of 10 the columns leave 800 - 400 - 300 - 20 = 80 for the icon.
constexpr int32_t buttonsWidth = 300;
constexpr int32_t headerWidth = 800;
constexpr int32_t pageWidth = headerWidth;

// A picture address the page fetches: a web address, "//" ones taken as http.
UString pictureAddress(const UString& reference)
{
    const UString address = reference.startsWith("//") ? UString("http:") + reference : reference;
    return Util::isWebAddress(address) ? address : UString();
}

UButton* makeButton(const char* key, const char* id)
{
    auto* button = new UButton(UString(key), UString());
    button->setID(UString(id));
    button->setHeight(24);
    return button;
}

} // namespace

MarketAppInfoView::MarketAppInfoView()
    : UControllerView(UString())
{
    setTitle(UString("AppDetail"));
}

MarketAppInfoView::~MarketAppInfoView() = default;

// Looks the model up again on each call and compares it with the one seen in onCreated, so m_model
// itself is only compared and not followed. The result is null once the controller has dropped or
// exchanged its model, and callers must allow for that.
MarketApp* MarketAppInfoView::model()
{
    UController* controller = getController(false);
    auto* app = controller ? dynamic_cast<MarketApp*>(controller->getModel(false)) : nullptr;
    // The controller's model is the page's for the page's whole life; one it
    // let go of is not used.
    return app == m_model ? app : nullptr;
}

void MarketAppInfoView::onCreated()
{
    UControllerView::onCreated();
    UController* controller = getController(false);
    m_model = controller ? dynamic_cast<MarketApp*>(controller->getModel(false)) : nullptr;
    // Without a model of the right type the page stays empty: no placeholder is made and nothing
    // is asked.
    if (!m_model)
        return;
    auto* loading = new UView();
    loading->setID(UString("loading"));
    loading->setPlaceholder(UString("PageLoading"));
    loading->setPosition(1);
    loading->setLeft(0)->setTop(0)->setToRight(0)->setToBottom(0);
    getFlowLayout(UString())->placeItem(loading, FlowOn, Left);
    // Asked only after the placeholder is in place: build clears the children, so an answer that
    // came during this call would still remove it.
    controller->onNotify(UString("getAppInfo"), UValue(static_cast<int32_t>(0)));
}

int MarketAppInfoView::onEvent(const UString& name, const UValue& value)
{
    if (name == "updateDetail")
        build();
    // The base class gets the event as well, after the page has been rebuilt.
    return UControllerView::onEvent(name, value);
}

void MarketAppInfoView::relayout()
{
    UControllerView::relayout();
    // The line exists only for a recommended app and only after a build, hence the test.
    if (m_recommend)
        if (MarketApp* app = model())
            m_recommend->setText(recommendText(app));
}

UString MarketAppInfoView::recommendText(MarketApp* app)
{
    return UString::format(ULocalization::tr(UString("RecommendCode")).c_str(), app->getRecommendCode().c_str());
}

// --- Building ---

void MarketAppInfoView::build()
{
    MarketApp* app = model();
    if (!app)
        return;
    // Every pointer below refers to a child that goes here, so all are cleared before anything
    // else can use them. The rest of the class takes a null pointer to mean that the part is not
    // on the page.
    removeAllChildren(false);
    m_scroll = nullptr;
    m_content = nullptr;
    m_flow = nullptr;
    m_header = nullptr;
    m_progress = nullptr;
    m_icon = nullptr;
    m_trial = nullptr;
    m_recommend = nullptr;
    m_carousel = nullptr;
    m_tallest = 0;
    // Raised before fetchPictures captures it, so that pictures still under way for the previous
    // build no longer match.
    ++m_build;

    m_scroll = new UScrollView();
    m_scroll->setPosition(1);
    m_scroll->setLeft(0)->setTop(0)->setToRight(0)->setToBottom(0);
    getFlowLayout(UString())->placeItem(m_scroll, FlowOn, Left);
    m_content = new UView();
    m_flow = m_content->getFlowLayout(UString("dialog"));
    // The content joins the window first, so that every shape added to it is
    // made at once.
    m_scroll->setContentView(m_content);

    // Makes m_header and adds it to the content; the flow places it only after that.
    buildHeader(app);
    m_flow->placeItem(m_header, SameLine, Left);

    auto* description = new UText(app->getLocalizedDescription());
    description->setFontSize(11);
    description->setAutoWrap(true);
    description->setWidth(pageWidth);
    m_flow->placeItem(description, NewLine, Left);

    // Without screenshots m_carousel stays null, and onPicture puts product images straight into
    // the flow.
    if (!app->caseScreenshots.empty()) {
        m_carousel = new UPageView();
        m_carousel->setWidth(pageWidth);
        // Just the strip below the pictures; onPicture raises the height as they arrive.
        m_carousel->setHeight(20);
        m_flow->placeItem(m_carousel, NewLine, Left);
    }
    fetchPictures(app);
    m_content->relayout();
    updateTrialButton();
    // The old overlay went with the old children; if an install is still running, this puts a new
    // one over the new icon.
    onStatusChanged();
}

void MarketAppInfoView::buildHeader(MarketApp* app)
{
    m_header = new UView();
    m_header->setID(UString("baseInfo"));
    m_header->setWidth(headerWidth)->setHeight(80);
    // The header joins the content before its children, which are made as
    // they are added.
    m_content->addChild(m_header);
    UFlowLayout* headerFlow = m_header->getFlowLayout(UString());
    headerFlow->setItemSpace(10);

    m_icon = new UImage(app->getIconPath(false), UString("app"));
    m_icon->setID(UString("appIcon"));
    headerFlow->addItem(m_icon);

    auto* title = new UView();
    title->setWidth(titleWidth)->setHeight(80);
    m_header->addChild(title);
    UFlowLayout* titleFlow = title->getFlowLayout(UString());
    titleFlow->setLineSpace(20);
    auto* name = new UText(app->getLocalizedName(), UString("searchinfoname"));
    name->setID(UString("appNameInfo"));
    name->setHeight(24);
    titleFlow->addItem(name);
    auto* slogan = new UText(app->getSlogan());
    slogan->setID(UString("appSlogan"));
    slogan->setHeight(20);
    slogan->setTop(60);
    titleFlow->placeItem(slogan, NewLine, Left);

    auto* buttons = new UView();
    buttons->setWidth(buttonsWidth)->setHeight(80);
    m_header->addChild(buttons);
    UFlowLayout* buttonFlow = buttons->getFlowLayout(UString());
    buttonFlow->setItemSpace(10);
    UButton* consult = makeButton("Consult", "consult");
    // Made and placed in the row, but not shown.
    consult->setHidden(true);
    buttonFlow->addItem(consult);
    UButton* purchase = makeButton("Purchase", "purchase");
    purchase->setPosition(1);
    purchase->setToRight(120);
    purchase->addEventHandler(UString("click"), [this](UShape* shape, void* data) { return onButtonClick(shape, data) ? 1 : 0; });
    buttonFlow->placeItem(purchase, SameLine, Right);
    // For other values m_recommend stays null and relayout has no text to renew.
    if (app->getRecommend() == 1) {
        m_recommend = new UText(recommendText(app));
        m_recommend->setID(UString("recommendCode"));
        m_recommend->setFontSize(9);
        m_recommend->setTextColor(grey);
        m_recommend->setPosition(1);
        m_recommend->setHeight(20);
        m_recommend->setTop(24);
        m_recommend->setToRight(0);
        buttonFlow->placeItem(m_recommend, NewLine, Right);
    }
    // m_trial stays null for an app that cannot be tried; updateTrialButton tests for that.
    if (app->getCanTry()) {
        m_trial = makeButton("Trial", "trial");
        // Replaces the "Trial" label at once with the key for the present status, which build's
        // updateTrialButton sets again together with the enabled state.
        m_trial->setText(MarketAppInfoController::trialKeyFor(app));
        m_trial->addEventHandler(UString("click"), [this](UShape* shape, void* data) { return onButtonClick(shape, data) ? 1 : 0; });
        buttonFlow->placeItem(m_trial, SameLine, Left);
    }

    // The two blocks are placed in the header's row only now, when their own contents are
    // complete.
    headerFlow->addItem(title);
    headerFlow->placeItem(buttons, SameLine, Right);
}

// --- Pictures ---

void MarketAppInfoView::fetchPictures(MarketApp* app)
{
    // The choice rests on the list, not on its usable addresses: if no screenshot has a web
    // address, the product images are not taken instead.
    const bool screenshots = !app->caseScreenshots.empty();
    std::vector<UString> addresses;
    for (const UString& reference : screenshots ? app->caseScreenshots : app->productImages) {
        const UString address = pictureAddress(reference);
        if (!address.isEmpty())
            addresses.push_back(address);
        else if (!reference.isEmpty())
            ULOG_DEBUG("market app %s: picture skipped, no web address", app->getId().c_str());
    }
    // Reset before the early returns, so that a count left by the previous build does not linger.
    m_pendingPictures = 0;
    if (addresses.empty())
        return;
    // The worker resolves the addresses against a copy of its own: the page's
    // model may go while the pictures download.
    uptr<UObject> object = app->clone();
    // A clone that is no App leaves this pointer empty and stays with the uptr, which deletes it
    // on return.
    std::shared_ptr<App> copy(dynamic_cast<App*>(object.get()));
    if (!copy)
        return;
    // From here the shared pointer is the sole owner; without the release the clone would be
    // deleted twice.
    object.release();
    ThreadPool* pool = AppContext::getInstance(true)->getThreadPool();
    const uint64_t build = m_build;
    std::weak_ptr<int> life = m_life;
    const auto task = [this, life, copy, addresses, build, screenshots] {
        // One address after the other, each with its own post, which keeps the pictures in list
        // order. A failed one is posted too, with an empty path, so that the pending count still
        // goes down.
        for (const UString& address : addresses) {
            UString path = copy->resolveIcon(address, true);
            int32_t height = 0;
            if (!path.isEmpty() && UImageManager::instance()->hasImage(path)) {
                std::shared_ptr<UBitmap> image = UImageManager::instance()->getImage(path);
                height = image ? image->getHeight() : 0;
            }
            // A picture that cannot be decoded, or has no height, is treated like one that did not
            // load.
            if (height <= 0)
                path = UString();
            // The view dies on the UI thread only: alive there means alive.
            BaseUI::post(
                [this, life, build, screenshots, path, height] {
                    if (life.lock())
                        onPicture(build, screenshots, path, height);
                },
                false);
        }
    };
    // Setting the count after the post is early enough: onPicture runs on the UI thread, which is
    // busy here. If the task is refused, the count stays 0.
    if (pool && pool->post(task))
        m_pendingPictures = static_cast<int>(addresses.size());
}

void MarketAppInfoView::onPicture(uint64_t build, bool screenshot, const UString& path, int32_t height)
{
    // Tested before the count is touched, because m_pendingPictures already belongs to the newer
    // build.
    if (build != m_build || !m_content)
        return;
    if (m_pendingPictures > 0)
        --m_pendingPictures;
    // Addresses that do not load leave nothing behind.
    if (path.isEmpty())
        return;
    if (screenshot && m_carousel) {
        auto* page = new UView();
        auto* image = new UImage(path, UString());
        image->setPosition(1);
        image->setLeft(0)->setTop(0)->setToRight(0);
        image->setAnchor(0);
        page->addChild(image);
        m_carousel->addPage(page);
        // The carousel grows to its tallest page and does not shrink: heights of 300, 450 and 200
        // give it 320, 470 and 470.
        if (height > m_tallest)
            m_tallest = height;
        m_carousel->setHeight(m_tallest + 20);
    } else if (!screenshot) {
        auto* image = new UImage(path, UString());
        image->setID(UString("productImg"));
        image->setLeft(0)->setTop(0)->setToRight(0);
        image->setAnchor(10);
        image->setWidth(pageWidth);
        image->setHeight(height);
        m_flow->placeItem(image, NewLine, Left);
    }
    m_content->relayout();
    redraw();
}

// --- The install overlay and the trial button ---

void MarketAppInfoView::showProgress()
{
    MarketApp* app = model();
    // Does nothing if an overlay is already up or the header has not been built, so callers look
    // at m_progress afterwards.
    if (!m_icon || m_progress || !app || !m_header)
        return;
    m_progress = new ProgressView(app, 0);
    m_progress->setPosition(1);
    // Takes over the icon's rectangle so as to cover it exactly.
    m_progress->setBounds(m_icon->getClientRect());
    m_header->getFlowLayout(UString())->placeItem(m_progress, FlowOn, Left);
}

void MarketAppInfoView::onModelChanged(UModel* changed, const UString& name)
{
    UControllerView::onModelChanged(changed, name);
    MarketApp* app = model();
    // Changes of other models go to the base class only.
    if (!app || changed != app)
        return;
    if (name == "InstallProgress") {
        // A progress report that comes in after the install has ended would otherwise bring the
        // overlay back.
        if (app->getStatus() < 256)
            return;
        showProgress();
        if (m_progress)
            m_progress->getBar()->setValue(app->getInstallProgress());
    } else if (name == "Status") {
        onStatusChanged();
    }
}

void MarketAppInfoView::onStatusChanged()
{
    MarketApp* app = model();
    if (!app || !m_header)
        return;
    const int status = app->getStatus();
    // The low 16 bits decide whether an overlay is opened: a status of 65792 (0x10100) gives 256
    // here and counts as installing.
    const auto s = static_cast<int16_t>(status);
    if (!m_progress) {
        // With no overlay up, only values from 256 to 511 open one. An end status, good or bad,
        // then changes just the trial button, so opening the page of an app that failed earlier
        // shows no error box.
        if (s < 256 || s >= 512) {
            updateTrialButton();
            return;
        }
        showProgress();
        if (!m_progress) {
            updateTrialButton();
            return;
        }
    }
    // The overlay is up and the install is over. Status 0 has the failed bit clear and fills the
    // bar; status 1 has it set and shows the failure. From 256 on, the overlay is left as it is.
    if (status < 256) {
        if (!(status & failedBit)) {
            m_progress->getBar()->setValue(100);
            // Lets a failure of a later install be told again.
            m_failureTold = false;
            std::weak_ptr<int> life = m_life;
            if (BaseUI* service = BaseUI::getInstance())
                service->setTimer(overlayRemovalDelayMs, [this, life] {
                    // Within the delay the view may have died, or a build may have cleared the
                    // overlay.
                    if (life.lock() && m_progress) {
                        m_progress->deleteLater(0);
                        m_progress = nullptr;
                    }
                    return false;
                });
        } else {
            // The overlay is not removed after a failure; it stays to show it.
            m_progress->showSetupFail();
            // The status can be reported again while the overlay is up; the box appears only for
            // the first report.
            if (!m_failureTold) {
                m_failureTold = true;
                const UString text =
                    UString::format(ULocalization::tr(UString("AppSetupFail")).c_str(), app->getLocalizedName().c_str())
                    + " " + app->getInstallError();
                if (BaseUI* service = BaseUI::getInstance())
                    service->showBox(text, BaseUI::BoxError, nullptr, getWindow());
            }
        }
    }
    updateTrialButton();
}

void MarketAppInfoView::updateTrialButton()
{
    if (!m_trial)
        return;
    // The key decides both the label and whether the button can be pressed, so the two cannot
    // disagree.
    const UString key = MarketAppInfoController::trialKeyFor(model());
    m_trial->setText(key);
    m_trial->setDisabled(!MarketAppInfoController::isTrialKeyEnabled(key));
}
