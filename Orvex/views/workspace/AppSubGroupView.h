#pragma once

#include "AppsPageView.h"

// The grid of one app group, shown over the home view's apps grid. Without a
// group store it shows no tile.
class AppSubGroupView : public AppsPageView {
    U_DECLARE_CLASS(AppSubGroupView)
public:
    explicit AppSubGroupView(int groupId = 0);
    ~AppSubGroupView() override;

    int getGroupId() const { return m_groupId; }

protected:
    std::vector<UString> listAppIds() override;

private:
    int m_groupId = 0;
};
