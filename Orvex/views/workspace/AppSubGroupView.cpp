#include "AppSubGroupView.h"

U_IMPLEMENT_CLASS_WITH(AppSubGroupView, AppsPageView, []() -> UObject* { return new AppSubGroupView(0); })

AppSubGroupView::AppSubGroupView(int groupId)
    : m_groupId(groupId)
{
}

AppSubGroupView::~AppSubGroupView() = default;

void AppSubGroupView::reloadPages()
{
    rebuildPages();
}

int32_t AppSubGroupView::getItemCount()
{
    return 0;
}

uptr<UShape> AppSubGroupView::createItem(int32_t)
{
    return nullptr;
}

void AppSubGroupView::validatePage(int32_t index)
{
    UDynaPageView::validatePage(index);
}
