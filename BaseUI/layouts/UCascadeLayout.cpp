/*
 * Gives an added shape the owner's full size at the origin: an owner at (10, 20, 110, 70) yields
 * (0, 0, 100, 50).
 */
#include "UCascadeLayout.h"

#include "UGroup.h"

U_IMPLEMENT_CLASS(UCascadeLayout, ULayout)

UCascadeLayout::UCascadeLayout(const UString& name)
    : ULayout(name)
{
}

UCascadeLayout::~UCascadeLayout() = default;

void UCascadeLayout::addItem(UShape* shape)
{
    if (!shape || !m_owner)
        return;
    const URect r = m_owner->getRect();
    shape->setLayoutRect(URect(0, 0, r.right - r.left, r.bottom - r.top));
    if (!shape->getParent())
        m_owner->addChild(shape, nullptr);
}
