#pragma once

#include "UControllerView.h"

#include <cstdint>
#include <memory>
#include <vector>

class MarketApp;
class ProgressView;
class UButton;
class UFlowLayout;
class UImage;
class UPageView;
class UScrollView;
class UText;

// The page of one market app (titled "AppDetail"), made by name for
// MarketAppInfoController and shown in a main-window tab: a header with the
// icon, name and slogan, the purchase button, the recommend-code line (for a
// recommended app) and the trial button (for an app that can be tried); the
// description; the case screenshots as a carousel, else the product images
// one below the other.
//
// The page starts with a loading placeholder and asks its controller for the
// detail; each "updateDetail" builds it again. Pictures are fetched and
// decoded on a worker and join the page one by one as they come, in the
// order of their lists; only web addresses are fetched. While the model's
// Status shows an install, an overlay covers the icon; the trial button
// follows the Status (MarketAppInfoController::trialKeyFor).
//
// UI thread only.
class MarketAppInfoView : public UControllerView {
    U_DECLARE_CLASS(MarketAppInfoView)
public:
    MarketAppInfoView();
    ~MarketAppInfoView() override;

    void onCreated() override;
    // The recommend line follows the UI language.
    void relayout() override;
    int onEvent(const UString& name, const UValue& value) override;
    // "InstallProgress" and "Status" of the model.
    void onModelChanged(UModel* model, const UString& name) override;

    // How long the overlay stays after a successful install.
    static constexpr uint32_t overlayRemovalDelayMs = 1000;

    UScrollView* getScrollView() const { return m_scroll; }
    UView* getContentView() const { return m_content; }
    UView* getHeader() const { return m_header; }
    UImage* getIcon() const { return m_icon; }
    ProgressView* getProgressView() const { return m_progress; }
    UButton* getTrialButton() const { return m_trial; }
    // The carousel of case screenshots; null without screenshots.
    UPageView* getCarousel() const { return m_carousel; }
    // The number of picture fetches still running for the page as built.
    int pendingPictures() const { return m_pendingPictures; }
    // How many times the page was built.
    uint64_t getBuildCount() const { return m_build; }

private:
    MarketApp* model();
    void build();
    void buildHeader(MarketApp* app);
    void fetchPictures(MarketApp* app);
    // One fetched picture: index in its list, the local path (empty when it
    // did not load) and its height in pixels.
    void onPicture(uint64_t build, bool screenshot, const UString& path, int32_t height);
    UString recommendText(MarketApp* app);
    void showProgress();
    void updateTrialButton();
    void onStatusChanged();

    MarketApp* m_model = nullptr;
    UScrollView* m_scroll = nullptr;
    UView* m_content = nullptr;
    UFlowLayout* m_flow = nullptr;
    UView* m_header = nullptr;
    ProgressView* m_progress = nullptr;
    UImage* m_icon = nullptr;
    UButton* m_trial = nullptr;
    UText* m_recommend = nullptr;
    UPageView* m_carousel = nullptr;
    int32_t m_tallest = 0;
    // Counts the builds: pictures fetched for an earlier one are dropped.
    uint64_t m_build = 0;
    int m_pendingPictures = 0;
    bool m_failureTold = false;
    // Lives as long as the view: timers and pictures hold it weakly.
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};
