#include "FloatBarView.h"

U_IMPLEMENT_CLASS(FloatBarView, UView)

FloatBarView::FloatBarView()
    : UView(UString())
{
    setFill(static_cast<int32_t>(0xFFF5F5F5u));
    setStroke(static_cast<int32_t>(0xFFE0E0E0u));
}

FloatBarView::~FloatBarView() = default;

// The buttons, the load state and the address edit come with the pages the bar
// serves; until then the bar is an empty strip over the page.
void FloatBarView::updateButtons()
{
}

void FloatBarView::updateLoadState()
{
}

void FloatBarView::syncAddress(const UString&, const tabParams*)
{
}
