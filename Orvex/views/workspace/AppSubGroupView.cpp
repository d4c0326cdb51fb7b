#include "AppSubGroupView.h"

U_IMPLEMENT_CLASS_WITH(AppSubGroupView, AppsPageView, []() -> UObject* { return new AppSubGroupView(0); })

AppSubGroupView::AppSubGroupView(int groupId)
    : m_groupId(groupId)
{
}

AppSubGroupView::~AppSubGroupView() = default;

std::vector<UString> AppSubGroupView::listAppIds()
{
    return {};
}
