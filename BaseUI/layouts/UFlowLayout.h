#pragma once

#include "ULayout.h"

#include <climits>

// Children flow left to right in lines that wrap. Each child may carry two int
// hints of its own table: "newline" (1 starts a new line before it, 0 wraps it
// only when it does not fit, any other value never wraps) and "position" (0
// flows, 1 centres it in the free width, 2 right-aligns it from the right
// edge, which then moves left for the next right-aligned item). A shape with a
// non-zero "Position" of its own keeps its own geometry.
//
// The cursor persists between addItem calls, so items added one by one
// continue the flow; reset (arrange runs it, and the group when its children
// are removed) starts again at the content origin.
class UFlowLayout : public ULayout {
    U_DECLARE_CLASS(UFlowLayout)
public:
    explicit UFlowLayout(const UString& name = UString());
    ~UFlowLayout() override;

    // reset, then placeItem of every child with its own hints.
    void arrange() override;
    void reset() override;
    // placeItem (shape, 0, 0).
    void addItem(UShape* shape) override;
    // Places the shape after the items placed so far, writes the hints back to
    // it, adopts it when it has no parent and records its line.
    virtual void placeItem(UShape* shape, int32_t newline, int32_t position);

    // A spacer of the width placed as the next item.
    void addSpace(int32_t width);

    // The number of lines begun after the first.
    int32_t getLineCount() const { return m_lineCount; }

private:
    static constexpr int32_t unset = INT_MAX;

    // Starts the next line below the tallest item of the current one.
    void breakLine(int32_t contentLeft);

    int32_t m_x = unset;
    int32_t m_y = unset;
    // The free right edge and the top for right-aligned items.
    int32_t m_right = unset;
    int32_t m_rightTop = unset;
    int32_t m_lineHeight = 0;
    int32_t m_lineCount = 0;
};
