#pragma once

#include "BadgeView.h"

// A grey disc with a short text in it: the home view's status bar shows the
// short name of the language in one. Its count stays 0, so it is 16 x 16
// unless it is given a size.
class MarkView : public BadgeView {
    U_DECLARE_CLASS(MarkView)
public:
    static constexpr int32_t greyDisc = static_cast<int32_t>(0xFF808080u);

    explicit MarkView(const UString& text = UString());
    ~MarkView() override;

    // The text becomes the mark and shows at once.
    void setValue(const UString& value) override;
    void refresh() override;
    // 24 x 24.
    virtual USize getMarkSize();

    const UString& getMarkText() const { return m_markText; }

private:
    UString m_markText;
};
