#pragma once

#include "UShape.h"

// An invisible spacer without input: a row layout stretches it, a flow layout
// inserts it as a gap. Its minimum and maximum widths are -1, and it is
// disabled from the start.
class USpace : public UShape {
    U_DECLARE_CLASS(USpace)
public:
    explicit USpace(const UString& styleName = UString());
};
