#pragma once

#include "TabControllerBase.h"
#include "UClass.h"
#include "UController.h"

#include <cstddef>
#include <vector>

class App;

// The controller of the add-app dialog (AppSearchView, shown as "AppSearch"):
// it searches for apps by keywords on the service or by a web address that is
// probed directly, imports one app from a package ("client.esc" in a ZIP),
// and opens a found app's detail in a tab: the market page for a market app,
// the detail tab for any other.
//
// Events to the view: "searchApps_Start" (null) when a search starts;
// "searchApps_OK" with a pointer to a vector of uptr<App>, valid while the
// event runs: the view moves the apps out of it, and what it leaves there is
// freed; "searchApps_Fail" with a message key.
//
// A dialog the main window opened shows its results in a new dialog page
// with a controller of its own kind (pushed without animation); that page
// shows later results in place.
//
// Only the latest search is shown: one process-wide sequence, advanced by
// every search and by every controller's end, voids older answers. Every
// result belongs to the controller until it hands it on; the tabs it opens
// get copies of their own, since they outlive the dialog.
//
// UI thread only; the searches run on the worker pool.
class AppSearchController : public UController, public TabControllerBase {
    U_DECLARE_CLASS(AppSearchController)
    U_DECLARE_ACTIONS()
public:
    // "client.esc" of a package is read up to this size.
    static constexpr size_t maxDescriptorBytes = 1024 * 1024;

    // Takes over the results.
    explicit AppSearchController(std::vector<uptr<App>> results = {});
    // Voids pending answers, removes the wait box, frees the results left.
    ~AppSearchController() override;

    void setOpenedFromMainWnd(bool opened) { m_openedFromMainWnd = opened; }
    bool isOpenedFromMainWnd() const { return m_openedFromMainWnd; }
    // The results not yet handed to a view; the view moves them out.
    std::vector<uptr<App>>& getResults() { return m_results; }
    App* getSelectedApp() const { return m_selected; }

    // --- Actions ---
    // "Search": the model's "searchText", normalized; 1.
    int search();
    // "Import": a package chosen in the open-file dialog; 1.
    int importPackage();
    // "AppDetail": the selected app's detail tab; the show handler's result.
    int showAppDetail();

    // The import of one package file; false after the failure box.
    bool importPackageFile(const UString& path);

    // Results present when the view binds: "searchApps_OK".
    void onViewAttached() override;
    // Remembers the card's app as the selected one and offers "AppDetail".
    bool getContextMenuItems(UShape* item, std::vector<UMenuItem>& items) override;
    // "AppDetail" with an app pointer: its detail; "AppSearch" with 13 (Enter
    // in the search edit): the search; anything else 0.
    int onNotify(const UString& name, const UValue& value) override;
    UString getTabKey() override { return UString("AppSearchController"); }

    // The typed text as it is searched: trimmed, full-width colons made
    // ASCII, and "http://" put before an address of numbers (or "*") with an
    // optional ":" and what follows.
    static UString normalizeSearchText(const UString& raw);
    // Every part between dots (empty ones kept) is "*" or a number.
    static bool isAddressLike(const UString& text);
    // A keyword search that found nothing is tried again as an address: the
    // text has a dot, not first, with at least three characters after the
    // last one.
    static bool mayRetryAsAddress(const UString& text);
    // The current value of the process-wide search sequence.
    static int searchSequence();

    // Kinds of a search's completion.
    static constexpr int AddressSearch = 1;
    static constexpr int KeywordSearch = 2;
    // A search's answer, on the UI thread.
    void onSearchDone(int sequence, int kind, bool retry, const UString& text, int code,
                      std::vector<uptr<App>>& apps);

private:
    void searchByKeyword(const UString& text, int sequence);
    void searchByAddress(const UString& address, int sequence);
    // Found or imported apps: to the view, or to a new dialog page.
    void showResults(std::vector<uptr<App>>& apps);

    bool m_openedFromMainWnd = false;
    std::vector<uptr<App>> m_results;
    // The app of the last context menu or "AppDetail" notice; not owned, and
    // looked up again through its card (m_selectedCard) before it is used.
    App* m_selected = nullptr;
    int m_selectedCard = 0;
};
