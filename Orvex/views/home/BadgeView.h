#pragma once

#include "UView.h"

class UText;

// A coloured disc with a number in it: green for a count below 1, red
// otherwise; 16 x 16, or 26 x 16 from 10 on. The home view's status bar shows
// the number of apps with updates in one. A count of 0 shows a green "0".
class BadgeView : public UView {
    U_DECLARE_CLASS(BadgeView)
public:
    static constexpr int32_t greenDisc = static_cast<int32_t>(0xFF008000u);
    static constexpr int32_t redDisc = static_cast<int32_t>(0xFFFF0000u);
    static constexpr int32_t textColor = static_cast<int32_t>(0xFFFFFFFFu);

    explicit BadgeView(int count = 0);
    ~BadgeView() override;

    // The number at the start of the text (blanks skipped, a sign taken; 0
    // without one); a new count shows at once.
    void setValue(const UString& value) override;
    USize getNaturalSize() override;
    // The disc and the number's text, then refresh.
    void onCreated() override;
    // The count and the colour into the disc and the text.
    virtual void refresh();

    int getCount() const { return m_count; }

protected:
    UText* m_countText = nullptr;    // a child, owned through the child list
    int m_count = 0;
};
