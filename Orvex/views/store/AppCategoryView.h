#pragma once

#include "CategoryInfo.h"
#include "UControllerView.h"
#include "uptr.h"

#include <memory>
#include <vector>

class UNaviRadio;
class UPageView;

// The app store of the add-app dialog: a row of category tabs over one page
// per category (AppCategoryPageView). The first tab is always "Mine", the
// user's own apps; the others are the app types the service offers, each a
// market page.
//
// The categories come from a small cache file, "<work>/temp/store/category",
// read on the worker pool when the view is made, and from the service, asked
// when the file is missing, empty or older than twelve hours. A service list
// that differs from the cached one (in an id or a name) rebuilds the tabs and
// rewrites the file; every good answer renews the file's time.
//
// The file holds "id,name;" per category. A "," ";" or "%" inside an id or
// a name is written percent-encoded ("%2C", "%3B", "%25"), so that every
// entry reads back as written; a part that does not split into exactly two
// fields is skipped.
//
// No controller, no events. UI thread only; the continuations of the cache
// read and of the service call are dropped once the view died.
class AppCategoryView : public UControllerView {
public:
    AppCategoryView();
    ~AppCategoryView() override;

    // Builds the tab row and the page area and starts reading the cache.
    void onCreated() override;
    int onEvent(const UString& name, const UValue& value) override;

    // "<work>/temp/store/category".
    static UString getCachePath();
    // The cache file's text of a list, and the list of a text.
    static UString formatCategories(const std::vector<uptr<CategoryInfo>>& categories);
    static std::vector<uptr<CategoryInfo>> parseCategories(const UString& text);

    UNaviRadio* getTabRow() const { return m_tabs; }
    UPageView* getPageArea() const { return m_pages; }
    const std::vector<uptr<CategoryInfo>>& getCategories() const { return m_categories; }

private:
    void onCachedList(std::vector<uptr<CategoryInfo>>&& list, bool fresh);
    void askService();
    void onServiceList(int code, std::vector<uptr<CategoryInfo>>& list);
    // "Mine", then the list's categories as market pages; the tabs bound.
    void build(const std::vector<uptr<CategoryInfo>>& list);
    void addCategory(const UString& id, const UString& text, bool market);
    void removeAll();

    // Children of the view.
    UNaviRadio* m_tabs = nullptr;
    UPageView* m_pages = nullptr;
    UString m_cachePath;
    std::vector<uptr<CategoryInfo>> m_categories;
    // Expires with the view; the continuations hold it weakly.
    std::shared_ptr<char> m_life = std::make_shared<char>();
};
