#pragma once

#include "UGroup.h"

class URectangle;
class UText;

// The push button: a rounded rectangle with a centred label, both children
// made when the button is placed in a window (onCreated), coloured from the
// theme entries "UButton", "UButton_hover", "UButton_press", "UButton_active"
// and their "$" variants as its style state changes. A default button (or one
// whose ID is "OK" or "MB_OK") shows its "_active" entry while otherwise
// normal; a disabled one is grey whatever the theme says.
//
// The button takes the mouse itself (its children do not) and raises no
// events of its own: a click on it is the toolkit's ordinary "click".
class UButton : public UGroup {
    U_DECLARE_CLASS(UButton)
public:
    // "Text", "PointerEvents" 1, "CornerRadius" 2. Without a style name the
    // theme stays off until the button is created, so that its own corner
    // radius is read.
    explicit UButton(const UString& text = UString(), const UString& styleName = UString());
    ~UButton() override;

    // "Disabled" repaints the button in its new state; "Text" goes to the label.
    void onAttributeChanged(const UString& name) override;
    // A normal state shows as active for a default button. The label takes
    // the state's font and text colour, the background its fill and outline.
    void setStyleState(int state) override;
    // 84 x 30, wider for a label wider than 84.
    USize getNaturalSize() override;
    // "Default", or the ID "OK" or "MB_OK".
    bool getActiveState() override;
    // The children paint the button.
    void paintBackground(UPainter& painter) override;
    void onCreated() override;
    // The background over the client area, the label 1 px lower.
    void relayout() override;

    virtual bool setText(const UString& text);
    virtual UString getText();
    // 0 leaves the label's colour as it is.
    virtual bool setTextColor(int32_t argb);
    virtual int32_t getTextColor();
    virtual bool setDefault(bool isDefault);
    virtual bool isDefault();
    // Read once, when the button is created.
    virtual bool setCornerRadius(int32_t radius);
    virtual int32_t getCornerRadius();

    URectangle* getBackground() const { return m_background; }
    UText* getLabel() const { return m_label; }

private:
    // Children, owned through the child list; null before onCreated.
    URectangle* m_background = nullptr;
    UText* m_label = nullptr;
};
