#pragma once

#include "UDynaPageView.h"

#include <vector>

class AppManager;

// The apps grid of the home view: one tile per app of the catalogue, in the
// catalogue's order, as many per page as fit. A tile is a view with the ID
// "PV_" followed by the app id, showing the app's icon and name; its click
// starts the app.
//
// UI thread only.
class AppsPageView : public UDynaPageView {
    U_DECLARE_CLASS(AppsPageView)
public:
    static constexpr int tileWidth = 110;
    static constexpr int tileHeight = 110;

    AppsPageView();
    ~AppsPageView() override;

    // The catalogue whose apps the grid shows (not owned).
    void setAppManager(AppManager* manager);
    AppManager* getAppManager() const { return m_manager; }
    // The app list read again and every tile made anew.
    void reloadPages() override;
    // The index of the tile of the app ("PV_" + id; an id that already begins
    // with "PV" as it is), -1 when the grid has none.
    int32_t findItem(const UString& id) override;
    // The tile of a newly installed app joins the grid.
    void addAppTile(const UString& appId);

    uptr<UGroup> createPage(int32_t index) override;
    uptr<UShape> createItem(int32_t index) override;
    int32_t getItemCount() override;
    int32_t countItemsPerPage(const URect& content) override;

    const std::vector<UString>& getAppIds() const { return m_appIds; }

protected:
    // The ids of the apps to show, in order.
    virtual std::vector<UString> listAppIds();

private:
    AppManager* m_manager = nullptr;
    std::vector<UString> m_appIds;
};

// Sends "closeGroupView" with a null value to the root controller.
void requestCloseGroupView();
