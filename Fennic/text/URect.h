#pragma once

#include <cstdint>

// An integer rectangle: left and top inside, right and bottom outside.
// All four values 0 is the empty rectangle.
class URect {
public:
    URect() = default;
    URect(int32_t l, int32_t t, int32_t r, int32_t b)
        : left(l)
        , top(t)
        , right(r)
        , bottom(b)
    {
    }
    virtual ~URect() = default;

    bool operator==(const URect& other) const
    {
        return left == other.left && top == other.top && right == other.right && bottom == other.bottom;
    }

    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};
