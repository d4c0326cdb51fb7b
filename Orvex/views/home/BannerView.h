#pragma once

#include "BannerConfig.h"
#include "UPageView.h"

#include <memory>

// The banner carousel at the top of the home view (210 px high): one page per
// published banner whose image the image cache has, the next page every 10 s
// and on a click on the carousel, a banner's link opened in the default
// browser. The built-in image "banner" ("banner_En" in English) stands in
// when it is the only banner; with two or more banners it gets no page.
//
// The banners come from the cached banner file that the banner download keeps
// ("<work>/downloads/banners/banners<user>_v2.json"); the registry value
// "BannerFlag" "1" leaves every published banner out. The home view decides
// whether the carousel is shown, folded or expanded.
//
// UI thread only.
class BannerView : public UPageView {
    U_DECLARE_CLASS(BannerView)
public:
    static constexpr int height = 210;
    static constexpr int32_t switchIntervalMs = 10000;

    BannerView();
    // Resets the configuration before it lets it go.
    ~BannerView() override;

    void onCreated() override;
    // Hidden: no switch (the timer's and the clicks' alike).
    bool setCurrentPage(int32_t index) override;

    // The cached file read into a new configuration (defaults when it is
    // missing or bad), without its banners when "BannerFlag" is "1".
    static uptr<BannerConfig> loadBanners();
    // The cached banner file of the signed-in user (or "anonymous").
    static UString cachePath();
    // "BannerFlag" is "1".
    static bool bannersForbidden();

    // Re-reads the file into the view's own configuration and rebuilds; without
    // `force` only while no configuration was applied.
    void reloadBanners(bool force);
    // The configuration the home view applies (shared), marked as applied.
    void setConfig(std::shared_ptr<BannerConfig> config);
    const std::shared_ptr<BannerConfig>& getConfig() const { return m_config; }
    bool isConfigApplied() const { return m_configApplied; }

    // The built-in banner in front, unless it is forbidden.
    void addDefaultBanner();
    // One page per banner with a loadable image (see the class comment); a
    // set without banners keeps the pages it has.
    void buildPages();
    // Headline and second line on each page, when page i shows banner i.
    void addBannerTexts();
    // The caption's background follows the page shown.
    void refreshCaption();
    // The rebuild of the three steps above, with a relayout between.
    void rebuild();

private:
    int onClick();

    std::shared_ptr<BannerConfig> m_config;
    bool m_configApplied = false;
};

// Reads the banner file at the path into the configuration; a missing,
// unreadable or malformed file leaves it as it was and answers false.
bool parseBannerConfig(const UString& path, BannerConfig* config);
