#pragma once

#include <algorithm>
#include <cstdint>

// An integer rectangle: left and top inside, right and bottom outside.
// All four values 0 is the null rectangle ("none" where a rectangle is optional).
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
    bool operator!=(const URect& other) const { return !(*this == other); }

    int32_t width() const { return right - left; }
    int32_t height() const { return bottom - top; }
    // All four values 0.
    bool isNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
    // Without area: no width or no height.
    bool isEmpty() const { return right <= left || bottom <= top; }

    URect offsetBy(int32_t dx, int32_t dy) const { return URect(left + dx, top + dy, right + dx, bottom + dy); }
    // Grows every side by the amounts (shrinks for negative ones).
    URect inflatedBy(int32_t dx, int32_t dy) const { return URect(left - dx, top - dy, right + dx, bottom + dy); }
    // The common part; the null rectangle when there is none.
    URect intersected(const URect& other) const
    {
        URect r(std::max(left, other.left), std::max(top, other.top), std::min(right, other.right),
                std::min(bottom, other.bottom));
        return r.isEmpty() ? URect() : r;
    }
    // The smallest rectangle holding both; a rectangle without area does not
    // count (the union of two such is the null rectangle).
    URect united(const URect& other) const
    {
        if (other.isEmpty())
            return isEmpty() ? URect() : *this;
        if (isEmpty())
            return other;
        return URect(std::min(left, other.left), std::min(top, other.top), std::max(right, other.right),
                     std::max(bottom, other.bottom));
    }

    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};
