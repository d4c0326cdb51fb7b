#pragma once

#include "UControllerView.h"

#include <vector>

class App;
class AppCategoryView;
class AppSearchResultView;
class UEdit;

// The add-app dialog page (AppSearchController), titled "AddApp": the search
// edit (with its input history) and the "Search" button on the first line,
// a line below them, and below that the app store (AppCategoryView) until
// the first results come, then the result list (AppSearchResultView) for the
// rest of the page's life. Failures are told in an error box. Whenever the
// page becomes active, its cards catch up with the installs that run.
//
// Results are taken out of the controller's list during its event; those
// that come before the page is built wait in the view's own list.
//
// UI thread only.
class AppSearchView : public UControllerView {
    U_DECLARE_CLASS(AppSearchView)
public:
    AppSearchView();
    ~AppSearchView() override;

    void onCreated() override;
    // "searchApps_Start", "searchApps_OK" and "searchApps_Fail"; 1 for them,
    // 0 for any other (which the base does not see).
    int onEvent(const UString& name, const UValue& value) override;
    // The cards take the catalogue's objects of their ids and show the
    // progress of operations that run on them.
    void onActivated() override;
    // Enter (13) tells the controller "AppSearch" with 13; other keys are not
    // handled.
    bool onSearchKeyDown(int32_t keyCode);

    // The apps replace the result list's (which is made and placed the first
    // time, taking the store's place); the vector is left empty.
    void showResults(std::vector<uptr<App>>& apps);

    AppSearchResultView* getResultView() const { return m_resultView; }
    // The store while it is shown; null once results took its place.
    AppCategoryView* getStoreView() const { return m_store; }
    UEdit* getSearchEdit() const { return m_edit; }
    // Results that came before the page was built.
    const std::vector<uptr<App>>& getPendingResults() const { return m_pending; }

private:
    // The room below the search line: the store's and the result list's.
    void placeBelowSearchLine(UShape* shape);

    AppSearchResultView* m_resultView = nullptr;
    AppCategoryView* m_store = nullptr;
    // A store that results replaced: kept off the page until the page goes,
    // so that nothing of its own that is still running finds it gone.
    uptr<AppCategoryView> m_retiredStore;
    UEdit* m_edit = nullptr;
    std::vector<uptr<App>> m_pending;
    bool m_hasPending = false;
    bool m_built = false;
};
