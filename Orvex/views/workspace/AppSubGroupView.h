#pragma once

#include "AppsPageView.h"

// The grid of one app group, shown over the home view's apps grid. It shows the
// pages it is given and never rebuilds the order store: the grid below owns it.
// Without a group store it shows no tile.
class AppSubGroupView : public AppsPageView {
    U_DECLARE_CLASS(AppSubGroupView)
public:
    explicit AppSubGroupView(int groupId = 0);
    ~AppSubGroupView() override;

    int getGroupId() const { return m_groupId; }

    // Pages only: no store rebuild and no request to close a group.
    void reloadPages() override;
    int32_t getItemCount() override;
    uptr<UShape> createItem(int32_t index) override;
    // No add tile in a group.
    void validatePage(int32_t index) override;

private:
    int m_groupId = 0;
};
