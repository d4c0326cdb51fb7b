#pragma once

#include "UDynaPageView.h"
#include "UString.h"
#include "uptr.h"

#include <memory>
#include <mutex>
#include <vector>

class App;
class Plugin;

// One page of the app store: a paged grid of category cards
// (AppCategoryItemView) for the category named by the page's ID. The list is
// loaded once, when the page is first activated: from its cache file first,
// then from the service.
//
// Three kinds of page:
// - "Mine": the service's list of type "ALL", then every local app of the
//   user that is not internal and not listed yet;
// - "Plugin": the service's extension packages, then every local plug-in;
// - market pages (attribute "market" true): the service's market apps of the
//   page's type; "VELLUM" asks for "LIGHT".
//
// Ownership: the page owns the service's apps of "Mine" and the packages of
// "Plugin", and its cards only refer to them; a catalogue app is found by id
// when its card is made and is never the page's. A market app moves to its
// card, which owns it. Cards go before the objects they show.
//
// Geometry comes from the page flow "appcategory": cards widen to share a
// row but never get narrower than its "ItemMinWidth".
//
// UI thread only; the cache files are read on the worker pool and the service
// answers come back as UI-thread tasks, both dropped once the page died.
class AppCategoryPageView : public UDynaPageView {
public:
    AppCategoryPageView();
    ~AppCategoryPageView() override;

    // The card width of the current page's flow, then the paged relayout.
    void relayout() override;
    // Starts the load while nothing is loaded.
    void onActivated() override;
    // Fills the page, switches to it and lays out; always true.
    bool setCurrentPage(int32_t index) override;
    // 1 for a single page.
    int32_t getPageCount() override;
    uptr<UGroup> createPage(int32_t index) override;
    uptr<UShape> createItem(int32_t index) override;
    // 0 while nothing is loaded.
    int32_t getItemCount() override;
    // Rows by columns of cards of the current page's flow; 0 without a page.
    int32_t countItemsPerPage(const URect& content) override;

    // The bool property "SinglePage".
    void setSinglePage(bool single);
    bool isSinglePage();

    // The type the service is asked for: "ALL" for "Mine", "LIGHT" for
    // "VELLUM", any other id unchanged.
    static UString requestTypeFor(const UString& pageId);

    // The lists as the loads set them (UI thread); each rebuilds the pages.
    // "Mine": the apps the service (or its cache) listed, then the local ones.
    void setMineApps(std::vector<uptr<App>>&& listed);
    void setMarketApps(std::vector<uptr<App>>&& apps);
    // "Plugin": the service's packages, then every local plug-in.
    void setPlugins(std::vector<uptr<Plugin>>&& packages);

    // -1 while nothing is loaded, else the number of entries listed.
    int32_t getLoadedCount();

private:
    void loadMine(const UString& cachePath);
    void loadMarket(const UString& requestType, const UString& cachePath);
    void loadPlugins();
    // Whether the page is still there, on the UI thread.
    static bool alive(const std::weak_ptr<char>& life);

    // One entry of "Mine" or "Plugin": an object the page keeps, or the id
    // of the catalogue's app or plug-in.
    struct Entry {
        App* kept = nullptr;
        UString localId;
    };

    // Guards the lists and the count; taken before the catalogue's lock.
    std::recursive_mutex m_listLock;
    int32_t m_itemCount = -1;
    std::vector<uptr<App>> m_mineApps;
    std::vector<Entry> m_mineList;
    std::vector<UString> m_listedIds;
    std::vector<uptr<Plugin>> m_packages;
    std::vector<Entry> m_pluginList;
    // A slot empties when its app moves to a card.
    std::vector<uptr<App>> m_marketList;
    // The card width the last relayout set, given to the pages made later.
    int32_t m_cardWidth = 0;
    // Expires with the page; the loads' continuations hold it weakly.
    std::shared_ptr<char> m_life = std::make_shared<char>();
};
