#include "CoverView.h"

#include "AppsPageView.h"

U_IMPLEMENT_CLASS(CoverView, UView)

CoverView::CoverView()
    : UView(UString())
{
}

CoverView::~CoverView() = default;

void CoverView::onCreated()
{
    UView::onCreated();
    // Black at a third of its strength: the grid stays visible behind the group.
    setFill(0x55000000);
    setPointerEvents(1);
    addEventHandler(UString("click"), [](UShape*, void*) {
        requestCloseGroupView();
        return 1;
    });
}
