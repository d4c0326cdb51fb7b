/*
 * Constructs a disabled shape, so fireEvent returns before running a handler.
 */
#include "USpace.h"

U_IMPLEMENT_CLASS(USpace, UShape)

USpace::USpace(const UString& styleName)
    : UShape(styleName)
{
    setMinWidth(-1);
    setMaxWidth(-1);
    setDisabled(true);
}
