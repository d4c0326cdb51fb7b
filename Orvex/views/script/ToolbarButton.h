#pragma once

#include "UView.h"

// A button of a page's toolbar: an icon (a theme image) and a label (a
// localization key) side by side on the theme's "toolbarbutton" background,
// as wide as both need. It raises "click" like any shape; its ID names the
// action it stands for.
class ToolbarButton : public UView {
public:
    ToolbarButton(const UString& iconName, const UString& textKey);
    ~ToolbarButton() override;

    // Builds the icon and the label and takes their width.
    void onCreated() override;

    const UString& getIconName() const { return m_iconName; }
    const UString& getTextKey() const { return m_textKey; }

private:
    UString m_iconName;
    UString m_textKey;
};
